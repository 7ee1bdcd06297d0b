/*
 * Checks that flattening turns nested circuits and programs into one level of nodes, pushing
 * circuit daggers and controls down onto the individual gates. Each test builds a nested program,
 * flattens it in place through its handle, and inspects the resulting children. The results are
 * compared as plain records of type, dagger flag and control addresses, or by node pointer where
 * it matters whether a node was kept or copied. Control flow nodes survive as nodes but get
 * flattened branches, and unsuitable input is refused with an exception.
 */
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgFlattening.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

// A comparable summary of one flattened node. Equality covers the order and repetition of the
// controls, so a reordered control list counts as a difference.
struct FlatGate
{
    int type;
    bool dagger;
    std::vector<std::size_t> controls;
    bool operator==(const FlatGate& o) const { return type == o.type && dagger == o.dagger && controls == o.controls; }
};

std::vector<FlatGate> describe(QProg& prog)
{
    std::vector<FlatGate> result;
    for (auto& node : children(prog)) {
        auto gate = std::dynamic_pointer_cast<AbstractQGateNode>(node);
        // A node that is not a gate is still recorded, under its negated node type, so that an
        // unexpected one shows up in the comparison instead of being skipped.
        if (!gate) {
            result.push_back({-node->getNodeType(), false, {}});
            continue;
        }
        QVec controls;
        gate->getControlVector(controls);
        // Controls are reduced to addresses, so two qubit objects with the same address compare as
        // equal.
        result.push_back({gate->getQGate()->getGateType(), gate->isDagger(), addresses(controls)});
    }
    return result;
}

// GoogleTest uses this operator to print the records when a comparison of two lists fails.
std::ostream& operator<<(std::ostream& out, const FlatGate& g)
{
    out << "{" << g.type << (g.dagger ? " dagger" : "") << " c:";
    for (auto c : g.controls)
        out << c << ",";
    return out << "}";
}

} // namespace

TEST(Flattening, EmptyAndGateOnlyPrograms)
{
    FakePool q({0});
    QProg empty;
    QProgFlattening().flatten(empty);
    EXPECT_TRUE(children(empty).empty());
    QProg empty_too;
    EXPECT_EQ(QProgFlattening::prog_flatten_to_cir(empty_too).get_qgate_num(), 0u);

    QGate a = H(q[0]), b = X(q[0]);
    QProg gates;
    gates << a << b;
    // Taken before flattening, this handle refers to the same implementation as gates until
    // flatten gives gates a new one.
    QProg alias = gates;
    QProgFlattening().flatten(gates);
    // Comparing node pointers shows that gates already at the top level are carried over as they
    // are and in order.
    EXPECT_EQ(children(gates), (std::vector<std::shared_ptr<QNode>>{nodeOf(a), nodeOf(b)}));
    EXPECT_NE(nodeOf(gates), nodeOf(alias));   // a new implementation; other handles keep the old one
}

TEST(Flattening, InheritedControlsAndDaggers)
{
    FakePool q({0, 1, 2, 3});
    QGate own = X(q[0]);
    own.setControl({q[1]});
    QGate twice = Z(q[0]);
    twice.setControl({q[3], q[3]});
    QCircuit circuit;
    circuit << own << twice;
    // The list is out of address order and names address 1 twice, once through an alias. The gates
    // below inherit it as {1, 2}: own, which already has 1, ends with {1, 2}, while twice keeps
    // its own repeated 3 in front and ends with {3, 3, 1, 2}.
    circuit.setControl({q[2], q[1], q.alias(1)});

    QCircuit abc;
    abc << H(q[0]) << Y(q[0]) << S(q[0]);
    // Daggering a sequence reverses it and daggers each gate, so H, Y, S is expected as S, Y, H
    // with the flag set.
    abc.setDagger(true);

    QCircuit inner;
    inner << T(q[1]) << X(q[1]);
    inner.setDagger(true);
    QCircuit outer;
    outer << H(q[2]) << inner << Z(q[2]);
    // The outer dagger reverses its three entries to Z, inner, H. The dagger of inner cancels
    // against it, so T and X keep their written order and stay undaggered between the two.
    outer.setDagger(true);

    QGate direct = Y(q[3]);
    QProg prog;
    prog << circuit << abc << outer << direct;
    QProgFlattening().flatten(prog);
    const std::vector<FlatGate> expected = {
        {PAULI_X_GATE, false, {1, 2}},
        {PAULI_Z_GATE, false, {3, 3, 1, 2}},
        {S_GATE, true, {}},
        {PAULI_Y_GATE, true, {}},
        {HADAMARD_GATE, true, {}},
        {PAULI_Z_GATE, true, {}},
        {T_GATE, false, {}},    // daggered twice: own order and flags, one block
        {PAULI_X_GATE, false, {}},
        {HADAMARD_GATE, true, {}},
        {PAULI_Y_GATE, false, {}},
    };
    EXPECT_EQ(describe(prog), expected);
    EXPECT_EQ(children(prog).back(), nodeOf(direct));     // gates directly in the program stay
    EXPECT_NE(children(prog)[0], nodeOf(own));            // gates of circuits are copies
}

TEST(Flattening, ProgramsDissolveAndControlFlowIsRebuilt)
{
    FakePool q({0, 1});
    FakeCMem c(1);
    auto condition = c.condition(0);
    QMeasure measure = Measure(q[0], condition);
    QProg nested;
    QCircuit circuit;
    circuit << H(q[1]);
    // The nested program mixes a gate, a measurement and a circuit, and is used both at the top
    // level and as the true branch.
    nested << X(q[0]) << measure << circuit;
    QProg body;
    body << circuit;
    QWhileProg loop(condition, body);
    QProg t, f;
    t << nested;
    f << circuit;
    QIfProg branch(condition, t, f);
    QProg prog;
    prog << nested;
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(loop.getImplementationPtr()));
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(branch.getImplementationPtr()));
    QProgFlattening().flatten(prog);

    auto top = children(prog);
    // The five nodes are X, the measurement and the H from the dissolved nested program, followed
    // by the loop and the if.
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[1], std::dynamic_pointer_cast<QNode>(measure.getImplementationPtr()));
    EXPECT_EQ(top[2]->getNodeType(), GATE_NODE);

    auto new_loop = std::dynamic_pointer_cast<AbstractControlFlowNode>(top[3]);
    ASSERT_TRUE(new_loop);
    // The loop node is rebuilt with a flattened body, but its condition still uses the same
    // expression object as the source.
    EXPECT_NE(top[3], std::dynamic_pointer_cast<QNode>(loop.getImplementationPtr()));
    EXPECT_EQ(new_loop->getCExpr().getExpr(), condition.getExpr());
    auto flat_body = children(*std::dynamic_pointer_cast<AbstractQuantumProgram>(new_loop->getTrueBranch()));
    ASSERT_EQ(flat_body.size(), 1u);
    EXPECT_EQ(flat_body[0]->getNodeType(), GATE_NODE);
    EXPECT_EQ(children(body).size(), 1u);
    EXPECT_EQ(children(body)[0]->getNodeType(), CIRCUIT_NODE);   // the source is left alone

    auto new_if = std::dynamic_pointer_cast<AbstractControlFlowNode>(top[4]);
    // The true branch dissolves nested into X, measurement and H, which makes three nodes. The
    // false branch holds just the H of its circuit.
    EXPECT_EQ(children(*std::dynamic_pointer_cast<AbstractQuantumProgram>(new_if->getTrueBranch())).size(), 3u);
    EXPECT_EQ(children(*std::dynamic_pointer_cast<AbstractQuantumProgram>(new_if->getFalseBranch())).size(), 1u);
}

TEST(Flattening, Refusals)
{
    FakePool q({0});
    FakeCMem c(1);
    QProg prog;
    QCircuit circuit;
    circuit << H(q[0]);
    prog << circuit << Measure(q[0], c.condition(0));
    // The program is flattened before the measurement is found to be unfit for a circuit, so the
    // exception leaves prog already changed.
    expectRefusal<run_fail>({"measurement into a circuit", [&] { QProgFlattening::prog_flatten_to_cir(prog); },
                             "\"Error: can't transfer current prog to circuit.\" run error",
                             {"Vessan::QProgFlattening::prog_flatten_to_cir Error: can't transfer current prog to "
                              "circuit."}});
    EXPECT_EQ(children(prog)[0]->getNodeType(), GATE_NODE);   // flattened all the same

    QProg gates;
    gates << circuit << X(q[0]);
    // One H from the circuit and the direct X give two gates.
    EXPECT_EQ(QProgFlattening::prog_flatten_to_cir(gates).get_qgate_num(), 2u);

    QProgFlattening flattening;
    QProg out;
    // The messages show how deep each call gets: a null node is stopped in flatten_by_type,
    // whereas a gate at the top passes on to execute and is refused there.
    const Refusal refusals[] = {
        {"empty node", [&] { flattening.flatten_by_type(nullptr, out); }, "node error",
         {"Vessan::QProgFlattening::flatten_by_type node error"}},
        {"gate at the top", [&] { flattening.flatten_by_type(nodeOf(H(q[0])), out); }, "node error",
         {"Vessan::QProgFlattening::execute node error"}},
        {"if without true branch",
         [&] {
             // Declaring the pointer as a control flow node selects that overload of execute. The
             // node is left without a true branch, which is what triggers the refusal.
             std::shared_ptr<AbstractControlFlowNode> node = std::make_shared<BareIf>();
             flattening.execute(node, nodeOf(QProg()), out);
         },
         "if_true_branch error", {"Vessan::QProgFlattening::execute if_true_branch error"}},
    };
    for (const auto& r : refusals)
        expectRefusal<std::invalid_argument>(r);
    // All three refusals happen before anything is added to the output program.
    EXPECT_TRUE(children(out).empty());
}

} // namespace Vessan::program_test
