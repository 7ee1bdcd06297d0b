// Noise nodes: where the insertion puts them, what the OpenMP machine does
// with them, the Kraus choice from the saved state (fresh at every execution)
// and their deep copies.
#include <cmath>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "Core/QuantumCircuit/QReset.h"
#include "Core/QuantumMachine/IdealQVM.h"
#include "Core/QuantumMachine/NoiseNodes.h"
#include "Core/QuantumMachine/NoiseProgGenerator.h"
#include "Core/QuantumMachine/TavrenDebug.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "Core/VirtualQuantumProcessor/SavedQState.h"
#include "NoiseTestSupport.h"

namespace Vessan::noisetest {

namespace {

std::vector<std::shared_ptr<QNode>> nodesOf(const QProg& prog)
{
    std::vector<std::shared_ptr<QNode>> nodes;
    auto list = prog.getImplementationPtr();
    for (NodeIter it = list->getFirstNodeIter(); it != list->getEndNodeIter(); ++it)
        nodes.push_back(*it);
    return nodes;
}

std::vector<int> kindsOf(const QProg& prog)
{
    std::vector<int> kinds;
    for (const auto& node : nodesOf(prog))
        kinds.push_back(node->getNodeType());
    return kinds;
}

QStat opsOf(const std::shared_ptr<QNode>& node)
{
    return std::dynamic_pointer_cast<AbstractQNoiseNode>(node)->getOps();
}

NoiseModel modelWith(int code, int model, double p, unsigned qubits,
                     const std::vector<std::vector<std::size_t>>& groups = {})
{
    NoiseModel noise;
    NoiseErrorRecord record;
    record.setNoiseModel(static_cast<NOISE_MODEL>(model), p, qubits);
    noise.getGateNoiseTable().addError(code, record, groups);
    return noise;
}

struct Machine
{
    Machine()
    {
        machine.init();
        q = machine.allocateQubits(3);
        c = machine.allocateCBits(3);
    }
    CPUQVM machine;
    QVec q;
    std::vector<ClassicalCondition> c;
};

} // namespace

TEST(NoiseInsertion, NodesFollowGatesPrecedeMeasurementsAndFollowResets)
{
    Machine m;
    QProg prog;
    prog << X(m.q[0]) << X(m.q[1]) << CNOT(m.q[0], m.q[1]).control({m.q[2]}) << Measure(m.q[0], m.c[0]);
    appendReset(prog, m.q[1]);

    // No noise: the copy of the deep copy, node for node.
    EXPECT_EQ(kindsOf(NoiseProgGenerator().generateNoisyProg(NoiseModel(), prog.getImplementationPtr())),
              kindsOf(prog));

    // A certain bit flip filed for qubit 0 follows X on qubit 0 only.
    const QProg flipped =
        NoiseProgGenerator().generateNoisyProg(modelWith(PAULI_X_GATE, BITFLIP_KRAUS_OPERATOR, 1.0, 1, {{0}}),
                                               prog.getImplementationPtr());
    EXPECT_EQ(kindsOf(flipped), (std::vector<int>{GATE_NODE, NOISE_NODE, GATE_NODE, GATE_NODE, MEASURE_NODE,
                                                  RESET_NODE}));
    EXPECT_EQ(opsOf(nodesOf(flipped)[1]), pauliX());
    // With probability 0 the node holds the identity.
    const QProg kept =
        NoiseProgGenerator().generateNoisyProg(modelWith(PAULI_X_GATE, BITFLIP_KRAUS_OPERATOR, 0.0, 1, {{0}}),
                                               prog.getImplementationPtr());
    EXPECT_EQ(opsOf(nodesOf(kept)[1]), pauliI());

    // The controlled CNOT gets no noise whatever its type holds.
    const QProg controlled = NoiseProgGenerator().generateNoisyProg(
        modelWith(CNOT_GATE, DEPOLARIZING_KRAUS_OPERATOR, 1.0, 2), prog.getImplementationPtr());
    EXPECT_EQ(kindsOf(controlled), kindsOf(prog));

    // Measurement noise comes before the measurement.
    const QProg measured = NoiseProgGenerator().generateNoisyProg(
        modelWith(kMeasureNoiseCode, BITFLIP_KRAUS_OPERATOR, 1.0, 1), prog.getImplementationPtr());
    EXPECT_EQ(kindsOf(measured), (std::vector<int>{GATE_NODE, GATE_NODE, GATE_NODE, NOISE_NODE, MEASURE_NODE,
                                                   RESET_NODE}));

    // Damping: the debug node, then a Kraus node on the gate's qubit; after a
    // reset, one node with the first Kraus operator.
    const QProg damped = NoiseProgGenerator().generateNoisyProg(
        modelWith(PAULI_X_GATE, DAMPING_KRAUS_OPERATOR, 0.5, 1), prog.getImplementationPtr());
    const auto nodes = nodesOf(damped);
    ASSERT_EQ(kindsOf(damped), (std::vector<int>{GATE_NODE, DEBUG_NODE, NOISE_NODE, GATE_NODE, DEBUG_NODE,
                                                 NOISE_NODE, GATE_NODE, MEASURE_NODE, RESET_NODE}));
    EXPECT_EQ(nodes[1], std::shared_ptr<QNode>(sharedDebugNode()));
    EXPECT_EQ(std::dynamic_pointer_cast<AbstractQNoiseNode>(nodes[5])->getQuBitVector(), QVec{m.q[1]});
    const QProg reset = NoiseProgGenerator().generateNoisyProg(
        modelWith(kResetNoiseCode, DAMPING_KRAUS_OPERATOR, 0.36, 1), prog.getImplementationPtr());
    EXPECT_EQ(kindsOf(reset).back(), NOISE_NODE);
    EXPECT_LT(maxDifference(opsOf(nodesOf(reset).back()), {1, 0, 0, 0.8}), 1e-15);
    expectRefusal<std::runtime_error>(
        {"a Pauli list after a reset",
         [&] {
             NoiseProgGenerator().generateNoisyProg(modelWith(kResetNoiseCode, BITFLIP_KRAUS_OPERATOR, 0.3, 1),
                                                    prog.getImplementationPtr());
         },
         "Reset error ops error", {}});
}

TEST(NoiseNodes, KrausChoiceFromTheSavedState)
{
    const double s = std::sqrt(0.5);
    const KrausOpGenerator generator({0}, {{1, 0, 0, s}, {0, s, 0, 0}});
    QStat one = {0.0, 1.0}, zero = {1.0, 0.0};
    seedNoiseEngines(11);
    SavedQState::instance().setDoubleState(one);
    int first = 0;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i) {
        KrausOpGenerator copy = generator;
        const QStat op = copy.generateOp();
        if (maxDifference(op, {std::sqrt(2.0), 0, 0, 1}) < 1e-12)
            ++first;
        else
            EXPECT_LT(maxDifference(op, {0, 1, 0, 0}), 1e-12);
    }
    EXPECT_NEAR(first / double(draws), 0.5, 5 * std::sqrt(0.25 / draws));
    // On |0> the first operator takes all the probability and comes back as it is.
    SavedQState::instance().setDoubleState(zero);
    KrausOpGenerator onZero = generator;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(onZero.generateOp(), generator.krausOps[0]);
    SavedQState::instance().forget(&zero);
    expectRefusal<std::runtime_error>(
        {"no saved state", [&] { onZero.generateOp(); }, "QVM state vector not saved yet.", {}});
}

TEST(NoiseNodes, AKrausNodeChoosesAgainAtEveryExecution)
{
    // The same node object executed three times on |1> with damping 1/2:
    // the qubit survives all three only with probability 1/8.
    Machine m;
    seedNoiseEngines(21);
    seedUniformRandom(22);
    const double s = std::sqrt(0.5);
    auto node = makeKrausNoiseNode({m.q[0]}, KrausOpGenerator({0}, {{1, 0, 0, s}, {0, s, 0, 0}}));
    QProg prog;
    prog << X(m.q[0]);
    for (int i = 0; i < 3; ++i) {
        prog.pushBackNode(sharedDebugNode());
        prog.pushBackNode(node);
    }
    prog << Measure(m.q[0], m.c[0]);
    const int shots = 4000;
    const auto counts = m.machine.runWithConfiguration(prog, m.c, shots, NoiseModel());
    const double survived = static_cast<double>(counts.count("001") ? counts.at("001") : 0) / shots;
    EXPECT_NEAR(survived, 0.125, 5 * std::sqrt(0.125 * 0.875 / shots));
}

TEST(NoiseNodes, TheOpenMPMachineAppliesThemFirstQubitLow)
{
    Machine m;
    QProg prog;
    // The rotations by 0 only bring qubits 1 and 2 into the program's state.
    prog << X(m.q[0]) << RZ(m.q[1], 0.0) << RZ(m.q[2], 0.0);
    // |q0 q1> index b(q0) + 2 b(q1): exchanging 1 and 3 flips q1 where q0 is 1.
    QStat exchange(16, 0.0);
    for (auto [r, c] : {std::pair<int, int>{0, 0}, {1, 3}, {2, 2}, {3, 1}})
        exchange[4 * r + c] = 1.0;
    prog.pushBackNode(makeNoiseNode({m.q[0], m.q[1]}, exchange));
    prog.pushBackNode(makeNoiseNode({m.q[2]}, pauliX()));
    m.machine.runAndGetResultMap(prog, NoiseModel());
    QStat expected(8, 0.0);
    expected[0b111] = 1.0;
    EXPECT_EQ(m.machine.getQState(), expected);

    // A deep copy holds new noise nodes of the same qubits and matrices.
    QCircuit circuit;
    circuit << H(m.q[0]);
    circuit.pushBackNode(makeNoiseNode({m.q[1]}, pauliY()));
    QProg holder;
    holder << circuit;
    const QProg copy = QNodeDeepCopy().copy_node(holder.getImplementationPtr());
    auto copied = std::dynamic_pointer_cast<AbstractQuantumCircuit>(nodesOf(copy).front());
    ASSERT_NE(nullptr, copied);
    NodeIter it = copied->getFirstNodeIter();
    ++it;
    auto noise = std::dynamic_pointer_cast<AbstractQNoiseNode>(*it);
    ASSERT_NE(nullptr, noise);
    NodeIter original = circuit.getImplementationPtr()->getFirstNodeIter();
    ++original;
    EXPECT_NE(*it, *original);
    EXPECT_EQ(noise->getOps(), pauliY());
    EXPECT_EQ(noise->getQuBitVector(), QVec{m.q[1]});
}

} // namespace Vessan::noisetest
