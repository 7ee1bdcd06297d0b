/*
 * Runs the Nelder-Mead optimizer on small known losses and checks the whole run, not just its
 * answer. A test hands a loss and a start point to registerFunc, sets limits, calls exec and then
 * reads getResult. The loss wrappers record the point, iteration and call number of each
 * evaluation, and the assertions compare that record with SciPy fixtures, hand-computed points or
 * an earlier run. Console text counts as behaviour too, so several tests capture stdout around
 * exec and getResult together.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Components/Optimizer/TavrenNelderMead.h"
#include "OptimizerTestUtil.h"

using Vessan::TavrenNelderMead;
using optest::Evaluation;

namespace {

// Exposes the limits that exec fills in.
struct NelderMeadProbe : TavrenNelderMead
{
    std::size_t maxIter() const { return m_max_iter; }
    std::size_t maxFCalls() const { return m_max_fcalls; }
};

using Loss = double (*)(const std::vector<double>&);

} // namespace

struct ScipyCase
{
    // Serves twice: as the middle of the fixture file name and as the suffix of the generated test
    // name. It must therefore be unique and hold only letters, digits and underscores, which
    // GoogleTest requires of such names.
    const char* fixture;
    Loss loss;
};

class NelderMeadScipy : public testing::TestWithParam<ScipyCase>
{
};

// SciPy's Nelder-Mead uses the same coefficients, initial simplex, tests and
// limits, so both evaluate the same points in the same order.
TEST_P(NelderMeadScipy, FollowsTheEvaluationSequence)
{
    // The fixture is addressed by name, then row, then column, so scalars such as "nit" sit at
    // [0][0] and are stored as floating-point numbers.
    const auto fixture = optest::readFixture(std::string("neldermead_") + GetParam().fixture + ".txt");
    const auto& points = fixture.at("point");

    TavrenNelderMead nm;
    std::vector<Evaluation> calls;
    nm.registerFunc(optest::recordingLoss(GetParam().loss, calls), fixture.at("x0")[0]);
    nm.setAdaptive(fixture.at("adaptive")[0][0] != 0.0);
    nm.exec();
    const auto result = nm.getResult();

    // Equal up to rounding: the compiler may fuse multiply-adds that NumPy rounds twice.
    ASSERT_EQ(calls.size(), points.size());
    const std::size_t n = fixture.at("x0")[0].size();
    // The size check above keeps points[k] in range. A wrong point ends the test at once, because
    // each later point depends on the earlier ones and would only repeat the failure.
    for (std::size_t k = 0; k < calls.size(); ++k) {
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(calls[k].x[i], points[k][i], 1e-12 * (1.0 + std::abs(points[k][i])))
                << "evaluation " << k + 1;
        EXPECT_EQ(calls[k].fcall, k + 1);
        // The first n + 1 evaluations build the simplex and carry iteration 0. With n = 2 these
        // are k = 0, 1 and 2, and from k = 3 on the iteration is at least 1.
        if (k <= n)
            EXPECT_EQ(calls[k].iter, 0u);
        else
            EXPECT_GE(calls[k].iter, 1u);
    }
    EXPECT_EQ(result.iters, static_cast<std::size_t>(fixture.at("nit")[0][0]));
    EXPECT_EQ(result.fcalls, static_cast<std::size_t>(fixture.at("nfev")[0][0]));
    EXPECT_NEAR(result.fun_val, fixture.at("fun")[0][0], 1e-12 * (1.0 + std::abs(fixture.at("fun")[0][0])));
    ASSERT_EQ(result.para.size(), n);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(result.para[i], fixture.at("x")[0][i], 1e-12);
    // Checks the fixture itself: the success message expected next only makes sense if SciPy's run
    // converged.
    ASSERT_EQ(fixture.at("success")[0][0], 1.0);
    EXPECT_EQ(result.message, "Optimization terminated successfully.");
    // The key is the one the loss returned with the best value.
    for (const auto& call : calls)
        if (call.x == result.para)
            EXPECT_EQ(result.key, std::to_string(call.fcall));
}

// Rosenbrock and plateau appear twice because the start point, and with it the dimension, and the
// adaptive flag come from the fixture, not from the case.
INSTANTIATE_TEST_SUITE_P(Cases, NelderMeadScipy,
                         testing::Values(ScipyCase{"rosenbrock2", optest::rosenbrock},
                                         ScipyCase{"quadratic3", optest::quadratic},
                                         ScipyCase{"rosenbrock3_adaptive", optest::rosenbrock},
                                         ScipyCase{"plateau2", optest::plateau},
                                         ScipyCase{"plateau3", optest::plateau}),
                         [](const testing::TestParamInfo<ScipyCase>& info) { return std::string(info.param.fixture); });

// Each further vertex changes one coordinate of the start point: a zero becomes 0.00025 and any
// other value grows by 5%. From (0, 1) this gives (0.00025, 1) and (0, 1.05).
TEST(NelderMead, InitialSimplexAndLimits)
{
    NelderMeadProbe nm;
    std::vector<Evaluation> calls;
    nm.registerFunc(optest::recordingLoss(optest::quadratic, calls), {0.0, 1.0});
    nm.setMaxIter(1);
    testing::internal::CaptureStdout();
    nm.exec();
    const auto result = nm.getResult();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Maximum number of iterations has been exceeded.\n");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].x, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(calls[1].x, (std::vector<double>{0.00025, 1.0}));
    EXPECT_EQ(calls[2].x, (std::vector<double>{0.0, 1.05}));
    // The iteration count already stands at 1 once the simplex is built, so a limit of 1 ends the
    // run after the three simplex evaluations.
    EXPECT_EQ(result.iters, 1u);
    EXPECT_EQ(result.fcalls, 3u);

    // Without explicit limits exec derives both from the number of parameters, 200 for each, so
    // four parameters give 800.
    NelderMeadProbe four;
    four.registerFunc(optest::recordingLoss(optest::quadratic, calls), {1, 2, 3, 4});
    four.exec();
    EXPECT_EQ(four.maxIter(), 800u);
    EXPECT_EQ(four.maxFCalls(), 800u);
}

TEST(NelderMead, EvaluationLimitWinsOverConvergence)
{
    // A constant loss converges only once the simplex has shrunk within xatol.
    TavrenNelderMead nm;
    std::size_t count = 0;
    nm.registerFunc([&](const std::vector<double>&, std::vector<double>& grad, std::size_t, std::size_t) {
        EXPECT_TRUE(grad.empty());
        // Counted independently of the optimizer, so that its own fcalls can be checked against
        // the real number of calls.
        ++count;
        return std::make_pair(std::string("k"), 1.0);
    }, {1.0});
    nm.setMaxFCalls(5);
    // The first edge is 0.05 long (1.0 to 1.05) and a shrink halves it, so the simplex is still
    // far wider than 1e-9 when the fifth evaluation is reached.
    nm.setXatol(1e-9);
    testing::internal::CaptureStdout();
    nm.exec();
    auto result = nm.getResult();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Maximum number of function evaluations has been exceeded.\n");
    EXPECT_EQ(result.message, "Maximum number of function evaluations has been exceeded.");
    EXPECT_EQ(count, result.fcalls);
    EXPECT_GE(result.fcalls, 5u);
    // Equal values keep their order: the start point stays the best vertex.
    EXPECT_EQ(result.para, std::vector<double>{1.0});
}

TEST(NelderMead, ResultBeforeAndWithoutParameters)
{
    TavrenNelderMead nm;
    auto fresh = nm.getResult();
    EXPECT_EQ(fresh.message, "No exec.");
    EXPECT_TRUE(fresh.key.empty());
    EXPECT_TRUE(fresh.para.empty());

    std::vector<Evaluation> calls;
    nm.registerFunc(optest::recordingLoss(optest::quadratic, calls), {});
    testing::internal::CaptureStdout();
    nm.exec();
    auto result = nm.getResult();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 tests for a prefix; the text after this first line is left open.
    EXPECT_EQ(out.rfind("Optimized para is 0.\n", 0), 0u) << out;
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(result.para.empty());
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(result.fun_val));
    EXPECT_EQ(result.fcalls, 0u);
}

TEST(NelderMead, WithoutLossFunctionFails)
{
    TavrenNelderMead nm;
    EXPECT_THROW(nm.exec(), std::runtime_error);
}

// A run interrupted by an exception and resumed from its cache evaluates exactly
// the points that the uninterrupted run evaluated after its last completed iteration.
TEST(NelderMead, RestoredRunContinuesExactly)
{
    const auto dir = optest::scratchDir();
    const std::vector<double> x0{-1.2, 1.0, 0.5};
    std::vector<Evaluation> whole;
    TavrenNelderMead reference;
    reference.registerFunc(optest::recordingLoss(optest::rosenbrock, whole), x0);
    reference.setCacheFile((dir / "reference.json").string());
    reference.exec();
    const auto expected = reference.getResult();

    // In three variables the simplex takes four evaluations, so call 5 fails inside the first
    // iteration. Calls 60 and 61 are neighbours in mid-run, and the last value stops just short of
    // the end.
    for (std::size_t fail_at : {std::size_t(5), std::size_t(60), std::size_t(61), whole.size() - 2}) {
        SCOPED_TRACE(fail_at);
        const std::string cache = (dir / ("nm" + std::to_string(fail_at) + ".json")).string();
        std::vector<Evaluation> before;
        TavrenNelderMead first;
        first.registerFunc(optest::recordingLoss(optest::rosenbrock, before, fail_at), x0);
        first.setCacheFile(cache);
        EXPECT_THROW(first.exec(), std::runtime_error);

        // Before the first completed iteration there is no cache: a fresh start.
        const bool cached = std::filesystem::exists(cache);
        EXPECT_EQ(cached, fail_at > 5);
        std::vector<Evaluation> after;
        TavrenNelderMead second;
        // The start point differs from x0 on purpose: only a run that really takes its state from
        // the cache can reproduce the reference points.
        second.registerFunc(optest::recordingLoss(optest::rosenbrock, after), {9.0, 9.0, 9.0});
        second.setCacheFile(cache);
        second.setRestoreFromCacheFile(true);
        testing::internal::CaptureStdout();
        second.exec();
        const auto result = second.getResult();
        const std::string out = testing::internal::GetCapturedStdout();

        // Call numbers start at 1, so a first call numbered 58 would mean 57 evaluations were
        // restored, and after[0] must equal whole[57].
        const std::size_t resumed = after.front().fcall - 1;
        if (!cached) {
            EXPECT_EQ(resumed, 0u);
            EXPECT_EQ(after.front().x, (std::vector<double>{9.0, 9.0, 9.0}));
            // This run started from (9, 9, 9), so the comparison with the reference run below does
            // not apply.
            continue;
        }
        EXPECT_NE(out.find("NM-catch-fcalls: " + std::to_string(resumed) + "\n"), std::string::npos) << out;
        ASSERT_EQ(after.size(), whole.size() - resumed);
        for (std::size_t k = 0; k < after.size(); ++k) {
            // Compared without tolerance, so the cache must give back every double exactly; one
            // rounded coordinate would make the paths drift apart.
            ASSERT_EQ(after[k].x, whole[resumed + k].x) << k;
            EXPECT_EQ(after[k].iter, whole[resumed + k].iter);
            EXPECT_EQ(after[k].fcall, whole[resumed + k].fcall);
        }
        EXPECT_EQ(result.para, expected.para);
        EXPECT_EQ(result.fun_val, expected.fun_val);
        EXPECT_EQ(result.key, expected.key);
        EXPECT_EQ(result.iters, expected.iters);
        EXPECT_EQ(result.fcalls, expected.fcalls);
    }
}

TEST(NelderMead, ProgressReport)
{
    TavrenNelderMead nm;
    std::vector<Evaluation> calls;
    nm.registerFunc(optest::recordingLoss(optest::quadratic, calls), {2.0, -1.0});
    nm.setDisp(true);
    nm.setMaxIter(2);
    testing::internal::CaptureStdout();
    nm.exec();
    const auto result = nm.getResult();
    const std::string out = testing::internal::GetCapturedStdout();
    // Streams the numbers with the default format, so the report has to print them with the same
    // precision to match.
    std::ostringstream want;
    want << "Calculating\n"
         << "         Current function value: " << result.fun_val << "\n"
         << "         Key: " << result.key << "\n"
         << "         Iterations: 2\n"
         << "         Function evaluations: " << calls.size() << "\n"
         << "         Optimized para: \n"
         << "             " << result.para[0] << "\n"
         << "             " << result.para[1] << "\n"
         << "Warning: Maximum number of iterations has been exceeded.\n";
    EXPECT_EQ(out, want.str());
    // The key is the call number as text, counted from 1, so key "3" belongs to calls[2].
    const auto keyed = calls[std::stoul(result.key) - 1];
    EXPECT_EQ(keyed.x, result.para);
}

TEST(NelderMead, OutsideContractionAcceptsAnEqualValue)
{
    // Vertices 1.0 (value 0) and 1.05 (value 2); the reflection 0.95 and the outside
    // contraction 0.975 both have the value 1, so the contraction replaces the worst
    // vertex (fc <= fr) instead of shrinking towards 1.0 (which would evaluate 1.025).
    TavrenNelderMead nm;
    std::vector<Evaluation> calls;
    nm.registerFunc(optest::recordingLoss([](const std::vector<double>& x) {
        return x[0] < 1.0 ? 1.0 : (x[0] == 1.0 ? 0.0 : 2.0);
    }, calls), {1.0});
    // A limit of 2 leaves room for one iteration: two evaluations for the simplex, one for the
    // reflection and one for the contraction. A shrink would add a fifth.
    nm.setMaxIter(2);
    testing::internal::CaptureStdout();
    nm.exec();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(calls.size(), 4u);
    // Written as the reflection formula instead of 0.95, so that both sides round alike in an
    // exact comparison.
    EXPECT_EQ(calls[2].x[0], 2.0 * 1.0 - 1.05);
    EXPECT_EQ(calls[3].x[0], 1.5 * 1.0 - 0.5 * 1.05);
}
