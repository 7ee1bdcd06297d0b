/*
 * Turns a user's text into an ansatz circuit. The constructor picks one form from the options and
 * counts its internal parameters, then reads the other settings, among them the matrix whose
 * column count becomes the public parameter count. A build multiplies the user's parameters by
 * that matrix. Circuit text is then replayed line by line into gates, while fermion or Pauli items
 * take the results as coefficients and pass through generator() to simulateAllTerms(). Parsed
 * items and fermion term images stay in mutable caches between numeric builds. The free line
 * checks use the same parsing helpers, so they need no ansatz object.
 */
#include "ansatzs/UserDefine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "Components/HamiltonianSimulation/HamiltonianSimulation.h"
#include "Components/Operator/VarOperators.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/SecretMask.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "ansatzs/UCC.h"

namespace Vessan {

using Variational::var;
using Variational::VariationalQuantumCircuit;
using Complex = std::complex<double>;

namespace {

const char* const kWrongCircuit = "WRONG CIRCUIT\n    ";

// Marked noreturn so that a value-returning function, such as the gate lambda in
// circuitFromText(), may end in this call without a return statement.
[[noreturn]] void wrongCircuit(const std::string& message) { throw std::runtime_error(kWrongCircuit + message); }

using OneQubitGate = QGate (*)(Qubit*);
using RotationGate = QGate (*)(Qubit*, double);

// Keys are upper case because instructionOf() upper-cases the instruction before the lookup. A
// gate added here is picked up by circuitQubitsOf() and circuitFromText() alike.
const std::map<std::string, OneQubitGate>& oneQubitGates()
{
    static const std::map<std::string, OneQubitGate> gates = {
        {"X", X}, {"Y", Y}, {"Z", Z}, {"H", H}, {"T", T}, {"S", S}, {"X1", X1}, {"Y1", Y1}, {"Z1", Z1},
    };
    return gates;
}

// Membership here is what makes an instruction a rotation: its angle is parsed in the constructor,
// and it may take a parameter.
const std::map<std::string, RotationGate>& rotationGates()
{
    static const std::map<std::string, RotationGate> gates = {{"RX", RX}, {"RY", RY}, {"RZ", RZ}};
    return gates;
}

// Every '}' at the end removed, then every '{' at the beginning.
std::string withoutBraces(std::string text)
{
    // Only a '}' that is the very last character is removed, so a newline or space after it keeps
    // it in the text.
    while (!text.empty() && text.back() == '}')
        text.pop_back();
    // No other character is found when the text is empty or made of '{' alone; the whole text is
    // then erased, so "{{" gives "".
    const std::size_t start = text.find_first_not_of('{');
    text.erase(0, start == std::string::npos ? text.size() : start);
    return text;
}

bool isRotation(const std::string& instruction) { return rotationGates().count(instruction) != 0; }

// The qubits a gate instruction (or CONTROL) needs in its operand; 0 for one it does not know.
std::size_t circuitQubitsOf(const std::string& instruction)
{
    if (instruction == "CZ" || instruction == "CNOT")
        return 2;
    // CONTROL is no gate but needs one qubit, the controlling one, so it is counted with the
    // one-qubit gates.
    const bool one = instruction == "CONTROL" || oneQubitGates().count(instruction) != 0 || isRotation(instruction);
    return one ? 1 : 0;
}

// Lines the circuit text skips whatever else they hold.
bool isCircuitHeaderLine(const std::string& line)
{
    // The search is case-sensitive and runs on the raw line, unlike the instruction lookup: "qinit
    // 2" is not skipped and ends as an invalid gate type.
    return line.find("QINIT") != std::string::npos || line.find("CREG") != std::string::npos;
}

// These instructions need no operand. CONTROL is left out because it must name a qubit.
bool isCircuitMarker(const std::string& instruction)
{
    return instruction == "BARRIER" || instruction == "DAGGER" || instruction == "ENDDAGGER" ||
           instruction == "ENDCONTROL";
}

// Instruction (upper case) and operand of a line; the operand is empty when absent.
std::pair<std::string, std::string> instructionOf(const std::string& line)
{
    // Only the second space-separated token is kept as the operand, so it must be written without
    // spaces: "RX q[0],0.3" gives "q[0],0.3", whereas "RX q[0], 0.3" loses the angle.
    const std::vector<std::string> tokens = split(line, " ", 1);
    if (tokens.empty())
        return {"", ""};
    return {toUpper(tokens[0]), tokens.size() > 1 ? tokens[1] : ""};
}

std::string operandOf(const std::pair<std::string, std::string>& line)
{
    if (line.second.empty())
        wrongCircuit("ERROR: missing operand of " + line.first);
    return line.second;
}

// Extra qubits are accepted and not used: "H q[0],q[1]" acts on q[0] alone. A count of 0, which an
// unknown instruction has, passes here, and the gate lookup reports it afterwards.
void needQubits(const std::vector<int>& qubits, std::size_t count, const std::string& instruction)
{
    if (qubits.size() < count)
        wrongCircuit("ERROR: " + instruction + " needs " + std::to_string(count) + " qubit" + (count > 1 ? "s" : "") +
                     " in its operand");
}

// The two overloads let coefficientsOf() yield complex numbers or variational pairs from the same
// code. That element type then selects the instance of generator() and the overload of
// mappedItems().
Complex coefficientOf(double theta) { return {theta, 0.0}; }
complex_var coefficientOf(const var& theta) { return complex_var(theta, var(0.0)); }

// One coefficient (theta, 0) per internal parameter.
template <class Param>
auto coefficientsOf(const std::vector<Param>& theta)
{
    // front() stands inside decltype and is not evaluated, so an empty parameter list is allowed
    // and gives an empty result.
    std::vector<decltype(coefficientOf(theta.front()))> out;
    for (const Param& t : theta)
        out.push_back(coefficientOf(t));
    return out;
}

// The term of a block line: the text before any ":".
std::string blockLineTerm(const std::string& line) { return split(line, ":", 0).front(); }

} // namespace

// Cuts the line with the helper that readItems() uses, so a value after ":" plays no part in the
// verdict.
std::string userPauliLineFault(const std::string& line) { return pauliTermTextFault(blockLineTerm(line)); }

std::string userFermionLineFault(const std::string& line) { return fermionTermTextFault(blockLineTerm(line)); }

// Tests in a fixed order and reports the first failure: angle, skipped lines, operand, qubit
// syntax, known instruction, then qubit count. An empty result means the line can be read.
std::string userCircuitLineFault(const std::string& line)
{
    const auto parsed = instructionOf(line);
    const std::string& instruction = parsed.first;
    const std::string& operand = parsed.second;
    // Every rotation's angle is read when the ansatz is made, on header lines too.
    if (isRotation(instruction) && !operand.empty()) {
        // The value is dropped; only whether parsing throws matters. readForms() parses the same
        // operand, so such a line would stop the constructor.
        try {
            UserDefineAnsatz::parseAngle(operand);
        } catch (const std::exception&) {
            return "an angle is not a number";
        }
    }
    if (isCircuitHeaderLine(line) || isCircuitMarker(instruction))
        return {};
    if (operand.empty())
        return "an instruction has no operand";
    std::size_t qubits = 0;
    // The parser's own message quotes the operand; the fixed sentence returned below does not.
    try {
        qubits = UserDefineAnsatz::parseQubitList(operand).size();
    } catch (const std::exception&) {
        return "a qubit is not written q[index]";
    }
    const std::size_t needed = circuitQubitsOf(instruction);
    if (needed == 0)
        return "an instruction is not a gate of the circuit text";
    if (qubits < needed)
        return "the operand names fewer qubits than the gate acts on";
    return {};
}

UserDefineAnsatz::UserDefineAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options)
    : AbstractAnsatz(qubits, electrons, std::move(options))
{
    // The forms must be read before setOptions(), because the parameter matrix takes its row count
    // from the parameter count found here.
    readForms();
    m_qubit_num = m_qubits.size();
    readBool("null_circuit", m_null_circuit);
    const std::string* fermion = option("fermion");
    const std::string* pauli = option("pauli");
    // A fermion or Pauli text made only of braces, such as "{}", counts as absent although
    // readForms() has already set the mode for it.
    const bool noForm = m_circuit_text.empty() && (!fermion || withoutBraces(*fermion).empty()) &&
                        (!pauli || withoutBraces(*pauli).empty());
    if (noForm) {
        if (!m_null_circuit)
            throw std::runtime_error(std::string("none of 'circuit' or 'fermion' or 'pauli' ") +
                                     "was found in the optional_para");
        // Discards whatever readForms() counted for a text of braces alone.
        m_para_num = 0;
    }
    setOptions();
}

UserDefineAnsatz::~UserDefineAnsatz() = default;

std::vector<std::string> UserDefineAnsatz::readItems(const std::string& text) const
{
    std::vector<std::string> items;
    for (const std::string& line : split(withoutBraces(text), "\n", 1))
        items.push_back(blockLineTerm(line));
    return items;
}

// Each form found overwrites the count and the mode of the one before, so Pauli wins over fermion
// and fermion over circuit text when several are given.
void UserDefineAnsatz::readForms()
{
    if (const std::string* text = option("circuit"); text && !text->empty()) {
        m_circuit_text = *text;
        m_para_num = 0;
        for (const std::string& line : split(*text, "\n", 1)) {
            const auto parsed = instructionOf(line);
            // Counts the rotations that will take a parameter. With the angles 1.5708, 0.1 and
            // 0.2, the first is fixed and the count is 2. A rotation without an operand throws
            // here, before any circuit is built.
            if (isRotation(parsed.first) && !fixedAngle(parseAngle(operandOf(parsed))))
                ++m_para_num;
        }
        m_mode = "circuit";
    }
    if (const std::string* text = option("fermion"); text && !text->empty()) {
        m_fermion_items = readItems(*text);
        // A line the operator reader cannot read is refused by its number, unseen.
        refuseUnreadBlockLine("fermion", m_fermion_items, &fermionTermTextFault);
        m_para_num = m_fermion_items.size();
        m_mode = "fermion";
    }
    if (const std::string* text = option("pauli"); text && !text->empty()) {
        m_pauli_items = readItems(*text);
        refuseUnreadBlockLine("pauli", m_pauli_items, &pauliTermTextFault);
        m_para_num = m_pauli_items.size();
        m_mode = "pauli";
    }
}

void UserDefineAnsatz::setOptions()
{
    readMapping("mapping method", m_mapping);
    readDouble("evolution_time", m_evolution_time);
    readCount("slices", m_slices);
    readBool("with_ucc", m_with_ucc);
    readBool("delete_similar", m_delete_similar);
    // Without a matrix the identity is used, so each user parameter is one internal parameter.
    // Both branches need the count that readForms() left in m_para_num.
    if (const std::string* text = option("parameter_matrix"))
        readParameterMatrix(*text);
    else
        m_parameter_matrix = Eigen::MatrixXd::Identity(m_para_num, m_para_num);
}

// Each text line is one column, that is one user parameter, and its numbers are the weights on the
// internal parameters. With two rotations and the single line "1 2" the matrix is 2 by 1, so a
// user parameter of 0.3 gives the angles 0.3 and 0.6.
void UserDefineAnsatz::readParameterMatrix(const std::string& text)
{
    try {
        // The row count is the number of internal parameters, which m_para_num holds only until
        // the end of this method. A second call would take the user's count for it.
        const auto rows = static_cast<Eigen::Index>(static_cast<int>(m_para_num));
        const std::vector<std::string> lines = split(text, "\n", 1);
        const auto cols = static_cast<Eigen::Index>(lines.size());
        // Starting from zero gives a weight of 0 to the entries that a short line leaves out.
        m_parameter_matrix = Eigen::MatrixXd::Zero(rows, cols);
        for (Eigen::Index i = 0; i < cols; ++i) {
            const std::vector<std::string> pieces = split(lines[i], " ", 1);
            // Numbers beyond the row count are ignored, which keeps the writes inside the matrix.
            const auto count = std::min(static_cast<Eigen::Index>(pieces.size()), rows);
            for (Eigen::Index j = 0; j < count; ++j)
                m_parameter_matrix(j, i) = stringToDouble(pieces[j]);
        }
        // From here on m_para_num is the number of values the caller must pass, no longer the
        // number of rotations or terms.
        m_para_num = static_cast<std::size_t>(cols);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + "\n" + "WRONG with parameter_matrix !!! ");
    }
}

std::size_t UserDefineAnsatz::getParaNum() { return m_para_num; }

// The length of params must equal the column count of the matrix; circuit() and evolutionTerms()
// check it before they get here.
std::vector<double> UserDefineAnsatz::mapParameters(const std::vector<double>& params) const
{
    const Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(params.data(), static_cast<Eigen::Index>(params.size()));
    const Eigen::VectorXd theta = m_parameter_matrix * x;
    return std::vector<double>(theta.data(), theta.data() + theta.size());
}

std::vector<var> UserDefineAnsatz::mapParameters(const std::vector<var>& params) const
{
    std::vector<var> theta;
    for (Eigen::Index j = 0; j < m_parameter_matrix.rows(); ++j) {
        // The product is written out entry by entry so that each result stays an expression in the
        // caller's variables. Zero weights are also added as terms.
        var sum(0.0);
        for (Eigen::Index i = 0; i < m_parameter_matrix.cols(); ++i)
            sum = sum + var(m_parameter_matrix(j, i)) * params.at(static_cast<std::size_t>(i));
        theta.push_back(sum);
    }
    return theta;
}

// The parameter count is checked even for a null circuit, and "null_circuit" wins over any form
// that was given.
QCircuit UserDefineAnsatz::circuit(const std::vector<double>& params)
{
    if (params.size() != getParaNum())
        throw std::runtime_error("Wrong number of parameters");
    if (m_null_circuit)
        return QCircuit();
    if (m_mode == "fermion")
        return circuitFromFermion(params);
    if (m_mode == "pauli")
        return circuitFromPauli(params);
    return circuitFromText(params);
}

bool UserDefineAnsatz::fixedAngle(double angle) const
{
    // Accepts either sign within the tolerance: 1.5708 and -1.5708 differ from 1.570796 by
    // 0.000004 and are fixed, while 1.57 differs by 0.000796 and becomes a parameter. The
    // constructor's count and circuitFromText() must both use this test, or the parameters would
    // shift between rotations.
    return std::fabs(std::fabs(angle) - m_fixed_angle) <= m_fixed_angle_tolerance;
}

std::vector<int> UserDefineAnsatz::parseQubitList(const std::string& operand)
{
    std::vector<int> indices;
    for (const std::string& piece : split(trim(operand), ",", 1)) {
        // Pieces that do not begin with 'q' are passed over, which is how the angle in "q[0],0.3"
        // is left to parseAngle().
        if (piece[0] != 'q')
            continue;
        // Only q[index]: "q", "q[-1]" or "q[x]" would read a wrong qubit or none.
        const std::size_t close = piece.find(']');
        // For "q[12]" the bracket closes at position 4, so two characters are taken from position
        // 2, giving "12".
        const std::string digits = piece.size() > 2 && piece[1] == '[' && close != std::string::npos
                                       ? piece.substr(2, close - 2)
                                       : std::string();
        // At most nine digits are allowed, so the largest index, 999999999, still fits a 32-bit
        // int. Text after the bracket is refused too.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
            close + 1 != piece.size())
            wrongCircuit("ERROR: bad qubit \"" + piece + "\" in \"" + operand + "\"");
        indices.push_back(stringToInt(digits));
    }
    return indices;
}

double UserDefineAnsatz::parseAngle(const std::string& operand)
{
    const std::vector<std::string> pieces = split(trim(operand), ",", 1);
    if (pieces.empty())
        wrongCircuit("ERROR: missing angle in \"" + operand + "\"");
    // The angle is the last comma-separated piece, with or without parentheses: "q[0],(0.5)" gives
    // "0.5".
    std::string angle = pieces.back();
    while (!angle.empty() && angle.back() == ')')
        angle.pop_back();
    const std::size_t start = angle.find_first_not_of('(');
    angle.erase(0, start == std::string::npos ? angle.size() : start);
    return textToDouble(angle);
}

void UserDefineAnsatz::checkQubitIndices(const std::vector<int>& indices) const
{
    // Indices start at 0, so an index equal to the qubit count is refused as well: with 4 qubits,
    // q[3] is the last one accepted.
    for (int index : indices)
        if (static_cast<long long>(index) >= static_cast<long long>(m_qubit_num))
            wrongCircuit("index " + std::to_string(index) + " is bigger than the qubits number");
}

template <class T>
void UserDefineAnsatz::checkMaxIndex(const PauliOp<T>& pauli) const
{
    const auto index = static_cast<std::int32_t>(pauli.get_max_index());
    if (static_cast<long long>(index) >= static_cast<long long>(m_qubit_num))
        throw std::runtime_error("WRONG: the max index " + std::to_string(index) + " is not less than the qubits number " +
                                 std::to_string(m_qubit_num));
}

QCircuit UserDefineAnsatz::circuitFromText(const std::vector<double>& params)
{
    const std::vector<double> theta = mapParameters(params);
    // Position of the next unused internal parameter. Parameters go to the rotations in the order
    // of the text.
    std::size_t k = 0;
    // The dagger and control states carry over from line to line until their end markers. One
    // control qubit is held at a time.
    bool dagger = false;
    bool control = false;
    Qubit* controlQubit = nullptr;
    QCircuit circuit;
    for (const std::string& line : split(m_circuit_text, "\n", 1)) {
        if (isCircuitHeaderLine(line))
            continue;
        const auto parsed = instructionOf(line);
        const std::string& instruction = parsed.first;
        if (instruction == "BARRIER")
            continue;
        if (instruction == "DAGGER" || instruction == "ENDDAGGER") {
            dagger = instruction == "DAGGER";
            continue;
        }
        if (instruction == "ENDCONTROL") {
            control = false;
            continue;
        }
        const std::string operand = operandOf(parsed);
        const std::vector<int> qubits = parseQubitList(operand);
        checkQubitIndices(qubits);
        needQubits(qubits, circuitQubitsOf(instruction), instruction);
        // Neither index is bounds-checked here, so checkQubitIndices() and needQubits() must run
        // first.
        auto qubit = [&](std::size_t i) { return m_qubits[static_cast<std::size_t>(qubits[i])]; };
        if (instruction == "CONTROL") {
            controlQubit = qubit(0);
            control = true;
            continue;
        }
        QGate gate = [&]() {
            if (auto one = oneQubitGates().find(instruction); one != oneQubitGates().end())
                return one->second(qubit(0));
            if (instruction == "CZ" || instruction == "CNOT")
                return instruction == "CZ" ? CZ(qubit(0), qubit(1)) : CNOT(qubit(0), qubit(1));
            if (auto rotation = rotationGates().find(instruction); rotation != rotationGates().end()) {
                const double written = parseAngle(operand);
                // A fixed angle is used as written and consumes no parameter. For any other
                // rotation the written number only marks a parameter, and its value is replaced by
                // the next entry of theta.
                return rotation->second(qubit(0), fixedAngle(written) ? written : theta.at(k++));
            }
            wrongCircuit("ERROR: invalid quantum gate type " + instruction);
        }();
        if (dagger)
            gate.setDagger(true);
        if (control)
            gate = gate.control({controlQubit});
        circuit << gate;
    }
    // A block still open at the end of the text discards the whole circuit. If both kinds are
    // open, the control message replaces the dagger one.
    std::string message;
    if (dagger)
        message = "ERROR: DAGGER/ENDDAGGER NOT matched!!!!";
    if (control)
        message = "ERROR: CONTROL/ENDCONTROL NOT matched!!!!";
    if (!message.empty())
        wrongCircuit(message);
    return circuit;
}

const FermionOperator& UserDefineAnsatz::fermionLayout() const
{
    // Fills the mutable cache on first use without a lock, so first builds on one object must not
    // overlap. On 4 qubits with items reaching index 1, the padding term is "3+ 3".
    if (!m_fermion_layout) {
        FermionOperator layout;
        for (const std::string& item : m_fermion_items)
            layout.insertData(item, Complex());
        // The mappings other than Jordan-Wigner size themselves from the largest
        // index: a zero-weighted term on the last qubit puts the excitations on
        // the whole register, the one the Hamiltonian was mapped on.
        if (m_qubit_num > 0 && layout.get_max_index() + 1 < m_qubit_num)
            layout.insertData(std::to_string(m_qubit_num - 1) + "+ " + std::to_string(m_qubit_num - 1), Complex());
        // Stored only after every item has parsed; a throw leaves the cache empty, so the next
        // build parses and raises again.
        m_fermion_layout = std::move(layout);
    }
    return *m_fermion_layout;
}

const PauliOperator& UserDefineAnsatz::pauliLayout() const
{
    if (!m_pauli_layout) {
        PauliOperator layout;
        for (const std::string& item : m_pauli_items)
            layout.insertData(item, Complex());
        m_pauli_layout = std::move(layout);
    }
    return *m_pauli_layout;
}

PauliOperator UserDefineAnsatz::mappedItems(const std::vector<Complex>& coefficients, bool fermionForm) const
{
    if (!fermionForm) {
        // Works on a copy of the cached terms, so the layout keeps its zero coefficients. Term k
        // of the layout must stay item k for the values to land on the right term.
        PauliOperator::PauliData terms = pauliLayout().data();
        for (std::size_t k = 0; k < m_pauli_items.size(); ++k)
            terms[k].second = coefficients.at(k);
        return PauliOperator(std::move(terms));
    }
    FermionOperator::FermionData terms = fermionLayout().data();
    // The loop covers the items only. The padding term was inserted after them and keeps its zero
    // coefficient.
    for (std::size_t k = 0; k < m_fermion_items.size(); ++k)
        terms[k].second = coefficients.at(k);
    PauliOperator pauli = fermion2pauli(FermionOperator(terms), m_mapping, m_term_images);
    // Different excitations can map to the same Pauli string, so their contributions are summed
    // into one term.
    pauli.mergeLikeTerms();
    return pauli;
}

// Parses the items again at each build and passes no image cache to the mapping; the numeric
// overload uses both caches.
VarPauliOperator UserDefineAnsatz::mappedItems(const std::vector<complex_var>& coefficients, bool fermionForm) const
{
    VarPauliOperator pauli;
    if (!fermionForm) {
        for (std::size_t k = 0; k < m_pauli_items.size(); ++k)
            pauli.insertData(m_pauli_items[k], coefficients.at(k));
        return pauli;
    }
    VarFermionOperator fermion;
    for (std::size_t k = 0; k < m_fermion_items.size(); ++k)
        fermion.insertData(m_fermion_items[k], coefficients.at(k));
    // Padded as fermionLayout() is.
    if (m_qubit_num > 0 && fermion.get_max_index() + 1 < m_qubit_num)
        fermion.insertData(std::to_string(m_qubit_num - 1) + "+ " + std::to_string(m_qubit_num - 1),
                           complex_var(var(0.0), var(0.0)));
    pauli = fermion2pauli(fermion, m_mapping);
    pauli.mergeLikeTerms();
    return pauli;
}

// The mapped items, checked against the qubits, made the UCC generator for the
// fermion form with "with_ucc", and thinned when asked.
template <class T>
PauliOp<T> UserDefineAnsatz::generator(const std::vector<T>& coefficients, bool fermionForm) const
{
    // The order matters: the index check sees the mapped qubits before any further work, and
    // thinning comes last so that it acts on the final coefficients.
    PauliOp<T> pauli = mappedItems(coefficients, fermionForm);
    checkMaxIndex(pauli);
    if (fermionForm && m_with_ucc) {
        pauli = transCC2UCC(pauli);
        pauli.mergeLikeTerms();
    }
    if (m_delete_similar)
        deleteSimilarTerms(pauli);
    return pauli;
}

QCircuit UserDefineAnsatz::circuitFromFermion(const std::vector<double>& params)
{
    return simulateAllTerms(m_qubits, generator(coefficientsOf(mapParameters(params)), true).to_hamiltonian(), m_evolution_time,
                            m_slices);
}

QCircuit UserDefineAnsatz::circuitFromPauli(const std::vector<double>& params)
{
    return simulateAllTerms(m_qubits, generator(coefficientsOf(mapParameters(params)), false).to_hamiltonian(), m_evolution_time,
                            m_slices);
}

// A false result tells the caller to use circuit(params) instead. With a wrong parameter count the
// outputs are untouched; on a later false, time and slices are already set and terms is empty.
bool UserDefineAnsatz::evolutionTerms(const std::vector<double>& params, PauliHamiltonian& terms, double& time,
                                      std::size_t& slices)
{
    if (params.size() != getParaNum())
        return false;
    time = m_evolution_time;
    slices = m_slices;
    terms.clear();
    // True with no terms: the evolution is the identity, matching the empty circuit that circuit()
    // returns.
    if (m_null_circuit)
        return true;
    if (m_mode == "circuit" || m_delete_similar)
        return false;
    PauliOperator pauli;
    try {
        pauli = generator(coefficientsOf(mapParameters(params)), m_mode == "fermion");
    } catch (const std::exception&) {
        // Items that do not fit the register: the circuit reports them, in
        // the driver's words.
        return false;
    }
    // Any imaginary part, even one the circuit would ignore, leaves the terms to the circuit.
    for (const auto& term : pauli.data())
        if (term.second.imag() != 0.0)
            return false;
    terms = pauli.to_hamiltonian();
    return true;
}

VariationalQuantumCircuit UserDefineAnsatz::circuit(const std::vector<var>& params)
{
    if (params.size() != getParaNum())
        throw std::runtime_error("Wrong number of parameters");
    if (m_null_circuit)
        return VariationalQuantumCircuit();
    // Refused because circuitFromText() puts plain numbers into its gates, which would cut the
    // link to the caller's variables.
    if (m_mode == "circuit")
        throw std::runtime_error("the user-defined circuit text has no variational form: use the numeric circuit");
    const VarPauliOperator pauli = generator(coefficientsOf(mapParameters(params)), m_mode == "fermion");
    // As in the numeric form: a generator that is not real gives no circuit.
    bool real = false;
    // The converted Hamiltonian is dropped; the call is made for the flag alone, and the circuit
    // below is built from the variational operator.
    pauli.to_hamiltonian(&real);
    if (!real)
        return VariationalQuantumCircuit();
    return simulateAllTerms(m_qubits, pauli, m_evolution_time, m_slices);
}

} // namespace Vessan
