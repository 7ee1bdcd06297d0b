// The program check (may a program be sampled?) and the execution visitor.
#include <functional>
#include <set>

#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QReset.h"
#include "Core/QuantumMachine/QProgExecution.h"
#include "Core/QuantumMachine/QProgProgress.h"
#include "Core/QuantumMachine/TavrenDebug.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "tests/cpp/machines/MachineTestSupport.h"
#include "tests/cpp/simulation/StateTestSupport.h"

namespace Vessan::machinetest {
namespace {

// Appends the node behind a handle whose own type the tests do not stream into a program. The cast
// shares ownership with the handle, so the node outlives a temporary handle such as QReset(q[0]).
template <typename Handle>
void append(QProg& prog, const Handle& handle)
{
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(handle.getImplementationPtr()));
}

std::vector<std::string> names(const std::vector<CBit*>& cbits)
{
    std::vector<std::string> result;
    for (const CBit* cbit : cbits)
        result.push_back(cbit->getName());
    return result;
}

// Gives each test a fresh machine with three qubits and three classical bits, so bit values set in
// one test do not reach another. Execution builds on the same fixture.
class Check : public ::testing::Test
{
protected:
    void SetUp() override
    {
        machine = readyMachine();
        q = machine->allocateQubits(3);
        c = machine->allocateCBits(3);
    }

    // Runs only the check, with no back end, and returns the config in which the walk has left its
    // verdict and the measured qubits and bits.
    TraversalConfig check(QProg& prog, double rotation_error = 0)
    {
        TraversalConfig config(rotation_error);
        QProgCheck().execute(prog.getImplementationPtr(), nullptr, config);
        return config;
    }

    // Declared before q and c, so it is destroyed after the handles obtained from it.
    std::unique_ptr<CPUQVM> machine;
    QVec q;
    std::vector<ClassicalCondition> c;
};

TEST_F(Check, WhichProgramsMayBeSampled)
{
    struct Case
    {
        const char* name;
        std::function<void(QProg&)> build;
        bool sampleable;
        std::vector<std::size_t> qubits;
        std::vector<std::string> bits;
    };
    // Only the circuit's control touches q[0]; the gate inside acts on q[1]. Refusing this circuit
    // after a measurement of q[0] therefore requires the check to look at inherited controls.
    QCircuit controlled_by_q0;
    controlled_by_q0 << X(q[1]);
    controlled_by_q0.setControl({q[0]});
    // Refused programs still report the measurements collected so far. When q[1] takes over c0,
    // the list holds only qubit 1, yet the later X on q[0] still rules out sampling: having been
    // measured is remembered apart from that list. Reset, debug, if and while nodes rule it out
    // without any measurement.
    const std::vector<Case> cases{
        {"empty", [](QProg&) {}, true, {}, {}},
        {"measurements last", [&](QProg& p) { p << H(q[0]) << Measure(q[0], c[0]) << Measure(q[1], c[1]); }, true,
         {0, 1}, {"c0", "c1"}},
        {"gate after measurement", [&](QProg& p) { p << Measure(q[0], c[0]) << X(q[0]); }, false, {0}, {"c0"}},
        {"control after measurement", [&](QProg& p) { p << Measure(q[0], c[0]) << CNOT(q[0], q[1]); }, false, {0},
         {"c0"}},
        {"circuit control after measurement", [&](QProg& p) { p << Measure(q[0], c[0]) << controlled_by_q0; }, false,
         {0}, {"c0"}},
        {"bit taken over, then a gate on the first qubit",
         [&](QProg& p) { p << Measure(q[0], c[0]) << Measure(q[1], c[0]) << X(q[0]); }, false, {1}, {"c0"}},
        {"reset", [&](QProg& p) { p << H(q[0]); append(p, QReset(q[0])); }, false, {}, {}},
        {"debug node", [&](QProg& p) { p.pushBackNode(sharedDebugNode()); }, false, {}, {}},
        {"if", [&](QProg& p) { QProg body; body << X(q[1]); append(p, QIfProg(c[2], body)); }, false, {}, {}},
        {"while", [&](QProg& p) { QProg body; body << X(q[1]); append(p, QWhileProg(c[2], body)); }, false, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QProg prog;
        test.build(prog);
        const TraversalConfig config = check(prog);
        EXPECT_EQ(test.sampleable, config.sampleable);
        EXPECT_EQ(test.qubits, config.measuredQubits);
        EXPECT_EQ(test.bits, names(config.measuredBits));
        // Dagger and controls change while nested nodes are visited and must be back at their
        // neutral values at the end, also after the controlled circuit.
        EXPECT_FALSE(config.inDagger);
        EXPECT_TRUE(config.inheritedControls.empty());
    }
}

TEST_F(Check, ARotationErrorRulesOutSampling)
{
    QProg prog;
    // A single final measurement could be sampled, so the rotation error alone causes the refusal.
    prog << Measure(q[0], c[0]);
    const TraversalConfig config = check(prog, 0.1);
    EXPECT_FALSE(config.sampleable);
    EXPECT_TRUE(config.measuredQubits.empty()) << "no node visited";
}

TEST_F(Check, AWhileLoopOnAMeasuredBitEnds)
{
    // The loop condition holds from the start, and a check without a back end cannot measure the
    // bit to clear it. Evaluating the loop as execution does would never end.
    c[0].getExpr()->getCBit()->setValue(1);
    QProg body;
    body << Measure(q[0], c[0]);
    QProg prog;
    append(prog, QWhileProg(c[0], body));
    const TraversalConfig config = check(prog);
    EXPECT_FALSE(config.sampleable);
    EXPECT_EQ(std::vector<std::size_t>{0}, config.measuredQubits) << "the body is visited once";
}

TEST_F(Check, ABitNameWithoutNumberIsRefused)
{
    // The check reads a number from the bit's name, and cx contains none. The bit is declared
    // before the program that refers to it, so it outlives it.
    TavrenCBit unnamed("cx");
    QProg prog;
    prog << Measure(q[0], ClassicalCondition(&unnamed));
    try {
        check(prog);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("invalid stoul argument", e.what());
    }
}

// ---- execution ----------------------------------------------------------------

class Execution : public Check
{
protected:
    // Runs prog from a fresh start state and returns the recorded bits by name. With sampleable
    // set, measurement nodes are passed over. half_rotation_error bounds how far each angle may
    // move to either side. The final state stays in qpu, where tests read it afterwards.
    std::map<std::string, bool> execute(QProg& prog, bool sampleable = false, double half_rotation_error = 0)
    {
        // Without this, a second call in the same test would continue from the state the first one
        // left.
        qpu.initState(0, 1, 3);
        QPUImpl* backend = &qpu;
        TraversalConfig config;
        config.sampleable = sampleable;
        config.halfRotationError = half_rotation_error;
        // A new walk for each call keeps results of an earlier run out of the map.
        QProgExecution walk;
        walk.execute(prog.getImplementationPtr(), nullptr, config, backend);
        std::map<std::string, bool> results;
        walk.collectResults(results);
        return results;
    }

    CPUImplQPU<double> qpu;
};

TEST_F(Execution, MeasurementsAreRecordedUnlessSampling)
{
    QProg prog;
    prog << X(q[0]) << Measure(q[0], c[0]);
    EXPECT_EQ((std::map<std::string, bool>{{"c0", true}}), execute(prog));
    EXPECT_EQ(1, c[0].get_val());
    // Clears the 1 left by the first run, so a measurement made while sampling would show as a
    // changed bit.
    c[0].getExpr()->getCBit()->setValue(0);
    EXPECT_TRUE(execute(prog, true).empty());
    EXPECT_EQ(0, c[0].get_val());
    // q[0] is the lowest bit of the state index, so flipping it alone moves the whole amplitude to
    // entry 1.
    EXPECT_EQ(qcomplex_t(1.0), qpu.getQState()[1]) << "X applied, the state not collapsed by a measurement";

    QProg twice;
    // Both measurements write c0. The first gives 1, the second reads the untouched q[1] as 0, and
    // the later result is the one kept.
    twice << X(q[0]) << Measure(q[0], c[0]) << Measure(q[1], c[0]);
    EXPECT_EQ((std::map<std::string, bool>{{"c0", false}}), execute(twice));

    // A walk that has executed nothing has no results to add and must leave existing entries
    // alone.
    std::map<std::string, bool> held{{"c0", true}};
    QProgExecution walk;
    walk.collectResults(held);
    EXPECT_TRUE(held.at("c0"));
}

// Circuit-level dagger and controls act as the gate-level ones (which the
// NumPy reference circuits cover).
TEST_F(Execution, CircuitDaggerAndControls)
{
    // Random unitaries put every qubit in a superposition, so errors show that |000> would hide,
    // such as a control that never fires. The fixed seed makes the states repeatable.
    std::mt19937_64 rng(3);
    QProg prep;
    for (Qubit* qubit : q)
        prep << U4(qubit, simtest::randomUnitary(2, rng));
    // Both sides of a comparison go through the same preparation from the same start state, so any
    // difference comes from body.
    auto stateOf = [&](QProg body) {
        QProg prog;
        prog << prep << body;
        execute(prog);
        return qpu.getQState();
    };
    QCircuit inner;
    inner << H(q[0]) << S(q[0]);
    // The two daggers cancel, leaving H then S. If only one of them counted, the walk would apply
    // the inverse of S first and then H.
    inner.setDagger(true);
    QCircuit outer;
    outer << inner;
    outer.setDagger(true);
    QProg plain;
    plain << H(q[0]) << S(q[0]);
    expectStatesNear(stateOf(plain), stateOf(QProg(std::dynamic_pointer_cast<QNode>(outer.getImplementationPtr()))),
                     1e-12);

    // The same cancellation across levels: a gate's own dagger inside a daggered circuit gives
    // plain S.
    QGate sdg = S(q[0]);
    sdg.setDagger(true);
    QCircuit daggered;
    daggered << sdg;
    daggered.setDagger(true);
    QProg s;
    s << S(q[0]);
    expectStatesNear(stateOf(s), stateOf(QProg(std::dynamic_pointer_cast<QNode>(daggered.getImplementationPtr()))),
                     1e-12);

    QCircuit controlled;
    // This gate already has q[2] as control when the circuit adds q[2] again. The duplicate must
    // merge into one control, as in controlled_ry, rather than be refused as a repeated qubit.
    QGate also_controlled = RY(q[1], 0.9);
    also_controlled.setControl({q[2]});
    controlled << CNOT(q[0], q[1]) << also_controlled;
    controlled.setControl({q[2]});
    QGate toffoli = CNOT(q[0], q[1]);
    toffoli.setControl({q[2]});
    QGate controlled_ry = RY(q[1], 0.9);
    controlled_ry.setControl({q[2]});
    QProg expected;
    expected << toffoli << controlled_ry;
    expectStatesNear(stateOf(expected),
                     stateOf(QProg(std::dynamic_pointer_cast<QNode>(controlled.getImplementationPtr()))), 1e-12);
}

TEST_F(Execution, QubitRefusals)
{
    // Setting the control is accepted; the refusal comes only when the walk reaches the gate,
    // which is why execute is the call under test.
    QGate on_itself = X(q[0]);
    on_itself.setControl({q[0]});
    QProg prog;
    prog << on_itself;
    expectRefusal<std::invalid_argument>({"control is target", [&] { execute(prog); }, "target_qv == ctrl_qv",
                                          {"_check_repetitive_qubit target_qv == ctrl_qv "}});
    // Two equal targets can likewise be built and are refused only on execution, with a different
    // message.
    QGate twice = QGateNodeFactory::getInstance()->getGateNode("SWAP", {q[1], q[1]});
    QProg same;
    same << twice;
    expectRefusal<std::invalid_argument>({"same target twice", [&] { execute(same); }, "gate have the same qubit ",
                                          {"_check_repetitive_qubit gate have the same qubit "}});
}

TEST_F(Execution, BarriersAreNeitherAppliedNorCounted)
{
    QProg prog;
    prog << H(q[0]) << BARRIER(q) << X(q[1]) << Y(q[2]) << Z(q[0]) << S(q[1]);
    qpu.initState(0, 1, 3);
    QPUImpl* backend = &qpu;
    TraversalConfig config;
    config.sampleable = false;
    // The walk is built here instead of through execute because its id is needed to start the
    // progress entry before the run.
    QProgExecution walk;
    QProgProgress::getInstance().prog_start(walk.executionId());
    walk.execute(prog.getImplementationPtr(), nullptr, config, backend);
    // H, X, Y, Z and S count, the barrier does not: six nodes, five gates.
    EXPECT_EQ(5u, QProgProgress::getInstance().get_processed_gate_num(walk.executionId()));
    QProgProgress::getInstance().prog_end(walk.executionId());
    // Ending the entry makes the same id read 0 again.
    EXPECT_EQ(0u, QProgProgress::getInstance().get_processed_gate_num(walk.executionId()));
}

TEST_F(Execution, AWhileBodyRunsUntilItsMeasurementClearsTheBit)
{
    c[0].getExpr()->getCBit()->setValue(1);
    QProg body;
    // The bit starts at 1, so the body is entered. X flips q[1], and q[0], still |0>, is measured
    // as 0, which clears the bit and ends the loop. A second pass would flip q[1] back and c1
    // would be false.
    body << X(q[1]) << Measure(q[0], c[0]);
    QProg prog;
    append(prog, QWhileProg(c[0], body));
    prog << Measure(q[1], c[1]);
    EXPECT_TRUE(execute(prog).at("c1")) << "the body ran exactly once";
}

TEST_F(Execution, RotationErrorsPerturbAngles)
{
    QProg prog;
    prog << RX(q[0], 1.0);
    // RX by 1.0 leaves probability sin²(0.5) for |1>. An error this small lies below the double
    // epsilon of about 2.2e-16 and counts as none.
    execute(prog, false, 2e-16);
    EXPECT_NEAR(std::pow(std::sin(0.5), 2), std::norm(qpu.getQState()[1]), 1e-15) << "within epsilon: no change";
    std::set<double> seen;
    for (int i = 0; i < 20; ++i) {
        execute(prog, false, 0.05);
        const double p1 = std::norm(qpu.getQState()[1]);
        // The angle is drawn between 0.95 and 1.05, and its half, 0.475 to 0.525, enters the sine.
        // sin² rises over that range, so the ends of the interval bound the probability. The small
        // slack absorbs rounding at the lower end.
        EXPECT_GE(p1, std::pow(std::sin(0.475), 2) - 1e-15);
        EXPECT_LT(p1, std::pow(std::sin(0.525), 2));
        seen.insert(p1);
    }
    EXPECT_GT(seen.size(), 10u) << "every application draws a new angle";

    QProgExecution walk;
    // A gate without angles leaves this pointer as it was, so it must start null for the test
    // below to mean anything. When a copy is made, the caller owns it and deletes it.
    QGATE_SPACE::QuantumGate* copy = nullptr;
    QGate h = H(q[0]);
    walk.rebuildWithAngleError(h, copy, 0.1);
    EXPECT_EQ(nullptr, copy) << "a gate without angles is not perturbed";
    QGate rz = RZ(q[0], 2.0);
    walk.rebuildWithAngleError(rz, copy, 0.1);
    ASSERT_NE(nullptr, copy);
    const double angle = dynamic_cast<QGATE_SPACE::AbstractSingleAngleParameter&>(*copy).getParameter();
    EXPECT_GE(angle, 1.9);
    EXPECT_LT(angle, 2.1);
    // The error goes into the copy only; the gate in the program keeps its angle, so repeated runs
    // do not accumulate errors.
    EXPECT_EQ(2.0, dynamic_cast<QGATE_SPACE::AbstractSingleAngleParameter&>(*rz.getQGate()).getParameter());
    delete copy;
    QGate u3(QVec{q[0]}, new QGATE_SPACE::U3(0.5, 1.0, 1.5));
    walk.rebuildWithAngleError(u3, copy, 0.1);
    ASSERT_NE(nullptr, copy);
    const auto& perturbed = dynamic_cast<const QGATE_SPACE::U3&>(*copy);
    EXPECT_NEAR(0.5, perturbed.getTheta(), 0.1);
    EXPECT_NEAR(1.0, perturbed.getPhi(), 0.1);
    EXPECT_NEAR(1.5, perturbed.getLambda(), 0.1);
    // The near checks would also accept an unchanged copy, so one angle must really have moved.
    EXPECT_NE(0.5, perturbed.getTheta());
    delete copy;
}

TEST_F(Execution, NoiseNodesReachTheBackEnd)
{
    // A minimal noise node: its type code identifies it to the walk, and the noise interface
    // supplies the qubits and the matrix to apply.
    struct Noise : QNode, AbstractQNoiseNode
    {
        explicit Noise(QVec qubits) : qubits(std::move(qubits)) {}
        int getNodeType() const override { return NOISE_NODE; }
        QVec getQuBitVector() const override { return qubits; }
        // The matrix that swaps |0> and |1>, so its effect is exact and easy to see in the state.
        QStat getOps() override { return {0, 1, 1, 0}; }
        QVec qubits;
    };
    QProg prog;
    prog.pushBackNode(std::make_shared<Noise>(QVec{q[1]}));
    execute(prog);
    // q[1] is the second lowest index bit, so flipping it from |000> gives entry 2.
    EXPECT_EQ(qcomplex_t(1.0), qpu.getQState()[2]) << "the node's matrix applied to its qubit";
    QProg empty_noise;
    empty_noise.pushBackNode(std::make_shared<Noise>(QVec{}));
    // A noise node without qubits has nothing to act on and is refused rather than skipped.
    expectRefusal<std::runtime_error>({"no qubits", [&] { execute(empty_noise); }, "Unknown internal error",
                                       {"Vessan::QProgExecution::execute Unknown internal error"}});
}

} // namespace
} // namespace Vessan::machinetest
