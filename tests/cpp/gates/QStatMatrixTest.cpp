// Complex-matrix helpers: worked cases, and numpy.kron as the reference for
// the tensor product.
#include <sstream>

#include <gtest/gtest.h>

#include "Core/Utilities/Tools/QStatMatrix.h"
#include "GateTestSupport.h"

namespace Vessan {

namespace {
// The imaginary unit, used to write the matrices below.
const qcomplex_t i1(0, 1);
}

TEST(QStatMatrix, DaggerMatrix)
{
    struct Case
    {
        QStat in, out;
    };
    // Transposes and conjugates a row-major matrix. In the first case entries 1 and 2 change
    // places, so i1 arrives at entry 2 as -i1, and 3 - i1 on the diagonal becomes 3 + i1.
    const Case cases[] = {
        {{1.0, i1, 2.0, 3.0 - i1}, {1.0, 2.0, -i1, 3.0 + i1}},
        {{1.0, i1, 2.0, 3.0 - i1, 7.0 + i1}, {1.0, 2.0, -i1, 3.0 + i1, 7.0 + i1}}, // entry 4 untouched
        {{2.0 - i1}, {2.0 + i1}},
        {{}, {}},
    };
    // Taken by value because daggerMatrix works in place and the table is const.
    for (auto c : cases) {
        daggerMatrix(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(QStatMatrix, IsUnitaryMatrix)
{
    struct Case
    {
        QStat m;
        double precision;
        bool unitary;
    };
    // Squared column norms are compared with 1, with a bound that shrinks for norms below 1: 0.24
    // * 0.81 = 0.1944 admits the difference 0.19, and 0.23 * 0.81 = 0.1863 does not. The 0.01
    // cases give a column product of 0.01, which lies between the two tolerances. A NaN entry is
    // refused even with precision 1.
    const Case cases[] = {
        {{1.0, 0.0, 0.0, 1.0}, 0.0, true},
        {{1.0, 0.0, 0.0, 1.1}, 0.1, false}, // |1.21 - 1| > 0.1
        {{1.0, 0.0, 0.0, 1.1}, 0.25, true},
        {{1.0, 1.0, 0.0, 1.0}, 0.5, false}, // column 1 has norm 2
        {{1.0, 0.0, 0.0, 0.9}, 0.24, true},  // relative below 1: |0.81 - 1| <= 0.24 * 0.81
        {{1.0, 0.0, 0.0, 0.9}, 0.23, false}, // 0.19 > 0.23 * 0.81
        {{1.0, 0.01, 0.0, 1.0}, 0.0101, true}, // orthogonality is absolute
        {{1.0, 0.01, 0.0, 1.0}, 0.0099, false},
        {{}, 0.0, true},
        {{1.0, 0.0, 0.0, 1.0, 5.0}, 0.0, true}, // the leading 2x2 only
        {{std::nan(""), 0.0, 0.0, 1.0}, 1.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUnitaryMatrix(c.m, c.precision), c.unitary) << gates_test::describe(c.m) << c.precision;
    for (const auto& u : gates_test::unitaryCases())
        EXPECT_TRUE(isUnitaryMatrix(u, 1e-10));
}

TEST(QStatMatrix, TensorProduct)
{
    // Each entry of the left matrix scales a whole copy of the right one. The zero at the top left
    // gives a zero 2x2 block, and the one beside it places 1 and -1 in the top right block.
    EXPECT_EQ(tensorProduct({0.0, 1.0, 1.0, 0.0}, {1.0, 0.0, 0.0, -1.0}),
              (QStat{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, -1.0, 1.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0}));
    EXPECT_TRUE(tensorProduct({}, {1.0, 2.0, 3.0, 4.0}).empty());
    EXPECT_EQ(tensorProduct({2.0 * i1}, {1.0, 2.0, 3.0, 4.0}), (QStat{2.0 * i1, 4.0 * i1, 6.0 * i1, 8.0 * i1}));
    // Three entries form no square matrix, which is refused, whereas the empty matrix above is
    // accepted and gives an empty product.
    EXPECT_THROW(tensorProduct({1.0, 2.0, 3.0}, {1.0}), std::invalid_argument);

    const auto lines = gates_test::fixtureLines("gate_unitaries.txt", "kron");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        // A line holds three matrices in a row, left factor, right factor and product, so the
        // three reads must stay in this order.
        std::istringstream in(line);
        const QStat a = gates_test::readEntries(in);
        const QStat b = gates_test::readEntries(in);
        const QStat expected = gates_test::readEntries(in);
        EXPECT_LT(gates_test::maxDifference(tensorProduct(a, b), expected), 1e-14);
    }
}

TEST(QStatMatrix, QStatToEigenMatrix)
{
    // Entries are taken row by row: entry 1 lands at (0, 1) and entry 2 at (1, 0). With five
    // entries the side is still 2 and the last entry is left out.
    const auto m = QStatToEigenMatrix({1.0, 2.0, 3.0, 4.0});
    ASSERT_EQ(m.rows(), 2);
    ASSERT_EQ(m.cols(), 2);
    EXPECT_EQ(m(0, 1), 2.0);
    EXPECT_EQ(m(1, 0), 3.0);
    EXPECT_EQ(QStatToEigenMatrix({1.0, 2.0, 3.0, 4.0, 5.0}).rows(), 2);
    EXPECT_EQ(QStatToEigenMatrix({}).rows(), 0);
}

} // namespace Vessan
