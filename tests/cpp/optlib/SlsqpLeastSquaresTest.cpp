// The SLSQP least-squares routines against SciPy's nnls, NumPy's lstsq and an
// active-set enumeration in NumPy (fixtures/make_slsqp_references.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Components/OptLib/SlsqpLeastSquares.h"
#include "Components/OptLib/SlsqpVector.h"
#include "SlsqpTestSupport.h"

namespace Vessan::slsqp {

namespace {

using slsqptest::Fixture;
using slsqptest::kInf;
using slsqptest::readFixture;

// Used where a value must have no effect on the result: as input to a daxpy whose factor is 0, and
// as the initial content of lsq's work arrays.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Largest absolute difference over the entries of a. The length comes from a alone, so b must be
// at least as long; an empty a gives 0, which lets cases without multipliers pass through the same
// check.
double maxAbsDiff(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

TEST(SlsqpVector, HelpersFollowTheirStridesAndEdgeRules)
{
    // A source stride of 0 rereads the same element, so dcopy acts as a fill. The fourth entry
    // keeps its 9 to show that the count of 3 is respected.
    std::vector<double> y(4, 9.0);
    const double seven = 7.0;
    dcopy(3, &seven, 0, y.data(), 1);
    EXPECT_EQ(y, (std::vector<double>{7.0, 7.0, 7.0, 9.0}));

    // 0 * NaN is NaN, so z can only stay as it was if daxpy skips the work when the factor is 0.
    std::vector<double> nan(3, kNaN), z{1.0, 2.0, 3.0};
    daxpy(3, 0.0, nan.data(), 1, z.data(), 1);
    EXPECT_EQ(z, (std::vector<double>{1.0, 2.0, 3.0}));
    const std::vector<double> x{1.0, -1.0, 2.0, -2.0};
    daxpy(2, 2.0, x.data(), 2, z.data(), 1); // x[0], x[2]
    // z becomes 1 + 2*1 = 3 and 2 + 2*2 = 6; the third entry lies past the count of 2.
    EXPECT_EQ(z, (std::vector<double>{3.0, 6.0, 3.0}));
    EXPECT_EQ(ddot(2, x.data(), 2, x.data() + 1, 2), 1.0 * -1.0 + 2.0 * -2.0);

    // The squares of 3e200 overflow a double and those of 3e-200 underflow to 0, so a plain root
    // of the sum of squares would give infinity or 0. Both pairs are scaled 3-4-5 triangles.
    const std::vector<double> zeros(5, 0.0), big{3e200, 4e200}, tiny{3e-200, 4e-200};
    EXPECT_EQ(dnrm2(5, zeros.data(), 1), 0.0);
    EXPECT_DOUBLE_EQ(dnrm2(2, big.data(), 1), 5e200);
    EXPECT_DOUBLE_EQ(dnrm2(2, tiny.data(), 1), 5e-200);
    EXPECT_EQ(dnrm2(0, big.data(), 1), 0.0);

    std::vector<double> a{1.0, 2.0}, b{3.0, 4.0};
    // The rotation must compute both results from the old values: a[0] = 0.6 + 2.4 = 3, b[1] = 2.4
    // - 1.6 = 0.8. Overwriting a[1] before b[1] is formed would give a different b[1].
    dsrot(2, a.data(), 1, b.data(), 1, 0.6, 0.8);
    EXPECT_DOUBLE_EQ(a[0], 0.6 * 1.0 + 0.8 * 3.0);
    EXPECT_DOUBLE_EQ(b[1], 0.6 * 4.0 - 0.8 * 2.0);
}

// The constructed reflection maps u onto (cl, 0, ..., 0) with |cl| = |u|, keeps the
// length of any vector and is its own inverse.
TEST(SlsqpLeastSquares, HouseholderReflectionIsAnOrthogonalInvolution)
{
    std::vector<double> u{0.0, 3.0, 1.0, -2.0, 0.5}; // pivot 2, zeroes rows 3..5
    std::vector<double> original = u;
    double up = 0.0;
    // Mode 1 builds the reflection from u and stores it in u and up; with a vector count of 0 it
    // is applied to nothing, so the null pointer is not used. Later mode 2 calls need both u and
    // up unchanged.
    h12(1, 2, 3, 5, u.data(), 1, up, nullptr, 1, 1, 0);
    // Only the pivot and rows 3..5 enter the length. The first row is outside the reflection.
    const double norm = std::sqrt(9.0 + 1.0 + 4.0 + 0.25);
    EXPECT_NEAR(std::fabs(u[1]), norm, 1e-14);

    std::vector<double> image = original;
    h12(2, 2, 3, 5, u.data(), 1, up, image.data(), 1, 1, 1);
    // A tolerance of 0 is intended: the first row is not part of the reflection and must come
    // through without any rounding.
    EXPECT_NEAR(image[0], 0.0, 0.0);
    // u[1] now holds the signed cl, so this checks the sign as well as the length.
    EXPECT_NEAR(image[1], u[1], 1e-14);
    for (int i = 2; i < 5; ++i)
        EXPECT_NEAR(image[i], 0.0, 1e-14);

    std::vector<double> v{1.0, -2.0, 0.5, 4.0, 3.0}, w = v;
    h12(2, 2, 3, 5, u.data(), 1, up, w.data(), 1, 1, 1);
    EXPECT_NEAR(dnrm2(5, w.data(), 1), dnrm2(5, v.data(), 1), 1e-13);
    // Applying the same reflection a second time must bring back v, because the reflection is its
    // own inverse.
    h12(2, 2, 3, 5, u.data(), 1, up, w.data(), 1, 1, 1);
    EXPECT_LT(maxAbsDiff(w, v), 1e-13);
}

TEST(SlsqpLeastSquares, NnlsMatchesScipy)
{
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        Fixture fx = readFixture("slsqp_nnls_" + std::to_string(k) + ".txt");
        const int m = static_cast<int>(fx["b"].size());
        const int n = static_cast<int>(fx["x"].size());
        // nnls works in place on a and b, so it gets copies; the checks below need the untouched
        // values in fx.
        std::vector<double> a = fx["a"], b = fx["b"], x(n), w(n), z(m);
        std::vector<int> index(n);
        double rnorm = -1.0;
        int mode = 0;
        nnls(a.data(), m, m, n, b.data(), x.data(), rnorm, w.data(), z.data(), index.data(), mode);
        EXPECT_EQ(mode, 1);
        EXPECT_LT(maxAbsDiff(x, fx["x"]), 1e-12);
        EXPECT_NEAR(rnorm, fx["rnorm"][0], 1e-12);
        // Dual feasibility: w = A'(b - Ax) is <= 0 where x is 0 (checked on the original A).
        for (int j = 0; j < n; ++j) {
            // dual is component j of A'(b - Ax), the negative gradient of half the squared
            // residual. Matrices are stored by columns, so element (i, j) is at i + j * m.
            double dual = 0.0;
            for (int i = 0; i < m; ++i) {
                double r = fx["b"][i];
                for (int l = 0; l < n; ++l)
                    r -= fx["a"][i + l * m] * x[l];
                dual += fx["a"][i + j * m] * r;
            }
            // A positive dual at x[j] = 0 would mean that raising x[j] still lowers the residual.
            // Where x[j] is positive the slope must vanish. The exact comparison relies on nnls
            // leaving variables outside its solution set at exactly 0.
            if (x[j] == 0.0)
                EXPECT_LE(dual, 1e-12);
            else
                EXPECT_NEAR(dual, 0.0, 1e-12);
        }
    }
}

TEST(SlsqpLeastSquares, NnlsRefusesAnEmptyProblem)
{
    // Plain variables serve as one-element arrays, which is enough only because nnls must reject
    // these sizes before it indexes anything.
    double a = 1.0, b = 1.0, x = 5.0, w = 0.0, z = 0.0, rnorm = 0.0;
    int index = 0;
    for (const auto& [m, n] : {std::pair<int, int>{0, 1}, {1, 0}, {-1, 2}}) {
        // Reset for each pair, so that a 2 left by the previous call cannot satisfy the check.
        int mode = 0;
        nnls(&a, 1, m, n, &b, &x, rnorm, &w, &z, &index, mode);
        EXPECT_EQ(mode, 2);
    }
}

TEST(SlsqpLeastSquares, HftiMatchesNumpyLstsq)
{
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        Fixture fx = readFixture("slsqp_lstsq_" + std::to_string(k) + ".txt");
        const int m = static_cast<int>(fx["b"].size());
        const int n = static_cast<int>(fx["x"].size());
        // b carries the right-hand side in and the solution out, so it needs max(m, n) rows: with
        // m < n the solution is longer than the data.
        std::vector<double> a = fx["a"], b(std::max(m, n)), h(n), g(n);
        std::copy(fx["b"].begin(), fx["b"].end(), b.begin());
        std::vector<int> ip(n);
        int krank = -1;
        double rnorm = -1.0;
        // The 1 is the number of right-hand sides, and 1e-10 is the tolerance below which a
        // diagonal entry no longer counts towards the rank returned in krank.
        hfti(a.data(), m, m, n, b.data(), std::max(m, n), 1, 1e-10, krank, &rnorm, h.data(), g.data(), ip.data());
        EXPECT_EQ(krank, static_cast<int>(fx["rank"][0]));
        // When A lacks full rank many x share the smallest residual. lstsq returns the shortest of
        // them, so agreement means hfti picks that one too.
        EXPECT_LT(maxAbsDiff(std::vector<double>(b.begin(), b.begin() + n), fx["x"]), 1e-10);
        // The residual is formed from the reference x and the original data, which keeps the check
        // on rnorm independent of what hfti left in a and b.
        double residual = 0.0;
        for (int i = 0; i < m; ++i) {
            double r = fx["b"][i];
            for (int j = 0; j < n; ++j)
                r -= fx["a"][i + j * m] * fx["x"][j];
            residual += r * r;
        }
        EXPECT_NEAR(rnorm, std::sqrt(residual), 1e-10);
    }
}

TEST(SlsqpLeastSquares, LdpSolvesSmallDistanceProblems)
{
    std::vector<double> w(100);
    std::vector<int> index(10);
    // Start values that are not the answer, so the zeros expected below must have been written by
    // ldp.
    double x[2] = {7.0, 7.0}, xnorm = 9.0;
    int mode = 0;
    // No constraints: x = 0.
    ldp(nullptr, 1, 0, 2, nullptr, x, xnorm, w.data(), index.data(), mode);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(xnorm, 0.0);
    // x1 + x2 >= 2: the closest point is (1, 1).
    const double g1[2] = {1.0, 1.0}, h1[1] = {2.0};
    // The arguments after the matrix are its leading dimension, the number of constraints and the
    // number of variables. The nearest point of the line x1 + x2 = 2 to the origin is at distance
    // sqrt(2).
    ldp(g1, 1, 1, 2, h1, x, xnorm, w.data(), index.data(), mode);
    EXPECT_EQ(mode, 1);
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(xnorm, std::sqrt(2.0), 1e-14);
    // x1 >= 1 and -x1 >= 0 contradict each other.
    const double g2[2] = {1.0, -1.0}, h2[2] = {1.0, 0.0};
    ldp(g2, 2, 2, 1, h2, x, xnorm, w.data(), index.data(), mode);
    // Mode 4 reports constraints that no point satisfies, while the call with zero variables below
    // is refused as a wrong size with mode 2.
    EXPECT_EQ(mode, 4);
    ldp(g2, 2, 2, 0, h2, x, xnorm, w.data(), index.data(), mode);
    EXPECT_EQ(mode, 2);
}

// Workspace of lsei for the given sizes.
std::size_t lseiWork(int mc, int me, int mg, int n)
{
    // n - mc is the number of variables left free by the equalities, so mc must not exceed n. For
    // mc = 1, me = 3, mg = 2, n = 3 the terms are 2 + 3 + 10 + 12 + 4 = 31.
    return static_cast<std::size_t>(2 * mc + me + (me + mg) * (n - mc) + (n - mc + 1) * (mg + 2) + 2 * mg);
}

TEST(SlsqpLeastSquares, LseiMatchesTheActiveSetSolution)
{
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        Fixture fx = readFixture("slsqp_lsei_" + std::to_string(k) + ".txt");
        const int mc = static_cast<int>(fx["dims"][0]), me = static_cast<int>(fx["dims"][1]);
        const int mg = static_cast<int>(fx["dims"][2]), n = static_cast<int>(fx["dims"][3]);
        std::vector<double> c = fx["c"], d = fx["d"], e = fx["e"], f = fx["f"], g = fx["g"], h = fx["h"];
        // With no equality rows c and d would be empty. One element keeps their pointers usable
        // and matches the leading dimension of at least 1 passed below.
        c.resize(std::max<std::size_t>(c.size(), 1));
        d.resize(std::max<std::size_t>(d.size(), 1));
        std::vector<double> x(n), w(lseiWork(mc, me, mg, n));
        std::vector<int> jw(std::max(mg, n - mc) + 1);
        double xnrm = 0.0;
        int mode = 0;
        lsei(c.data(), d.data(), e.data(), f.data(), g.data(), h.data(), std::max(mc, 1), mc, me, me,
             std::max(mg, 1), mg, n, x.data(), xnrm, w.data(), jw.data(), mode);
        // x and the multipliers mean nothing after a failure, so the test stops here.
        ASSERT_EQ(mode, 1);
        EXPECT_LT(maxAbsDiff(x, fx["x"]), 1e-10);
        // On success w begins with the mc equality multipliers, followed directly by the mg
        // inequality ones. With mc = 1 and mg = 2, w[0] is lambda and w[1], w[2] are mu.
        EXPECT_LT(maxAbsDiff(std::vector<double>(w.begin(), w.begin() + mc), fx["lambda"]), 1e-9);
        EXPECT_LT(maxAbsDiff(std::vector<double>(w.begin() + mc, w.begin() + mc + mg), fx["mu"]), 1e-9);
    }
}

TEST(SlsqpLeastSquares, LseiRefusesWrongDimensionsAndASingularC)
{
    std::vector<double> w(200), x(3);
    std::vector<int> jw(10);
    double xnrm = 0.0;
    int mode = 0;
    // Three equality rows on two variables.
    std::vector<double> c(6, 1.0), d(3, 1.0), e{1.0, 0.0, 0.0, 1.0}, f{1.0, 1.0}, g(2), h(1);
    lsei(c.data(), d.data(), e.data(), f.data(), g.data(), h.data(), 3, 3, 2, 2, 1, 0, 2, x.data(), xnrm, w.data(),
         jw.data(), mode);
    EXPECT_EQ(mode, 2);
    // Two parallel equality rows, (1, 0) and (2, 0).
    std::vector<double> c2{1.0, 2.0, 0.0, 0.0}, d2{1.0, 1.0};
    // Filled again because the solver may overwrite its input matrices.
    e = {1.0, 0.0, 0.0, 1.0};
    lsei(c2.data(), d2.data(), e.data(), f.data(), g.data(), h.data(), 2, 2, 2, 2, 1, 0, 2, x.data(), xnrm,
         w.data(), jw.data(), mode);
    EXPECT_EQ(mode, 6);
    // As many equality rows as variables: the equalities alone fix x, and the
    // multipliers still balance E'(E x - f) = C' lambda.
    std::vector<double> c3{2.0, 0.0, 1.0, 1.0}, d3{2.0, 3.0}; // rows (2, 1) and (0, 1)
    std::vector<double> e3{1.0, 0.0, 0.0, 1.0}, f3{0.0, 0.0};
    lsei(c3.data(), d3.data(), e3.data(), f3.data(), g.data(), h.data(), 2, 2, 2, 2, 1, 0, 2, x.data(), xnrm,
         w.data(), jw.data(), mode);
    ASSERT_EQ(mode, 1);
    EXPECT_NEAR(x[0], -0.5, 1e-14);
    EXPECT_NEAR(x[1], 3.0, 1e-14);
    // E'(Ex - f) = x = (-0.5, 3); C' lambda = (2 l1, l1 + l2).
    EXPECT_NEAR(2.0 * w[0], -0.5, 1e-14);
    // The first balance gives w[0] = -0.25, so w[1] has to be 3.25.
    EXPECT_NEAR(w[0] + w[1], 3.0, 1e-14);
}

// L (unit lower) and D from the packed form.
void unpack(int n, const std::vector<double>& packed, std::vector<double>& L, std::vector<double>& D)
{
    // Entries above the diagonal stay 0, which product relies on when it sums over the full range
    // of k.
    L.assign(n * n, 0.0);
    D.assign(n, 0.0);
    int k = 0;
    for (int j = 0; j < n; ++j) {
        // For n = 3 the packed order is D0, L10, L20, D1, L21, D2. The unit diagonal of L is
        // implied and not stored.
        D[j] = packed[k++];
        L[j + j * n] = 1.0;
        for (int i = j + 1; i < n; ++i)
            L[i + j * n] = packed[k++];
    }
}

// Multiplies out B = L D L' as a full matrix stored by columns. For n = 2 and packed {2, 0.5, 3}
// the result is 2 and 1 in the first column, 1 and 3.5 in the second.
std::vector<double> product(int n, const std::vector<double>& packed)
{
    std::vector<double> L, D, B(n * n, 0.0);
    unpack(n, packed, L, D);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                B[i + j * n] += L[i + k * n] * D[k] * L[j + k * n];
    return B;
}

TEST(SlsqpLeastSquares, LsqMatchesTheActiveSetSolution)
{
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        Fixture fx = readFixture("slsqp_lsq_" + std::to_string(k) + ".txt");
        const int m = static_cast<int>(fx["dims"][0]), meq = static_cast<int>(fx["dims"][1]);
        const int n = static_cast<int>(fx["dims"][2]);
        // Packed factors, column by column: D(j), then L(j+1..n, j).
        std::vector<double> l;
        for (int j = 0, s = 0; j < n; ++j) {
            l.push_back(fx["ldiag"][j]);
            for (int i = j + 1; i < n; ++i)
                l.push_back(fx["lower"][s++]);
        }
        // The array holds one entry more than the n(n+1)/2 factor values, and its length is passed
        // to lsq: 7 for n = 3.
        l.push_back(0.0);
        const int la = std::max(m, 1);
        std::vector<double> a = fx["a"], b = fx["b"];
        a.resize(la * n);
        b.resize(la);
        const int mineq = m - meq;
        // Each variable adds a lower and an upper bound row to the general inequalities.
        const int m1 = mineq + 2 * n;
        // Room for the least-squares matrix and vector, the equality rows, the inequality rows
        // with their right-hand sides, then lsei's own work. For m = 3, meq = 1, n = 2 that is 27
        // + 40 = 67.
        const std::size_t lw = n * n + n + meq * n + meq + m1 * n + m1 + lseiWork(meq, n, m1, n);
        // A work entry read before it is written is NaN and can spread to x, where the bound
        // checks below are false for NaN. y takes m constraint multipliers and 2n bound
        // multipliers.
        std::vector<double> w(lw, kNaN), x(n), y(m + 2 * n, kNaN);
        std::vector<int> jw(std::max(m1, n) + 1);
        int mode = 0;
        lsq(m, meq, n, static_cast<int>(l.size()), la, l.data(), fx["g"].data(), a.data(), b.data(), fx["xl"].data(),
            fx["xu"].data(), x.data(), y.data(), w.data(), jw.data(), mode);
        ASSERT_EQ(mode, 1);
        EXPECT_LT(maxAbsDiff(x, fx["x"]), 1e-10);
        EXPECT_LT(maxAbsDiff(y, fx["y"]), 1e-9);
        for (int i = 0; i < n; ++i) {
            // Exactly inside the bounds, whatever the rounding of the solver.
            EXPECT_GE(x[i], fx["xl"][i]);
            EXPECT_LE(x[i], fx["xu"][i]);
        }
    }
}

// An update, a downdate that keeps B positive definite, and sigma = 0, against
// the product L D L' + sigma z z' formed directly.
TEST(SlsqpLeastSquares, LdlUpdatesThePackedFactors)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    struct Case
    {
        int n;
        double sigma;
        // Shrinks z for the downdates so that little is taken from B. With n = 4 and zscale 0.5,
        // |z|^2 is at most 1, so sigma = -0.05 removes at most 0.05 in any direction.
        double zscale;
    };
    for (const Case& cs : {Case{1, 2.0, 1.0}, Case{4, 0.7, 1.0}, Case{5, 30.0, 1.0}, Case{4, -0.05, 0.5},
                           Case{6, -0.2, 0.3}, Case{3, 0.0, 1.0}}) {
        SCOPED_TRACE("n " + std::to_string(cs.n) + " sigma " + std::to_string(cs.sigma));
        const int n = cs.n;
        std::vector<double> packed;
        for (int j = 0; j < n; ++j) {
            // D falls in [1, 2) and the entries of L below the diagonal stay within 0.3 of 0, so B
            // starts positive definite.
            packed.push_back(1.0 + 0.5 * (uni(gen) + 1.0));
            for (int i = j + 1; i < n; ++i)
                packed.push_back(0.3 * uni(gen));
        }
        std::vector<double> z(n), w(n);
        for (double& v : z)
            v = cs.zscale * uni(gen);
        // Must be formed before ldl runs, which updates packed in place and is handed z as
        // writable memory.
        std::vector<double> expected = product(n, packed);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                expected[i + j * n] += cs.sigma * z[i] * z[j];
        const std::vector<double> before = packed;
        ldl(n, packed.data(), z.data(), cs.sigma, w.data());
        // A zero sigma must leave the factors identical bit for bit, not merely close.
        if (cs.sigma == 0.0) {
            EXPECT_EQ(packed, before);
        }
        EXPECT_LT(maxAbsDiff(product(n, packed), expected), 1e-12);
        std::vector<double> L, D;
        unpack(n, packed, L, D);
        // With a unit lower L, B is positive definite exactly when every D is positive.
        for (double dj : D)
            EXPECT_GT(dj, 0.0);
    }
}

} // namespace

} // namespace Vessan::slsqp
