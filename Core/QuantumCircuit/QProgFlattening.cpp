/*
 * Walks a node tree and appends what it meets to one output program, choosing the treatment by the
 * kind of the parent node. Nodes that stand directly in a program are appended as they are and
 * stay shared with the source, except control flow, which is rebuilt around flattened branches.
 * Gates and circuits inside a circuit are copied first, and the copy takes over the outer controls
 * and dagger flag. Nested circuits are folded one level at a time in this way, until the gates
 * themselves carry everything.
 */
#include "Core/QuantumCircuit/QProgFlattening.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Core/QuantumCircuit/QNodeDeepCopy.h"

namespace Vessan {

namespace {

const char* const kQProgFlatteningExecute = "Vessan::QProgFlattening::execute";

// The start of a walk has no parent and counts as UNDEFINED_NODE, so the methods that ask for a
// program or circuit as parent refuse a node there.
int kindOf(const std::shared_ptr<QNode>& parent)
{
    return parent ? parent->getNodeType() : UNDEFINED_NODE;
}

[[noreturn]] void nodeError(const char* function)
{
    VESSAN_THROW(std::invalid_argument, function, "node error");
}

// Sorted by physical address, one qubit per address.
QVec sortedUnique(QVec qubits)
{
    // The stable sort keeps qubits of equal address in their given order, and std::unique keeps
    // the first of each run. Of two objects with the same address, the one listed first remains.
    std::stable_sort(qubits.begin(), qubits.end(),
                     [](Qubit* a, Qubit* b) { return a->getQubitAddr() < b->getQubitAddr(); });
    auto same = [](Qubit* a, Qubit* b) { return a->getQubitAddr() == b->getQubitAddr(); };
    qubits.erase(std::unique(qubits.begin(), qubits.end(), same), qubits.end());
    return qubits;
}

// The inherited controls the gate does not hold itself, ascending by address.
QVec inheritedControls(const QVec& parent_controls, const QVec& gate_controls)
{
    const QVec inherited = sortedUnique(parent_controls);
    const QVec own = sortedUnique(gate_controls);
    QVec result;
    for (Qubit* qubit : inherited) {
        const std::size_t address = qubit->getQubitAddr();
        // Controls are matched by address, not by object. With inherited controls at 3, 1, 1 and
        // an own control at 1, the result is the qubit at 3.
        bool held = std::any_of(own.begin(), own.end(), [&](Qubit* q) { return q->getQubitAddr() == address; });
        if (!held)
            result.push_back(qubit);
    }
    return result;
}

// The list without repeated qubit objects, in first-seen order.
QVec firstOfEach(const QVec& qubits)
{
    QVec result;
    // Compared by pointer, unlike sortedUnique: two objects with the same address both stay in the
    // list, and are merged when inheritedControls sorts by address.
    for (Qubit* qubit : qubits)
        if (std::find(result.begin(), result.end(), qubit) == result.end())
            result.push_back(qubit);
    return result;
}

void appendNode(QProg& out, const std::shared_ptr<QNode>& node)
{
    out.pushBackNode(node);
}

} // namespace

void QProgFlattening::flatten(QProg& prog)
{
    // The result is built in a program of its own and assigned last, so an exception during the
    // walk leaves the caller's handle as it was. Other handles on the old implementation keep the
    // unflattened program.
    QProg out;
    flatten_by_type(std::dynamic_pointer_cast<QNode>(prog.getImplementationPtr()), out);
    prog = out;
}

void QProgFlattening::flatten_by_type(std::shared_ptr<QNode> node, QProg& out)
{
    if (!node)
        nodeError("Vessan::QProgFlattening::flatten_by_type");
    Traversal::traversalByType(node, std::shared_ptr<QNode>(), *this, out);
}

QCircuit QProgFlattening::prog_flatten_to_cir(QProg& prog)
{
    QCircuit circuit;
    QProgFlattening flattening;
    // The caller's program is replaced before its nodes are checked, so it is already flattened
    // when a node that is no gate raises run_fail. The circuit receives the same gate nodes that
    // the program holds.
    flattening.flatten(prog);
    for (NodeIter it = prog.getFirstNodeIter(); it != prog.getEndNodeIter(); ++it) {
        std::shared_ptr<QNode> node = *it;
        if (node->getNodeType() != GATE_NODE) {
            const char* message = "Error: can't transfer current prog to circuit.";
            VESSAN_LOCATION("Vessan::QProgFlattening::prog_flatten_to_cir", message);
            throw run_fail(std::string("\"") + message + "\"");
        }
        circuit.pushBackNode(node);
    }
    return circuit;
}

// The branch is collected in its own program rather than in the surrounding output, because it has
// to stay under its condition.
QProg QProgFlattening::flattenBranch(const std::shared_ptr<QNode>& branch)
{
    QProg flat;
    Traversal::traversalByType(branch, std::shared_ptr<QNode>(), *this, flat);
    return flat;
}

void QProgFlattening::execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent, QProg& out)
{
    // The children go into the same output as their siblings outside, which is what removes the
    // nested level.
    Traversal::traversal(node, *this, out);
}

void QProgFlattening::execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent, QProg& out)
{
    // A gate directly in a program inherits nothing and is shared with the source. A gate in a
    // circuit may also be held elsewhere, so the inherited controls and flag go on a copy.
    const int parent_kind = kindOf(parent);
    if (parent_kind == PROG_NODE) {
        appendNode(out, std::dynamic_pointer_cast<QNode>(node));
        return;
    }
    if (parent_kind != CIRCUIT_NODE)
        nodeError(kQProgFlatteningExecute);
    auto circuit = std::dynamic_pointer_cast<AbstractQuantumCircuit>(parent);
    QVec parent_controls;
    QVec gate_controls;
    circuit->getControlVector(parent_controls);
    node->getControlVector(gate_controls);
    // Two daggers cancel: a daggered gate in a daggered circuit gives true != true, so the flag is
    // off. With one of the two set it is on.
    const bool dagger = circuit->isDagger() != node->isDagger();

    QNodeDeepCopy copier;
    QGate copy = copier.copy_node(node);
    // Just the controls the gate lacks are handed over, so that a qubit controlling both circuit
    // and gate does not appear twice.
    copy.setControl(inheritedControls(parent_controls, gate_controls));
    copy.setDagger(dagger);
    appendNode(out, std::dynamic_pointer_cast<QNode>(copy.getImplementationPtr()));
}

void QProgFlattening::execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent, QProg& out)
{
    const int parent_kind = kindOf(parent);
    // A circuit at the top of a walk is applied as if it stood in a program.
    if (parent_kind == PROG_NODE || !parent) {
        // No outer circuit has anything to pass on here, so the walk uses the node itself with its
        // own dagger flag.
        Traversal::traversal(node, node->isDagger(), *this, out);
        return;
    }
    if (parent_kind != CIRCUIT_NODE)
        nodeError(kQProgFlatteningExecute);
    auto outer = std::dynamic_pointer_cast<AbstractQuantumCircuit>(parent);
    QVec parent_controls;
    outer->getControlVector(parent_controls);
    // A control list may name a qubit twice; the gates below keep it once anyway.
    parent_controls = firstOfEach(parent_controls);
    const bool dagger = outer->isDagger() != node->isDagger();

    QNodeDeepCopy copier;
    // The copy stands in for the nested circuit as parent of its children. They read the combined
    // controls and flag from it, while the source circuit stays unchanged.
    QCircuit copy = copier.copy_node(node);
    copy.setControl(parent_controls);
    copy.setDagger(dagger);
    Traversal::traversal(copy.getImplementationPtr(), dagger, *this, out);
}

void QProgFlattening::execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent, QProg& out)
{
    // Measurements, resets and control flow are accepted directly below a program; below a circuit
    // or without a parent they raise "node error".
    if (kindOf(parent) != PROG_NODE)
        nodeError(kQProgFlatteningExecute);
    appendNode(out, std::dynamic_pointer_cast<QNode>(node));
}

void QProgFlattening::execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent, QProg& out)
{
    if (kindOf(parent) != PROG_NODE)
        nodeError(kQProgFlatteningExecute);
    appendNode(out, std::dynamic_pointer_cast<QNode>(node));
}

void QProgFlattening::execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent,
                              QProg& out)
{
    if (kindOf(parent) != PROG_NODE)
        nodeError(kQProgFlatteningExecute);
    const int kind = std::dynamic_pointer_cast<QNode>(node)->getNodeType();
    if (kind == WHILE_NODE) {
        auto body = node->getTrueBranch();
        if (!body)
            VESSAN_THROW(std::invalid_argument, kQProgFlatteningExecute, "while_branch_node error");
        // A new loop node is made with the same condition. Putting the flattened body into the
        // source node would change it for its other holders as well.
        QWhileProg loop = createWhileProg(node->getCExpr(), flattenBranch(body));
        appendNode(out, std::dynamic_pointer_cast<QNode>(loop.getImplementationPtr()));
    } else if (kind == IF_NODE) {
        auto true_node = node->getTrueBranch();
        if (!true_node)
            VESSAN_THROW(std::invalid_argument, kQProgFlatteningExecute, "if_true_branch error");
        QProg true_branch = flattenBranch(true_node);
        auto false_node = node->getFalseBranch();
        // The false branch is optional, while a missing true branch was refused above. Each branch
        // is flattened into a separate program.
        QIfProg branch = false_node ? createIfProg(node->getCExpr(), true_branch, flattenBranch(false_node))
                                    : createIfProg(node->getCExpr(), true_branch);
        appendNode(out, std::dynamic_pointer_cast<QNode>(branch.getImplementationPtr()));
    } else {
        throw std::invalid_argument("control flow node error");
    }
}

void QProgFlattening::execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent, QProg& out)
{
    // Classical, noise and debug nodes are passed on without a look at the parent, and the output
    // shares the node with the source.
    appendNode(out, std::dynamic_pointer_cast<QNode>(node));
}

void QProgFlattening::execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent, QProg& out)
{
    appendNode(out, std::dynamic_pointer_cast<QNode>(node));
}

void QProgFlattening::execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent, QProg& out)
{
    appendNode(out, std::dynamic_pointer_cast<QNode>(node));
}

} // namespace Vessan
