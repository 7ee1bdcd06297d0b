/*
 * Gives graph nodes a value by running a circuit on a quantum machine. Each kind lists its
 * circuit's variables as children, so a graph walk updates them before machine_value feeds the
 * circuit and wraps the result in a matrix. Two kinds return a Hamiltonian's expectation as a 1x1,
 * two return a row with one probability per requested component; in each pair, one asks the
 * machine for the figures directly and the other derives them from shot counts. Machine and qubits
 * are held as raw pointers that must still be valid at evaluation.
 */
#include "Core/Variational/MachineBoundNodes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <rapidjson/document.h>

#include "Core/Foundation/Constants.h"
#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "Core/QuantumMachine/IdealQVM.h"

namespace Vessan {
namespace Variational {

using Eigen::MatrixXd;

namespace {

const char* const kMachineError = "m_machine is error";

// The constructors accept a null machine, so a node can be built without one and fails only when
// it is evaluated.
QuantumMachine& requireMachine(QuantumMachine* machine, const char* function)
{
    if (machine == nullptr)
        VESSAN_THROW(std::runtime_error, function, kMachineError);
    return *machine;
}

// Casting a null pointer yields null, so a missing machine and one of another kind are both
// refused here.
IdealMachineInterface& idealMachine(QuantumMachine* machine, const char* function)
{
    auto* ideal = dynamic_cast<IdealMachineInterface*>(machine);
    if (ideal == nullptr)
        VESSAN_THROW(std::runtime_error, function, kMachineError);
    return *ideal;
}

std::invalid_argument unmappedIndex(std::size_t index)
{
    return std::invalid_argument("the qubit map holds no qubit for Hamiltonian index " + std::to_string(index));
}

Qubit* mappedQubit(const std::map<std::size_t, Qubit*>& qubit_map, std::size_t index)
{
    auto found = qubit_map.find(index);
    if (found == qubit_map.end())
        throw unmappedIndex(index);
    return found->second;
}

QProg programOf(const QCircuit& circuit)
{
    QProg prog;
    prog << circuit;
    return prog;
}

// {"shots": shots}; the machine refuses a count that is not a positive int.
rapidjson::Document shotsConfig(rapidjson::Value shots)
{
    // AddMember moves the value out of shots and refers to the literal key without copying it.
    rapidjson::Document config;
    config.SetObject();
    config.AddMember("shots", shots, config.GetAllocator());
    return config;
}

MatrixXd row(const std::vector<double>& values)
{
    MatrixXd out(1, static_cast<Eigen::Index>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        out(0, static_cast<Eigen::Index>(i)) = values[i];
    return out;
}

// The outcome index of a shot text, whose last character is the first listed
// bit; false when a set bit lies beyond 64 bits (no component can match).
bool outcomeIndex(const std::string& text, std::uint64_t& index)
{
    // For "110" the last character is bit 0 and adds nothing, the middle one adds 2 and the first
    // adds 4, giving 6. Characters other than '1' count as 0 but still take a position. After a
    // false return index may be partly filled and must not be used.
    index = 0;
    const std::size_t n = text.size();
    for (std::size_t bit = 0; bit < n; ++bit) {
        if (text[n - 1 - bit] != '1')
            continue;
        if (bit >= 64)
            return false;
        index |= std::uint64_t(1) << bit;
    }
    return true;
}

// Hamiltonian index k becomes the position of qubit_map[k] among the map's
// values in key order, the qubit list the machine is given.
PauliHamiltonian onMapPositions(const PauliHamiltonian& hamiltonian, const std::map<std::size_t, Qubit*>& qubit_map)
{
    // Keys 2 and 7 get positions 0 and 1, because size() is read before the entry goes in. A
    // factor on index 7 thus becomes one on position 1.
    std::map<std::size_t, std::size_t> position;
    for (const auto& entry : qubit_map)
        position.emplace(entry.first, position.size());
    PauliHamiltonian mapped;
    mapped.reserve(hamiltonian.size());
    for (const auto& term : hamiltonian) {
        QPauliMap letters;
        for (const auto& factor : term.first) {
            auto found = position.find(factor.first);
            if (found == position.end())
                throw unmappedIndex(factor.first);
            letters.emplace(found->second, factor.second);
        }
        mapped.emplace_back(std::move(letters), term.second);
    }
    return mapped;
}

// Classical bits taken from a machine for one run, returned on every path.
class BorrowedCBits
{
public:
    explicit BorrowedCBits(QuantumMachine& machine) : m_machine(machine) {}
    // Two copies would hand the same bits back twice.
    BorrowedCBits(const BorrowedCBits&) = delete;
    BorrowedCBits& operator=(const BorrowedCBits&) = delete;
    ~BorrowedCBits()
    {
        // The destructor may run while another exception unwinds, and a second one escaping would
        // end the program.
        try {
            giveBack();
        } catch (...) {
        }
    }

    ClassicalCondition take()
    {
        m_bits.push_back(m_machine.allocateCBit());
        return m_bits.back();
    }
    std::vector<ClassicalCondition>& bits() { return m_bits; }
    void giveBack()
    {
        // The list is emptied before the call, so if Free_CBits throws, the destructor's second
        // attempt passes no bits instead of the same ones.
        std::vector<ClassicalCondition> bits = std::move(m_bits);
        m_bits.clear();
        m_machine.Free_CBits(bits);
    }

private:
    QuantumMachine& m_machine;
    std::vector<ClassicalCondition> m_bits;
};

} // namespace

// ---------------------------------------------------------------- vqp

impl_vqp::impl_vqp(std::map<std::size_t, Qubit*> qubit_map, PauliOp<std::complex<double>> hamiltonian,
                   QuantumMachine* machine, VariationalQuantumCircuit circuit)
    : impl(op_type::vqp, circuit.get_vars()), m_qubit_map(std::move(qubit_map)),
      m_hamiltonian(std::move(hamiltonian)), m_machine(machine), m_circuit(std::move(circuit))
{
}

MatrixXd impl_vqp::machine_value() { return MatrixXd::Constant(1, 1, _get_value()); }

// The copy holds the same machine and qubit pointers, so a clone runs on the same machine.
std::shared_ptr<impl> impl_vqp::copy() const { return std::make_shared<impl_vqp>(*this); }

double impl_vqp::_get_value()
{
    QuantumMachine& machine = requireMachine(m_machine, "Vessan::Variational::impl_vqp::_get_value");
    QProg prog = programOf(m_circuit.feed());
    // A coefficient that is not real is refused rather than read as an empty Hamiltonian.
    const PauliHamiltonian hamiltonian = onMapPositions(m_hamiltonian.to_hamiltonian_or_throw(), m_qubit_map);
    // This order must match the positions given by onMapPositions, or letters would act on the
    // wrong qubits.
    QVec qubits;
    for (const auto& entry : m_qubit_map)
        qubits.push_back(entry.second);
    return machine.getHamiltonianExpectation(prog, hamiltonian, qubits);
}

// ---------------------------------------------------------------- qop_pmeasure

impl_qop_pmeasure::impl_qop_pmeasure(QVec qubits, std::vector<std::size_t> components, QuantumMachine* machine,
                                     VariationalQuantumCircuit circuit)
    : impl(op_type::qop_pmeasure, circuit.get_vars()), m_qubits(std::move(qubits)),
      m_components(std::move(components)), m_machine(machine), m_circuit(std::move(circuit))
{
}

MatrixXd impl_qop_pmeasure::machine_value() { return row(_get_value()); }

std::shared_ptr<impl> impl_qop_pmeasure::copy() const { return std::make_shared<impl_qop_pmeasure>(*this); }

std::vector<double> impl_qop_pmeasure::_get_value() { return _get_circuit_value(m_circuit.feed()); }

std::vector<double> impl_qop_pmeasure::_get_circuit_value(QCircuit circuit)
{
    IdealMachineInterface& machine =
        idealMachine(m_machine, "Vessan::Variational::impl_qop_pmeasure::_get_circuit_value");
    QProg prog = programOf(circuit);
    const prob_vec probabilities = machine.runAndGetProbList(prog, m_qubits, -1);
    std::vector<double> values;
    values.reserve(m_components.size());
    // Values follow the order of m_components, and a component listed twice appears twice. One
    // past the end of the list is an error, not a zero.
    for (std::size_t c : m_components) {
        if (c >= probabilities.size())
            throw std::invalid_argument("component " + std::to_string(c) + " is not an outcome of the " +
                                        std::to_string(m_qubits.size()) + " measured qubits");
        values.push_back(probabilities[c]);
    }
    return values;
}

// ---------------------------------------------------------------- vqp_real_chip

impl_vqp_real_chip::impl_vqp_real_chip(int shots, std::map<std::size_t, Qubit*> qubit_map,
                                       PauliOp<std::complex<double>> hamiltonian, QuantumMachine* machine,
                                       VariationalQuantumCircuit circuit)
    : impl(op_type::vqp_real_chip, circuit.get_vars()), m_shots(shots), m_qubit_map(std::move(qubit_map)),
      m_hamiltonian(std::move(hamiltonian)), m_machine(machine), m_circuit(std::move(circuit))
{
}

MatrixXd impl_vqp_real_chip::machine_value() { return MatrixXd::Constant(1, 1, _get_value()); }

std::shared_ptr<impl> impl_vqp_real_chip::copy() const { return std::make_shared<impl_vqp_real_chip>(*this); }

double impl_vqp_real_chip::_get_value()
{
    const QCircuit circuit = m_circuit.feed();
    const double threshold = m_hamiltonian.error_threshold();
    double total = 0;
    // The circuit is fed once and reused, while each term other than the identity costs its own
    // run of m_shots. A bad coefficient is noticed only when its turn comes, after earlier terms
    // have run.
    for (const auto& term : m_hamiltonian.data()) {
        const std::complex<double> z = term.second;
        // The bounds are strict, and the negated form also refuses a NaN, for which both
        // comparisons are false.
        if (!(z.imag() > -threshold && z.imag() < threshold))
            throw std::invalid_argument("Hamiltonian has imagine parts");
        total += z.real() * _get_expectation_one_term(circuit, term.first.first);
    }
    return total;
}

// The basis change and the measurement both act on the mapped qubit of each
// index; the classical bits are returned to the machine, also on failure.
double impl_vqp_real_chip::_get_expectation_one_term(QCircuit circuit, QPauliMap term)
{
    QuantumMachine& machine =
        requireMachine(m_machine, "Vessan::Variational::impl_vqp_real_chip::_get_expectation_one_term");
    // An identity measures nothing; counting an empty shot text would make it
    // 0 or 1 depending on how the machine takes the shots.
    if (term.empty())
        return 1.0;
    QProg prog = programOf(circuit);
    BorrowedCBits cbits(machine);
    QVec measured;
    for (const auto& factor : term) {
        Qubit* qubit = mappedQubit(m_qubit_map, factor.first);
        measured.push_back(qubit);
        cbits.take();
        // Measurement reads the Z basis, so H brings X there and the RX rotation brings Y there.
        // Any other letter is measured unchanged.
        if (factor.second == 'X')
            prog << H(qubit);
        else if (factor.second == 'Y')
            prog << RX(qubit, kHalfPi);
    }
    for (std::size_t i = 0; i < measured.size(); ++i)
        prog << Measure(measured[i], cbits.bits()[i]);
    rapidjson::Document config = shotsConfig(rapidjson::Value(m_shots));
    const std::map<std::string, std::size_t> counts =
        machine.runWithConfiguration(prog, cbits.bits(), config, NoiseModel());
    // Only the term's own qubits are measured, so the parity of ones gives the sign of each shot.
    // With 100 shots and counts 60 for "00", 10 for "01" and 30 for "11", the value is 0.6 - 0.1 +
    // 0.3 = 0.8.
    double value = 0;
    for (const auto& entry : counts) {
        std::size_t ones = 0;
        for (char c : entry.first)
            ones += c == '1';
        const double share = static_cast<double>(entry.second) / static_cast<double>(m_shots);
        value += ones % 2 == 0 ? share : -share;
    }
    // Returning the bits here lets a failure reach the caller; the destructor would swallow it.
    cbits.giveBack();
    return value;
}

// ---------------------------------------------------------------- qop_pmeasure_real_chip

impl_qop_pmeasure_real_chip::impl_qop_pmeasure_real_chip(std::size_t shots, QVec qubits,
                                                         std::vector<ClassicalCondition> cbits,
                                                         std::vector<std::size_t> components,
                                                         QuantumMachine* machine, VariationalQuantumCircuit circuit)
    : impl(op_type::qop_pmeasure_real_chip, circuit.get_vars()), m_shots(shots), m_qubits(std::move(qubits)),
      m_cbits(std::move(cbits)), m_components(std::move(components)), m_machine(machine),
      m_circuit(std::move(circuit))
{
}

MatrixXd impl_qop_pmeasure_real_chip::machine_value() { return row(_get_value()); }

std::shared_ptr<impl> impl_qop_pmeasure_real_chip::copy() const
{
    return std::make_shared<impl_qop_pmeasure_real_chip>(*this);
}

std::vector<double> impl_qop_pmeasure_real_chip::_get_value() { return _get_circuit_value(m_circuit.feed()); }

// Every text decodes to one outcome, so each component gets the sum of its
// texts' counts: one entry per component, 0 when it never occurred.
std::vector<double> impl_qop_pmeasure_real_chip::_get_circuit_value(QCircuit circuit)
{
    // Called for its check alone: it throws on a null machine before m_machine is used below.
    idealMachine(m_machine, "Vessan::Variational::impl_qop_pmeasure_real_chip::_get_circuit_value");
    // Qubits and bits are paired by index, so a shorter bit list would be read past its end. These
    // bits come from the constructor and are not freed here.
    if (m_cbits.size() != m_qubits.size())
        throw std::invalid_argument("the measured qubits and their classical bits differ in number");
    QProg prog = programOf(circuit);
    for (std::size_t i = 0; i < m_qubits.size(); ++i)
        prog << Measure(m_qubits[i], m_cbits[i]);
    std::vector<ClassicalCondition> cbits = m_cbits;
    // The fixed-width cast selects one rapidjson constructor whatever type size_t is on the
    // platform.
    rapidjson::Document config = shotsConfig(rapidjson::Value(static_cast<std::uint64_t>(m_shots)));
    const std::map<std::string, std::size_t> counts =
        m_machine->runWithConfiguration(prog, cbits, config, NoiseModel());

    std::map<std::uint64_t, std::size_t> byOutcome;
    std::uint64_t outcome = 0;
    // Texts of different length can decode alike, as "1" and "01" do, so counts are added up.
    // Texts that do not fit are skipped.
    for (const auto& entry : counts)
        if (outcomeIndex(entry.first, outcome))
            byOutcome[outcome] += entry.second;
    std::vector<double> values;
    values.reserve(m_components.size());
    // With 1000 shots, counts of 250 for "00" and 750 for "10", and components 2, 0, 1, the result
    // is 0.75, 0.25, 0. Unlike impl_qop_pmeasure, a component beyond the possible outcomes yields
    // 0, not an error.
    for (std::size_t c : m_components) {
        auto found = byOutcome.find(c);
        const std::size_t count = found == byOutcome.end() ? 0 : found->second;
        values.push_back(static_cast<double>(count) / static_cast<double>(m_shots));
    }
    return values;
}

} // namespace Variational
} // namespace Vessan
