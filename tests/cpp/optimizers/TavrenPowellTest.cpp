/*
 * Checks Powell's method from the inside out: first the bracketing and the line search on their
 * own, then complete runs, the limits and the cache. Bracketing is compared evaluation by
 * evaluation with SciPy fixtures, while complete runs are only compared by the optimum they reach.
 * Losses return a key with each value, and the tests follow that key to the point the search ends
 * on. The cache tests belong together: numbers are stored with six decimals, so a restored run is
 * held to tolerances and not to an identical path.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Components/Optimizer/OptimizerCache.h"
#include "Components/Optimizer/PowellLineSearch.h"
#include "Components/Optimizer/TavrenPowell.h"
#include "Core/Utilities/Tools/TavrenCollection.h"
#include "OptimizerTestUtil.h"

using Vessan::TavrenPowell;
using optest::Evaluation;

namespace {

struct PowellProbe : TavrenPowell
{
    std::size_t maxIter() const { return m_max_iter; }
    std::size_t maxFCalls() const { return m_max_fcalls; }
};

struct LineCase
{
    // Selects the fixture file, "bracket_" + name + ".txt", and labels failures.
    const char* name;
    double (*f)(double);
};

// The same line functions as the fixture script.
const LineCase kLines[] = {
    {"shifted", [](double a) { return (a - 0.3) * (a - 0.3); }},
    {"far", [](double a) { return (a - 7.5) * (a - 7.5) + 1.0; }},
    {"quartic", [](double a) { return a * a * a * a - 20.0 * a * a + 3.0 * a; }},
    {"steep", [](double a) { return 1.0 / (1.0 + a * a) * -1.0 + 0.01 * (a - 40.0) * (a - 40.0); }},
};

} // namespace

// The bracket uses SciPy's constants and steps: same abscissae, same bracket.
TEST(PowellLineSearch, BracketMatchesScipy)
{
    for (const auto& line : kLines) {
        SCOPED_TRACE(line.name);
        const auto fixture = optest::readFixture(std::string("bracket_") + line.name + ".txt");
        std::vector<double> evaluated;
        Vessan::LineFunction f = [&](double a) {
            evaluated.push_back(a);
            // The point is stored first, so the key is the evaluation's number counted from 1.
            return Vessan::LineValue(std::to_string(evaluated.size()), line.f(a));
        };
        // The search starts from 0 and 1; the other two arguments are the default growth and
        // iteration limits of SciPy's bracket.
        const auto bracket = Vessan::bracketMinimum(f, 0.0, 1.0, 110.0, 1000);
        std::vector<double> expected_evals;
        for (const auto& e : fixture.at("eval"))
            expected_evals.push_back(e[0]);
        // Equal up to rounding: the compiler may fuse multiply-adds that Python rounds twice.
        ASSERT_EQ(evaluated.size(), expected_evals.size());
        for (std::size_t k = 0; k < evaluated.size(); ++k)
            EXPECT_NEAR(evaluated[k], expected_evals[k], 1e-12 * (1.0 + std::abs(expected_evals[k])));
        // One row of six numbers: the three abscissae, then the three function values in the same
        // order, hence want[3 + k].
        const auto& want = fixture.at("bracket")[0];
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(bracket[k].x, want[k], 1e-12 * (1.0 + std::abs(want[k])));
            EXPECT_NEAR(bracket[k].value.second, want[3 + k], 1e-12 * (1.0 + std::abs(want[3 + k])));
            // Each key travels with its value.
            EXPECT_EQ(line.f(bracket[k].x), bracket[k].value.second);
        }
    }
}

TEST(PowellLineSearch, FindsTheMinimumAlongTheLine)
{
    // Along (alpha - 0.3)^2: bracket -1.618034, 0, 1, then Brent to within 4 tol1 of 0.3.
    TavrenPowell powell;
    std::vector<Evaluation> calls;
    // A step alpha along (2, 0) gives x[0] = 2 alpha, so the loss on the line is 4 (alpha - 0.3)^2
    // and the minimum lies at x[0] = 0.6.
    powell.registerFunc(optest::recordingLoss([](const std::vector<double>& x) {
        return (x[0] - 0.6) * (x[0] - 0.6) + 2.0 * x[1] * x[1];
    }, calls), {0.0, 0.0});
    Eigen::VectorXd x(2), d(2);
    x << 0.0, 0.0;
    d << 2.0, 0.0;
    // Both vectors change in place: x moves to the minimum found and d becomes the step taken, so
    // alpha is d[0] divided by the old length 2.
    const auto value = powell.lineSearch(x, d);
    const double alpha = d[0] / 2.0;
    // With alpha near 0.3 this is about 4.45e-9, so alpha may be off by roughly 1.8e-8.
    const double tol1 = 1.48e-8 * std::abs(alpha) + 1e-11;
    EXPECT_NEAR(alpha, 0.3, 4 * tol1);
    EXPECT_EQ(x[0], d[0]);
    EXPECT_EQ(d[1], 0.0);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].x[0], 0.0);
    EXPECT_EQ(calls[1].x[0], 2.0);
    // The value at alpha = 1 (1.96) exceeds the one at 0 (0.36), so the search turns round and
    // steps 1.618034 beyond 0 on the other side. The value there is higher again, which closes the
    // bracket.
    EXPECT_EQ(calls[2].x[0], -1.618034 * 2.0);
    EXPECT_EQ(calls[3].x[0], 0.0); // xb evaluated once more
    // The key returned is the one evaluated at the point the search moved to.
    bool keyed = false;
    // Key and coordinate must match in the same call; a key from another evaluation would not do.
    for (const auto& c : calls)
        keyed = keyed || (std::to_string(c.fcall) == value.first && c.x[0] == x[0]);
    EXPECT_TRUE(keyed);
}

TEST(Powell, ReachesScipysOptimum)
{
    struct Case
    {
        const char* fixture;
        double (*loss)(const std::vector<double>&);
        std::vector<double> x0;
        std::vector<double> exact;
    };
    const Case cases[] = {
        {"powell_rosenbrock2.txt", optest::rosenbrock, {-1.2, 1.0}, {1.0, 1.0}},
        {"powell_quadratic3.txt", optest::quadratic, {0.0, 1.5, -2.0}, {0.25, 0.5, 0.75}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Copies the row, because the fixture it comes from is a temporary that is gone after this
        // statement.
        const auto scipy = optest::readFixture(c.fixture).at("x")[0];
        TavrenPowell powell;
        std::vector<Evaluation> calls;
        powell.registerFunc(optest::recordingLoss(c.loss, calls), c.x0);
        // Tightened so that the run gets close enough to the optimum for the 1e-5 checks.
        powell.setFatol(1e-12);
        powell.exec();
        const auto result = powell.getResult();
        EXPECT_EQ(result.message, "Optimization terminated successfully.");
        ASSERT_EQ(result.para.size(), c.x0.size());
        for (std::size_t i = 0; i < c.x0.size(); ++i) {
            EXPECT_NEAR(result.para[i], scipy[i], 1e-5);
            EXPECT_NEAR(result.para[i], c.exact[i], 1e-5);
        }
        EXPECT_EQ(result.fcalls, calls.size());
        // Exact equality: the reported value must belong to the reported point, not to a
        // neighbouring evaluation.
        EXPECT_EQ(result.fun_val, c.loss(result.para));
        // The first evaluation is the start point with iteration 0; the first sweep passes 0 too.
        EXPECT_EQ(calls[0].x, c.x0);
        EXPECT_EQ(calls[0].iter, 0u);
        EXPECT_EQ(calls[1].iter, 0u);
    }
}

TEST(Powell, DefaultLimitsAndResultBeforeExec)
{
    PowellProbe powell;
    EXPECT_EQ(powell.getResult().message, "No exec.");
    std::vector<Evaluation> calls;
    powell.registerFunc(optest::recordingLoss(optest::quadratic, calls), {1.0, 2.0, 3.0});
    powell.exec();
    // The default is 1000 for each parameter, so three parameters give 3000.
    EXPECT_EQ(powell.maxIter(), 3000u);
    EXPECT_EQ(powell.maxFCalls(), 3000u);

    TavrenPowell limited;
    limited.registerFunc(optest::recordingLoss(optest::rosenbrock, calls), {-1.2, 1.0});
    limited.setMaxIter(2);
    testing::internal::CaptureStdout();
    limited.exec();
    const auto result = limited.getResult();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Maximum number of iterations has been exceeded.\n");
    EXPECT_EQ(result.iters, 2u);
}

// Fixed6 rounds to six decimals, so 0.1234567 loses its last digit and 1e-7 becomes zero. A point
// restored from such text is only close to the original.
TEST(Powell, CacheKeepsSixDecimals)
{
    using Vessan::OptimizerCache::NumberForm;
    EXPECT_EQ(Vessan::OptimizerCache::numberText(0.1234567, NumberForm::Fixed6), "0.123457");
    EXPECT_EQ(Vessan::OptimizerCache::numberText(-2.0, NumberForm::Fixed6), "-2.000000");
    EXPECT_EQ(Vessan::OptimizerCache::numberText(1e-7, NumberForm::Fixed6), "0.000000");
}

// A restored run starts from the stored point and directions (six decimals) and
// the stored counters, and still reaches the optimum.
TEST(Powell, RestoredRunContinuesFromTheCache)
{
    const auto dir = optest::scratchDir();
    const std::string cache = (dir / "powell.json").string();
    const std::vector<double> x0{-1.2, 1.0};
    std::vector<Evaluation> before;
    TavrenPowell first;
    first.registerFunc(optest::recordingLoss(optest::rosenbrock, before, 200), x0);
    first.setCacheFile(cache);
    first.setFatol(1e-12);
    EXPECT_THROW(first.exec(), std::runtime_error);

    // Read before the second run, which is given the same path.
    Vessan::TavrenCollection stored;
    ASSERT_TRUE(stored.open(cache));
    EXPECT_EQ(stored.getValue("tag"), std::vector<std::string>{"POWELL CACHE FILE"});
    const std::string xText = stored.getValue("x")[0];
    const auto iter = static_cast<std::size_t>(std::stoul(stored.getValue("iter")[0]));
    const auto fcalls = static_cast<std::size_t>(std::stoul(stored.getValue("fcalls")[0]));
    // Makes sure the failure at call 200 came after some completed iteration, so that there is
    // progress to restore.
    ASSERT_GT(iter, 0u);

    std::vector<Evaluation> after;
    TavrenPowell second;
    second.registerFunc(optest::recordingLoss(optest::rosenbrock, after), x0);
    second.setCacheFile(cache);
    second.setRestoreFromCacheFile(true);
    second.setFatol(1e-12);
    second.exec();
    const auto result = second.getResult();
    // The first line search starts with the step 0: the stored point.
    const auto& start = after.front();
    EXPECT_EQ(start.fcall, fcalls + 1);
    EXPECT_EQ(start.iter, iter);
    // The point was parsed from six-decimal text, so formatting it the same way must give back the
    // stored string, coordinates joined by a comma.
    EXPECT_EQ(Vessan::OptimizerCache::numberText(start.x[0], Vessan::OptimizerCache::NumberForm::Fixed6) + "," +
                  Vessan::OptimizerCache::numberText(start.x[1], Vessan::OptimizerCache::NumberForm::Fixed6),
              xText);
    // Calls the first run made after its last cache write are not in the stored count, so they do
    // not appear in this total.
    EXPECT_EQ(result.fcalls, fcalls + after.size());
    EXPECT_NEAR(result.para[0], 1.0, 1e-5);
    EXPECT_NEAR(result.para[1], 1.0, 1e-5);
}
