/*
 * Walks a program without a simulator to decide whether its shots can be sampled from one final
 * state, and records which qubit each classical bit ends up reading. The verdict starts as
 * sampleable, and visits can only clear it. The walk usually continues after that, so the measured
 * bits are still collected. Visits must follow program order, since a gate is judged against the
 * measurements seen before it.
 */
#include "Core/QuantumMachine/QProgCheck.h"

#include <algorithm>
#include <stdexcept>

#include "Core/Foundation/CBitInterface.h"
#include "Core/Utilities/Tools/NumberText.h"

namespace Vessan {

namespace {

const char* const kQProgCheckExecute = "Vessan::QProgCheck::execute";

// Compares physical addresses, so two Qubit objects for the same physical qubit count as one.
bool touchesMeasured(const QVec& qubits, const TraversalConfig& config)
{
    return std::any_of(qubits.begin(), qubits.end(), [&](Qubit* qubit) {
        return config.everMeasuredQubits.count(qubit->getPhysicalQubitPtr()->getQubitAddr()) > 0;
    });
}

} // namespace

unsigned long cbitNumber(const CBit* cbit)
{
    const std::string name = cbit->getName();
    return textToULong(name.empty() ? name : name.substr(1));
}

// Both bounds are strict, so an error of exactly epsilon in either direction counts as none.
bool hasRotationError(double half_rotation_error)
{
    const double epsilon = 2.220446049250313e-16;
    return half_rotation_error > epsilon || half_rotation_error < -epsilon;
}

std::shared_ptr<QNode> controlFlowNode(const std::shared_ptr<AbstractControlFlowNode>& node, const char* function)
{
    if (!node)
        VESSAN_THROW(std::invalid_argument, function, "control_flow_node is nullptr");
    auto self = std::dynamic_pointer_cast<QNode>(node);
    if (!self)
        VESSAN_THROW(std::runtime_error, function, "Unknown internal error");
    return self;
}

void QProgCheck::execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    if (!node)
        VESSAN_THROW(std::invalid_argument, kQProgCheckExecute, "param error");
    // A random angle error makes each run's gates differ, so one final state cannot stand for all
    // shots. Returning here also means no measured bits are recorded for this program.
    if (hasRotationError(config.halfRotationError)) {
        config.sampleable = false;
        return;
    }
    if (node->getFirstNodeIter() == node->getEndNodeIter())
        return;
    auto self = std::dynamic_pointer_cast<QNode>(node);
    if (!self)
        VESSAN_THROW(std::invalid_argument, kQProgCheckExecute, "pNode is nullptr");
    NodeIter it = node->getFirstNodeIter();
    while (it != node->getEndNodeIter()) {
        // The successor is taken before the visit, so the loop does not rely on the current node's
        // links afterwards.
        NodeIter next = it.getNextIter();
        Traversal::traversalByType(*it, self, *this, config);
        it = next;
    }
}

void QProgCheck::execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    // config is passed twice: first as the state whose dagger flag and controls are updated, then
    // as the walk argument handed on to each child.
    visitCircuitChildren(node, *this, config, kQProgCheckExecute, config);
}

void QProgCheck::execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    if (node->getTargetQubitNum() == 0)
        VESSAN_THROW(std::runtime_error, kQProgCheckExecute, "Unknown internal error");
    if (config.everMeasuredQubits.empty())
        return;
    QVec touched;
    node->getControlVector(touched);
    // Controls of the enclosing circuits act on this gate as well, so a measured qubit among them
    // also rules out sampling.
    touched.insert(touched.end(), config.inheritedControls.begin(), config.inheritedControls.end());
    node->getQuBitVector(touched);
    if (touchesMeasured(touched, config))
        config.sampleable = false;
}

void QProgCheck::execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    const std::size_t qubit = node->getQuBit()->getPhysicalQubitPtr()->getQubitAddr();
    CBit* cbit = node->getCBit();
    if (cbit == nullptr)
        VESSAN_THROW(std::runtime_error, kQProgCheckExecute, "unknow error");
    const unsigned long number = cbitNumber(cbit);
    config.everMeasuredQubits.insert(qubit);
    // A bit measured again keeps its slot but takes the new qubit. Measuring address 0 and then
    // address 3 into c0 leaves one entry, 3, while everMeasuredQubits holds both.
    for (std::size_t i = 0; i < config.measuredBits.size(); ++i) {
        if (cbitNumber(config.measuredBits[i]) == number) {
            config.measuredQubits[i] = qubit;
            return;
        }
    }
    config.measuredQubits.push_back(qubit);
    config.measuredBits.push_back(cbit);
}

void QProgCheck::execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    // Cleared before the branch is visited, yet the visit still matters because it records the
    // branch's measurements.
    config.sampleable = false;
    std::shared_ptr<QNode> self = controlFlowNode(node, kQProgCheckExecute);
    const int type = self->getNodeType();
    if (type != WHILE_NODE && type != IF_NODE)
        return;
    // The body of a while node is visited at most once: its condition may
    // depend on measurements, which the check does not carry out.
    std::shared_ptr<QNode> branch =
        node->getCExpr().get_val() != 0 ? node->getTrueBranch() : (type == IF_NODE ? node->getFalseBranch() : nullptr);
    if (branch)
        Traversal::traversalByType(branch, self, *this, config);
}

void QProgCheck::execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    // Evaluated in program order for its effect; the value itself is dropped.
    node->get_val();
}

void QProgCheck::execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    // A reset changes the state in mid-program with a random result, so each shot needs its own
    // run.
    config.sampleable = false;
}

void QProgCheck::execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    config.sampleable = false;
}

void QProgCheck::execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config)
{
    config.sampleable = false;
}

} // namespace Vessan
