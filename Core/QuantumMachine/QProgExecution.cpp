/*
 * Runs a program tree on a simulator, visiting nodes in order and turning gates, measurements,
 * resets, noise and debug nodes into calls on the given QPUImpl. The shared TraversalConfig
 * carries the dagger flag and controls of enclosing circuits down to the gates, which combine them
 * with their own. Measurement outcomes gather in results until collectResults copies them out. A
 * detached run leaves the program's classical bits and the global progress counter untouched.
 */
#include "Core/QuantumMachine/QProgExecution.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Core/Foundation/CBitInterface.h"
#include "Core/QuantumCircuit/QGateParseMap.h"
#include "Core/QuantumMachine/QProgProgress.h"
#include "Core/Utilities/Tools/TransformQGateType.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"

namespace Vessan {

using QGATE_SPACE::QuantumGate;
using QGATE_SPACE::QuantumGateFactory;

namespace {

const char* const kQProgExecutionExecute = "Vessan::QProgExecution::execute";

std::size_t physicalAddress(const Qubit* qubit)
{
    return qubit->getPhysicalQubitPtr()->getQubitAddr();
}

// Inherited controls, then the node's own, ascending by address, one per address.
QVec gateControls(const AbstractQGateNode& node, const TraversalConfig& config)
{
    // Works on a copy, since the inherited list must stay intact for the sibling gates.
    QVec controls = config.inheritedControls;
    node.getControlVector(controls);
    // The sort puts equal addresses side by side, as std::unique requires. Being stable, it keeps
    // an inherited control ahead of the node's own on the same address, so the inherited one
    // survives.
    std::stable_sort(controls.begin(), controls.end(),
                     [](Qubit* a, Qubit* b) { return physicalAddress(a) < physicalAddress(b); });
    auto same = [](Qubit* a, Qubit* b) { return physicalAddress(a) == physicalAddress(b); };
    controls.erase(std::unique(controls.begin(), controls.end(), same), controls.end());
    return controls;
}

// The gate kind's constructor of that many angles, by the kind's name.
QuantumGate* makeGate(int type, std::vector<double> angles)
{
    // The factories find constructors by name, and the number of double& parameters selects which
    // factory is asked. The caller passes one to four angles; four take the default case.
    const std::string name = TransformQGateType::getInstance()[static_cast<GateType>(type)];
    switch (angles.size()) {
    case 1:
        return QuantumGateFactory<double&>::getInstance().createGate(name, angles[0]);
    case 2:
        return QuantumGateFactory<double&, double&>::getInstance().createGate(name, angles[0], angles[1]);
    case 3:
        return QuantumGateFactory<double&, double&, double&>::getInstance().createGate(name, angles[0], angles[1],
                                                                                      angles[2]);
    default:
        return QuantumGateFactory<double&, double&, double&, double&>::getInstance().createGate(
            name, angles[0], angles[1], angles[2], angles[3]);
    }
}

} // namespace

QProgExecution::QProgExecution(bool detached_run) : detached(detached_run) {}

void QProgExecution::execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    Traversal::traversal(node, *this, config, qpu);
}

void QProgExecution::execute_reverse(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent,
                                     TraversalConfig& config, QPUImpl*& qpu)
{
    Traversal::traversal_reverse(node, *this, config, qpu);
}

void QProgExecution::execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    visitCircuitChildren(node, *this, config, kQProgExecutionExecute, config, qpu);
}

void QProgExecution::execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    std::shared_ptr<QNode> self = controlFlowNode(node, kQProgExecutionExecute);
    const int type = self->getNodeType();
    if (type == WHILE_NODE) {
        // The condition is evaluated afresh before every round, so the body can end the loop by
        // changing what the condition reads.
        while (node->getCExpr().get_val() != 0)
            Traversal::traversalByType(node->getTrueBranch(), self, *this, config, qpu);
    } else if (type == IF_NODE) {
        // An if node without a false branch does nothing when the condition is zero.
        std::shared_ptr<QNode> branch = node->getCExpr().get_val() != 0 ? node->getTrueBranch() : node->getFalseBranch();
        if (branch)
            Traversal::traversalByType(branch, self, *this, config, qpu);
    }
}

void QProgExecution::execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    node->get_val();
}

void QProgExecution::execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    // In a sampled run the outcomes are drawn from the final state afterwards, so collapsing a
    // qubit here would spoil the state for the other shots.
    if (config.sampleable)
        return;
    const bool outcome = qpu->measureQubit(physicalAddress(node->getQuBit()));
    CBit* cbit = node->getCBit();
    if (cbit == nullptr)
        VESSAN_THROW(std::runtime_error, kQProgExecutionExecute, "unknow error");
    if (!detached)
        cbit->setValue(outcome ? 1 : 0);
    // Keyed by bit name, so a later measurement into the same bit replaces the earlier outcome.
    results[cbit->getName()] = outcome;
}

void QProgExecution::execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    qpu->resetQubit(physicalAddress(node->getQuBit()));
}

void QProgExecution::execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    qpu->debug(node);
}

void QProgExecution::execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    // The order of the node's qubits is kept in the address list, because the matrix is defined
    // over the qubits in that order.
    const QVec qubits = node->getQuBitVector();
    if (qubits.empty())
        VESSAN_THROW(std::runtime_error, kQProgExecutionExecute, "Unknown internal error");
    QStat matrix = node->getOps();
    Qnum addresses;
    for (const Qubit* qubit : qubits)
        addresses.push_back(physicalAddress(qubit));
    qpu->process_noise(addresses, matrix);
}

void QProgExecution::execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent,
                             TraversalConfig& config, QPUImpl*& qpu)
{
    QuantumGate* gate = node->getQGate();
    // A barrier has no effect on the state, so it leaves before the qubit checks and is not
    // counted as a processed gate.
    if (gate->getGateType() == BARRIER_GATE)
        return;
    // Two daggers cancel: a daggered gate inside a daggered circuit is applied as it stands.
    const bool dagger = node->isDagger() != config.inDagger;
    if (node->getTargetQubitNum() == 0)
        VESSAN_THROW(std::runtime_error, kQProgExecutionExecute, "Unknown internal error");
    // The controls are merged before the check below, so a target that clashes with an enclosing
    // circuit's control is caught too.
    QVec controls = gateControls(*node, config);
    QVec targets;
    node->getQuBitVector(targets);
    _check_repetitive_qubit(targets, controls);
    // The function is chosen by the gate's operation number; no entry means the gate cannot be
    // applied.
    QGateParseFunction apply = QGateParseMap::getFunction(gate->getOperationNum());
    if (apply == nullptr)
        VESSAN_THROW(run_fail, kQProgExecutionExecute, "gate operation num error ");
    // Stays null when there is no rotation error or the gate kind has no angles to disturb; the
    // original gate is then applied.
    QuantumGate* perturbed = nullptr;
    if (hasRotationError(config.halfRotationError))
        rebuildWithAngleError(*node, perturbed, config.halfRotationError);
    // Owns the rebuilt gate until this visit ends, also when apply throws. The node's own gate is
    // not owned here and is left unchanged.
    std::unique_ptr<QuantumGate> owner(perturbed);
    apply(perturbed ? perturbed : gate, targets, qpu, dagger, controls, gate->getGateType());
    if (!detached)
        QProgProgress::getInstance().update_processed_gate_num(executionId(), 1);
}

void QProgExecution::collectResults(std::map<std::string, bool>& out) const
{
    // map::insert skips names that are already present, so entries the caller put in out win over
    // this run's results.
    out.insert(results.begin(), results.end());
}

double QProgExecution::drawUniform(double a, double b)
{
    // Seeded on the first draw, so a run that never draws here does not touch the random device.
    if (!engine)
        engine.emplace(std::random_device{}());
    // The top 53 bits of one output: exact in a double, and never 1.
    const double u = static_cast<double>((*engine)() >> 11) * 0x1.0p-53;
    // Maps u from [0, 1) to the range from a to b: u = 0.5 with a = 1 and b = 3 gives 2.
    return u * (b - a) + a;
}

// Leaves result null when the gate is to be used unchanged. Otherwise result is a new gate with
// each angle shifted by its own random amount of at most h, and the caller must delete it.
void QProgExecution::rebuildWithAngleError(const AbstractQGateNode& node, QuantumGate*& result, double h)
{
    result = nullptr;
    QuantumGate* gate = node.getQGate();
    const int type = gate->getGateType();
    std::vector<double> angles;
    switch (type) {
    case RX_GATE:
    case RY_GATE:
    case RZ_GATE:
    case U1_GATE:
    case CPHASE_GATE:
    case ISWAP_THETA_GATE: {
        auto* single = dynamic_cast<QGATE_SPACE::AbstractSingleAngleParameter*>(gate);
        if (single == nullptr)
            return;
        // One draw spread over a width of 2h around the angle: angle 1.0, h = 0.1 and a draw of
        // 0.75 give 1.0 - 0.1 + 0.15 = 1.05. This path draws from uniformRandom, while the gates
        // with several angles use this object's own engine.
        angles = {single->getParameter() - h + uniformRandom(0.0, 1.0) * 2 * h};
        result = makeGate(type, angles);
        return;
    }
    case U2_GATE:
        if (auto* u2 = dynamic_cast<QGATE_SPACE::U2*>(gate))
            angles = {u2->getPhi(), u2->getLambda()};
        break;
    case U3_GATE:
        if (auto* u3 = dynamic_cast<QGATE_SPACE::U3*>(gate))
            angles = {u3->getTheta(), u3->getPhi(), u3->getLambda()};
        break;
    case U4_GATE:
        if (auto* u4 = dynamic_cast<QGATE_SPACE::AbstractAngleParameter*>(gate))
            angles = {u4->getAlpha(), u4->getBeta(), u4->getGamma(), u4->getDelta()};
        break;
    default:
        return;
    }
    // Still empty when the cast above failed; result then stays null.
    if (angles.empty())
        return;
    for (double& angle : angles)
        angle = drawUniform(angle - h, angle + h);
    result = makeGate(type, angles);
}

// Throws unless all targets and controls lie on different addresses.
void QProgExecution::_check_repetitive_qubit(const QVec& targets, const QVec& controls)
{
    const char* function = "_check_repetitive_qubit";
    std::vector<std::size_t> all;
    for (Qubit* target : targets)
        all.push_back(physicalAddress(target));
    // A control is added only if its address is new, so a clash shows up as a shortfall in the
    // size. Targets 2, 5 with controls 5, 7 give three entries instead of four.
    for (Qubit* control : controls) {
        const std::size_t address = physicalAddress(control);
        if (std::find(all.begin(), all.end(), address) == all.end())
            all.push_back(address);
    }
    if (all.size() != targets.size() + controls.size()) {
        VESSAN_LOCATION(function, "target_qv == ctrl_qv ");
        throw std::invalid_argument("target_qv == ctrl_qv");
    }
    // The targets were pushed first, so they are the leading entries. They were added without a
    // duplicate test, which is why repeats among them need this separate check; sorting brings
    // equal addresses together for adjacent_find.
    std::vector<std::size_t> target_addresses(all.begin(), all.begin() + targets.size());
    std::sort(target_addresses.begin(), target_addresses.end());
    if (std::adjacent_find(target_addresses.begin(), target_addresses.end()) != target_addresses.end())
        VESSAN_THROW(std::invalid_argument, function, "gate have the same qubit ");
}

} // namespace Vessan
