// Gate nodes and the QGate handle: shared state, target and control lists,
// remap, and the construction checks.
#include <gtest/gtest.h>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGate.h"
#include "CountingGate.h"
#include "GateTestSupport.h"

namespace Vessan {

using gates_test::controlsOf;
using gates_test::CountingGate;
using gates_test::targetsOf;

// Copying a handle copies a shared pointer, not the node. Changes are made through one handle and
// read through the other to show it.
TEST(QGateNode, CopiedHandlesShareOneNode)
{
    gates_test::FakePool q({0, 1, 2});
    QGate first({q[0], q[1]}, new QGATE_SPACE::CNOT);
    QGate second(first);
    EXPECT_EQ(first.getImplementationPtr(), second.getImplementationPtr());
    second.setDagger(true);
    EXPECT_TRUE(first.isDagger());
    second.setControl({q[2]});
    EXPECT_EQ(controlsOf(first), QVec({q[2]}));
    EXPECT_EQ(first.getQGate(), second.getQGate());

    // A handle built from the shared pointer joins the same node, so it sees the control set
    // before it existed.
    QGate third(first.getImplementationPtr());
    EXPECT_EQ(third.getControlQubitNum(), 1u);
    EXPECT_EQ(first.getImplementationPtr().use_count(), 4); // three handles and the copy just made
}

TEST(QGateNode, TargetAndControlLists)
{
    gates_test::FakePool q({0, 1, 2, 3});
    QGate gate({q[0], q[1]}, new QGATE_SPACE::SWAP);
    EXPECT_EQ(gate.getTargetQubitNum(), 2u);

    // The list starts with a qubit of its own to show that targets are appended: one entry plus
    // two targets gives three, while the return value stays 2.
    QVec list({q[3]});
    EXPECT_EQ(gate.getQuBitVector(list), 2u) << "the target count, not the list's new length";
    EXPECT_EQ(list, QVec({q[3], q[0], q[1]}));

    EXPECT_TRUE(gate.setControl({}));
    EXPECT_EQ(gate.getControlQubitNum(), 0u);
    // setControl adds to the list instead of replacing it, so two calls with two qubits leave four
    // entries. Call clearControl first to replace the controls.
    gate.setControl({q[2], q[3]});
    gate.setControl({q[2], q[3]});
    EXPECT_EQ(controlsOf(gate), QVec({q[2], q[3], q[2], q[3]})) << "repeats are kept";
    gate.clearControl();
    EXPECT_EQ(gate.getControlQubitNum(), 0u);

    // Through a handle, targets and gate object never change.
    EXPECT_EQ(gate.popBackQuBit(), nullptr);
    gate.PushBackQuBit(q[2]);
    gate.setQGate(nullptr);
    EXPECT_EQ(targetsOf(gate), QVec({q[0], q[1]}));
    EXPECT_NE(gate.getQGate(), nullptr);
}

TEST(QGateNode, NodeChangesItsTargetsAndGate)
{
    gates_test::FakePool q({0, 1});
    // The node owns the gate once constructed. This raw pointer is kept only for setting the same
    // object again and dangles after the gate is replaced.
    auto* counted = new CountingGate;
    TavrenQGate node({q[0]}, counted);
    EXPECT_EQ(node.getNodeType(), GATE_NODE);
    EXPECT_FALSE(node.isDagger());
    node.PushBackQuBit(q[1]);
    EXPECT_EQ(targetsOf(node), QVec({q[0], q[1]}));
    EXPECT_EQ(node.popBackQuBit(), q[1]);
    EXPECT_EQ(node.popBackQuBit(), q[0]);
    EXPECT_EQ(node.popBackQuBit(), nullptr) << "an empty list stays empty";

    // Deleting the old gate without first comparing the pointers would leave the node holding a
    // destroyed object here.
    node.setQGate(counted);
    EXPECT_EQ(CountingGate::alive, 1) << "setting the held gate again keeps it";
    node.setQGate(new QGATE_SPACE::H);
    EXPECT_EQ(CountingGate::alive, 0) << "a replaced gate is deleted";
    // Null is accepted by the node itself, and the refusal comes only when the gate is asked for.
    // Through a handle the same call has no effect.
    node.setQGate(nullptr);
    gates_test::expectRefusal<std::runtime_error>(
        {"no gate object", [&] { node.getQGate(); }, "m_qgate is null", {"Vessan::TavrenQGate::getQGate m_qgate is null"}});
    gates_test::expectRefusal<std::invalid_argument>({"null qubit", [&] { node.PushBackQuBit(nullptr); }, "param error",
                                                      {"Vessan::TavrenQGate::PushBackQuBit param error"}});
}

TEST(QGateNode, Remap)
{
    gates_test::FakePool q({0, 1, 2, 3, 4});
    QGate gate({q[0], q[1]}, new QGATE_SPACE::CZ);
    gate.setControl({q[4]});
    gate.setDagger(true);
    const std::string message = "Error: failed to remap qubit, the size of new qubit_vec is error.";
    // Two targets need two new qubits. The exception text is the message with " run error" added,
    // while the location line carries the message alone.
    gates_test::expectRefusal<run_fail>({"one qubit short", [&] { gate.remap({q[2]}); }, message + " run error",
                                         {"Vessan::TavrenQGate::remap " + message}});
    // The size is checked before anything is changed, so a refused remap leaves the old targets in
    // place.
    EXPECT_EQ(targetsOf(gate), QVec({q[0], q[1]}));
    gate.remap({q[2], q[3]});
    EXPECT_EQ(targetsOf(gate), QVec({q[2], q[3]}));
    // remap replaces targets only, in the order given; controls and the dagger flag stay as they
    // were.
    EXPECT_EQ(controlsOf(gate), QVec({q[4]}));
    EXPECT_TRUE(gate.isDagger());
}

TEST(QGateNode, ConstructionChecks)
{
    gates_test::FakePool q({0});
    // One object serves the refused construction and the count at the end. Ownership passes only
    // when construction succeeds, so this test still has to delete it.
    auto* kept = new CountingGate;
    // The second case breaks two rules at once, and its text shows that the gate is checked before
    // the qubits. An empty shared pointer is refused by the handle, so a handle always has a node
    // behind it.
    const gates_test::Refusal cases[] = {
        {"null gate", [&] { (void)QGate({q[0]}, nullptr); }, "qgate param err", {"Vessan::QGate::QGate qgate param err"}},
        {"null gate and no qubits comes first", [&] { (void)QGate(QVec(), nullptr); }, "qgate param err",
         {"Vessan::QGate::QGate qgate param err"}},
        {"no qubits", [&] { (void)QGate(QVec(), kept); }, "qubit_vector err",
         {"Vessan::TavrenQGate::TavrenQGate qubit_vector err"}},
        {"null node", [&] { (void)QGate(std::shared_ptr<AbstractQGateNode>()); }, "this shared_ptr is null",
         {"Vessan::QGate::QGate this shared_ptr is null"}},
    };
    for (const auto& c : cases)
        gates_test::expectRefusal<std::invalid_argument>(c);
    EXPECT_EQ(CountingGate::alive, 1) << "a refused gate object stays with the caller";
    delete kept;
}

} // namespace Vessan
