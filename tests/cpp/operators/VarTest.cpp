// Variational expressions: node links and ownership, every operation against
// NumPy, evaluation order (each node once, after all its inputs), and gradients
// by finite differences against NumPy's analytic ones.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/VarOperators.h"
#include "Core/Variational/Expression/var.h"
#include "FixtureMatrices.h"
#include "tests/cpp/fixtures/ErrorText.h"

namespace Vessan::Variational {

using Eigen::MatrixXd;

namespace {

// The fixture file is parsed once, on the first call, and the function-local static then lives
// until the program ends, so references handed out by fixtureMatrix stay valid in every test. The
// path is joined by literal concatenation, so the macro must expand to a string literal.
const std::map<std::string, MatrixXd>& fixture()
{
    static const auto data = OperatorTests::readNamedMatrices(ZARNEX_TEST_FIXTURES_DIR "var_expressions.txt");
    return data;
}

// at() throws std::out_of_range for a name the file lacks, so a misspelt name fails the test
// instead of comparing against an empty matrix.
const MatrixXd& fixtureMatrix(const std::string& name) { return fixture().at(name); }

// Calls the bare constructor, which leaves x without a parent entry, unlike the overloaded
// operators.
var unary(op_type op, const var& x) { return var(op, {x}); }

// Fills through Eigen's linear index, which runs down the columns: mat(2, 2, {1, 2, 3, 4}) has the
// rows 1 3 and 2 4. The list must hold exactly rows * cols values, since a shorter one leaves
// elements uninitialised and a longer one writes past the end.
MatrixXd mat(int rows, int cols, std::initializer_list<double> colMajor)
{
    MatrixXd m(rows, cols);
    int k = 0;
    for (double v : colMajor)
        m(k++) = v;
    return m;
}

// The tolerance is absolute near zero and relative for large values: an expected 0 allows tol, an
// expected 99 allows 100 * tol. A failed ASSERT leaves only this helper, so the calling test goes
// on with its next check.
void expectMatrixNear(const MatrixXd& got, const MatrixXd& want, double tol, const std::string& what)
{
    // Shapes must agree before the loop, because got is read with linear indices taken from the
    // size of want.
    ASSERT_EQ(got.rows(), want.rows()) << what;
    ASSERT_EQ(got.cols(), want.cols()) << what;
    for (Eigen::Index k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got(k), want(k), tol * (1.0 + std::fabs(want(k)))) << what << " element " << k;
}

::testing::AssertionResult sameMatrix(const MatrixXd& got, const MatrixXd& want)
{
    // The shape test has to come first, as Eigen's == requires equal sizes. The comparison is
    // exact, so expected values must be representable without rounding, and a NaN on either side
    // makes the result a failure.
    if (got.rows() == want.rows() && got.cols() == want.cols() && got == want)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.rows() << "x" << got.cols() << "\n"
                                         << got << "\nwant " << want.rows() << "x" << want.cols() << "\n"
                                         << want;
}

} // namespace

// ---------------------------------------------------------------- graph structure

TEST(VarGraph, SquareLinksTheSameOperandTwice)
{
    var x(3.0);
    var sq = x * x;
    ASSERT_EQ(sq.child_count(), 2u);
    EXPECT_TRUE(sq.children()[0] == x);
    EXPECT_TRUE(sq.children()[1] == x);
    // The parent list has one entry per operand slot, not per distinct parent, so the square shows
    // up twice.
    auto parents = x.parents();
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_TRUE(parents[0] == sq);
    EXPECT_TRUE(parents[1] == sq);
    // Building a node computes nothing: its value is an empty matrix until eval runs.
    EXPECT_EQ(sq.get_value().size(), 0);
    EXPECT_DOUBLE_EQ(eval(sq, true)(0, 0), 9.0);
}

TEST(VarGraph, ConstructorMakesNoLinksAndDeadParentsVanish)
{
    var x(1.0), y(2.0);
    // Operands passed straight to the constructor become children of the new node, but nothing is
    // entered in their parent lists. Only nodes made through the operators can be found from
    // below.
    var direct(op_type::plus, {x, y});
    EXPECT_TRUE(x.parents().empty());
    EXPECT_TRUE(direct.pimpl->m_parents.empty());
    {
        // The inner scope holds the only handle on the sum, so the node dies at the brace while x
        // lives on. That works because a parent entry does not own the parent.
        var sum = x + y;
        EXPECT_EQ(x.parents().size(), 1u);
    }
    // parents() filters out entries whose node is gone, whereas m_parents is the raw list and
    // keeps its length. Code that reads m_parents directly must expect expired entries.
    EXPECT_TRUE(x.parents().empty());
    EXPECT_EQ(x.pimpl->m_parents.size(), 1u); // the expired entry stays
}

TEST(VarGraph, CloneSharesChildrenButIsNotLinked)
{
    var x(mat(1, 3, {5, 6, 7}));
    var pick = x[1];
    // A clone is a new node with the same operation and the same child nodes. It is not entered in
    // x's parent list, so evaluation that climbs from x cannot arrive at it.
    var copy = pick.clone();
    EXPECT_FALSE(copy == pick);
    EXPECT_TRUE(copy.children()[0] == x);
    EXPECT_EQ(copy.pimpl->m_op, op_type::subscript);
    for (const var& p : x.parents())
        EXPECT_FALSE(p == copy);
    EXPECT_DOUBLE_EQ(eval(copy, false)(0, 0), 6.0); // the index is copied too
}

TEST(VarGraph, IdentityHashAndDifferentiableFlag)
{
    var a(1.0), b(1.0, true);
    // Copying a var copies the handle, so both names refer to one node. Equality and hash follow
    // the node's identity: a fresh var(1.0) differs from a although the values agree.
    var alias = a;
    EXPECT_TRUE(alias == a);
    EXPECT_FALSE(a == var(1.0));
    EXPECT_EQ(std::hash<var>()(alias), std::hash<var>()(a));
    // A node is differentiable as soon as one of its operands is, and the flag also passes through
    // a subscript.
    EXPECT_FALSE((a + a).pimpl->m_differentiable);
    EXPECT_TRUE((a + b).pimpl->m_differentiable);
    EXPECT_TRUE(var(mat(1, 2, {1, 2}), true)[0].pimpl->m_differentiable);
}

TEST(VarGraph, ComplexProductBuildsSixNodesWithTheComplexValue)
{
    // The two default parts must be separate nodes; if they shared one, setting the real part
    // would change the imaginary part as well.
    complex_var zero;
    EXPECT_FALSE(zero.real() == zero.imag());
    EXPECT_DOUBLE_EQ(zero.real().scalar(), 0.0);

    // (1 + 2i)(3 + 4i) has the real part 1*3 - 2*4 = -5 and the imaginary part 1*4 + 2*3 = 10. The
    // six nodes are four products, one difference and one sum.
    complex_var a(var(1.0), var(2.0)), b(var(3.0), var(4.0));
    complex_var c = a * b;
    // a.real feeds a.re*b.im and a.re*b.re; a.imag feeds a.im*b.re and a.im*b.im.
    EXPECT_EQ(a.real().parents().size(), 2u);
    EXPECT_EQ(a.imag().parents().size(), 2u);
    EXPECT_EQ(c.real().pimpl->m_op, op_type::minus);
    EXPECT_EQ(c.imag().pimpl->m_op, op_type::plus);
    EXPECT_DOUBLE_EQ(eval(c.real(), true)(0, 0), -5.0);
    EXPECT_DOUBLE_EQ(eval(c.imag(), true)(0, 0), 10.0);
}

TEST(VarGraph, LongChainsAreDestroyedWithoutDeepRecursion)
{
    var leaf(1.0);
    var chain = leaf;
    // Each pass wraps the previous chain as a child of a new sum, which leaves one path 200000
    // nodes deep whose only outside handle is chain.
    for (int i = 0; i < 200000; ++i)
        chain = chain + var(1.0);
    chain = var(0.0); // would overflow the stack if destroyed node by node recursively
    EXPECT_TRUE(leaf.parents().empty());
}

// ---------------------------------------------------------------- every operation against NumPy

TEST(VarOperations, MatchNumpy)
{
    // expected names the fixture matrix holding NumPy's result. build is a function rather than a
    // finished node, so each call yields a new graph with no values left from an earlier
    // evaluation.
    struct Case {
        const char* expected;
        std::function<var()> build;
    };
    auto leaf = [](const char* name) { return var(fixtureMatrix(name)); };
    const std::vector<Case> cases = {
        {"A_plus_B", [&] { return leaf("A") + leaf("B"); }},
        {"s_plus_A", [&] { return leaf("s") + leaf("A"); }},
        {"A_minus_s", [&] { return leaf("A") - leaf("s"); }},
        {"s_minus_A", [&] { return leaf("s") - leaf("A"); }},
        {"A_times_B", [&] { return leaf("A") * leaf("B"); }},
        {"A_div_B", [&] { return make_binary_node(op_type::divide, leaf("A"), leaf("B")); }},
        {"s_div_A", [&] { return make_binary_node(op_type::divide, leaf("s"), leaf("A")); }},
        {"exp_A", [&] { return unary(op_type::exp, leaf("A")); }},
        {"log_P", [&] { return unary(op_type::log, leaf("P")); }},
        {"pow_P_s", [&] { return make_binary_node(op_type::pow, leaf("P"), leaf("s")); }},
        {"dot_A_C", [&] { return make_binary_node(op_type::dot, leaf("A"), leaf("C")); }},
        {"sin_B", [&] { return unary(op_type::sin, leaf("B")); }},
        {"cos_B", [&] { return unary(op_type::cos, leaf("B")); }},
        {"tan_B", [&] { return unary(op_type::tan, leaf("B")); }},
        {"asin_B", [&] { return unary(op_type::asin, leaf("B")); }},
        {"acos_B", [&] { return unary(op_type::acos, leaf("B")); }},
        {"atan_B", [&] { return unary(op_type::atan, leaf("B")); }},
        {"inverse_A", [&] { return unary(op_type::inverse, leaf("A")); }},
        {"transpose_C", [&] { return unary(op_type::transpose, leaf("C")); }},
        {"sum_C", [&] { return unary(op_type::sum, leaf("C")); }},
        {"stack0_A_C", [&] { return var(std::make_shared<impl_stack>(0, std::vector<var>{leaf("A"), leaf("C")})); }},
        {"stack1_A_B", [&] { return var(std::make_shared<impl_stack>(1, std::vector<var>{leaf("A"), leaf("B")})); }},
        {"sigmoid_v", [&] { return unary(op_type::sigmoid, leaf("v")); }},
        {"softmax_v", [&] { return unary(op_type::softmax, leaf("v")); }},
        {"cross_entropy", [&] { return make_binary_node(op_type::cross_entropy, leaf("label"), leaf("pred")); }},
        {"row1_A", [&] { return leaf("A")[1]; }},
    };
    // Both evaluation modes run on their own graph. With a shared one, the recursive pass could
    // succeed merely by returning what the pass from the leaves had stored.
    for (const Case& c : cases) {
        expectMatrixNear(eval(c.build(), true), fixtureMatrix(c.expected), 1e-12, std::string(c.expected) + " from leaves");
        expectMatrixNear(eval(c.build(), false), fixtureMatrix(c.expected), 1e-12, std::string(c.expected) + " recursive");
    }
}

TEST(VarOperations, ShapesOfBroadcastSubscriptSumAndStack)
{
    const MatrixXd square = mat(2, 2, {1, 2, 3, 4});
    // A 1x1 operand is spread over the other one, whichever side it stands on, and two scalars
    // give a 1x1 result.
    EXPECT_TRUE(sameMatrix(eval(var(2.0) + var(square), true), mat(2, 2, {3, 4, 5, 6})));
    EXPECT_TRUE(sameMatrix(eval(var(square) + var(2.0), true), mat(2, 2, {3, 4, 5, 6})));
    EXPECT_TRUE(sameMatrix(eval(var(2.0) + var(5.0), true), mat(1, 1, {7})));

    // A subscript on a single row or column picks one element, and on any other matrix a whole
    // row. The 3x2 case has the columns 1 2 3 and 4 5 6, so row 1 is 2 5.
    EXPECT_TRUE(sameMatrix(eval(var(mat(1, 3, {5, 6, 7}))[1], true), mat(1, 1, {6})));
    EXPECT_TRUE(sameMatrix(eval(var(mat(3, 1, {5, 6, 7}))[1], true), mat(1, 1, {6})));
    EXPECT_TRUE(sameMatrix(eval(var(mat(3, 2, {1, 2, 3, 4, 5, 6}))[1], true), mat(1, 2, {2, 5})));
    // The sum over no elements is a 1x1 zero, not an empty matrix.
    EXPECT_TRUE(sameMatrix(eval(unary(op_type::sum, var(MatrixXd(0, 0))), true), mat(1, 1, {0})));

    // Axis 0 puts the operands side by side, so rows must agree and columns add up: 1 + 3 = 4.
    // Axis 1 puts them below each other, so columns must agree and rows add up.
    var side = var(std::make_shared<impl_stack>(0, std::vector<var>{var(MatrixXd::Ones(2, 1)), var(MatrixXd::Zero(2, 3))}));
    MatrixXd sideValue = eval(side, true);
    EXPECT_EQ(sideValue.rows(), 2);
    EXPECT_EQ(sideValue.cols(), 4);
    var below = var(std::make_shared<impl_stack>(1, std::vector<var>{var(MatrixXd::Ones(1, 2)), var(MatrixXd::Zero(3, 2))}));
    MatrixXd belowValue = eval(below, true);
    EXPECT_EQ(belowValue.rows(), 4);
    EXPECT_EQ(belowValue.cols(), 2);
    EXPECT_TRUE(sameMatrix(belowValue.row(0), MatrixXd::Ones(1, 2)));
}

TEST(VarOperations, ErrorsAreInvalidArgumentsWithTheirTexts)
{
    const MatrixXd m23 = MatrixXd::Ones(2, 3);
    const MatrixXd m22 = MatrixXd::Ones(2, 2);
    auto stack = [](int axis, MatrixXd a, MatrixXd b) {
        return var(std::make_shared<impl_stack>(axis, std::vector<var>{var(a), var(b)}));
    };
    struct Case {
        std::function<void()> run;
        const char* text;
    };
    // Each case builds its graph inside run, so an error counts whether it is thrown while
    // building or while evaluating. Index 3 on a 1x3 matrix is the first one past the end, and -1
    // the first one before the start.
    const std::vector<Case> cases = {
        {[&] { eval(var(2.0)[0], true); }, "Cannot index a scalar"},
        {[&] { eval(stack(2, m22, m22), true); }, "Cannot stack, axis should be 0 or 1"},
        {[&] { eval(stack(0, m22, MatrixXd::Ones(3, 2)), true); }, "Cannot stack, row not match"},
        {[&] { eval(stack(1, m22, m23), true); }, "Cannot stack, row not match"},
        {[&] { eval(var(op_type::none, {var(1.0)}), true); }, "Cannot have a non-leaf contain none-op."},
        // preconditions the node builders do not check
        {[&] { eval(var(m22) + var(m23), true); }, "Cannot compute element-wise, size not match"},
        {[&] { eval(make_binary_node(op_type::dot, var(m23), var(m23)), true); }, "Cannot dot, shape not match"},
        {[&] { eval(unary(op_type::inverse, var(m23)), true); }, "Cannot inverse, matrix not square"},
        {[&] { eval(var(MatrixXd::Ones(1, 3))[3], true); }, "Cannot index, index out of range"},
        {[&] { eval(var(m23)[-1], true); }, "Cannot index, index out of range"},
        {[&] { eval(make_binary_node(op_type::pow, var(m22), var(MatrixXd(0, 0))), true); }, "Cannot pow, exponent is empty"},
        {[&] { eval(make_binary_node(op_type::dropout, var(m23), var(m22)), true); },
         "Cannot dropout, too few keep probabilities"},
        {[&] { var(MatrixXd(0, 0)).scalar(); }, "var has no value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testerrors::errorOf<std::invalid_argument>(c.run), c.text);
}

TEST(VarOperations, FailedNodeKeepsItsOldValue)
{
    // The operands have 2 and 3 rows, so stacking them side by side must throw. The 7 stored
    // beforehand shows that a failing operation leaves the node's value untouched.
    var bad = var(std::make_shared<impl_stack>(0, std::vector<var>{var(MatrixXd::Ones(2, 2)), var(MatrixXd::Ones(3, 2))}));
    bad.set_value(7.0);
    EXPECT_THROW(eval(bad, true), std::invalid_argument);
    EXPECT_TRUE(sameMatrix(bad.get_value(), mat(1, 1, {7})));
}

TEST(VarOperations, DropoutMasksFollowTheKeepProbabilities)
{
    const MatrixXd x = mat(2, 2, {1, 2, 3, 4});
    // The probabilities form one row with an entry for each element of x, and the result is
    // flattened to the same 1x4 shape. x(j) walks x down its columns, which is the order the
    // result uses.
    var kept = make_binary_node(op_type::dropout, var(x), var(MatrixXd::Constant(1, 4, 1.0)));
    MatrixXd value = eval(kept, true);
    ASSERT_EQ(value.rows(), 1);
    ASSERT_EQ(value.cols(), 4);
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE(value(0, j) == x(j) || value(0, j) == 0.0);
    EXPECT_EQ(kept.pimpl->m_mask.cols(), 4);

    // Keep probability 0 has to give exact zeros. A mask computed as 0 / 0 would bring in NaN,
    // which sameMatrix rejects.
    var dropped = make_binary_node(op_type::dropout, var(x), var(MatrixXd::Zero(1, 4)));
    EXPECT_TRUE(sameMatrix(eval(dropped, true), MatrixXd::Zero(1, 4)));

    // Keep probability 0.5: about half the draws keep (with mask 2), which fails
    // when the draws are scaled by the wrong generator range.
    var half = make_binary_node(op_type::dropout, var(MatrixXd::Ones(1, 4000)), var(MatrixXd::Constant(1, 4000, 0.5)));
    MatrixXd h = eval(half, true);
    const double keptCount = (h.array() == 2.0).count();
    // Every element must be exactly 0 or 2, since a kept 1 is scaled by 1 / 0.5.
    EXPECT_EQ((h.array() == 2.0).count() + (h.array() == 0.0).count(), 4000);
    // The band admits 1800 to 2200 kept elements. The standard deviation of the count is sqrt(4000
    // * 0.25), about 32, so a correct generator practically never leaves it.
    EXPECT_NEAR(keptCount / 4000.0, 0.5, 0.05);
}

// ---------------------------------------------------------------- evaluation order

TEST(VarEvaluation, EveryNodeRunsAfterAllItsInputs)
{
    // z = (a k1) k2 + a: the leaf a reaches z directly and through the products.
    var a(2.0), k1(3.0), k2(5.0);
    var z = (a * k1) * k2 + a;
    // The expected values are 2*3*5 + 2 = 32 and 1*3*5 + 1 = 16. Changing a between evaluations
    // exposes a wrong order: if the last sum ran before the products were renewed, it would give
    // 30 + 1 = 31.
    for (bool fromLeaves : {true, false}) {
        a.set_value(2.0);
        EXPECT_DOUBLE_EQ(eval(z, fromLeaves)(0, 0), 32.0);
        a.set_value(1.0);
        EXPECT_DOUBLE_EQ(eval(z, fromLeaves)(0, 0), 16.0);
    }
    // y = (x + c) x and x x, the doubled and the shared operand.
    var x(3.0), c(4.0);
    // With x = 3 this is (3 + 4) * 3 = 21, and with x = -1 it is (-1 + 4) * -1 = -3.
    var y = (x + c) * x;
    EXPECT_DOUBLE_EQ(eval(y, true)(0, 0), 21.0);
    x.set_value(-1.0);
    EXPECT_DOUBLE_EQ(eval(y, true)(0, 0), -3.0);
    EXPECT_DOUBLE_EQ(eval(x * x, true)(0, 0), 1.0);
}

TEST(VarEvaluation, SharedOperandsAreEvaluatedOncePerNode)
{
    // Sixty doublings: 2^60 paths from the root to the leaf, sixty-one nodes.
    var x(1.5);
    // y starts as a second handle on x itself, and each pass adds one node that uses the previous
    // one for both operands. Visiting every path instead of every node would never finish.
    var y = x;
    for (int i = 0; i < 60; ++i)
        y = y + y;
    for (bool fromLeaves : {true, false}) {
        // The leaf changes between the modes so that the second cannot pass on stored values.
        // Doubling only raises the exponent, so 2^60 and 3 * 2^60 are exact and can be compared
        // with EXPECT_EQ.
        x.set_value(fromLeaves ? 1.0 : 3.0);
        EXPECT_EQ(eval(y, fromLeaves)(0, 0), std::ldexp(fromLeaves ? 1.0 : 3.0, 60));
    }
}

TEST(VarEvaluation, CollectLeavesListsEveryPath)
{
    var x(3.0), c(4.0);
    var y = (x + c) * x;
    // Duplicates are kept, one per path. The order is level by level: first the x directly under
    // the product, then x and c under the sum. A depth-first walk from the left would give x, c,
    // x.
    std::vector<var> leaves = expression(y).collect_leaves();
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_TRUE(leaves[0] == x);
    EXPECT_TRUE(leaves[1] == x);
    EXPECT_TRUE(leaves[2] == c);
    EXPECT_TRUE(expression(x).collect_leaves()[0] == x);
}

TEST(VarEvaluation, LiveParentsBuiltOnTheLeavesAreUpdated)
{
    var x(mat(1, 2, {1, 2})), c(10.0), other(100.0);
    var root = x + c;
    var picked = x[1];        // single input, a leaf of the root: updated
    var squared = x * x;      // inputs all in the root's leaves: updated
    var mixed = x + other;    // an input outside the root's expression: left alone
    var unlinked = root.clone();
    // The root here is x alone, so x is the only leaf. Parents of x that need nothing else are
    // computed along with it, while mixed also needs other and must stay empty.
    eval(x, true);
    EXPECT_TRUE(sameMatrix(picked.get_value(), mat(1, 1, {2})));
    EXPECT_TRUE(sameMatrix(squared.get_value(), mat(1, 2, {1, 4})));
    EXPECT_EQ(mixed.get_value().size(), 0);
    eval(root, true);
    EXPECT_TRUE(sameMatrix(root.get_value(), mat(1, 2, {11, 12})));
    EXPECT_EQ(unlinked.get_value().size(), 0); // clones are never reached from below
    EXPECT_TRUE(sameMatrix(eval(unlinked, true), mat(1, 2, {11, 12}))); // but evaluate as a root
}

// ---------------------------------------------------------------- gradients by finite differences

namespace {

// parameter is a handle on a leaf inside root's graph, so setting its value changes what the next
// eval of root sees.
struct Function {
    var root;
    var parameter;
};

// Reads element (0, 0), so root must reduce to a scalar. The parameter keeps the point afterwards.
double valueAt(Function& f, const MatrixXd& point, bool fromLeaves)
{
    f.parameter.set_value(point);
    return eval(f.root, fromLeaves)(0, 0);
}

// Central differences: each element is moved by h both ways while the others stay fixed. For t * t
// at 3 this gives (3.00001^2 - 2.99999^2) / 0.00002 = 6. The parameter is left at the last shifted
// point, so callers must set it again before relying on it.
MatrixXd finiteDifference(Function& f, const MatrixXd& point, bool fromLeaves)
{
    const double h = 1e-5;
    MatrixXd grad(point.rows(), point.cols());
    for (Eigen::Index k = 0; k < point.size(); ++k) {
        MatrixXd up = point, down = point;
        up(k) += h;
        down(k) -= h;
        grad(k) = (valueAt(f, up, fromLeaves) - valueAt(f, down, fromLeaves)) / (2 * h);
    }
    return grad;
}

// The value is held to 1e-12 but the gradient only to 1e-7, because a difference quotient carries
// a truncation error of order h^2 and rounding error divided by h.
void checkAgainstNumpy(Function& f, const MatrixXd& point, const MatrixXd& value, const MatrixXd& grad,
                       const std::string& what)
{
    for (bool fromLeaves : {true, false}) {
        const std::string label = what + (fromLeaves ? " from leaves" : " recursive");
        EXPECT_NEAR(valueAt(f, point, fromLeaves), value(0, 0), 1e-12 * (1 + std::fabs(value(0, 0)))) << label;
        expectMatrixNear(finiteDifference(f, point, fromLeaves), grad, 1e-7, label + " gradient");
    }
}

} // namespace

TEST(VarGradients, OneLeafAlongSeveralPaths)
{
    // The 0 given to t is a placeholder that valueAt replaces before anything is evaluated. t
    // fills six operand slots below, so the gradient is right only if every one of them sees the
    // shifted value.
    var t(0.0), x(fixtureMatrix("f_x")), k(fixtureMatrix("f_k"));
    var wave = unary(op_type::sin, t * x);
    var root = unary(op_type::sum, wave * t) + make_binary_node(op_type::divide, t, t + k) + unary(op_type::exp, t) * t;
    Function f{root, t};
    for (const char* name : {"f_at_a", "f_at_b"}) {
        const MatrixXd& r = fixtureMatrix(name); // t, value, gradient
        checkAgainstNumpy(f, mat(1, 1, {r(0, 0)}), mat(1, 1, {r(0, 1)}), mat(1, 1, {r(0, 2)}), name);
    }
}

TEST(VarGradients, SoftmaxCrossEntropyAndSigmoid)
{
    // The zeros only give u its shape. u reaches the root through the softmax, through the sigmoid
    // and directly as a factor.
    var u(MatrixXd::Zero(1, 3)), label(fixtureMatrix("label"));
    var loss = make_binary_node(op_type::cross_entropy, label, unary(op_type::softmax, u));
    var root = loss + unary(op_type::sum, unary(op_type::sigmoid, u) * u);
    Function g{root, u};
    // name is a std::string so that + can append the suffixes; with const char* the concatenation
    // would not compile.
    for (const std::string name : {"g_at_a", "g_at_b"})
        checkAgainstNumpy(g, fixtureMatrix(name + "_u"), fixtureMatrix(name + "_value"), fixtureMatrix(name + "_grad"), name);
}

TEST(VarGradients, InverseAndMatrixProduct)
{
    var m(fixtureMatrix("A")), b(fixtureMatrix("B"));
    // Only m is varied, one entry at a time, so each shifted matrix has to stay invertible; b is a
    // constant factor.
    var root = unary(op_type::sum, make_binary_node(op_type::dot, unary(op_type::inverse, m), b));
    Function h{root, m};
    checkAgainstNumpy(h, fixtureMatrix("A"), fixtureMatrix("h_value"), fixtureMatrix("h_grad"), "h");
}

} // namespace Vessan::Variational
