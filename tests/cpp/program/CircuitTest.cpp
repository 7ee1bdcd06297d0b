/*
 * Checks how a QCircuit keeps its gate count, used-qubit list, control list and dagger flag in
 * step with the nodes it holds. Insertions update the count and the qubit list together, deletions
 * lower the count, and refused or failed insertions must leave both alone. Handles are shared
 * references to one implementation, so a change through one shows in the others. The query vectors
 * are cleared between calls so that each comparison sees just the latest answer.
 */
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/ClassicalProgram.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QReset.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

TEST(Circuit, NewCircuitIsEmpty)
{
    QCircuit circuit;
    QVec out;
    // Emptiness shows as the first iterator equalling the end one; the head iterator is a separate
    // position, used elsewhere for inserting at the front.
    EXPECT_EQ(circuit.getFirstNodeIter(), circuit.getEndNodeIter());
    EXPECT_FALSE(circuit.isDagger());
    EXPECT_FALSE(circuit.getControlVector(out));
    EXPECT_EQ(circuit.get_qgate_num(), 0u);
    EXPECT_EQ(circuit.get_used_qubits(out), 0u);
    EXPECT_EQ(std::dynamic_pointer_cast<QNode>(circuit.getImplementationPtr())->getNodeType(), CIRCUIT_NODE);
}

TEST(Circuit, BookkeepingOfGatesAndNestedCircuits)
{
    FakePool q({0, 1, 2, 3});
    QCircuit circuit;
    QGate controlled = X(q[1]);
    controlled.setControl({q[0]});
    circuit << controlled;
    QVec used;
    circuit.get_used_qubits(used);
    EXPECT_EQ(addresses(used), (std::vector<std::size_t>{1, 0}));   // targets first
    EXPECT_EQ(circuit.get_qgate_num(), 1u);

    // The two gates raise the count from 1 to 3, while the used list stays at two entries because
    // qubits are compared by address and not by handle.
    circuit << H(q[1]) << RX(q.alias(1), 0.3);   // same address through another handle
    used.clear();
    EXPECT_EQ(circuit.get_used_qubits(used), 2u);
    EXPECT_EQ(circuit.get_qgate_num(), 3u);

    QCircuit three;
    three << H(q[2]) << CNOT(q[2], q[3]) << Z(q[3]);
    three.setControl({q[0]});
    // A nested circuit counts by its own gates: 3 already present plus 3 inside gives 6. Its
    // qubits 2 and 3 are appended after the existing 1 and 0.
    circuit << three;
    used.clear();
    circuit.get_used_qubits(used);
    EXPECT_EQ(addresses(used), (std::vector<std::size_t>{1, 0, 2, 3}));   // nested controls not added
    EXPECT_EQ(circuit.get_qgate_num(), 6u);
}

TEST(Circuit, HandlesShareOneCircuit)
{
    FakePool q({0});
    QCircuit first;
    // Copying the handle copies no nodes, so the gate pushed through second is counted by first.
    // Building third from the implementation pointer joins the same circuit, which is why its
    // dagger flag appears on first.
    QCircuit second = first;
    second << H(q[0]);
    EXPECT_EQ(first.get_qgate_num(), 1u);
    QCircuit third(first.getImplementationPtr());
    third.setDagger(true);
    EXPECT_TRUE(first.isDagger());
}

TEST(Circuit, RefusedNodeKindsChangeNothing)
{
    FakePool q({0, 1});
    FakeCMem c(1);
    QCircuit circuit;
    circuit << H(q[0]);
    auto condition = c.condition(0);
    // Covers real measure, reset and program nodes, stand-alone nodes reporting the if and while
    // kinds, and two raw type numbers that are refused in the same way.
    const std::shared_ptr<QNode> refused[] = {
        std::dynamic_pointer_cast<QNode>(Measure(q[1], condition).getImplementationPtr()),
        std::dynamic_pointer_cast<QNode>(QReset(q[1]).getImplementationPtr()),
        nodeOf(QProg()),
        std::make_shared<OddNode>(IF_NODE),
        std::make_shared<OddNode>(WHILE_NODE),
        std::make_shared<OddNode>(-1),
        std::make_shared<OddNode>(11),
    };
    // Both ways in are tried with each node, as appending and inserting must apply the same
    // filter.
    for (const auto& node : refused) {
        CerrCapture quiet;
        EXPECT_THROW(circuit.pushBackNode(node), qcircuit_construction_fail);
        EXPECT_THROW(circuit.insertQNode(circuit.getHeadNodeIter(), node), qcircuit_construction_fail);
    }
    try {
        circuit.pushBackNode(refused[0]);
    } catch (const qcircuit_construction_fail& e) {
        EXPECT_STREQ(e.what(), "bad node type");
    }
    // The refused measure and reset both act on q[1], so a list holding just address 0 shows that
    // the kind is checked before qubits are recorded.
    QVec used;
    circuit.get_used_qubits(used);
    EXPECT_EQ(addresses(used), (std::vector<std::size_t>{0}));
    EXPECT_EQ(circuit.get_qgate_num(), 1u);
    EXPECT_EQ(children(circuit).size(), 1u);

    // Classical, noise and debug nodes are held without bookkeeping.
    circuit.pushBackNode(std::dynamic_pointer_cast<QNode>(ClassicalProg(condition).getImplementationPtr()));
    circuit.pushBackNode(std::make_shared<TestNoiseNode>());
    circuit.pushBackNode(std::make_shared<TestDebugNode>());
    // One gate plus the three nodes just added; the gate count stays at 1 because none of the
    // three is a gate.
    EXPECT_EQ(children(circuit).size(), 4u);
    EXPECT_EQ(circuit.get_qgate_num(), 1u);
}

TEST(Circuit, FailedLinkLeavesBookkeeping)
{
    FakePool q({0, 1});
    QCircuit circuit, other;
    circuit << H(q[0]);
    other << X(q[1]);
    CerrCapture quiet;
    // The iterator belongs to another circuit, so linking fails. Had the books been updated before
    // the link, address 1 would appear in the used list and the count would be 2.
    EXPECT_THROW(circuit.insertQNode(other.getFirstNodeIter(), nodeOf(Y(q[1]))), std::runtime_error);
    // A circuit cannot be nested in itself; this too must fail before its own gate is counted
    // again.
    EXPECT_THROW(circuit << circuit, std::runtime_error);
    QVec used;
    circuit.get_used_qubits(used);
    EXPECT_EQ(addresses(used), (std::vector<std::size_t>{0}));
    EXPECT_EQ(circuit.get_qgate_num(), 1u);
}

TEST(Circuit, DeletionCountsWhatWasRemoved)
{
    FakePool q({0, 1});
    QCircuit inner;
    inner << H(q[0]) << X(q[1]) << Z(q[0]);
    QCircuit circuit;
    circuit << H(q[0]) << inner << X(q[1]);
    EXPECT_EQ(circuit.get_qgate_num(), 5u);
    // The second child is the whole inner circuit, so deleting it takes out its three gates at
    // once: 1 + 3 + 1 = 5 becomes 2.
    NodeIter second = circuit.getFirstNodeIter().getNextIter();
    circuit.deleteQNode(second);
    EXPECT_EQ(circuit.get_qgate_num(), 2u);

    // The head position holds no deletable node, so the call throws and the count stays at 2.
    NodeIter head = circuit.getHeadNodeIter();
    CerrCapture quiet;
    EXPECT_THROW(circuit.deleteQNode(head), std::runtime_error);
    EXPECT_EQ(circuit.get_qgate_num(), 2u);

    // A nested circuit that grew after insertion: the count stops at zero.
    circuit.clear();
    QCircuit big;
    big << H(q[0]) << H(q[0]);
    circuit << big;
    // Growing big through its own handle does not update the outer count, which was raised by 2 at
    // insertion. Deletion subtracts the present size, 5, and 2 - 5 has to stop at 0.
    big << H(q[0]) << H(q[0]) << H(q[0]);
    NodeIter at_big = circuit.getLastNodeIter();
    circuit.deleteQNode(at_big);
    EXPECT_EQ(circuit.get_qgate_num(), 0u);
}

TEST(Circuit, ClearKeepsUsedQubitsControlsAndDagger)
{
    FakePool q({0, 1});
    QCircuit circuit;
    circuit << H(q[0]);
    circuit.setDagger(true);
    circuit.setControl({q[1]});
    // Clearing drops the children and the gate count but not the used qubits, controls or dagger
    // flag, so a circuit that is refilled still carries them. Controls go only through
    // clearControl, as the end of the test shows.
    circuit.clear();
    QVec used, controls;
    EXPECT_EQ(circuit.get_qgate_num(), 0u);
    EXPECT_EQ(circuit.get_used_qubits(used), 1u);
    EXPECT_TRUE(circuit.getControlVector(controls));
    EXPECT_TRUE(circuit.isDagger());
    EXPECT_EQ(children(circuit).size(), 0u);
    circuit.clearControl();
    controls.clear();
    EXPECT_FALSE(circuit.getControlVector(controls));
}

TEST(Circuit, ControlLists)
{
    FakePool q({0, 1, 2});
    QCircuit circuit;
    circuit.setControl({q[2]});
    // Successive calls append, and an empty list adds nothing. Duplicates are looked for within
    // one call only, so q[2] given in two calls ends up in the list twice.
    circuit.setControl({});
    circuit.setControl({q[2]});
    QVec controls;
    circuit.getControlVector(controls);
    EXPECT_EQ(controls, (QVec{q[2], q[2]}));
    expectRefusal<std::invalid_argument>(
        {"repeat", [&] { circuit.setControl({q[0], q[1], q[0]}); }, "the control qubit_vector has duplicate members",
         {"Vessan::TavrenCircuit::setControl the control qubit_vector has duplicate members"}});
    // The refused call contained the new qubits q[0] and q[1]; a size still at 2 shows that none
    // of them was added before the duplicate was found.
    controls.clear();
    circuit.getControlVector(controls);
    EXPECT_EQ(controls.size(), 2u);
}

TEST(Circuit, EmptyHandleAndFactoryRefusals)
{
    FakePool q({0});
    std::shared_ptr<AbstractQuantumCircuit> none;
    // Each refusal gives a label, the call, the expected exception text, and that text again with
    // the class and method in front. A null pointer is an invalid_argument when building a handle,
    // but a runtime_error when pushing or inserting a node.
    expectRefusal<std::invalid_argument>({"null shared_ptr", [&] { QCircuit c(none); }, "node is null shared_ptr",
                                          {"Vessan::QCircuit::QCircuit node is null shared_ptr"}});
    QCircuit circuit;
    expectRefusal<std::runtime_error>({"null push", [&] { circuit.pushBackNode(nullptr); }, "node is null",
                                       {"Vessan::QCircuit::pushBackNode node is null"}});
    expectRefusal<std::runtime_error>({"null insert",
                                       [&] { circuit.insertQNode(circuit.getHeadNodeIter(), nullptr); },
                                       "node is nullptr", {"Vessan::QCircuit::insertQNode node is nullptr"}});
    expectRefusal<std::invalid_argument>({"empty name", [] { QuantumCircuitFactory::getInstance().getQuantumCircuit(""); },
                                          "param error", {"Vessan::QuantumCircuitFactory::getQuantumCircuit param error"}});
    expectRefusal<std::invalid_argument>(
        {"null creator", [] { QuantumCircuitFactory::getInstance().registClass("X", nullptr); }, "param error",
         {"Vessan::QuantumCircuitFactory::registClass param error"}});
    // An unknown but non-empty name yields a null pointer instead of an exception, so callers have
    // to test the result.
    EXPECT_EQ(QuantumCircuitFactory::getInstance().getQuantumCircuit("NoSuchCircuit"), nullptr);
}

} // namespace Vessan::program_test
