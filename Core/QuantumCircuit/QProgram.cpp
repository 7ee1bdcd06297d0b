/*
 * Implements programs in two layers: a handle that forwards its calls, and an implementation that
 * holds the node list together with running totals about it. The handle gets its implementation
 * from a factory, under a class name taken from the configuration, and copies of a handle share
 * it. An insertion computes the new totals on a copy, links the node, and stores the totals last,
 * so a node refused at either step changes neither. Queries are then answered from the totals
 * without walking the nodes.
 */
#include "Core/QuantumCircuit/QProgram.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QReset.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

namespace {

const char* const kCheckInsert = "Vessan::TavrenProgram::check_insert_node_type";

// Runs during static initialisation, so the class can be created by name without an explicit call.
// getInstance builds the factory on first use, which makes the order against other static objects
// of the factory irrelevant.
const bool kQProgramRegistered = [] {
    QuantumProgramFactory::getInstance().registClass(
        "TavrenProgram", []() -> AbstractQuantumProgram* { return new TavrenProgram(); });
    return true;
}();

// Casts across from the node to one of its interfaces. The type number alone does not prove that
// the object has the interface, so a mismatch throws instead of giving a null reference.
template <typename Interface>
Interface& as(const std::shared_ptr<QNode>& node)
{
    auto* result = dynamic_cast<Interface*>(node.get());
    if (result == nullptr)
        VESSAN_THROW(std::runtime_error, kCheckInsert, "Unknown internal error");
    return *result;
}

// The qubits acted on by gates anywhere below a node (targets, controls,
// the used qubits and controls of circuits). Each shared node is looked at once.
void collectGateQubits(const std::shared_ptr<QNode>& node, QVec& out, std::unordered_set<const QNode*>& seen)
{
    // Nodes already seen end the recursion, so a shared subprogram is walked once. Qubits may
    // still appear several times in the output, which does no harm to endMeasureLast.
    if (!node || !seen.insert(node.get()).second)
        return;
    switch (node->getNodeType()) {
    case GATE_NODE:
        if (auto* gate = dynamic_cast<AbstractQGateNode*>(node.get())) {
            gate->getQuBitVector(out);
            gate->getControlVector(out);
        }
        break;
    case CIRCUIT_NODE:
        if (auto* circuit = dynamic_cast<AbstractQuantumCircuit*>(node.get())) {
            // A circuit is not opened: its own list of used qubits already covers the gates inside
            // it.
            circuit->get_used_qubits(out);
            circuit->getControlVector(out);
        }
        break;
    case PROG_NODE:
        if (auto* prog = dynamic_cast<AbstractQuantumProgram*>(node.get()))
            for (NodeIter it = prog->getFirstNodeIter(), end = prog->getEndNodeIter(); it != end; ++it)
                collectGateQubits(*it, out, seen);
        break;
    case IF_NODE:
    case WHILE_NODE:
        if (auto* flow = dynamic_cast<AbstractControlFlowNode*>(node.get())) {
            collectGateQubits(flow->getTrueBranch(), out, seen);
            if (node->getNodeType() == IF_NODE)
                collectGateQubits(flow->getFalseBranch(), out, seen);
        }
        break;
    default:
        break;
    }
}

// A gate on a measured qubit means that measurement is no longer last.
void endMeasureLast(MeasurePositions& positions, const QVec& qubits)
{
    for (Qubit* qubit : qubits) {
        // Looked up with find, because operator[] would add an entry for a qubit that was never
        // measured.
        auto it = positions.find(qubit);
        if (it != positions.end())
            it->second = false;
    }
}

void addUsedCBit(std::vector<ClassicalCondition>& cbits, const ClassicalCondition& cbit)
{
    // Bits are told apart by address, so two conditions on the same bit count once. The condition
    // has to stand for a single classical bit, since the bit of its expression is used directly.
    const std::int64_t address = cbit.getExpr()->getCBit()->getAddress();
    for (const auto& used : cbits)
        if (used.getExpr()->getCBit()->getAddress() == address)
            return;
    cbits.push_back(cbit);
}

} // namespace

// ---- QProg -----------------------------------------------------------------

QProg::QProg()
{
    const std::string name = ConfigMap::getInstance()["QProg"];
    // The handle takes ownership of the new object. A name that is not registered gives null, and
    // the handle then throws at its first forwarded call.
    m_quantum_program.reset(QuantumProgramFactory::getInstance().getQuantumQProg(name));
}

// Copies the pointer, not the nodes: a node appended through one handle is seen through the other.
// QNodeDeepCopy makes an independent program.
QProg::QProg(const QProg& other) : NodeListHandle(), m_quantum_program(other.m_quantum_program) {}

QProg::QProg(std::shared_ptr<QNode> node) : QProg()
{
    if (!node)
        throw std::runtime_error("node is null");
    // The node becomes the single child of a new program, even when it is a program itself.
    held("QProg").pushBackNode(std::move(node));
}

QProg& QProg::operator=(const QProg& other)
{
    m_quantum_program = other.m_quantum_program;
    return *this;
}

QProg::~QProg() = default;

QProg createEmptyQProg()
{
    return QProg();
}

void QProg::clear()
{
    // This and the following calls go through held(), so a handle without an implementation
    // reports the name of the method that was called.
    held("clear").clear();
}

std::size_t QProg::get_max_qubit_addr() const
{
    return held("get_max_qubit_addr").get_max_qubit_addr();
}

std::size_t QProg::get_used_qubits(QVec& qubits) const
{
    return held("get_used_qubits").get_used_qubits(qubits);
}

std::size_t QProg::get_used_cbits(std::vector<ClassicalCondition>& cbits) const
{
    return held("get_used_cbits").get_used_cbits(cbits);
}

std::size_t QProg::get_qgate_num() const
{
    return held("get_qgate_num").get_qgate_num();
}

bool QProg::is_measure_last_pos() const
{
    return held("is_measure_last_pos").is_measure_last_pos();
}

MeasurePositions QProg::get_measure_pos() const
{
    return held("get_measure_pos").get_measure_pos();
}

MeasuredPairs QProg::get_measure_qubits_cbits() const
{
    return held("get_measure_qubits_cbits").get_measure_qubits_cbits();
}

QProg& QProg::operator<<(QCircuit circuit)
{
    return append(circuit);
}

QProg& QProg::operator<<(QGate gate)
{
    return append(gate);
}

QProg& QProg::operator<<(QMeasure measure)
{
    return append(measure);
}

QProg& QProg::operator<<(QProg prog)
{
    return append(prog);
}

// ---- TavrenProgram ---------------------------------------------------------

void TavrenProgram::addGates(Bookkeeping& book, const QVec& qubits, std::size_t count)
{
    book.used_qubits.appendUnique(qubits);
    book.gate_num += count;
    // Gates end earlier measurements on their qubits, controls included, because callers pass
    // targets and controls in one list.
    endMeasureLast(book.measure_pos, qubits);
}

void TavrenProgram::account(const std::shared_ptr<QNode>& node, Bookkeeping& book)
{
    if (!node)
        VESSAN_THROW(std::runtime_error, kCheckInsert, "node is null");
    const int type = node->getNodeType();
    // Relies on the node kinds being numbered without other values between GATE_NODE and
    // DEBUG_NODE. Kinds in that range without a case below add nothing to the totals.
    if (type < GATE_NODE || type > DEBUG_NODE)
        throw qcircuit_construction_fail("bad node type");
    switch (type) {
    case GATE_NODE: {
        auto& gate = as<AbstractQGateNode>(node);
        QVec qubits;
        gate.getQuBitVector(qubits);
        gate.getControlVector(qubits);
        addGates(book, qubits, 1);
        break;
    }
    case CIRCUIT_NODE: {
        auto& circuit = as<AbstractQuantumCircuit>(node);
        QVec qubits;
        circuit.get_used_qubits(qubits);
        circuit.getControlVector(qubits);
        addGates(book, qubits, circuit.get_qgate_num());
        break;
    }
    case PROG_NODE: {
        auto& prog = as<AbstractQuantumProgram>(node);
        QVec gate_qubits;
        std::unordered_set<const QNode*> seen;
        // The gates are searched for separately because the used qubits of a program also include
        // those that are merely measured or reset.
        collectGateQubits(node, gate_qubits, seen);
        // Must come before the nested measurements are merged. If the nested program applies a
        // gate to q0 and then measures it, the entry for q0 arrives as true; marking the gate
        // qubits afterwards would wrongly turn it false.
        endMeasureLast(book.measure_pos, gate_qubits);
        QVec qubits;
        prog.get_used_qubits(qubits);
        book.used_qubits.appendUnique(qubits);
        book.gate_num += prog.get_qgate_num();
        for (const auto& entry : prog.get_measure_pos()) {
            auto it = book.measure_pos.find(entry.first);
            if (it == book.measure_pos.end())
                book.measure_pos.emplace(entry.first, entry.second);
            else
                it->second = it->second && entry.second;
        }
        std::vector<ClassicalCondition> cbits;
        prog.get_used_cbits(cbits);
        for (const auto& cbit : cbits)
            addUsedCBit(book.used_cbits, cbit);
        for (auto& pair : prog.get_measure_qubits_cbits())
            book.measured.push_back(std::move(pair));
        break;
    }
    case MEASURE_NODE: {
        auto& measure = as<AbstractQuantumMeasure>(node);
        Qubit* qubit = measure.getQuBit();
        ClassicalCondition cbit(measure.getCBit());
        // emplace leaves an existing entry alone: after measure, gate, measure on one qubit the
        // entry stays false.
        book.measure_pos.emplace(qubit, true);
        book.used_qubits.appendUnique(QVec{qubit});
        addUsedCBit(book.used_cbits, cbit);
        book.measured.emplace_back(qubit, cbit);
        break;
    }
    case WHILE_NODE:
        // The body is counted once, however often the loop may run. A missing body throws, as any
        // null node does here.
        account(as<AbstractControlFlowNode>(node).getTrueBranch(), book);
        break;
    case IF_NODE: {
        auto& flow = as<AbstractControlFlowNode>(node);
        // Both branches add to the totals although one of them runs: 3 gates in the true branch
        // and 2 in the false branch count as 5. The false branch may be absent.
        account(flow.getTrueBranch(), book);
        if (auto false_branch = flow.getFalseBranch())
            account(false_branch, book);
        break;
    }
    case RESET_NODE:
        book.used_qubits.appendUnique(QVec{as<AbstractQuantumReset>(node).getQuBit()});
        break;
    default:
        break;
    }
}

TavrenProgram::Bookkeeping TavrenProgram::check_insert_node_type(const std::shared_ptr<QNode>& node) const
{
    // Works on a copy, so an exception from a bad node inside a branch does not leave half of its
    // share in the totals.
    Bookkeeping next = m_book;
    account(node, next);
    return next;
}

NodeIter TavrenProgram::insertQNode(const NodeIter& perIter, std::shared_ptr<QNode> node)
{
    // The totals are computed while the pointer is still valid, before it is moved into the list.
    // The list may still refuse the node because of a cycle or a foreign iterator, so they are
    // stored after it returns.
    Bookkeeping next = check_insert_node_type(node);
    NodeIter result = m_node_manager.insert_QNode(perIter, std::move(node));
    m_book = std::move(next);
    return result;
}

void TavrenProgram::pushBackNode(std::shared_ptr<QNode> node)
{
    Bookkeeping next = check_insert_node_type(node);
    m_node_manager.push_back_node(std::move(node));
    m_book = std::move(next);
}

void TavrenProgram::pushBackNodeUnshared(std::shared_ptr<QNode> node)
{
    Bookkeeping next = check_insert_node_type(node);
    // The false flag limits the cycle check to comparing the node with this program. The caller
    // vouches that no other list or branch holds the program.
    m_node_manager.push_back_node(std::move(node), false);
    m_book = std::move(next);
}

NodeIter TavrenProgram::deleteQNode(NodeIter& target_iter)
{
    // The gate count has to be read first, since delete_QNode empties the iterator.
    const std::size_t share = gateCountOf(*target_iter);
    NodeIter result = m_node_manager.delete_QNode(target_iter);
    // A nested program can have gained gates through another holder since it was inserted. The
    // minimum keeps the unsigned total from wrapping: taking 5 from 3 leaves 0.
    m_book.gate_num -= std::min(share, m_book.gate_num);
    return result;
}

void TavrenProgram::clear()
{
    m_node_manager.clear();
    m_book.gate_num = 0;
    m_book.measured.clear();
}

std::size_t TavrenProgram::get_max_qubit_addr() const
{
    // A program without qubits gives 0, the same as one that uses address 0 alone.
    std::size_t max_addr = 0;
    for (Qubit* qubit : m_book.used_qubits)
        max_addr = std::max(max_addr, qubit->getQubitAddr());
    return max_addr;
}

std::size_t TavrenProgram::get_used_qubits(QVec& qubits) const
{
    // Appends without clearing the list or dropping repeats, and returns this program's own count.
    // With 2 qubits passed in and 3 used here, the list grows to 5 and the result is 3.
    qubits.insert(qubits.end(), m_book.used_qubits.begin(), m_book.used_qubits.end());
    return m_book.used_qubits.size();
}

std::size_t TavrenProgram::get_used_cbits(std::vector<ClassicalCondition>& cbits) const
{
    cbits.insert(cbits.end(), m_book.used_cbits.begin(), m_book.used_cbits.end());
    return m_book.used_cbits.size();
}

bool TavrenProgram::is_measure_last_pos() const
{
    // True as well for a program without measurements, since all_of holds on an empty range.
    return std::all_of(m_book.measure_pos.begin(), m_book.measure_pos.end(),
                       [](const auto& entry) { return entry.second; });
}

// ---- QuantumProgramFactory -------------------------------------------------

QuantumProgramFactory& QuantumProgramFactory::getInstance()
{
    static QuantumProgramFactory instance;
    return instance;
}

void QuantumProgramFactory::registClass(const std::string& name, Creator creator)
{
    if (name.empty() || creator == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::QuantumProgramFactory::registClass", "Unknown internal error");
    // The first registration of a name stays; emplace ignores a later one under the same name.
    m_creators.emplace(name, creator);
}

AbstractQuantumProgram* QuantumProgramFactory::getQuantumQProg(const std::string& name)
{
    if (name.empty())
        VESSAN_THROW(std::runtime_error, "Vessan::QuantumProgramFactory::getQuantumQProg", "param error");
    auto it = m_creators.find(name);
    // An unknown name yields null rather than an exception. A known one yields a new object that
    // the caller owns.
    return it == m_creators.end() ? nullptr : it->second();
}

} // namespace Vessan
