#include "Core/QuantumMachine/RecordedGates.h"

#include "Core/QuantumCircuit/QNodeManager.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumMachine/ProgramLeaves.h"
#include "Core/QuantumMachine/QProgExecution.h"

namespace Vessan {

namespace {

// A back end that keeps the gate calls it is handed instead of applying them.
class GateRecorder : public QPUImpl
{
public:
    // Entries go straight into the caller's vector, which must therefore outlive the recorder.
    explicit GateRecorder(std::vector<RecordedGate>& out) : gates(out) {}

    bool measureQubit(std::size_t) override { throw NotRecordable("a measurement"); }
    QError probabilityMeasure(Qnum&, prob_vec&) override { throw NotRecordable("a probability measurement"); }
    // Both initialisations succeed without leaving an entry, so a replay starts from whatever
    // state the back end holds and never sets one itself.
    QError initState(std::size_t, const QStat&) override { return QPUStatus::Success; }
    QError initState(std::size_t, std::size_t, std::size_t) override { return QPUStatus::Success; }
    QError applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type) override
    {
        return add(RecordedGate::Kind::Single, qn, 0, {}, {}, matrix, is_dagger, type);
    }
    QError applyControlledSingleGate(std::size_t qn, Qnum& qnum, QStat& matrix, bool is_dagger, int type) override
    {
        return add(RecordedGate::Kind::ControlledSingle, qn, 0, {}, qnum, matrix, is_dagger, type);
    }
    QError applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type) override
    {
        return add(RecordedGate::Kind::Double, qn_0, qn_1, {}, {}, matrix, is_dagger, type);
    }
    QError applyControlledDoubleGate(std::size_t qn_0, std::size_t qn_1, Qnum& qnum, QStat& matrix, bool is_dagger,
                                     int type) override
    {
        return add(RecordedGate::Kind::ControlledDouble, qn_0, qn_1, {}, qnum, matrix, is_dagger, type);
    }
    // Multi-qubit calls carry no gate type, so 0 is stored and replay does not pass it on.
    QError applyMultiQubitGate(Qnum& qnum, QStat& matrix, bool is_dagger) override
    {
        return add(RecordedGate::Kind::Multi, 0, 0, qnum, {}, matrix, is_dagger, 0);
    }
    QError applyControlledMultiQubitGate(Qnum& targets, Qnum& qnum, QStat& matrix, bool is_dagger) override
    {
        return add(RecordedGate::Kind::ControlledMulti, 0, 0, targets, qnum, matrix, is_dagger, 0);
    }
    QError process_noise(Qnum&, QStat&) override { throw NotRecordable("a noise node"); }
    QError debug(std::shared_ptr<AbstractQDebugNode>) override { throw NotRecordable("a debug node"); }
    QStat getQState() override { throw NotRecordable("a state read"); }
    QError resetQubit(std::size_t) override { throw NotRecordable("a reset"); }
    // Nothing is computed while recording, so the thread count has no effect.
    void set_parallel_threads(std::size_t) override {}
    double getRandomDouble() override { throw NotRecordable("a random draw"); }

private:
    QError add(RecordedGate::Kind kind, std::size_t first, std::size_t second, const Qnum& targets, const Qnum& qubits,
               const QStat& matrix, bool dagger, int type)
    {
        // The values are in the order of RecordedGate's members, so a member added or moved there
        // must be matched here. The lists and the matrix are copied because the caller keeps its
        // own.
        gates.push_back(RecordedGate{kind, first, second, targets, qubits, matrix, dagger, type});
        return QPUStatus::Success;
    }

    std::vector<RecordedGate>& gates;
};

// Gates, circuits and programs only: control flow would read classical bits
// while recording, and a measurement or reset draws.
bool gatesOnly(const std::shared_ptr<QNode>& node)
{
    return everyLeaf(node, [](int type) { return type == GATE_NODE; });
}

} // namespace

RecordedGates RecordedGates::record(const std::shared_ptr<AbstractQuantumProgram>& program)
{
    if (!program)
        throw std::runtime_error("Error: not valid quantum program");
    if (!gatesOnly(std::dynamic_pointer_cast<QNode>(program)))
        throw NotRecordable("a node other than a gate");
    // The recorder holds a reference into result, so result is declared first and the walk ends
    // before it is returned. If the walk throws, the partial list is discarded with it.
    RecordedGates result;
    GateRecorder recorder(result.gates);
    QPUImpl* qpu = &recorder;
    TraversalConfig config(0);
    config.sampleable = false;
    // Detached: no classical bit is written and no progress is counted.
    QProgExecution execution(true);
    execution.execute(program, nullptr, config, qpu);
    return result;
}

void RecordedGates::replay(QPUImpl& qpu)
{
    for (const RecordedGate& gate : gates) {
        // assign keeps the buffer's capacity, so once the largest matrix has passed through, later
        // gates and shots are copied without allocating.
        matrixBuffer.assign(gate.matrix.begin(), gate.matrix.end());
        // Each kind leads back to the call that recorded it. There is no default, so a new kind
        // needs its own case or its gates would be passed over.
        switch (gate.kind) {
        case RecordedGate::Kind::Single: qpu.applySingleGate(gate.first, matrixBuffer, gate.dagger, gate.type); break;
        case RecordedGate::Kind::Double:
            qpu.applyDoubleGate(gate.first, gate.second, matrixBuffer, gate.dagger, gate.type);
            break;
        case RecordedGate::Kind::ControlledSingle:
            qubitBuffer.assign(gate.qubits.begin(), gate.qubits.end());
            qpu.applyControlledSingleGate(gate.first, qubitBuffer, matrixBuffer, gate.dagger, gate.type);
            break;
        case RecordedGate::Kind::ControlledDouble:
            qubitBuffer.assign(gate.qubits.begin(), gate.qubits.end());
            qpu.applyControlledDoubleGate(gate.first, gate.second, qubitBuffer, matrixBuffer, gate.dagger, gate.type);
            break;
        case RecordedGate::Kind::Multi:
            targetBuffer.assign(gate.targets.begin(), gate.targets.end());
            qpu.applyMultiQubitGate(targetBuffer, matrixBuffer, gate.dagger);
            break;
        case RecordedGate::Kind::ControlledMulti:
            targetBuffer.assign(gate.targets.begin(), gate.targets.end());
            // Targets and qubits need separate buffers because both are handed over by non-const
            // reference in the same call.
            qubitBuffer.assign(gate.qubits.begin(), gate.qubits.end());
            qpu.applyControlledMultiQubitGate(targetBuffer, qubitBuffer, matrixBuffer, gate.dagger);
            break;
        }
    }
}

} // namespace Vessan
