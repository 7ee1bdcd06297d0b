/*
 * Copies a program and adds noise nodes: after gates without controls, after resets and before
 * measurements. The copying base class walks the program and calls the execute overrides, which
 * look up the noise table kept from the model and append to the copy's current parent. Table
 * lookups take a random engine while the copy is made, so the matrices they return are fixed in
 * that copy. Damping and decoherence instead become nodes that choose their operator each time
 * they run.
 */
#include "Core/QuantumMachine/NoiseProgGenerator.h"

#include <algorithm>
#include <stdexcept>

#include "Core/QuantumMachine/NoiseNodes.h"
#include "Core/QuantumMachine/TavrenDebug.h"

namespace Vessan {

namespace {

// Noise can only be appended to a parent that holds a list of nodes. A null parent also fails the
// cast and throws.
AbstractNodeManager& manager(const std::shared_ptr<QNode>& parent)
{
    auto* list = dynamic_cast<AbstractNodeManager*>(parent.get());
    if (!list)
        throw std::runtime_error("Unknown internal error");
    return *list;
}

std::vector<std::size_t> firstAddresses(const std::vector<std::size_t>& addresses, std::size_t count)
{
    // The count is capped at the list's length, so a record with fewer addresses than the gate has
    // qubits does not read past the end.
    return std::vector<std::size_t>(addresses.begin(),
                                    addresses.begin() + static_cast<std::ptrdiff_t>(std::min(count, addresses.size())));
}

void insertKraus(const QVec& qubits, const std::vector<QStat>& ops, const std::vector<std::size_t>& addresses,
                 AbstractNodeManager& parent)
{
    if (qubits.size() > 2)
        throw std::runtime_error("Error: noise model canot support above two bits");
    // The debug node has to come directly before the Kraus node, because it saves the state from
    // which the Kraus node computes its probabilities.
    parent.pushBackNode(sharedDebugNode());
    // The node's qubits follow the record's address order, which is also the order of the
    // operators' index bits. For a gate on addresses 3 and 1 with a record for {1, 3}, the node
    // lists qubit 1 first.
    const QVec node_qubits = selectQubitsByAddress(qubits, firstAddresses(addresses, qubits.size()));
    parent.pushBackNode(makeKrausNoiseNode(node_qubits, KrausOpGenerator(addresses, ops)));
}

void insertMixed(const QVec& qubits, const std::vector<QStat>& ops, const std::vector<std::size_t>& addresses,
                 AbstractNodeManager& parent)
{
    // Only the first matrix is used, and an empty list adds nothing. A single qubit needs no
    // reordering, so its matrix goes in as it is.
    if (qubits.size() > 2)
        throw std::runtime_error("Error: mixed noise only support two bits");
    if (ops.empty())
        return;
    if (qubits.size() == 1) {
        parent.pushBackNode(makeNoiseNode(qubits, ops[0]));
        return;
    }
    // Two qubits: one 4x4 matrix, the first listed qubit its low bit.
    if (ops[0].size() != 16)
        throw std::runtime_error("mixed noise ops of two bits shoulde be dimesion 4");
    parent.pushBackNode(makeNoiseNode(selectQubitsByAddress(qubits, firstAddresses(addresses, 2)), ops[0]));
}

} // namespace

std::vector<std::size_t> qubitAddresses(const QVec& qubits)
{
    std::vector<std::size_t> addresses;
    for (const Qubit* qubit : qubits)
        addresses.push_back(qubit->getQubitAddr());
    return addresses;
}

// The result follows the order of the addresses, not of the qubits, and an address without a qubit
// is skipped silently. Qubits at 5 and 2 with addresses {2, 7, 5} give the qubit at 2, then the
// one at 5.
QVec selectQubitsByAddress(const QVec& qubits, const std::vector<std::size_t>& addresses)
{
    QVec selected;
    for (std::size_t address : addresses) {
        auto found = std::find_if(qubits.begin(), qubits.end(),
                                  [address](const Qubit* q) { return q->getQubitAddr() == address; });
        if (found != qubits.end())
            selected.push_back(*found);
    }
    return selected;
}

void insertGateNoise(int code, const QVec& qubits, const GateNoiseTable& table, AbstractNodeManager& parent)
{
    const std::vector<std::size_t> addresses = qubitAddresses(qubits);
    std::vector<int> models;
    std::vector<std::vector<QStat>> matrices;
    std::vector<std::vector<std::size_t>> targets;
    {
        // The lock covers only the lookup, which uses the shared engine; the nodes are built after
        // it is released. When the table has nothing for this gate and these qubits, the copy gets
        // no noise node.
        NoiseEngine& source = gateNoiseEngine();
        std::lock_guard<std::mutex> lock(source.mutex);
        if (!table.findNoiseOps(code, addresses, models, matrices, targets, source.engine))
            return;
    }
    for (std::size_t i = 0; i < models.size(); ++i) {
        switch (models[i]) {
        case DAMPING_KRAUS_OPERATOR:
        case DECOHERENCE_KRAUS_OPERATOR: insertKraus(qubits, matrices[i], targets[i], parent); break;
        case DEPHASING_KRAUS_OPERATOR:
        case BITFLIP_KRAUS_OPERATOR:
        case DEPOLARIZING_KRAUS_OPERATOR:
        case BIT_PHASE_FLIP_OPRATOR:
        case PHASE_DAMPING_OPRATOR:
            // These kinds act on each target separately, so matrices and targets must pair up. Two
            // targets with two matrices give two one-qubit nodes, not one two-qubit node.
            if (matrices[i].size() != targets[i].size())
                throw std::runtime_error("Error: noise kruas");
            for (std::size_t k = 0; k < matrices[i].size(); ++k)
                parent.pushBackNode(makeNoiseNode(selectQubitsByAddress(qubits, {targets[i][k]}), matrices[i][k]));
            break;
        case MIXED_UNITARY_OPRATOR: insertMixed(qubits, matrices[i], targets[i], parent); break;
        default: throw std::runtime_error("Error: noise model not supported");
        }
    }
}

void insertResetNoise(int code, const QVec& qubits, const GateNoiseTable& table, AbstractNodeManager& parent)
{
    const std::vector<std::size_t> addresses = qubitAddresses(qubits);
    std::vector<std::vector<QStat>> matrices;
    std::vector<std::vector<std::size_t>> targets;
    {
        NoiseEngine& source = resetNoiseEngine();
        std::lock_guard<std::mutex> lock(source.mutex);
        if (!table.findResetOps(code, addresses, matrices, targets, source.engine))
            return;
    }
    // Of the sets returned, only the last is used. It must hold exactly two matrices, and the
    // first of them goes into the node.
    if (matrices.empty() || matrices.back().size() != 2)
        throw std::runtime_error("Reset error ops error");
    parent.pushBackNode(makeNoiseNode(qubits, matrices.back().front()));
}

QProg NoiseProgGenerator::generateNoisyProg(const NoiseModel& noise, std::shared_ptr<AbstractQuantumProgram> prog)
{
    // The table must be stored before the copy starts, since the overrides read it while copy_node
    // walks the program.
    noiseTable = noise.getGateNoiseTable();
    return copy_node(std::move(prog));
}

void NoiseProgGenerator::execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent)
{
    // The gate is copied before its noise is appended, so the noise acts on the gate's result. A
    // gate with control qubits is copied without noise.
    QNodeDeepCopy::execute(node, parent);
    if (node->getControlQubitNum() != 0)
        return;
    QVec targets;
    node->getQuBitVector(targets);
    insertGateNoise(node->getQGate()->getGateType(), targets, noiseTable, manager(parent));
}

void NoiseProgGenerator::execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent)
{
    // Noise goes in ahead of the measurement so that it can affect the outcome; placed after, it
    // would change only the state left behind. With a null node or parent the noise is skipped and
    // the base class handles the call.
    if (node && parent)
        insertGateNoise(kMeasureNoiseCode, QVec{node->getQuBit()}, noiseTable, manager(parent));
    QNodeDeepCopy::execute(node, parent);
}

void NoiseProgGenerator::execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent)
{
    // The reset comes first, because noise placed ahead of it would be wiped out on that qubit.
    QNodeDeepCopy::execute(node, parent);
    insertResetNoise(kResetNoiseCode, QVec{node->getQuBit()}, noiseTable, manager(parent));
}

} // namespace Vessan
