/*
 * Implements circuits as ordered node lists that keep running totals of their gates and distinct
 * qubits. A QCircuit handle shares one implementation made by the factory, and its calls reach
 * that object through held. An insertion into a TavrenCircuit first works out what the node would
 * add, then changes the list, and only then updates the totals. dagger and control work on a deep
 * copy, while setDagger and setControl change the shared object.
 */
#include "Core/QuantumCircuit/QCircuit.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

namespace {

// Runs during static initialization. The factory is a local static, so it exists at first use
// whatever order the source files are initialized in.
const bool kQCircuitRegistered = [] {
    QuantumCircuitFactory::getInstance().registClass(
        "TavrenCircuit", []() -> AbstractQuantumCircuit* { return new TavrenCircuit(); });
    return true;
}();

} // namespace

// Each entry is counted across the whole list, so the cost grows with the square of its length.
// Entries match by pointer, not by qubit address, and an empty list passes.
void checkControlRepeats(const QVec& qubits, const char* function)
{
    for (Qubit* qubit : qubits)
        if (std::count(qubits.begin(), qubits.end(), qubit) > 1)
            VESSAN_THROW(std::invalid_argument, function, "the control qubit_vector has duplicate members");
}

std::size_t gateCountOf(const std::shared_ptr<QNode>& node)
{
    if (!node)
        return 0;
    switch (node->getNodeType()) {
    case GATE_NODE:
        return 1;
    case CIRCUIT_NODE:
        if (auto* circuit = dynamic_cast<AbstractQuantumCircuit*>(node.get()))
            return circuit->get_qgate_num();
        return 0;
    case PROG_NODE:
        if (auto* prog = dynamic_cast<AbstractQuantumProgram*>(node.get()))
            return prog->get_qgate_num();
        return 0;
    case IF_NODE:
    case WHILE_NODE:
        if (auto* flow = dynamic_cast<AbstractControlFlowNode*>(node.get())) {
            // A while body counts once, however often it runs. Only an if node is asked for its
            // false branch, since TavrenQWhile throws on that call; a missing branch adds 0. With
            // 3 gates in the true branch and 2 in the false one the result is 5.
            std::size_t count = gateCountOf(flow->getTrueBranch());
            if (node->getNodeType() == IF_NODE)
                count += gateCountOf(flow->getFalseBranch());
            return count;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- QCircuit --------------------------------------------------------------

QCircuit::QCircuit()
{
    const std::string name = ConfigMap::getInstance()["QCircuit"];
    m_pQuantumCircuit.reset(QuantumCircuitFactory::getInstance().getQuantumCircuit(name));
}

// Copies share the implementation, so a gate appended through one handle shows in the other;
// deepCopy gives an independent circuit.
QCircuit::QCircuit(const QCircuit& other) : NodeListHandle(), m_pQuantumCircuit(other.m_pQuantumCircuit) {}

QCircuit::QCircuit(std::shared_ptr<AbstractQuantumCircuit> node)
{
    if (!node)
        VESSAN_THROW(std::invalid_argument, "Vessan::QCircuit::QCircuit", "node is null shared_ptr");
    m_pQuantumCircuit = std::move(node);
}

QCircuit& QCircuit::operator=(const QCircuit& other)
{
    m_pQuantumCircuit = other.m_pQuantumCircuit;
    return *this;
}

QCircuit::~QCircuit() = default;

bool QCircuit::isDagger() const
{
    return held("isDagger").isDagger();
}

bool QCircuit::getControlVector(QVec& qubits) const
{
    return held("getControlVector").getControlVector(qubits);
}

void QCircuit::setDagger(bool is_dagger)
{
    held("setDagger").setDagger(is_dagger);
}

void QCircuit::setControl(QVec qubits)
{
    AbstractQuantumCircuit& circuit = held("setControl");
    if (!qubits.empty())
        circuit.setControl(std::move(qubits));
}

void QCircuit::clear()
{
    held("clear").clear();
}

void QCircuit::clearControl()
{
    held("clearControl").clearControl();
}

std::size_t QCircuit::get_used_qubits(QVec& qubits) const
{
    return held("get_used_qubits").get_used_qubits(qubits);
}

std::size_t QCircuit::get_qgate_num() const
{
    return held("get_qgate_num").get_qgate_num();
}

std::shared_ptr<AbstractQuantumCircuit> QCircuit::getImplementationPtr() const
{
    held("getImplementationPtr");
    return m_pQuantumCircuit;
}

QCircuit QCircuit::deepCopy() const
{
    QNodeDeepCopy copier;
    return copier.copy_node(getImplementationPtr());
}

QCircuit QCircuit::dagger() const
{
    held("dagger");
    QCircuit copy = deepCopy();
    // The copy already carries this circuit's flag, so it is set to the opposite and not simply to
    // true: taking the dagger twice brings the flag back to where it began.
    copy.setDagger(!isDagger());
    return copy;
}

QCircuit QCircuit::control(QVec qubits) const
{
    held("control");
    // Checked before the copy, so a refused list costs no copying and the error names this
    // function, not TavrenCircuit::setControl, which tests again.
    checkControlRepeats(qubits, "Vessan::QCircuit::control");
    QCircuit copy = deepCopy();
    copy.setControl(std::move(qubits));
    return copy;
}

QCircuit& QCircuit::operator<<(QGate gate)
{
    return append(gate);
}

QCircuit& QCircuit::operator<<(QCircuit circuit)
{
    return append(circuit);
}

// ---- TavrenCircuit ---------------------------------------------------------

TavrenCircuit::Bookkeeping TavrenCircuit::check_insert_node_type(const std::shared_ptr<QNode>& node) const
{
    if (!node)
        VESSAN_THROW(std::runtime_error, "Vessan::TavrenCircuit::check_insert_node_type", "node is null");
    Bookkeeping added;
    QVec qubits;
    switch (node->getNodeType()) {
    case GATE_NODE: {
        auto* gate = dynamic_cast<AbstractQGateNode*>(node.get());
        if (gate == nullptr)
            VESSAN_THROW(std::runtime_error, "Vessan::TavrenCircuit::check_insert_node_type",
                         "Unknown internal error");
        gate->getQuBitVector(qubits);
        gate->getControlVector(qubits);
        added.gate_num = 1;
        break;
    }
    case CIRCUIT_NODE: {
        auto* circuit = dynamic_cast<AbstractQuantumCircuit*>(node.get());
        if (circuit == nullptr)
            VESSAN_THROW(std::runtime_error, "Vessan::TavrenCircuit::check_insert_node_type",
                         "Unknown internal error");
        circuit->get_used_qubits(qubits);
        added.gate_num = circuit->get_qgate_num();
        break;
    }
    case CLASSICAL_PROG_NODE:
    case 7:
    case NOISE_NODE:
    case DEBUG_NODE:
        break;
    default:
        throw qcircuit_construction_fail("bad node type");
    }
    // The qubits whose physical address is neither used yet nor added before
    // (a handle already held is the cheap common case).
    for (Qubit* qubit : qubits) {
        if (std::find(m_book.used_qubits.begin(), m_book.used_qubits.end(), qubit) != m_book.used_qubits.end())
            continue;
        const std::size_t address = qubit->getQubitAddr();
        auto same = [address](const Qubit* held) { return held->getQubitAddr() == address; };
        // With addresses 0 and 1 in use, a gate on 1 and 2 adds only 2. The second test drops
        // repeats within the node itself, such as two handles for one address.
        if (std::none_of(m_book.used_qubits.begin(), m_book.used_qubits.end(), same) &&
            std::none_of(added.used_qubits.begin(), added.used_qubits.end(), same))
            added.used_qubits.push_back(qubit);
    }
    return added;
}

// Call this only after the list has accepted the node. Nothing is compared here, so added must
// hold new addresses only, as check_insert_node_type ensures.
void TavrenCircuit::add(Bookkeeping&& added)
{
    m_book.used_qubits.insert(m_book.used_qubits.end(), added.used_qubits.begin(), added.used_qubits.end());
    m_book.gate_num += added.gate_num;
}

NodeIter TavrenCircuit::insertQNode(const NodeIter& perIter, std::shared_ptr<QNode> node)
{
    // If this throws, list and totals are both unchanged; if the insertion throws, the totals
    // still are. The node is moved away on the next line, so its contribution has to be worked out
    // first.
    Bookkeeping added = check_insert_node_type(node);
    NodeIter result = m_node_manager.insert_QNode(perIter, std::move(node));
    add(std::move(added));
    return result;
}

void TavrenCircuit::append(std::shared_ptr<QNode> node, bool ownerHeld)
{
    Bookkeeping added = check_insert_node_type(node);
    m_node_manager.push_back_node(std::move(node), ownerHeld);
    add(std::move(added));
}

void TavrenCircuit::pushBackNode(std::shared_ptr<QNode> node)
{
    append(std::move(node), true);
}

void TavrenCircuit::pushBackNodeUnshared(std::shared_ptr<QNode> node)
{
    append(std::move(node), false);
}

NodeIter TavrenCircuit::deleteQNode(NodeIter& target_iter)
{
    // Measured before the removal, while the iterator still points at the node.
    const std::size_t share = gateCountOf(*target_iter);
    NodeIter result = m_node_manager.delete_QNode(target_iter);
    // The share is taken afresh, so a nested circuit that grew after its insertion can exceed the
    // total. With a total of 2 and a share of 5, min subtracts 2 and leaves 0 instead of wrapping
    // the unsigned count. Used qubits are not taken back.
    m_book.gate_num -= std::min(share, m_book.gate_num);
    return result;
}

bool TavrenCircuit::getControlVector(QVec& qubits) const
{
    qubits.insert(qubits.end(), m_control_qubits.begin(), m_control_qubits.end());
    // Tells whether this circuit has controls, not whether the caller's list is non-empty.
    return !m_control_qubits.empty();
}

void TavrenCircuit::setControl(QVec qubits)
{
    // The test precedes the insertion, so a refused list leaves the controls as they were.
    checkControlRepeats(qubits, "Vessan::TavrenCircuit::setControl");
    m_control_qubits.insert(m_control_qubits.end(), qubits.begin(), qubits.end());
}

void TavrenCircuit::clear()
{
    m_node_manager.clear();
    m_book.gate_num = 0;
}

std::size_t TavrenCircuit::get_used_qubits(QVec& qubits) const
{
    qubits.insert(qubits.end(), m_book.used_qubits.begin(), m_book.used_qubits.end());
    // Counts this circuit's qubits only: a caller's list that held 2 entries and receives 3 ends
    // with 5, and 3 is returned.
    return m_book.used_qubits.size();
}

// ---- QuantumCircuitFactory -------------------------------------------------

QuantumCircuitFactory& QuantumCircuitFactory::getInstance()
{
    static QuantumCircuitFactory instance;
    return instance;
}

void QuantumCircuitFactory::registClass(const std::string& name, Creator creator)
{
    if (name.empty() || creator == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QuantumCircuitFactory::registClass", "param error");
    m_creators.emplace(name, creator);
}

AbstractQuantumCircuit* QuantumCircuitFactory::getQuantumCircuit(const std::string& name)
{
    if (name.empty())
        VESSAN_THROW(std::invalid_argument, "Vessan::QuantumCircuitFactory::getQuantumCircuit", "param error");
    auto it = m_creators.find(name);
    return it == m_creators.end() ? nullptr : it->second();
}

} // namespace Vessan
