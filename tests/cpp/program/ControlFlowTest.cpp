/*
 * Checks the if, while and classical-assignment nodes and the factories that create them. A
 * control-flow node pairs a classical condition with branch programs and holds those programs by
 * reference, so the tests compare node pointers and watch lifetimes instead of comparing contents.
 * Classical programs evaluate their expression on each call. The factories differ in how they
 * report an unknown class, so callers cannot treat them alike.
 */
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/ClassicalProgram.h"
#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

TEST(ControlFlow, IfBranches)
{
    FakePool q({0});
    FakeCMem c(1);
    QProg t, f, other;
    QIfProg one(c.condition(0), t);
    EXPECT_EQ(one.getNodeType(), IF_NODE);
    EXPECT_EQ(one.getTrueBranch(), nodeOf(t));
    EXPECT_FALSE(one.getFalseBranch());
    // A node built without a false branch does not gain one later: the call is accepted but has no
    // effect.
    one.getImplementationPtr()->setFalseBranch(other);
    EXPECT_FALSE(one.getFalseBranch());

    QIfProg two(c.condition(0), t, f);
    // Watches the original false branch. Resetting f drops the test's own handle, so the node
    // alone keeps that program alive until setFalseBranch replaces it; expiry then shows that the
    // node let go of it.
    std::weak_ptr<QNode> old_false = nodeOf(f);
    f = QProg();
    two.setFalseBranch(other);
    EXPECT_EQ(two.getFalseBranch(), nodeOf(other));
    EXPECT_TRUE(old_false.expired());

    // The branch is the program itself: later insertions show in it.
    t << H(q[0]);
    EXPECT_EQ(children(*std::dynamic_pointer_cast<AbstractQuantumProgram>(one.getTrueBranch())).size(), 1u);
    // The two accessors must lead to the same expression object, not to equal copies.
    EXPECT_EQ(one.getCondition().getExpr(), one.getCExpr().getExpr());
}

TEST(ControlFlow, WhileNode)
{
    FakeCMem c(1);
    QProg body, next;
    QWhileProg loop = createWhileProg(c.condition(0), body);
    EXPECT_EQ(loop.getNodeType(), WHILE_NODE);
    EXPECT_EQ(loop.getTrueBranch(), nodeOf(body));
    // A while node has no false branch, and asking for one throws. The handle forwards to the
    // implementation, so both calls report the same origin.
    const Refusal refusals[] = {
        {"handle", [&] { loop.getFalseBranch(); }, "error", {"Vessan::TavrenQWhile::getFalseBranch error"}},
        {"implementation", [&] { loop.getImplementationPtr()->getFalseBranch(); }, "error",
         {"Vessan::TavrenQWhile::getFalseBranch error"}},
    };
    for (const auto& r : refusals)
        expectRefusal<std::runtime_error>(r);
    loop.setTrueBranch(next);
    EXPECT_EQ(loop.getTrueBranch(), nodeOf(next));
    // Setting a false branch does not throw, unlike reading one, and it must not disturb the true
    // branch.
    loop.setFalseBranch(body);
    EXPECT_EQ(loop.getTrueBranch(), nodeOf(next));
}

TEST(ControlFlow, ClassicalProgramAssigns)
{
    FakeCMem c(1);
    // Builds c0 = 1, whose evaluation both stores 1 in the bit and returns it.
    ClassicalCondition assign(CExprFactory::getInstance().makeFromOperation(
        CExprFactory::getInstance().makeFromCBit(c[0]), CExprFactory::getInstance().makeFromValue(1), OP_ASSIGN));
    ClassicalProg prog(assign);
    EXPECT_EQ(std::dynamic_pointer_cast<QNode>(prog.getImplementationPtr())->getNodeType(), CLASSICAL_PROG_NODE);
    EXPECT_EQ(prog.getExpr(), assign.getExpr());
    // The bit is reset and evaluated twice, so a result remembered from the first call would leave
    // it at 0 and fail.
    for (int i = 0; i < 2; ++i) {
        c[0]->setValue(0);
        EXPECT_EQ(prog.get_val(), 1);
        EXPECT_EQ(c[0]->getValue(), 1);
    }
    ClassicalCondition none(static_cast<CExpr*>(nullptr));
    // A program without an expression can be constructed; the fault appears at get_val, as a
    // runtime_error.
    TavrenClassicalProg bare(none);
    expectRefusal<std::runtime_error>({"no expression", [&] { bare.get_val(); }, "m_expr nullptr",
                                       {"Vessan::TavrenClassicalProg::get_val m_expr nullptr"}});
}

TEST(ControlFlow, FactoryRefusals)
{
    FakeCMem c(1);
    auto condition = c.condition(0);
    // Empty names and null creators are refused at registration, before they could be looked up.
    // The casts of nullptr select which of the two QIfFactory overloads is meant, the one with
    // just a true branch or the one with both.
    const Refusal invalid[] = {
        {"if empty name", [] { QIfFactory::getInstance().registClass("", QIfFactory::TrueCreator(nullptr)); },
         "param error", {"Vessan::QIfFactory::registClass param error"}},
        {"if null creator", [] { QIfFactory::getInstance().registClass("I", QIfFactory::TrueFalseCreator(nullptr)); },
         "param error", {"Vessan::QIfFactory::registClass param error"}},
        {"if unknown", [&] { QIfFactory::getInstance().getQIf("Nope", condition, QProg()); }, "param error",
         {"Vessan::QIfFactory::getQIf param error"}},
        {"while empty name", [] { QWhileFactory::getInstance().registClass("", nullptr); }, "name is empty string",
         {"Vessan::QWhileFactory::registClass name is empty string"}},
        {"while null creator", [] { QWhileFactory::getInstance().registClass("W", nullptr); },
         "method is a nullptr", {"Vessan::QWhileFactory::registClass method is a nullptr"}},
        {"while empty class", [&] { QWhileFactory::getInstance().getQWhile("", condition, QProg()); },
         "class_name is empty string", {"Vessan::QWhileFactory::getQWhile class_name is empty string"}},
        {"classical empty class", [&] { ClassicalProgFactory::getInstance().getClassicalProgm("", condition); },
         "param error", {"Vessan::ClassicalProgFactory::getClassicalProgm param error"}},
        {"classical null creator", [] { ClassicalProgFactory::getInstance().registClass("C", nullptr); },
         "param error", {"Vessan::ClassicalProgFactory::registClass param error"}},
    };
    for (const auto& r : invalid)
        expectRefusal<std::invalid_argument>(r);
    // An unknown class is a runtime_error for while, although it is an invalid_argument for if in
    // the table above.
    expectRefusal<std::runtime_error>(
        {"while unknown", [&] { QWhileFactory::getInstance().getQWhile("Nope", condition, QProg()); },
         "Unknown internal error", {"Vessan::QWhileFactory::getQWhile Unknown internal error"}});
    // For classical programs an unknown class is no exception at all but a null pointer, which the
    // caller has to check.
    EXPECT_EQ(ClassicalProgFactory::getInstance().getClassicalProgm("Nope", condition), nullptr);
}

} // namespace Vessan::program_test
