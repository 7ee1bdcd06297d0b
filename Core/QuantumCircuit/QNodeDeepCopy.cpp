/*
 * Copies a program tree into new nodes that act on the same qubits. executeQNode copies a single
 * node and returns it, while copyChildren walks a container and hands each child, with the new
 * parent, to the traversal. The execute overloads are the receiving side: they make the copy and
 * append it to that parent. Containers copy their children through copyChildren and control-flow
 * nodes copy their branches through executeQNode, so the two paths call each other down the tree.
 */
#include "Core/QuantumCircuit/QNodeDeepCopy.h"

#include <stdexcept>
#include <utility>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QNoiseNode.h"

namespace Vessan {

namespace {

const char* const kQNodeDeepCopyExecute = "Vessan::QNodeDeepCopy::execute";
const char* const kCopyNode = "Vessan::QNodeDeepCopy::copy_node";
const char* const kExecuteQNode = "Vessan::QNodeDeepCopy::executeQNode";
const char* const kInsert = "Vessan::QNodeDeepCopy::insert";

// The same object seen through another of its interfaces, sharing ownership.
template <typename To, typename From>
std::shared_ptr<To> castOrFail(const std::shared_ptr<From>& node, const char* function)
{
    // The cast has to be dynamic because the interfaces are unrelated to each other: TavrenQGate
    // derives from both QNode and AbstractQGateNode, and only the object's real type links them. A
    // null input also gives a null result and so throws.
    auto result = std::dynamic_pointer_cast<To>(node);
    if (!result)
        VESSAN_THROW(std::runtime_error, function, "Unknown internal error");
    return result;
}

template <typename From>
std::shared_ptr<QNode> asNode(const std::shared_ptr<From>& implementation, const char* function)
{
    return castOrFail<QNode>(implementation, function);
}

template <typename T>
void requireNodeAndParent(const std::shared_ptr<T>& node, const std::shared_ptr<QNode>& parent)
{
    // Runs before any copying, so a null argument leaves the parent unchanged.
    if (!node || !parent)
        VESSAN_THROW(std::invalid_argument, kQNodeDeepCopyExecute, "node is nullptr");
}

// A new condition owning a copy of the expression tree.
ClassicalCondition copyCondition(const ClassicalCondition& condition)
{
    // A condition without an expression stays without one here, whereas copying a classical
    // program node in that state throws.
    auto expr = condition.getExpr();
    return ClassicalCondition(expr ? expr->deepcopy() : nullptr);
}

} // namespace

void QNodeDeepCopy::copyChildren(AbstractNodeManager& source, const std::shared_ptr<QNode>& copy)
{
    // Children are visited in source order and appended, so the copy keeps their order.
    for (NodeIter it = source.getFirstNodeIter(); it != source.getEndNodeIter(); ++it)
        Traversal::traversalByType(*it, copy, *this);
}

QGate QNodeDeepCopy::copy_node(std::shared_ptr<AbstractQGateNode> node)
{
    QVec targets;
    QVec controls;
    node->getQuBitVector(targets);
    node->getControlVector(controls);
    // copy_qgate gives a node with its own gate object but without controls or dagger, so both are
    // set afterwards. Leaving either out would silently change the operation.
    QGate copy = copy_qgate(node->getQGate(), targets);
    copy.setControl(controls);
    copy.setDagger(node->isDagger());
    return copy;
}

QCircuit QNodeDeepCopy::copy_node(std::shared_ptr<AbstractQuantumCircuit> node)
{
    QVec controls;
    node->getControlVector(controls);
    QCircuit copy;
    // The children are appended to the implementation that the local handle holds, so returning
    // the handle returns the filled circuit. The circuit's own dagger flag and controls are set on
    // it separately, and the children carry their own.
    copyChildren(*node, asNode(copy.getImplementationPtr(), kCopyNode));
    copy.setDagger(node->isDagger());
    copy.setControl(controls);
    return copy;
}

QProg QNodeDeepCopy::copy_node(std::shared_ptr<AbstractQuantumProgram> node)
{
    QProg copy;
    copyChildren(*node, asNode(copy.getImplementationPtr(), kCopyNode));
    return copy;
}

QMeasure QNodeDeepCopy::copy_node(std::shared_ptr<AbstractQuantumMeasure> node)
{
    return QMeasure(node->getQuBit(), node->getCBit());
}

ClassicalProg QNodeDeepCopy::copy_node(std::shared_ptr<AbstractClassicalProg> node)
{
    // A null node and a node without an expression end in the same error.
    auto expr = node ? node->getExpr() : nullptr;
    if (!expr)
        VESSAN_THROW(std::runtime_error, kCopyNode, "Unknown internal error");
    ClassicalCondition condition(expr->deepcopy());
    return ClassicalProg(condition);
}

std::shared_ptr<AbstractControlFlowNode> QNodeDeepCopy::copy_node(std::shared_ptr<AbstractControlFlowNode> node)
{
    if (!node)
        VESSAN_THROW(std::invalid_argument, kCopyNode, "node is nullptr");
    // The node kind is only readable through QNode, which the control-flow interface is cast to
    // here.
    auto as_node = std::dynamic_pointer_cast<QNode>(node);
    if (!as_node)
        VESSAN_THROW(std::runtime_error, kCopyNode, "Unknown internal error");
    ClassicalCondition condition = copyCondition(node->getCExpr());
    switch (as_node->getNodeType()) {
    case WHILE_NODE: {
        // A loop without a body makes executeQNode throw, since it refuses null.
        QProg body(executeQNode(node->getTrueBranch()));
        return QWhileProg(condition, body).getImplementationPtr();
    }
    case IF_NODE: {
        QProg true_branch(executeQNode(node->getTrueBranch()));
        // The else branch is optional, so it is tested before executeQNode, which would throw on
        // null. The true branch is required.
        auto false_node = node->getFalseBranch();
        if (!false_node)
            return QIfProg(condition, true_branch).getImplementationPtr();
        QProg false_branch(executeQNode(false_node));
        return QIfProg(condition, true_branch, false_branch).getImplementationPtr();
    }
    default:
        VESSAN_THROW(std::runtime_error, kCopyNode, "Unknown internal error");
    }
}

std::shared_ptr<QNode> QNodeDeepCopy::executeQNode(std::shared_ptr<QNode> node)
{
    if (!node)
        VESSAN_THROW(std::runtime_error, kExecuteQNode, "Unknown internal error");
    // Reset, noise and debug nodes have no case and end in the default error. They are handled
    // only as children, through their execute overloads, so one of them cannot be the root of a
    // copy or stand directly as a branch.
    switch (node->getNodeType()) {
    case GATE_NODE:
        return asNode(copy_node(castOrFail<AbstractQGateNode>(node, kExecuteQNode)).getImplementationPtr(),
                      kExecuteQNode);
    case CIRCUIT_NODE:
        return asNode(copy_node(castOrFail<AbstractQuantumCircuit>(node, kExecuteQNode)).getImplementationPtr(),
                      kExecuteQNode);
    case PROG_NODE:
        return asNode(copy_node(castOrFail<AbstractQuantumProgram>(node, kExecuteQNode)).getImplementationPtr(),
                      kExecuteQNode);
    case MEASURE_NODE:
        return asNode(copy_node(castOrFail<AbstractQuantumMeasure>(node, kExecuteQNode)).getImplementationPtr(),
                      kExecuteQNode);
    case CLASSICAL_PROG_NODE:
        return asNode(copy_node(castOrFail<AbstractClassicalProg>(node, kExecuteQNode)).getImplementationPtr(),
                      kExecuteQNode);
    case WHILE_NODE:
    case IF_NODE:
        return asNode(copy_node(castOrFail<AbstractControlFlowNode>(node, kExecuteQNode)), kExecuteQNode);
    default:
        VESSAN_LOCATION(kExecuteQNode, "NodeType error");
        throw undefine_error("NodeType");
    }
}

void QNodeDeepCopy::insert(std::shared_ptr<QNode> copy, std::shared_ptr<QNode> parent)
{
    if (!copy || !parent)
        VESSAN_THROW(std::runtime_error, kInsert, "Unknown internal error");
    switch (parent->getNodeType()) {
    case CIRCUIT_NODE: {
        auto circuit = castOrFail<AbstractQuantumCircuit>(parent, kInsert);
        // Only gates (0) and circuits (1) may go into a circuit. The unsigned cast also catches
        // UNDEFINED_NODE, as -1 becomes the largest unsigned value; a measurement (3) or a nested
        // program (2) is refused too.
        if (static_cast<unsigned>(copy->getNodeType()) > CIRCUIT_NODE) {
            VESSAN_LOCATION(kInsert, "cur_node_type error");
            throw qprog_syntax_error("cur_node_type");
        }
        circuit->pushBackNode(std::move(copy));
        break;
    }
    case PROG_NODE:
        // A program takes any node kind, so no check is made on the copy.
        castOrFail<AbstractQuantumProgram>(parent, kInsert)->pushBackNode(std::move(copy));
        break;
    default:
        VESSAN_THROW(std::runtime_error, kInsert, "parent_node_type error");
    }
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    // The node itself is inserted, not a copy, so the source and the new tree hold the same debug
    // object.
    insert(asNode(node, kQNodeDeepCopyExecute), std::move(parent));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    // A node of our own kinds is copied; another implementation is shared, as
    // debug nodes are. Noise nodes sit in circuits too, so the parent's own
    // list takes the copy.
    auto own = std::dynamic_pointer_cast<TavrenNoise>(node);
    std::shared_ptr<QNode> copy = own ? own->clone() : asNode(node, kQNodeDeepCopyExecute);
    // insert would refuse a noise node in a circuit, because NOISE_NODE is 9 and the limit there
    // is 1. The cast accepts any parent that manages a child list.
    auto* list = dynamic_cast<AbstractNodeManager*>(parent.get());
    if (!list)
        VESSAN_THROW(std::runtime_error, kInsert, "parent_node_type error");
    list->pushBackNode(std::move(copy));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    insert(asNode(copy_node(node).getImplementationPtr(), kQNodeDeepCopyExecute), std::move(parent));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    // The nested program is copied in full before it is inserted, so an error inside it leaves the
    // parent without a half-filled child.
    insert(asNode(copy_node(node).getImplementationPtr(), kQNodeDeepCopyExecute), std::move(parent));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    insert(asNode(copy_node(node).getImplementationPtr(), kQNodeDeepCopyExecute), std::move(parent));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    // copy_node already returns the implementation pointer for control flow, so there is no handle
    // to unwrap as in the other overloads.
    insert(asNode(copy_node(node), kQNodeDeepCopyExecute), std::move(parent));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    // Resets have no copy_node overload; a new reset on the same qubit is the whole copy.
    insert(asNode(QReset(node->getQuBit()).getImplementationPtr(), kQNodeDeepCopyExecute), std::move(parent));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    insert(asNode(copy_node(node).getImplementationPtr(), kQNodeDeepCopyExecute), std::move(parent));
}

void QNodeDeepCopy::execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent)
{
    requireNodeAndParent(node, parent);
    // The handle returned by copy_node is a temporary. The shared pointer taken from it keeps the
    // new node alive until the parent's list holds it.
    insert(asNode(copy_node(node).getImplementationPtr(), kQNodeDeepCopyExecute), std::move(parent));
}

} // namespace Vessan
