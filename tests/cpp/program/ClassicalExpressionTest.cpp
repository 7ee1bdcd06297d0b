/*
 * Checks classical expression trees by evaluating them and comparing with independently computed
 * results. The helpers build leaves and operator nodes through the expression factory, a
 * ClassicalCondition wraps the root, and get_val walks the tree. Classical bits are read at
 * evaluation time and assignments write back to them, so the tests set bits before evaluating and
 * inspect them afterwards. Malformed trees can be built; their faults surface when the tree is
 * evaluated or named.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

CExprFactory& factory()
{
    return CExprFactory::getInstance();
}

CExpr* value(std::int64_t v)
{
    return factory().makeFromValue(v);
}

CExpr* bit(CBit* b)
{
    return factory().makeFromCBit(b);
}

// For a unary operator the operand goes on the left and r may be null.
CExpr* op(CExpr* l, CExpr* r, int id)
{
    return factory().makeFromOperation(l, r, id);
}

// Reference results in 128-bit arithmetic, truncated to the low 64 bits the
// way two's complement wraps.
std::int64_t low64(__int128 v)
{
    // The mask widens to 128 bits with its upper half zero, so just the low half survives. For
    // example, the largest value plus 1 is 2^63, which comes back as the smallest value.
    return static_cast<std::int64_t>(static_cast<unsigned __int128>(v) & ~std::uint64_t{0});
}

// Operands are widened before the arithmetic so that a sum or product cannot overflow here.
// Callers must keep out a zero divisor, and also the smallest value divided by -1, whose quotient
// 2^63 does not fit the return type.
std::int64_t reference(int id, std::int64_t a, std::int64_t b)
{
    const __int128 x = a, y = b;
    switch (id) {
    case OP_PLUS: return low64(x + y);
    case OP_MINUS: return low64(x - y);
    case OP_MULTIPLY: return low64(x * y);
    case OP_DIVIDE: return static_cast<std::int64_t>(x / y);   // truncates toward zero
    case OP_GREATER: return a > b;
    case OP_GREATER_EQUAL: return a >= b;
    case OP_LESS: return a < b;
    case OP_LESS_EQUAL: return a <= b;
    case OP_EQUAL: return a == b;
    case OP_NOT_EQUAL: return a != b;
    case OP_AND: return (a != 0) && (b != 0);
    case OP_OR: return (a != 0) || (b != 0);
    default: return b;   // assignment
    }
}

} // namespace

TEST(ClassicalExpression, OperatorsAgreeWith64BitArithmetic)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t values[] = {0, 1, -1, 2, -2, 7, -7, 3, 1000003, -999999937, kMax, kMin, kMax - 1, kMin + 1,
                                   std::int64_t{1} << 40};
    FakeCMem c(2);
    // Relies on the operator constants being consecutive from OP_PLUS to OP_ASSIGN; a new one
    // placed between them is picked up here and needs a case in reference, or it is treated as
    // assignment.
    for (int id = OP_PLUS; id <= OP_ASSIGN; ++id) {
        // Negation takes one operand, so it has its own loop below.
        if (id == OP_NOT)
            continue;
        for (std::int64_t a : values)
            for (std::int64_t b : values) {
                // These two divisions throw instead of giving a value; Refusals covers them.
                if (id == OP_DIVIDE && (b == 0 || (a == kMin && b == -1)))
                    continue;
                // Both bits are set again for each pair because the OP_ASSIGN round overwrites the
                // left one.
                c[0]->setValue(a);
                c[1]->setValue(b);
                // Bits are used instead of constants so that the same tree shape also works for
                // assignment, which needs a bit on its left.
                ClassicalCondition e(op(bit(c[0]), bit(c[1]), id));
                EXPECT_EQ(e.get_val(), reference(id, a, b)) << a << " op" << id << " " << b;
            }
    }
    for (std::int64_t a : values) {
        ClassicalCondition n(op(value(a), nullptr, OP_NOT));
        EXPECT_EQ(n.get_val(), a == 0 ? 1 : 0);
    }
    // Truncation toward zero gives -3 where rounding down would give -4; the sign is tried on
    // either operand.
    EXPECT_EQ(ClassicalCondition(op(value(7), value(-2), OP_DIVIDE)).get_val(), -3);
    EXPECT_EQ(ClassicalCondition(op(value(-7), value(2), OP_DIVIDE)).get_val(), -3);
}

TEST(ClassicalExpression, BitsAreReadAtEveryEvaluation)
{
    FakeCMem c(2);
    // Built before the bit gets its values, so a value cached at construction would fail the
    // checks below.
    ClassicalCondition leaf = c.condition(0);
    c[0]->setValue(5);
    EXPECT_EQ(leaf.get_val(), 5);
    c[0]->setValue(0);
    EXPECT_EQ(leaf.get_val(), 0);

    // Both operands of && are evaluated: the assignment on the right happens.
    ClassicalCondition both(op(value(0), op(bit(c[1]), value(9), OP_ASSIGN), OP_AND));
    EXPECT_EQ(both.get_val(), 0);
    EXPECT_EQ(c[1]->getValue(), 9);

    // An assignment is itself an expression: it stores into the bit and yields the stored value.
    ClassicalCondition assign(op(bit(c[0]), value(3), OP_ASSIGN));
    EXPECT_EQ(assign.get_val(), 3);
    EXPECT_EQ(c[0]->getValue(), 3);

    // Negation looks at the left operand and ignores the right: !12 is 0, whereas negating the 0
    // on the right would give 1.
    ClassicalCondition not_with_right(op(value(12), value(0), OP_NOT));
    EXPECT_EQ(not_with_right.get_val(), 0);
}

TEST(ClassicalExpression, NamesCopiesAndBitNames)
{
    FakeCMem c(2);
    EXPECT_EQ(ClassicalCondition(value(-42)).getExpr()->getName(), "-42");
    EXPECT_EQ(ClassicalCondition(value(0)).getExpr()->getName(), "0");
    EXPECT_EQ(ClassicalCondition(op(value(1), value(2), OP_NOT_EQUAL)).getExpr()->getName(), "!=");
    EXPECT_EQ(c.condition(1).getExpr()->getName(), "c1");

    ClassicalCondition tree(op(op(bit(c[0]), bit(c[1]), OP_PLUS), bit(c[0]), OP_EQUAL));
    // The preset entry shows that names are appended to the vector. They come from left to right
    // and repeats are kept, so (c0 + c1) == c0 adds c0, c1, c0.
    std::vector<std::string> names{"x"};
    tree.getExpr()->collectCBitNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "c0", "c1", "c0"}));

    ClassicalCondition source(op(bit(c[0]), value(2), OP_PLUS));
    {
        // The copy has operator and operand nodes of its own but refers to the same classical bit.
        // It is destroyed at the end of this block, and source must still evaluate afterwards: 4 +
        // 2 = 6.
        ClassicalCondition copy(source.getExpr()->deepcopy());
        ASSERT_NE(copy.getExpr()->getLeftExpr(), source.getExpr()->getLeftExpr());
        EXPECT_EQ(copy.getExpr()->getLeftExpr()->getCBit(), c[0]);
        EXPECT_EQ(copy.getExpr()->getRightExpr()->getName(), "2");
        EXPECT_EQ(copy.getExpr()->getContentSpecifier(), CONTENT_OPERATOR);
    }
    c[0]->setValue(4);
    EXPECT_EQ(source.get_val(), 6);

    // Validity depends on the bits in use: releasing one of the two is enough to make the whole
    // tree invalid.
    ClassicalCondition valid(op(bit(c[0]), bit(c[1]), OP_AND));
    EXPECT_TRUE(valid.getExpr()->checkValidity());
    c[1]->setOccupancy(false);
    EXPECT_FALSE(valid.getExpr()->checkValidity());
}

TEST(ClassicalExpression, Refusals)
{
    FakeCMem c(1);
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::string at = "Vessan::TavrenCExpr::get_val ";
    // Faults that depend on operand values or on the tree's shape are reported as runtime_error,
    // each by get_val.
    const Refusal runtime[] = {
        {"divide by zero", [&] { ClassicalCondition(op(value(1), value(0), OP_DIVIDE)).get_val(); },
         "classical expression divides by zero", {at + "classical expression divides by zero"}},
        {"overflowing division", [&] { ClassicalCondition(op(value(kMin), value(-1), OP_DIVIDE)).get_val(); },
         "classical expression division overflows", {at + "classical expression division overflows"}},
        {"assign to a constant", [&] { ClassicalCondition(op(value(1), value(2), OP_ASSIGN)).get_val(); },
         "classical assignment needs a classical bit on its left",
         {at + "classical assignment needs a classical bit on its left"}},
        {"missing operand", [&] { ClassicalCondition(op(value(1), nullptr, OP_PLUS)).get_val(); },
         "classical expression operand is missing", {at + "classical expression operand is missing"}},
    };
    for (const auto& r : runtime)
        expectRefusal<std::runtime_error>(r);
    // An unusable operator number or a missing expression is an invalid_argument instead. The
    // number 14 is accepted when the node is made and refused by both get_val and getName, each
    // naming itself in the message.
    const Refusal invalid[] = {
        {"bad operator value", [&] { ClassicalCondition(op(value(1), value(2), 14)).get_val(); },
         "Bad operator specifier", {at + "Bad operator specifier"}},
        {"bad operator name", [&] { ClassicalCondition(op(value(1), value(2), 14)).getExpr()->getName(); },
         "Bad operator specifier", {"Vessan::TavrenCExpr::getName Bad operator specifier"}},
        {"empty condition", [&] { ClassicalCondition(static_cast<CExpr*>(nullptr)).get_val(); }, "expr is null",
         {"Vessan::ClassicalCondition::get_val expr is null"}},
    };
    for (const auto& r : invalid)
        expectRefusal<std::invalid_argument>(r);

    // The assignment before the failing division stays done.
    ClassicalCondition partial(op(op(bit(c[0]), value(8), OP_ASSIGN), value(0), OP_DIVIDE));
    CerrCapture quiet;
    EXPECT_THROW(partial.get_val(), std::runtime_error);
    EXPECT_EQ(c[0]->getValue(), 8);
}

} // namespace Vessan::program_test
