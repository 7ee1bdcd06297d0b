/*
 * Turns a quantum program into lines of TavrenIR text. transformQProgToTavrenIR makes a writer for
 * the machine, runs traversal and joins the collected lines with getInstructions. traversal
 * appends two header lines and passes the program to execute, whose overloads either write a
 * node's lines or hand a container to the Traversal helpers together with this writer, so that its
 * children arrive at execute in turn. All of them append to m_instructs, so call order is text
 * order, and a block's opening line must be pushed before its children and its END line after
 * them. Nothing empties m_instructs, so a second traversal on one writer would add another header
 * and program behind the first.
 */
#include "Core/Utilities/Compiler/QProgToTavrenIR.h"

#include <initializer_list>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace Vessan {

namespace {

const char* const kTransformQGate = "Vessan::QProgToTavrenIR::transformQGate";
const char* const kQProgToTavrenIRExecute = "Vessan::QProgToTavrenIR::execute";

std::string qubitText(Qubit* qubit)
{
    return "q[" + std::to_string(qubit->getQubitAddr()) + "]";
}

std::string listText(const QVec& qubits)
{
    // The empty text doubles as the "first item" mark, which works because qubitText never returns
    // an empty string. Addresses 3 and 5 give "q[3],q[5]"; an empty list gives "".
    std::string text;
    for (Qubit* qubit : qubits) {
        if (!text.empty())
            text += ",";
        text += qubitText(qubit);
    }
    return text;
}

// Angles with 15 significant digits in the shorter of fixed and exponent form.
std::string anglesText(std::initializer_list<double> angles)
{
    std::ostringstream out;
    // Keeps the decimal point a "." whatever the global locale is; a comma there would read as the
    // separator between two angles.
    out.imbue(std::locale::classic());
    // With the stream's default float format, 0.5 comes out as "0.5" and 0.0000001 as "1e-07";
    // trailing zeros are dropped.
    out.precision(15);
    out << "(";
    bool first = true;
    for (double angle : angles) {
        if (!first)
            out << ",";
        out << angle;
        first = false;
    }
    out << ")";
    return out.str();
}

// A bit name "c12" reads c[12]; other texts are written as they are.
std::string nodeText(const CExpr& expr)
{
    const std::string name = expr.getName();
    // An operator or operand without a name is an error here, so it cannot silently vanish from
    // the expression's text.
    if (name.empty())
        throw std::out_of_range("invalid string position");
    return name[0] == 'c' ? "c[" + name.substr(1) + "]" : name;
}

// Must stay above every level in the table below, so that a leaf or a missing child never gets
// parentheses under an operator listed there.
const int kLeaf = 100;
const int kNot = 7;
const int kAssign = 0;

// Binding strength of a node's operator, as in C; leaves bind tightest.
int precedence(const CExpr* expr)
{
    if (expr == nullptr || expr->getContentSpecifier() != CONTENT_OPERATOR)
        return kLeaf;
    static const std::map<std::string, int> levels = {
        {"!", kNot}, {"*", 6},  {"/", 6},  {"+", 5},  {"-", 5},  {">", 4},  {">=", 4},
        {"<", 4},    {"<=", 4}, {"==", 3}, {"!=", 3}, {"&&", 2}, {"||", 1}, {"=", kAssign}};
    auto it = levels.find(expr->getName());
    return it == levels.end() ? kLeaf : it->second;
}

// Declared ahead because grouped and expressionText call each other.
std::string expressionText(const CExpr* expr);

std::string grouped(const CExpr* expr, bool needs_parentheses)
{
    std::string text = expressionText(expr);
    return needs_parentheses ? "(" + text + ")" : text;
}

// In order: left subtree, own text, right subtree. The one operand of "!" is
// its left child, written before the symbol. Left-associative operators
// group a right operand of equal strength; "=" groups to the right.
std::string expressionText(const CExpr* expr)
{
    // A missing child adds nothing, such as the right side of "!". A null root gives "" as well,
    // which the control-flow execute turns into an exception.
    if (expr == nullptr)
        return "";
    const std::string own = nodeText(*expr);
    if (expr->getContentSpecifier() != CONTENT_OPERATOR)
        return own;
    const int level = precedence(expr);
    const CExpr* left = expr->getLeftExpr();
    const CExpr* right = expr->getRightExpr();
    const int left_level = precedence(left);
    const int right_level = precedence(right);
    // For c0-(c1-c2) both levels are 5, so the right side is grouped: "c[0]-(c[1]-c[2])".
    // (c0-c1)-c2 needs no parentheses, since 5 < 5 is false on the left. For "=" the tests swap,
    // and a chain to the right stays bare: "c[0]=c[1]=1". A comparison under "!" has level 3 < 7
    // and becomes "(c[0]==c[1])!".
    const bool right_assoc = level == kAssign;
    const bool group_left = right_assoc ? left_level <= level : left_level < level;
    const bool group_right = right_assoc ? right_level < level : right_level <= level;
    return grouped(left, group_left) + own + grouped(right, group_right);
}

template <typename T>
const T& gateAs(const QGATE_SPACE::QuantumGate& gate)
{
    // The gate's type number chose T; the cast checks that the object really has that class and
    // throws when the two disagree. The reference returned lives only as long as the gate.
    auto* result = dynamic_cast<const T*>(&gate);
    if (result == nullptr)
        VESSAN_THROW(std::runtime_error, kTransformQGate, "unknown error");
    return *result;
}

} // namespace

std::string classicalExpressionText(const CExpr* expr)
{
    return expressionText(expr);
}

QProgToTavrenIR::QProgToTavrenIR(QuantumMachine* machine) : m_quantum_machine(machine)
{
    // Holds the word that starts each gate's line and also decides which types are accepted, as
    // transformQGate refuses those without an entry. TWO_QUBIT_GATE and ORACLE_GATE are listed yet
    // not writable: they pass that check and get their own messages in gateLine. A new gate needs
    // both an entry here and a case there.
    m_gatetype = {
        {I_GATE, "I"},           {PAULI_X_GATE, "X"},    {PAULI_Y_GATE, "Y"},     {PAULI_Z_GATE, "Z"},
        {X_HALF_PI, "X1"},       {Y_HALF_PI, "Y1"},      {Z_HALF_PI, "Z1"},       {HADAMARD_GATE, "H"},
        {T_GATE, "T"},           {S_GATE, "S"},          {ECHO_GATE, "ECHO"},     {RX_GATE, "RX"},
        {RY_GATE, "RY"},         {RZ_GATE, "RZ"},        {U1_GATE, "U1"},         {RPHI_GATE, "RPhi"},
        {U2_GATE, "U2"},         {U3_GATE, "U3"},        {U4_GATE, "U4"},         {CU_GATE, "CU"},
        {CNOT_GATE, "CNOT"},     {CZ_GATE, "CZ"},        {MS_GATE, "MS"},         {ISWAP_GATE, "ISWAP"},
        {SQISWAP_GATE, "SQISWAP"}, {SWAP_GATE, "SWAP"},  {RYY_GATE, "RYY"},       {RXX_GATE, "RXX"},
        {RZZ_GATE, "RZZ"},       {RZX_GATE, "RZX"},      {CPHASE_GATE, "CR"},     {ISWAP_THETA_GATE, "ISWAPTHETA"},
        {BARRIER_GATE, "BARRIER"}, {TWO_QUBIT_GATE, "QDoubleGate"}, {ORACLE_GATE, "ORACLE_GATE"},
        {TOFFOLI_GATE, "TOFFOLI"}};
}

void QProgToTavrenIR::traversal(QProg& prog)
{
    // Both counts come from the machine, not from the nodes, so qubits that the program never
    // touches can be included.
    m_instructs.push_back("QINIT " + std::to_string(m_quantum_machine->getAllocateQubit()));
    m_instructs.push_back("CREG " + std::to_string(m_quantum_machine->getAllocateCMem()));
    execute(prog.getImplementationPtr(), std::shared_ptr<QNode>());
}

std::string QProgToTavrenIR::getInstructions()
{
    // Without any line there is no final line feed to remove, and pop_back on an empty string is
    // undefined.
    if (m_instructs.empty())
        throw std::out_of_range("invalid string position");
    std::string text;
    for (const auto& line : m_instructs)
        text += line + "\n";
    text.pop_back();
    return text;
}

// Builds the line of the gate itself; DAGGER and CONTROL lines around it are left to
// transformQGate. Controls appear here only for X with two of them and for BARRIER.
std::string QProgToTavrenIR::gateLine(const QGATE_SPACE::QuantumGate& gate, int type, const QVec& targets,
                                      const QVec& controls) const
{
    const std::string name = m_gatetype.at(type) + " ";
    const std::string t = qubitText(targets.at(0));
    const std::string all = listText(targets);
    switch (type) {
    case PAULI_X_GATE:
        // Controls q[0] and q[1] with target q[2] give "TOFFOLI q[0],q[1],q[2]". With any other
        // number of controls the line is a plain X, and the controls go into the CONTROL line.
        if (controls.size() == 2)
            return "TOFFOLI " + listText(controls) + "," + t;
        return name + t;
    case I_GATE: case PAULI_Y_GATE: case PAULI_Z_GATE: case X_HALF_PI: case Y_HALF_PI:
    case Z_HALF_PI: case HADAMARD_GATE: case T_GATE: case S_GATE: case ECHO_GATE:
        return name + t;
    case RX_GATE: case RY_GATE: case RZ_GATE: case U1_GATE:
        // An RX by 0.5 on q[0] reads "RX q[0],(0.5)".
        return name + t + "," +
               anglesText({gateAs<QGATE_SPACE::AbstractSingleAngleParameter>(gate).getParameter()});
    case RPHI_GATE: {
        const auto& rphi = gateAs<QGATE_SPACE::RPhi>(gate);
        return name + all + "," + anglesText({rphi.getBeta(), rphi.getPhi()});
    }
    case U2_GATE: {
        const auto& u2 = gateAs<QGATE_SPACE::U2>(gate);
        return name + all + "," + anglesText({u2.getPhi(), u2.getLambda()});
    }
    case U3_GATE: {
        const auto& u3 = gateAs<QGATE_SPACE::U3>(gate);
        return name + all + "," + anglesText({u3.getTheta(), u3.getPhi(), u3.getLambda()});
    }
    case U4_GATE: case CU_GATE: {
        const auto& a = gateAs<QGATE_SPACE::AbstractAngleParameter>(gate);
        const std::string angles = anglesText({a.getAlpha(), a.getBeta(), a.getGamma(), a.getDelta()});
        // U4 names its first target only and ends with a blank after the angles; CU lists all its
        // targets and has no blank. Comparisons of whole lines will see that blank.
        return type == U4_GATE ? name + t + "," + angles + " " : name + all + "," + angles;
    }
    case CNOT_GATE: case CZ_GATE: case MS_GATE: case ISWAP_GATE: case SQISWAP_GATE: case SWAP_GATE:
    case TOFFOLI_GATE:
        return name + all;
    case RYY_GATE: case RXX_GATE: case RZZ_GATE: case RZX_GATE: case CPHASE_GATE: case ISWAP_THETA_GATE:
        return name + all + "," +
               anglesText({gateAs<QGATE_SPACE::AbstractSingleAngleParameter>(gate).getParameter()});
    case BARRIER_GATE:
        // A barrier's further qubits arrive as controls: target q[0] with controls q[1] and q[2]
        // gives "BARRIER q[0],q[1],q[2]".
        return controls.empty() ? name + t : name + t + "," + listText(controls);
    case TWO_QUBIT_GATE:
        VESSAN_THROW(std::runtime_error, kTransformQGate, "TWO_QUBIT_GATE unable to convert tavrenir");
    case ORACLE_GATE:
        VESSAN_THROW(std::runtime_error, kTransformQGate, "QOracle_GATE unable to convert tavrenir");
    default:
        VESSAN_THROW(std::runtime_error, kTransformQGate, "unknown error");
    }
}

void QProgToTavrenIR::transformQGate(AbstractQGateNode* node)
{
    if (node == nullptr || node->getQGate() == nullptr)
        VESSAN_THROW(std::invalid_argument, kTransformQGate, "pQGate is null");
    const QGATE_SPACE::QuantumGate& gate = *node->getQGate();
    QVec targets;
    QVec controls;
    node->getQuBitVector(targets);
    node->getControlVector(controls);
    const int type = gate.getGateType();
    // Must match the cases in which gateLine writes the controls itself; otherwise they would
    // appear twice or not at all.
    const bool own_form = (type == PAULI_X_GATE && controls.size() == 2) || type == BARRIER_GATE;
    const bool wrap_control = !controls.empty() && !own_form;

    // DAGGER is the outer block and CONTROL the inner one, closed in reverse order. A daggered H
    // on q[1] controlled by q[0] gives DAGGER, CONTROL q[0], H q[1], ENDCONTROL, ENDDAGGER.
    if (node->isDagger())
        m_instructs.push_back("DAGGER");
    if (wrap_control)
        m_instructs.push_back("CONTROL " + listText(controls));
    if (m_gatetype.find(type) == m_gatetype.end())
        VESSAN_THROW(std::runtime_error, kTransformQGate, "unknown error");
    m_instructs.push_back(gateLine(gate, type, targets, controls));
    if (wrap_control)
        m_instructs.push_back("ENDCONTROL");
    if (node->isDagger())
        m_instructs.push_back("ENDDAGGER");
}

void QProgToTavrenIR::transformQMeasure(AbstractQuantumMeasure* node)
{
    // A null node leaves both pointers null, so the one test below covers a missing node, qubit or
    // bit.
    Qubit* qubit = node == nullptr ? nullptr : node->getQuBit();
    CBit* cbit = node == nullptr ? nullptr : node->getCBit();
    if (qubit == nullptr || cbit == nullptr || qubit->getPhysicalQubitPtr() == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QProgToTavrenIR::transformQMeasure", "pMeasure is null");
    const std::string name = cbit->getName();
    if (name.empty())
        throw std::out_of_range("invalid string position");
    // The first character of the bit's name is dropped whatever it is: "c3" measured from q[0]
    // gives "MEASURE q[0],c[3]".
    m_instructs.push_back("MEASURE " + qubitText(qubit) + ",c[" + name.substr(1) + "]");
}

void QProgToTavrenIR::transformQReset(AbstractQuantumReset* node)
{
    Qubit* qubit = node == nullptr ? nullptr : node->getQuBit();
    if (qubit == nullptr || qubit->getPhysicalQubitPtr() == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QProgToTavrenIR::transformQReset", "pReset is null");
    m_instructs.push_back("RESET " + qubitText(qubit));
}

void QProgToTavrenIR::transformClassicalProg(AbstractClassicalProg* node)
{
    if (node == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QProgToTavrenIR::transformClassicalProg",
                     "pClassicalProg is null");
    m_instructs.push_back(expressionText(node->getExpr().get()));
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractQDebugNode>, std::shared_ptr<QNode>)
{
    VESSAN_THROW(std::invalid_argument, kQProgToTavrenIRExecute, "QProgToTavrenIR should not convert debug node");
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractQNoiseNode>, std::shared_ptr<QNode>)
{
    VESSAN_THROW(std::invalid_argument, kQProgToTavrenIRExecute, "QProgToTavrenIR should not convert virtual noise node");
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode>)
{
    transformClassicalProg(node.get());
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode>)
{
    // A nested program adds no lines of its own; its children's lines follow directly in the
    // enclosing text.
    Traversal::traversal(node, *this);
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode>)
{
    // Dagger and controls are written once around the whole circuit, nested as in transformQGate.
    // Gates inside still write their own, so blocks can lie within blocks.
    const bool dagger = node->isDagger();
    QVec controls;
    node->getControlVector(controls);
    if (dagger)
        m_instructs.push_back("DAGGER");
    if (!controls.empty())
        m_instructs.push_back("CONTROL " + listText(controls));
    Traversal::traversal(node, false, *this);
    if (!controls.empty())
        m_instructs.push_back("ENDCONTROL");
    if (dagger)
        m_instructs.push_back("ENDDAGGER");
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode>)
{
    const int kind = std::dynamic_pointer_cast<QNode>(node)->getNodeType();
    if (kind != WHILE_NODE && kind != IF_NODE)
        return;
    // The condition is built before any line is pushed, so a bad expression leaves no open QWHILE
    // or QIF behind. The text is empty only for a null expression, since nodeText throws on an
    // empty name.
    const std::string condition = expressionText(node->getCExpr().getExpr().get());
    if (condition.empty())
        VESSAN_THROW(std::invalid_argument, kQProgToTavrenIRExecute, "expression is null!");
    if (kind == WHILE_NODE) {
        m_instructs.push_back("QWHILE " + condition);
        // A loop without a body still gets both lines, so each QWHILE has its ENDQWHILE.
        if (auto body = node->getTrueBranch())
            Traversal::traversalByType(body, std::shared_ptr<QNode>(), *this);
        m_instructs.push_back("ENDQWHILE");
        return;
    }
    m_instructs.push_back("QIF " + condition);
    if (auto true_branch = node->getTrueBranch())
        Traversal::traversalByType(true_branch, std::shared_ptr<QNode>(), *this);
    // ELSE is written only when a false branch exists; a missing true branch just leaves nothing
    // after the QIF line.
    if (auto false_branch = node->getFalseBranch()) {
        m_instructs.push_back("ELSE");
        Traversal::traversalByType(false_branch, std::shared_ptr<QNode>(), *this);
    }
    m_instructs.push_back("ENDQIF");
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode>)
{
    transformQReset(node.get());
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode>)
{
    transformQMeasure(node.get());
}

void QProgToTavrenIR::execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode>)
{
    transformQGate(node.get());
}

std::string transformQProgToTavrenIR(QProg& prog, QuantumMachine* machine)
{
    // Tested here because the constructor only stores the pointer and traversal dereferences it.
    if (machine == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::transformQProgToTavrenIR", "Quantum machine is nullptr");
    QProgToTavrenIR writer(machine);
    writer.traversal(prog);
    return writer.getInstructions();
}

} // namespace Vessan
