/*
 * Checks that copying circuits and programs yields independent trees while still pointing at the
 * same qubits and classical bits. Copies are made either through the circuit calls dagger, control
 * and deepCopy or by handing an implementation pointer to QNodeDeepCopy, and the resulting
 * children are then compared with the source by pointer and by content. Pointer inequality proves
 * a node is new, while equal flags, controls and parameters prove nothing was lost. The last test
 * covers node kinds and parents that the copier rejects.
 */
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

// Returns the controls by value so that a whole list can be compared in a single expectation,
// including its order and duplicates.
QVec controlsOf(const QCircuit& circuit)
{
    QVec controls;
    circuit.getControlVector(controls);
    return controls;
}

// The cast gives null when the node is not a program, so callers either assert the result or rely
// on having just established the node's kind.
std::shared_ptr<AbstractQuantumProgram> asProgram(const std::shared_ptr<QNode>& node)
{
    return std::dynamic_pointer_cast<AbstractQuantumProgram>(node);
}

} // namespace

TEST(DeepCopy, CircuitCopiesLeaveTheSourceAlone)
{
    FakePool q({0, 1, 2});
    QCircuit circuit;
    circuit << H(q[0]) << CNOT(q[0], q[1]);
    circuit.setControl({q[2]});

    // Each dagger call returns a copy with the flag toggled, so two calls cancel out. Checking
    // circuit afterwards shows that the toggling happened on the copies.
    QCircuit twice = circuit.dagger().dagger();
    EXPECT_FALSE(twice.isDagger());
    EXPECT_FALSE(circuit.isDagger());
    QCircuit once = circuit.dagger();
    EXPECT_TRUE(once.isDagger());
    EXPECT_EQ(controlsOf(once), QVec{q[2]});

    // control appends to the controls already present: an empty argument leaves {q2}, and adding
    // q2 again gives {q2, q2}. Duplicates are therefore refused only within the argument itself,
    // as the next case shows with {q0, q0}.
    EXPECT_EQ(controlsOf(circuit.control({})), QVec{q[2]});
    EXPECT_EQ(controlsOf(circuit.control({q[2]})), (QVec{q[2], q[2]}));
    expectRefusal<std::invalid_argument>({"repeat", [&] { circuit.control({q[0], q[0]}); },
                                          "the control qubit_vector has duplicate members",
                                          {"Vessan::QCircuit::control the control qubit_vector has duplicate members"}});
    // Neither the accepted calls nor the refused one may have altered the controls of the source.
    EXPECT_EQ(controlsOf(circuit), QVec{q[2]});

    // Edits of the copy do not reach the source.
    QCircuit copy = circuit.deepCopy();
    copy << X(q[1]);
    copy.setDagger(true);
    // The source keeps its H and CNOT, while the copy counts those two plus the added X.
    EXPECT_EQ(circuit.get_qgate_num(), 2u);
    EXPECT_EQ(copy.get_qgate_num(), 3u);
    EXPECT_FALSE(circuit.isDagger());
}

TEST(DeepCopy, EveryNodeIsNew)
{
    FakePool q({0, 1, 2});
    FakeCMem c(1);
    QGate gate = RX(q[1], 0.25);
    gate.setControl({q[2], q[0]});
    gate.setDagger(true);
    QCircuit daggered;
    // The same handle is pushed twice, so both entries refer to one source node. That lets the
    // copy be checked for producing a separate node per entry.
    daggered << gate << gate << H(q[0]);
    daggered.setDagger(true);
    auto debug = std::make_shared<TestDebugNode>();
    QProg prog;
    prog << daggered;
    prog.pushBackNode(debug);
    prog << Measure(q[0], c.condition(0));

    QNodeDeepCopy copier;
    QProg copy = copier.copy_node(prog.getImplementationPtr());
    auto top = children(copy);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[1], debug);   // debug nodes are shared

    auto circuit = std::dynamic_pointer_cast<AbstractQuantumCircuit>(top[0]);
    ASSERT_TRUE(circuit);
    // The circuit node must be new, yet still carry the dagger flag that was set on the circuit
    // and not on its gates.
    EXPECT_NE(top[0], nodeOf(daggered));
    EXPECT_TRUE(circuit->isDagger());
    auto gates = children(*circuit);
    ASSERT_EQ(gates.size(), 3u);
    EXPECT_NE(gates[0], gates[1]);   // one source node twice: two new nodes
    auto first = std::dynamic_pointer_cast<AbstractQGateNode>(gates[0]);
    // Besides the node, the gate object it holds must be a new one, with its type and angle of
    // 0.25 carried over.
    EXPECT_NE(first->getQGate(), gate.getQGate());
    EXPECT_EQ(first->getQGate()->getGateType(), RX_GATE);
    EXPECT_EQ(dynamic_cast<QGATE_SPACE::RX*>(first->getQGate())->getParameter(), 0.25);
    EXPECT_TRUE(first->isDagger());
    QVec controls;
    first->getControlVector(controls);
    // Controls are compared as a sequence, so q2 before q0 must survive the copy.
    EXPECT_EQ(controls, (QVec{q[2], q[0]}));
    EXPECT_EQ(std::dynamic_pointer_cast<AbstractQGateNode>(gates[2])->getQGate()->getGateType(), HADAMARD_GATE);

    auto measure = std::dynamic_pointer_cast<AbstractQuantumMeasure>(top[2]);
    // The measurement node is new, but it refers to the very same qubit and classical bit objects
    // as the source.
    EXPECT_NE(top[2], children(prog)[2]);
    EXPECT_EQ(measure->getQuBit(), q[0]);
    EXPECT_EQ(measure->getCBit(), c[0]);

    QProg empty_copy = copier.copy_node(QProg().getImplementationPtr());
    EXPECT_TRUE(children(empty_copy).empty());
    // With no gates inside, the dagger flag and controls exist only on the circuit itself, so this
    // catches a copy that merely walks the children.
    QCircuit bare;
    bare.setDagger(true);
    bare.setControl({q[1], q[2]});
    QCircuit bare_copy = bare.deepCopy();
    EXPECT_TRUE(bare_copy.isDagger());
    EXPECT_EQ(controlsOf(bare_copy), (QVec{q[1], q[2]}));
}

TEST(DeepCopy, ControlFlowBranchesGainAProgramLevel)
{
    FakePool q({0});
    FakeCMem c(1);
    QProg branch;
    branch << H(q[0]);
    auto& exprs = CExprFactory::getInstance();
    // The condition is the expression c0 + 2, which has an operator at its root and leaves below,
    // so the copy can be checked at more than one depth.
    ClassicalCondition condition(
        exprs.makeFromOperation(exprs.makeFromCBit(c[0]), exprs.makeFromValue(2), OP_PLUS));
    QIfProg node(condition, branch);
    QNodeDeepCopy copier;
    auto copy = copier.copy_node(node.getImplementationPtr());
    // An if without an else has a null false branch, and the copy keeps it null instead of
    // creating an empty program.
    EXPECT_FALSE(copy->getFalseBranch());
    auto wrapper = asProgram(copy->getTrueBranch());
    ASSERT_TRUE(wrapper);
    // The copied branch is a new program whose only child is the copy of the source branch, which
    // in turn holds the H. Code that reads a copied branch has to go one level deeper than in the
    // source.
    auto level = children(*wrapper);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_NE(level[0], nodeOf(branch));
    EXPECT_EQ(children(*asProgram(level[0])).size(), 1u);

    // Copying the copy adds one more level: the new wrapper holds a copy of the first wrapper,
    // which holds the branch program, which holds the single H.
    auto again = copier.copy_node(copy);
    auto outer = children(*asProgram(again->getTrueBranch()));
    EXPECT_EQ(children(*asProgram(children(*asProgram(outer[0]))[0])).size(), 1u);

    // The condition is a new tree on the same bits.
    auto copied = copy->getCExpr().getExpr();
    EXPECT_NE(copied, condition.getExpr());
    EXPECT_NE(copied->getLeftExpr(), condition.getExpr()->getLeftExpr());
    EXPECT_EQ(copied->getLeftExpr()->getCBit(), c[0]);
    // The bit is set after the copy was made, so a result of 6 + 2 = 8 shows that the copied tree
    // reads the shared bit at evaluation time.
    c[0]->setValue(6);
    EXPECT_EQ(copy->getCExpr().get_val(), 8);

    QWhileProg loop(c.condition(0), branch);
    auto loop_copy = copier.copy_node(loop.getImplementationPtr());
    EXPECT_EQ(std::dynamic_pointer_cast<QNode>(loop_copy)->getNodeType(), WHILE_NODE);
}

TEST(DeepCopy, Refusals)
{
    FakePool q({0});
    FakeCMem c(1);
    QNodeDeepCopy copier;
    auto condition = c.condition(0);

    // Both holders can be pushed into a circuit, so the refusal comes only when dagger tries to
    // copy them.
    for (auto holder : {std::shared_ptr<QNode>(std::make_shared<TestDebugNode>()),
                        std::dynamic_pointer_cast<QNode>(ClassicalProg(condition).getImplementationPtr())}) {
        QCircuit circuit;
        circuit << H(q[0]);
        circuit.pushBackNode(holder);
        expectRefusal<qprog_syntax_error>({"circuit holding a non-gate", [&] { circuit.dagger(); },
                                           "cur_node_type syntax_error",
                                           {"Vessan::QNodeDeepCopy::insert cur_node_type error"}});
        EXPECT_FALSE(circuit.isDagger());
    }

    // Noise nodes are copied along (a node of another implementation is shared).
    QProg noisy;
    QProg inner;
    auto noise = std::make_shared<TestNoiseNode>();
    inner.pushBackNode(noise);
    noisy << inner;
    QProg copied = copier.copy_node(noisy.getImplementationPtr());
    // The inner program is the only child of the copied outer one, so the first position is enough
    // to reach it.
    auto copiedInner = std::dynamic_pointer_cast<AbstractQuantumProgram>(*copied.getImplementationPtr()->getFirstNodeIter());
    ASSERT_NE(nullptr, copiedInner);
    EXPECT_NE(nodeOf(inner), std::dynamic_pointer_cast<QNode>(copiedInner));
    EXPECT_EQ(std::shared_ptr<QNode>(noise), *copiedInner->getFirstNodeIter());

    // Neither a debug node nor a reset is accepted as a branch. The bare if node lets the test
    // store them there directly.
    for (auto branch : {std::shared_ptr<QNode>(std::make_shared<TestDebugNode>()),
                        std::dynamic_pointer_cast<QNode>(QReset(q[0]).getImplementationPtr())}) {
        auto node = std::make_shared<BareIf>();
        node->true_branch = branch;
        expectRefusal<undefine_error>({"branch kind", [&] { copier.copy_node(node); }, "undefine NodeType error",
                                       {"Vessan::QNodeDeepCopy::executeQNode NodeType error"}});
    }

    // The null pointer is typed as a gate node so that the call selects the gate overload of
    // execute.
    expectRefusal<std::invalid_argument>(
        {"null node", [&] { copier.execute(std::shared_ptr<AbstractQGateNode>(), nodeOf(QProg())); },
         "node is nullptr", {"Vessan::QNodeDeepCopy::execute node is nullptr"}});
    // A gate cannot act as a parent, so inserting one gate under another is refused because of the
    // parent's kind.
    expectRefusal<std::runtime_error>(
        {"parent kind", [&] { copier.insert(nodeOf(H(q[0])), nodeOf(H(q[0]))); }, "parent_node_type error",
         {"Vessan::QNodeDeepCopy::insert parent_node_type error"}});
}

} // namespace Vessan::program_test
