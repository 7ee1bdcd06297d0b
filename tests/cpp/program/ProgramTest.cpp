/*
 * Checks the bookkeeping a program keeps while nodes are added and removed: gate count, used
 * qubits and classical bits, measurement pairs, and whether each measured qubit is still untouched
 * since its measurement. Nodes go in through the stream operator, pushBackNode or insertQNode, and
 * nested circuits, programs and branches contribute their contents to the totals. The tests then
 * read the totals back after edits, deletion, clearing and refused insertions. They show which
 * totals shrink again and which ones stay.
 */
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumCircuit/QReset.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

// Bits are returned as conditions, so each one is unwrapped to its address, giving plain numbers
// that can be compared in order.
std::vector<std::int64_t> cbitAddresses(const QProg& prog)
{
    std::vector<ClassicalCondition> cbits;
    prog.get_used_cbits(cbits);
    std::vector<std::int64_t> result;
    for (const auto& c : cbits)
        result.push_back(c.getExpr()->getCBit()->getAddress());
    return result;
}

// The implementation pointer has a control flow type, whereas pushBackNode takes a QNode, hence
// the cast across the class hierarchy.
std::shared_ptr<QNode> nodeOf(const QIfProg& node)
{
    return std::dynamic_pointer_cast<QNode>(node.getImplementationPtr());
}

std::shared_ptr<QNode> nodeOf(const QWhileProg& node)
{
    return std::dynamic_pointer_cast<QNode>(node.getImplementationPtr());
}

} // namespace

TEST(Program, NewProgramIsEmpty)
{
    QProg prog;
    QVec used;
    std::vector<ClassicalCondition> cbits;
    EXPECT_EQ(prog.get_qgate_num(), 0u);
    EXPECT_EQ(prog.get_max_qubit_addr(), 0u);
    // With no measurement there is nothing a later gate could violate, so the answer for an empty
    // program is true.
    EXPECT_TRUE(prog.is_measure_last_pos());
    EXPECT_TRUE(prog.get_measure_pos().empty());
    EXPECT_TRUE(prog.get_measure_qubits_cbits().empty());
    EXPECT_EQ(prog.get_used_qubits(used), 0u);
    EXPECT_EQ(prog.get_used_cbits(cbits), 0u);
    EXPECT_EQ(program_test::nodeOf(createEmptyQProg())->getNodeType(), PROG_NODE);
}

TEST(Program, MeasurementBookkeeping)
{
    FakePool q({0, 5});
    FakeCMem c(2);
    QProg prog;
    // The same measurement is added twice to separate the totals that merge duplicates from those
    // that keep them.
    prog << H(q[0]) << Measure(q[0], c.condition(0)) << Measure(q[0], c.condition(0));
    QVec used;
    prog.get_used_qubits(used);
    EXPECT_EQ(used, QVec{q[0]});
    EXPECT_EQ(cbitAddresses(prog), (std::vector<std::int64_t>{0}));
    auto pairs = prog.get_measure_qubits_cbits();
    // Qubit and bit were listed once above, but the pairs keep one entry per measurement, so there
    // are two.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, q[0]);
    EXPECT_EQ(pairs[1].second.getExpr()->getCBit(), c[0]);
    EXPECT_EQ(prog.get_measure_pos(), (MeasurePositions{{q[0], true}}));
    EXPECT_TRUE(prog.is_measure_last_pos());

    // A reset on the qubit at address 5 raises the highest address, yet it does not count as a
    // gate, so the gate count stays at 1.
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QReset(q[1]).getImplementationPtr()));
    EXPECT_EQ(prog.get_max_qubit_addr(), 5u);
    EXPECT_EQ(prog.get_qgate_num(), 1u);
}

TEST(Program, LaterGatesEndMeasureLast)
{
    FakePool q({0, 1, 2});
    FakeCMem c(1);
    struct Case
    {
        // The label is printed on failure, since the table loop would otherwise not show which
        // case went wrong.
        const char* what;
        std::function<void(QProg&)> after;
        bool last;
    };
    // Any use of the measured qubit by a later gate, as target or control and at any nesting shown
    // here, makes the answer false. Another measurement does not, but measuring again after a
    // nested gate does not restore the answer either.
    const Case cases[] = {
        {"gate on another qubit", [&](QProg& p) { p << H(q[1]); }, true},
        {"gate with the qubit as target", [&](QProg& p) { p << X(q[0]); }, false},
        {"gate with the qubit as control", [&](QProg& p) { p << CNOT(q[0], q[1]); }, false},
        {"controlled gate", [&](QProg& p) { QGate g = X(q[1]); g.setControl({q[0]}); p << g; }, false},
        {"circuit using the qubit", [&](QProg& p) { QCircuit k; k << H(q[0]); p << k; }, false},
        {"circuit controlled by the qubit",
         [&](QProg& p) { QCircuit k; k << H(q[1]); k.setControl({q[0]}); p << k; }, false},
        {"nested program with a gate", [&](QProg& p) { QProg n; n << H(q[0]); p << n; }, false},
        {"nested program gate then measure",
         [&](QProg& p) { QProg n; n << H(q[0]) << Measure(q[0], c.condition(0)); p << n; }, false},
        {"if branch with a gate",
         [&](QProg& p) { QProg b; b << Z(q[0]); p.pushBackNode(nodeOf(QIfProg(c.condition(0), b))); }, false},
        {"second measurement", [&](QProg& p) { p << Measure(q[0], c.condition(0)); }, true},
    };
    for (const auto& k : cases) {
        // Each case starts from a new program in which q0 has just been measured, so the result
        // depends only on the node added next.
        QProg prog;
        prog << H(q[0]) << Measure(q[0], c.condition(0));
        k.after(prog);
        EXPECT_EQ(prog.is_measure_last_pos(), k.last) << k.what;
    }
}

TEST(Program, NestedProgramMergesMeasurements)
{
    FakePool q({0, 1});
    FakeCMem c(2);
    QProg nested;
    nested << Measure(q[0], c.condition(0)) << X(q[0]) << Measure(q[1], c.condition(1));
    QProg prog;
    prog << Measure(q[0], c.condition(0));
    prog << nested;
    // Inside nested, the X follows the measurement of q0, so q0 becomes false in the merged result
    // even though the outer program has no gate. Nothing follows the measurement of q1, which
    // stays true.
    EXPECT_EQ(prog.get_measure_pos(), (MeasurePositions{{q[0], false}, {q[1], true}}));
    EXPECT_EQ(cbitAddresses(prog), (std::vector<std::int64_t>{0, 1}));
    // One outer and two nested measurements make three pairs, although bit 0 is listed only once
    // among the used bits.
    EXPECT_EQ(prog.get_measure_qubits_cbits().size(), 3u);
    EXPECT_EQ(prog.get_qgate_num(), 1u);
}

TEST(Program, GateCountsOfNestedNodes)
{
    FakePool q({0, 1});
    FakeCMem c(1);
    QCircuit three;
    three << H(q[0]) << H(q[1]) << CNOT(q[0], q[1]);
    QProg two;
    two << X(q[0]) << Y(q[1]);
    QProg prog;
    prog << three << two;
    EXPECT_EQ(prog.get_qgate_num(), 5u);

    QProg t, f, body;
    t << H(q[0]) << H(q[1]);
    f << Z(q[0]);
    body << X(q[0]) << X(q[1]);
    prog.pushBackNode(nodeOf(QIfProg(c.condition(0), t, f)));
    // Both branches are counted regardless of the condition: 5 + 2 + 1 = 8.
    EXPECT_EQ(prog.get_qgate_num(), 8u);
    prog.pushBackNode(nodeOf(QWhileProg(c.condition(0), body)));
    // The loop body counts once, however often it might run: 8 + 2 = 10.
    EXPECT_EQ(prog.get_qgate_num(), 10u);

    // The loop was pushed last, so the position before it is the if node. Removing it takes off
    // both branches: 10 - 3 = 7.
    NodeIter if_node = prog.getLastNodeIter().getPreIter();
    prog.deleteQNode(if_node);
    EXPECT_EQ(prog.get_qgate_num(), 7u);
    NodeIter first = prog.getFirstNodeIter();
    prog.deleteQNode(first);
    // The first node is the circuit with three gates, which leaves 7 - 3 = 4: two from the nested
    // program and two from the loop body.
    EXPECT_EQ(prog.get_qgate_num(), 4u);
}

TEST(Program, RefusalInsideBranchChangesNothing)
{
    FakePool q({0, 1});
    FakeCMem c(1);
    QProg prog;
    prog << H(q[0]);
    QProg good;
    good << X(q[1]) << Measure(q[1], c.condition(0));
    auto node = std::make_shared<BareIf>();
    node->true_branch = program_test::nodeOf(good);   // counted first
    // The second branch holds an unsupported node kind, so the refusal comes after the valid first
    // branch has been looked at. Its gate and measurement must not leak into the totals.
    node->false_branch = std::make_shared<OddNode>(12);
    EXPECT_THROW(prog.pushBackNode(node), qcircuit_construction_fail);
    // Insertion at a position has to give the same guarantee as appending, so both paths are tried
    // before the totals are read.
    EXPECT_THROW(prog.insertQNode(prog.getHeadNodeIter(), node), qcircuit_construction_fail);
    EXPECT_EQ(prog.get_qgate_num(), 1u);
    QVec used;
    prog.get_used_qubits(used);
    EXPECT_EQ(used, QVec{q[0]});
    EXPECT_TRUE(prog.get_measure_pos().empty());
    EXPECT_TRUE(prog.get_measure_qubits_cbits().empty());
    EXPECT_EQ(children(prog).size(), 1u);

    // Without the bad branch the same node is accepted, and now the X and the measurement are
    // counted.
    node->false_branch = nullptr;
    prog.pushBackNode(node);
    EXPECT_EQ(prog.get_qgate_num(), 2u);
    EXPECT_EQ(prog.get_measure_qubits_cbits().size(), 1u);
}

TEST(Program, ClearKeepsUsedResources)
{
    FakePool q({0});
    FakeCMem c(1);
    QProg prog;
    prog << H(q[0]) << Measure(q[0], c.condition(0));
    // Clearing removes the nodes, the gate count and the measurement pairs, but the used qubits,
    // used bits and measurement positions remain. Callers cannot treat a cleared program as equal
    // to a new one.
    prog.clear();
    QVec used;
    EXPECT_EQ(prog.get_qgate_num(), 0u);
    EXPECT_TRUE(prog.get_measure_qubits_cbits().empty());
    EXPECT_EQ(prog.get_used_qubits(used), 1u);
    EXPECT_EQ(cbitAddresses(prog).size(), 1u);
    EXPECT_EQ(prog.get_measure_pos().size(), 1u);
    EXPECT_TRUE(children(prog).empty());
}

TEST(Program, HandlesAndRefusals)
{
    FakePool q({0});
    QProg prog;
    // Copying the handle shares the implementation, so a gate pushed through alias shows up in
    // prog.
    QProg alias = prog;
    alias << H(q[0]);
    EXPECT_EQ(prog.get_qgate_num(), 1u);

    // Building a program from a gate node makes that node its content, and the gate is counted as
    // if it had been pushed.
    QProg holding(program_test::nodeOf(H(q[0])));
    EXPECT_EQ(holding.get_qgate_num(), 1u);

    expectRefusal<std::runtime_error>({"from null", [] { QProg p(std::shared_ptr<QNode>{}); }, "node is null", {}});
    expectRefusal<std::runtime_error>({"push null", [&] { prog.pushBackNode(nullptr); }, "node is null",
                                       {"Vessan::QProg::pushBackNode node is null"}});
    expectRefusal<std::runtime_error>({"insert null", [&] { prog.insertQNode(prog.getHeadNodeIter(), nullptr); },
                                       "node is nullptr", {"Vessan::QProg::insertQNode node is nullptr"}});
    expectRefusal<std::runtime_error>(
        {"empty name", [] { QuantumProgramFactory::getInstance().getQuantumQProg(""); }, "param error",
         {"Vessan::QuantumProgramFactory::getQuantumQProg param error"}});
    expectRefusal<std::runtime_error>(
        {"null creator", [] { QuantumProgramFactory::getInstance().registClass("P", nullptr); },
         "Unknown internal error", {"Vessan::QuantumProgramFactory::registClass Unknown internal error"}});
    CerrCapture quiet;
    // An unsupported node kind is reported with its own exception type, unlike the null arguments
    // above.
    EXPECT_THROW(prog.pushBackNode(std::make_shared<OddNode>(11)), qcircuit_construction_fail);
}

} // namespace Vessan::program_test
