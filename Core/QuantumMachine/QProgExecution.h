#pragma once
// The execution visitor: walks a program and hands every node to a
// state-vector back end, recording each measured value under its classical
// bit's name and counting applied gates in the progress registry.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "Core/QuantumMachine/QProgCheck.h"
#include "Core/VirtualQuantumProcessor/QPUImpl.h"

namespace Vessan {

class QProgExecution : public TraversalInterface<TraversalConfig, QPUImpl*>
{
public:
    // A detached execution writes no classical bit and reports no progress:
    // the measured values stay in the visitor, so runs on several threads
    // share nothing. A program whose control flow reads bits needs an attached one.
    explicit QProgExecution(bool detached_run = false);

    void execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent, TraversalConfig& config,
                 QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent, TraversalConfig& config,
                 QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config, QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config, QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config, QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config, QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config, QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config, QPUImpl*& qpu) override;
    void execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent, TraversalConfig& config,
                 QPUImpl*& qpu) override;
    // Walks a program's children from the last to the first.
    void execute_reverse(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent,
                         TraversalConfig& config, QPUImpl*& qpu);

    // Inserts the measured values; a name the map already holds keeps its value.
    void collectResults(std::map<std::string, bool>& results) const;
    // u * (b - a) + a with u uniform in [0, 1) from this visitor's engine.
    double drawUniform(double a, double b);
    // A copy of a rotation gate with angles drawn within h of its own, or
    // null for a kind that is not perturbed.
    void rebuildWithAngleError(const AbstractQGateNode& node, QGATE_SPACE::QuantumGate*& gate, double h);
    // Refuses a control that is also a target and a target listed twice.
    static void _check_repetitive_qubit(const QVec& targets, const QVec& controls);

    // The id of this execution in the progress registry.
    std::uint64_t executionId() const { return reinterpret_cast<std::uintptr_t>(this); }

private:
    bool detached = false;
    std::map<std::string, bool> results;
    // Seeded from the system's random device on the first draw: most runs draw nothing.
    std::optional<std::mt19937_64> engine;
};

} // namespace Vessan
