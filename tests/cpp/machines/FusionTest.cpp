// Gate fusion: what the passes merge and what they leave, and a fused run of
// a large random program against the same program executed gate by gate.
#include <functional>
#include <random>

#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "Core/QuantumCircuit/QProgFlattening.h"
#include "Core/QuantumCircuit/QReset.h"
#include "Core/QuantumMachine/QProgExecution.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "tests/cpp/machines/MachineTestSupport.h"
#include "tests/cpp/simulation/StateTestSupport.h"

namespace Vessan::machinetest {
namespace {

// One top-level entry of a program as nodesOf reports it, so a test can compare the shape of a
// program before and after a pass without holding on to its nodes.
struct Node
{
    // The gate type for a gate, or the negated node type for a measurement, reset, barrier or
    // other node that is no gate.
    int type;
    std::vector<std::size_t> targets;
};

// Walks the top level without descending: a nested circuit gives one entry and its gates are not
// seen. Programs with circuits must be flattened first if their gates are to be counted.
std::vector<Node> nodesOf(QProg& prog)
{
    std::vector<Node> nodes;
    for (NodeIter it = prog.getFirstNodeIter(); it != prog.getEndNodeIter(); ++it) {
        auto gate = std::dynamic_pointer_cast<AbstractQGateNode>(*it);
        if (!gate) {
            // Nodes that are no gates still get an entry, with no targets, so that the sizes
            // compared by the tests count them too.
            nodes.push_back({-(*it)->getNodeType(), {}});
            continue;
        }
        Node node{gate->getQGate()->getGateType(), {}};
        for (Qubit* qubit : targetsOf(*gate))
            node.targets.push_back(qubit->getQubitAddr());
        nodes.push_back(node);
    }
    return nodes;
}

// The first node must exist and be a gate: the cast result is dereferenced without a test. Tests
// assert the node count before they call this.
QStat firstGateMatrix(QProg& prog)
{
    return matrixOf(*std::dynamic_pointer_cast<AbstractQGateNode>(*prog.getFirstNodeIter()));
}

void expectMatrixNear(const QStat& expected, const QStat& actual)
{
    // A size mismatch leaves this helper at once, so the loop below cannot index past the shorter
    // vector. The calling test goes on.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(0.0, std::abs(expected[i] - actual[i]), 1e-12) << "entry " << i;
}

// Product of two d by d matrices stored row by row, entry (r, j) at r * d + j. In terms of gates,
// multiply(a, b) is b applied first and a after it.
QStat multiply(const QStat& a, const QStat& b, std::size_t d)
{
    // The vector starts with zeros, which the accumulation below relies on.
    QStat c(d * d);
    for (std::size_t r = 0; r < d; ++r)
        for (std::size_t k = 0; k < d; ++k)
            for (std::size_t j = 0; j < d; ++j)
                c[r * d + j] += a[r * d + k] * b[k * d + j];
    return c;
}

// The one-qubit pass comes first, so runs on a single qubit are already one gate when the
// two-qubit pass gathers its groups.
void fuse(QVM& machine, QProg& prog)
{
    machine._merge_gate_runs(prog, 1);
    machine._merge_gate_runs(prog, 2);
}

// Six qubits and two classical bits on a fresh CPU machine for each test. The machine is the first
// member and so is destroyed last, after the qubit and bit handles that came from it.
class Fusion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        machine = readyMachine();
        q = machine->allocateQubits(6);
        c = machine->allocateCBits(2);
    }

    std::unique_ptr<CPUQVM> machine;
    QVec q;
    std::vector<ClassicalCondition> c;
};

TEST_F(Fusion, ARunOnOneQubitBecomesOneGate)
{
    // H is its own inverse, so the product is the identity: the first entry is 1/2 + 1/2 = 1 and
    // the second 1/2 - 1/2 = 0. The fused gate is kept even though it does nothing.
    QProg hh;
    hh << H(q[0]) << H(q[0]);
    machine->_merge_gate_runs(hh, 1);
    ASSERT_EQ(1u, nodesOf(hh).size());
    EXPECT_EQ(U4_GATE, nodesOf(hh)[0].type);
    expectMatrixNear({1, 0, 0, 1}, firstGateMatrix(hh));

    // diag(1, i) times diag(1, -i) is the identity. A pass that ignored the dagger flag would give
    // diag(1, -1) instead.
    QProg s_then_sdg;
    QGate sdg = S(q[1]);
    sdg.setDagger(true);
    s_then_sdg << sdg << S(q[1]);
    machine->_merge_gate_runs(s_then_sdg, 1);
    ASSERT_EQ(1u, nodesOf(s_then_sdg).size());
    expectMatrixNear({1, 0, 0, 1}, firstGateMatrix(s_then_sdg));
}

TEST_F(Fusion, GatesOnOtherQubitsCommutePast)
{
    // The X on q5 stands between the two rotations but shares no qubit with them, so it must not
    // end the run on q3.
    QProg prog;
    prog << RX(q[3], 0.4) << X(q[5]) << RZ(q[3], -1.1);
    machine->_merge_gate_runs(prog, 1);
    const std::vector<Node> nodes = nodesOf(prog);
    ASSERT_EQ(2u, nodes.size());
    EXPECT_EQ(PAULI_X_GATE, nodes[0].type);
    EXPECT_EQ(U4_GATE, nodes[1].type) << "the fused gate stands at the later gate's place";
    // The later RZ is the left factor, because the matrix of the gate applied first stands on the
    // right. The two rotations do not commute, so a reversed product would fail here.
    expectMatrixNear(multiply(simtest::rz(-1.1), simtest::rx(0.4), 2), matrixOf(*std::dynamic_pointer_cast<AbstractQGateNode>(
                                                                                 *prog.getLastNodeIter())));
}

TEST_F(Fusion, PairsBecomeOneTwoQubitGate)
{
    QProg prog;
    prog << CNOT(q[1], q[2]) << H(q[1]);
    machine->_merge_gate_runs(prog, 1);
    EXPECT_EQ(2u, nodesOf(prog).size()) << "the CNOT blocks q1 for the one-qubit pass";
    machine->_merge_gate_runs(prog, 2);
    const std::vector<Node> nodes = nodesOf(prog);
    ASSERT_EQ(1u, nodes.size());
    EXPECT_EQ(TWO_QUBIT_GATE, nodes[0].type);
    // The first qubit, here the control q1, is the high bit of the row index: rows 2 and 3 (binary
    // 10 and 11) are exchanged, while rows 0 and 1 stay.
    const QStat cnot{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    const double r = 1 / std::sqrt(2.0);
    // H on the high bit and the identity on the low one, so r links indices that differ by 2, such
    // as 0 and 2.
    const QStat h_on_first{r, 0, r, 0, 0, r, 0, r, r, 0, -r, 0, 0, r, 0, -r};
    expectMatrixNear(multiply(h_on_first, cnot, 4), firstGateMatrix(prog));

    // The gates name q4 before q2, yet the fused gate must list address 2 first. Its matrix
    // therefore has to be built for that order and not for the order in the CNOT or CZ.
    QProg reversed;
    reversed << CZ(q[4], q[2]) << RY(q[4], 0.3);
    machine->_merge_gate_runs(reversed, 2);
    ASSERT_EQ(1u, nodesOf(reversed).size());
    EXPECT_EQ((std::vector<std::size_t>{2, 4}), nodesOf(reversed)[0].targets) << "lower address first";
}

// Each program has two H gates on q0 that would cancel if a pass joined them across the node in
// between. An unchanged node count shows that neither pass did.
TEST_F(Fusion, ScansStopAtControlsMeasurementsResetsAndBarriers)
{
    // Here q0 is merely the control of a gate that targets q1, which has to block q0 as a target
    // would.
    QGate controlled = X(q[1]);
    controlled.setControl({q[0]});
    QProg with_control, with_measure, with_reset, with_barrier, lone;
    with_control << H(q[0]) << controlled << H(q[0]);
    with_measure << H(q[0]) << Measure(q[0], c[0]) << H(q[0]);
    with_reset << H(q[0]);
    with_reset.pushBackNode(std::dynamic_pointer_cast<QNode>(QReset(q[0]).getImplementationPtr()));
    with_reset << H(q[0]);
    with_barrier << H(q[0]) << BARRIER({q[0]}) << H(q[0]);
    lone << T(q[2]);
    // Pointers are listed because the passes change the programs in place and a braced list of
    // programs would hold copies.
    for (QProg* prog : {&with_control, &with_measure, &with_reset, &with_barrier, &lone}) {
        const std::size_t before = nodesOf(*prog).size();
        fuse(*machine, *prog);
        EXPECT_EQ(before, nodesOf(*prog).size());
    }
    EXPECT_EQ(T_GATE, nodesOf(lone)[0].type) << "a group of one is left in place";
}

// Executes prog node by node on a back end of its own, without going through the machine. Whatever
// gates prog holds are applied as they stand, so the same helper serves the original and the
// already fused program.
QStat runUnfused(QProg& prog, std::size_t n, const QStat& start)
{
    CPUImplQPU<double> qpu;
    qpu.initState(n, start);
    qpu.initState(0, 1, n);
    QPUImpl* backend = &qpu;
    TraversalConfig config;
    config.sampleable = false;
    QProgExecution().execute(prog.getImplementationPtr(), nullptr, config, backend);
    return qpu.getQState();
}

// Each two-qubit family, on its qubits in both orders, around a CNOT that
// anchors the group (two-qubit rotations never anchor one) and between
// one-qubit gates on both: the one fused gate acts as the group did.
TEST_F(Fusion, EveryGateFamilyKeepsItsOrientation)
{
    // The fixed seed gives the same random matrices and start state on every run of the test, so a
    // failure can be repeated.
    std::mt19937_64 rng(5);
    using Make = std::function<QGate(Qubit*, Qubit*)>;
    double theta = 0.83;
    // The QDouble and oracle entries draw a new matrix at each call, so the two gates made from
    // one of these families in a program differ.
    const std::vector<std::pair<const char*, Make>> families{
        {"CNOT", [](Qubit* a, Qubit* b) { return CNOT(a, b); }},
        {"CZ", [](Qubit* a, Qubit* b) { return CZ(a, b); }},
        {"QDouble", [&](Qubit* a, Qubit* b) { return QDouble(a, b, simtest::randomUnitary(4, rng)); }},
        {"oracle", [&](Qubit* a, Qubit* b) { return QOracle({a, b}, simtest::randomUnitary(4, rng), 1e-10); }},
        {"RXX", [&](Qubit* a, Qubit* b) { return QGateNodeFactory::getInstance()->getGateNode("RXX", {a, b}, theta); }},
        {"RZX", [&](Qubit* a, Qubit* b) { return QGateNodeFactory::getInstance()->getGateNode("RZX", {a, b}, theta); }},
        {"ISWAP", [&](Qubit* a, Qubit* b) { return QGateNodeFactory::getInstance()->getGateNode("ISWAP", {a, b}); }},
    };
    // A random start gives weight to all eight basis states. From the zero state alone, a gate
    // with its qubits exchanged could go unnoticed.
    const QStat start = simtest::randomState(3, rng);
    for (const auto& family : families) {
        for (bool daggered : {false, true}) {
            SCOPED_TRACE(std::string(family.first) + (daggered ? " dagger" : ""));
            QGate two = family.second(q[2], q[0]);
            two.setDagger(daggered);
            QGate oracle_one = QOracle({q[2]}, simtest::randomUnitary(2, rng), 1e-10);
            QProg prog;
            prog << U4(q[0], simtest::randomUnitary(2, rng)) << oracle_one << two << RY(q[0], 0.4)
                 << CNOT(q[0], q[2]) << H(q[2]) << family.second(q[0], q[2]);
            // The passes rewrite the program they are given, so they work on a deep copy and prog
            // stays as the reference.
            QProg fused = QNodeDeepCopy().copy_node(prog.getImplementationPtr());
            fuse(*machine, fused);
            // Seven gates go in: a U4, a one-qubit oracle, the family's gate, RY, CNOT, H and the
            // family's gate in the other order.
            EXPECT_EQ(1u, nodesOf(fused).size());
            expectStatesNear(runUnfused(prog, 3, start), runUnfused(fused, 3, start), 1e-12);
        }
    }
}

// A random program mixing every gate family (two-qubit rotations, matrix
// gates, oracles, daggers, controls), a daggered controlled circuit, and
// measurements and resets between gates on the same qubits.
QProg randomProgram(const QVec& q, std::vector<ClassicalCondition>& c, std::mt19937_64& rng, int count)
{
    // Both bounds are inclusive, hence the size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, q.size() - 1);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_int_distribution<int> kind(0, 13);
    QProg prog;
    for (int i = 0; i < count; ++i) {
        std::size_t a = pick(rng), b = pick(rng);
        // Two-qubit gates need distinct qubits. With fewer than two qubits in q this loop would
        // not end.
        while (b == a)
            b = pick(rng);
        double theta = angle(rng);
        // The lambda is called on the spot so that each case can return its own gate. Draws 0 to
        // 12 have a case, and 13 falls to the default.
        QGate gate = [&]() -> QGate {
            switch (kind(rng)) {
            case 0: return H(q[a]);
            case 1: return S(q[a]);
            case 2: return RX(q[a], theta);
            case 3: return RZ(q[a], theta);
            case 4: return U4(q[a], simtest::randomUnitary(2, rng));
            case 5: return QOracle({q[a]}, simtest::randomUnitary(2, rng), 1e-10);
            case 6: return CNOT(q[a], q[b]);
            case 7: return CZ(q[a], q[b]);
            case 8: return QDouble(q[a], q[b], simtest::randomUnitary(4, rng));
            case 9: return QOracle({q[a], q[b]}, simtest::randomUnitary(4, rng), 1e-10);
            case 10: return QGateNodeFactory::getInstance()->getGateNode("RXX", {q[a], q[b]}, theta);
            case 11: return QGateNodeFactory::getInstance()->getGateNode("RYY", {q[a], q[b]}, theta);
            case 12: return QGateNodeFactory::getInstance()->getGateNode("RZZ", {q[a], q[b]}, theta);
            default: return QGateNodeFactory::getInstance()->getGateNode("RZX", {q[a], q[b]}, theta);
            }
        }();
        gate.setDagger(rng() % 4 == 0);
        // About one gate in twelve is offered a control. The offer is dropped if it hits a or b,
        // even when a one-qubit gate leaves b unused.
        if (rng() % 12 == 0) {
            std::size_t control = pick(rng);
            if (control != a && control != b)
                gate.setControl({q[control]});
        }
        prog << gate;
        // Fires once, after gate 133 for a count of 400. The H gates on both sides of the
        // measurement and of the reset would cancel if a pass merged across them.
        if (i == count / 3) {
            prog << H(q[0]) << Measure(q[0], c[0]) << H(q[0]);
            prog << H(q[1]);
            prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QReset(q[1]).getImplementationPtr()));
            prog << H(q[1]);
        }
        if (i == count / 2) {
            // Takes the lowest index that is neither a nor b, which is at most 2, so q needs at
            // least three qubits.
            std::size_t control = 0;
            while (control == a || control == b)
                ++control;
            QCircuit circuit;
            circuit << RY(q[a], theta) << CNOT(q[a], q[b])
                    << QGateNodeFactory::getInstance()->getGateNode("RZZ", {q[a], q[b]}, theta);
            // The dagger belongs to the circuit as a whole: its gates must run in reverse order,
            // each inverted, with the control added to each.
            circuit.setDagger(true);
            circuit.setControl({q[control]});
            prog << circuit;
        }
    }
    return prog;
}

TEST(FusionRun, AFusedRunComputesWhatTheUnfusedOneDoes)
{
    const std::size_t n = 19;
    CPUQVM machine;
    machine.init();
    QVec q = machine.allocateQubits(n);
    std::vector<ClassicalCondition> c = machine.allocateCBits(2);
    std::mt19937_64 rng(4242);
    QProg prog = randomProgram(q, c, rng, 400);
    const std::size_t caller_nodes = nodesOf(prog).size();

    QProg copy = QNodeDeepCopy().copy_node(prog.getImplementationPtr());
    // Flattening replaces the nested circuit by its own gates, so that the passes and the node
    // count reach them.
    QProgFlattening().flatten(copy);
    const std::size_t flat_nodes = nodesOf(copy).size();
    fuse(machine, copy);
    // The bound uses integer division: 409 flat nodes, for example, would have to shrink below
    // 368.
    EXPECT_LT(nodesOf(copy).size(), flat_nodes * 9 / 10) << "the passes merged a share of the gates";

    seedUniformRandom(9);
    const auto fused_results = machine.runAndGetResultMap(prog, NoiseModel());
    const QStat fused = machine.getQState();
    EXPECT_EQ(caller_nodes, nodesOf(prog).size()) << "the caller's program is not changed";

    CPUImplQPU<double> qpu;
    qpu.initState(0, 1, n);
    QPUImpl* backend = &qpu;
    TraversalConfig config;
    config.sampleable = false;
    QProgExecution unfused_walk;
    // The same seed is set before each run, so measurements and resets draw the same numbers in
    // both. Without it the outcomes, and with them the final states, could differ for reasons
    // unrelated to fusion.
    seedUniformRandom(9);
    unfused_walk.execute(prog.getImplementationPtr(), nullptr, config, backend);
    std::map<std::string, bool> unfused_results;
    unfused_walk.collectResults(unfused_results);
    EXPECT_EQ(unfused_results, fused_results);
    expectStatesNear(qpu.getQState(), fused, 1e-9);
}

} // namespace
} // namespace Vessan::machinetest
