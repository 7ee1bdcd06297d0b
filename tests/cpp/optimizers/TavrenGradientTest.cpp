/*
 * Checks a gradient descent optimizer against results that can be worked out by hand. Most tests
 * register a loss whose gradient equals its point, so each step multiplies the point by one minus
 * the learning rate. The loss records the point and both counters of each completed call, and the
 * tests compare these records with the closed form or with another run's. Console output is
 * captured around exec(), because limit and convergence messages are printed there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "Components/Optimizer/TavrenGradient.h"
#include "OptimizerTestUtil.h"

using Vessan::TavrenGradient;
using optest::Evaluation;

namespace {

// f = x.x / 2 with its gradient x written into the vector when it has the parameters' length.
Vessan::LossFunc halfSquare(std::vector<Evaluation>& calls, std::size_t fail_at = 0)
{
    // `calls` is held by reference and must outlive the optimizer's use of the loss; its length
    // also numbers the calls.
    return [&calls, fail_at](const std::vector<double>& x, std::vector<double>& grad, std::size_t iter,
                             std::size_t fcall) {
        // Thrown before recording, so fail_at 6 leaves exactly five completed evaluations in
        // `calls`.
        if (fail_at != 0 && calls.size() + 1 == fail_at)
            throw std::runtime_error("interrupted");
        calls.push_back({x, iter, fcall});
        double f = 0.0;
        for (double v : x)
            f += 0.5 * v * v;
        if (grad.size() == x.size())
            grad = x;
        return std::make_pair(std::string("g"), f);
    };
}

} // namespace

TEST(Gradient, StepsAreTheClosedForm)
{
    // x_k = (1 - lr)^k x_0 on f = x.x / 2.
    const double lr = 0.25;
    const std::vector<double> x0{1.0, -2.0, 0.5};
    TavrenGradient gd;
    std::vector<Evaluation> calls;
    gd.registerFunc(halfSquare(calls), x0);
    // The value is read as std::stod reads it: leading blanks are skipped and parsing stops at the
    // first character that does not fit, giving 0.25.
    gd.setOptionalPara({{"learning_rate", " 0.25xyz"}});
    gd.setMaxIter(10);
    gd.setMaxFCalls(100);
    testing::internal::CaptureStdout();
    gd.exec();
    const auto result = gd.getResult();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Maximum number of iterations has been exceeded.\n");
    ASSERT_EQ(calls.size(), 10u);
    for (std::size_t k = 0; k < calls.size(); ++k) {
        // Both counters start at 1 and advance together, since each iteration makes one
        // evaluation.
        EXPECT_EQ(calls[k].iter, k + 1);
        EXPECT_EQ(calls[k].fcall, k + 1);
        for (std::size_t i = 0; i < x0.size(); ++i)
            EXPECT_NEAR(calls[k].x[i], std::pow(1.0 - lr, static_cast<double>(k)) * x0[i], 1e-14);
    }
    // The best point is the last one evaluated, not the step taken after it.
    EXPECT_EQ(result.para, calls.back().x);
    // The tenth point is x0 scaled by 0.75^9. The loss squares it, which gives 0.75^18 times the
    // starting value of 2.625.
    EXPECT_DOUBLE_EQ(result.fun_val, 0.5 * (1.0 + 4.0 + 0.25) * std::pow(1.0 - lr, 18.0));
    EXPECT_EQ(result.iters, 10u);
    EXPECT_EQ(result.fcalls, 10u);
    EXPECT_TRUE(result.key.empty());
}

TEST(Gradient, EmptyOrMissingLearningRateTakesTheDefault)
{
    // The driver hands every option over, an unset learning_rate as "".
    const std::vector<std::map<std::string, std::string>> options = {{{"learning_rate", ""}}, {}};
    for (const auto& option : options) {
        TavrenGradient gd;
        std::vector<Evaluation> calls;
        gd.registerFunc(halfSquare(calls), {2.0});
        gd.setOptionalPara(option);
        gd.setMaxIter(3);
        gd.setMaxFCalls(100);
        testing::internal::CaptureStdout();
        gd.exec();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(calls.size(), 3u);
        // The factor 0.9 corresponds to a default rate of 0.1, so the points are 2, 1.8 and 1.62.
        for (std::size_t k = 0; k < calls.size(); ++k)
            EXPECT_NEAR(calls[k].x[0], std::pow(0.9, static_cast<double>(k)) * 2.0, 1e-14);
    }
}

TEST(Gradient, DefaultLimitsEvaluateNothing)
{
    TavrenGradient gd;
    EXPECT_EQ(gd.getResult().message, "No exec.");
    std::vector<Evaluation> calls;
    gd.registerFunc(halfSquare(calls), {3.0, 4.0});
    testing::internal::CaptureStdout();
    gd.exec();
    const auto result = gd.getResult();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Maximum number of function evaluations has been exceeded.\n");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(result.message, "Maximum number of function evaluations has been exceeded.");
    // With no evaluation there is no best value, so the largest double remains, and the parameters
    // are zeros of the right length instead of the start (3, 4).
    EXPECT_EQ(result.fun_val, 1.7976931348623157e308);
    EXPECT_EQ(result.para, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(result.iters, 0u);
    EXPECT_EQ(result.fcalls, 0u);
}

TEST(Gradient, ConvergesAndKeepsTheFirstOfEqualLosses)
{
    TavrenGradient gd;
    std::vector<Evaluation> calls;
    gd.registerFunc(halfSquare(calls), {1.0});
    // A rate of 0.5 halves the point at each step. The bound of 2e-3 below needs at least nine
    // halvings, as 0.5^9 is about 0.00195.
    gd.setOptionalPara({{"learning_rate", "0.5"}});
    gd.setMaxIter(1000);
    gd.setMaxFCalls(1000);
    gd.setXatol(1e-3);
    gd.setFatol(1e-3);
    testing::internal::CaptureStdout();
    gd.exec();
    auto result = gd.getResult();
    // This line is the only output expected of a converged run; the comparison also rules out a
    // warning about a limit.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "go into here\n");
    EXPECT_EQ(result.message, "Optimization terminated successfully.");
    EXPECT_LT(std::abs(result.para[0]), 2e-3);

    // A constant loss never beats the first value: the best row stays the start.
    TavrenGradient flat;
    flat.registerFunc([](const std::vector<double>&, std::vector<double>& grad, std::size_t, std::size_t) {
        // The non-zero gradient keeps the point moving while the loss stays at 1, so a later point
        // would be reported if equal values replaced the best one.
        grad.assign(grad.size(), 1.0);
        return std::make_pair(std::string(), 1.0);
    }, {2.0});
    flat.setMaxIter(5);
    flat.setMaxFCalls(5);
    testing::internal::CaptureStdout();
    flat.exec();
    result = flat.getResult();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.para, std::vector<double>{2.0});
    EXPECT_EQ(result.fun_val, 1.0);
}

TEST(Gradient, BadLearningRateLeavesExec)
{
    TavrenGradient gd;
    std::vector<Evaluation> calls;
    gd.registerFunc(halfSquare(calls), {1.0});
    gd.setMaxIter(5);
    gd.setMaxFCalls(5);
    // The rate is parsed inside exec(), before the first evaluation. The exception must leave with
    // the text shown, and the same optimizer must accept another value afterwards.
    const std::pair<const char*, const char*> cases[] = {{"abc", "invalid stod argument"},
                                                         {"1e999", "stod argument out of range"}};
    for (const auto& c : cases) {
        gd.setOptionalPara({{"learning_rate", c.first}});
        try {
            gd.exec();
            ADD_FAILURE() << "no exception for " << c.first;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.second);
        }
    }
    EXPECT_TRUE(calls.empty());
}

TEST(Gradient, RestoredRunContinuesExactly)
{
    const auto dir = optest::scratchDir();
    const std::vector<double> x0{1.0, -2.0};
    std::vector<Evaluation> whole;
    TavrenGradient reference;
    reference.registerFunc(halfSquare(whole), x0);
    reference.setOptionalPara({{"learning_rate", "0.3"}});
    reference.setMaxIter(12);
    reference.setMaxFCalls(12);
    testing::internal::CaptureStdout();
    reference.exec();
    const auto expected = reference.getResult();

    const std::string cache = (dir / "gd.json").string();
    std::vector<Evaluation> before;
    TavrenGradient first;
    // The sixth call throws, so the cache file can cover five completed evaluations.
    first.registerFunc(halfSquare(before, 6), x0);
    first.setOptionalPara({{"learning_rate", "0.3"}});
    first.setMaxIter(12);
    first.setMaxFCalls(12);
    first.setCacheFile(cache);
    EXPECT_THROW(first.exec(), std::runtime_error);

    std::vector<Evaluation> after;
    TavrenGradient second;
    // The start (7, 7) differs from x0, so a run that ignored the cache would fail the comparison
    // of points.
    second.registerFunc(halfSquare(after), {7.0, 7.0});
    second.setOptionalPara({{"learning_rate", "0.3"}});
    second.setMaxIter(12);
    second.setMaxFCalls(12);
    second.setCacheFile(cache);
    second.setRestoreFromCacheFile(true);
    second.exec();
    const auto result = second.getResult();
    testing::internal::GetCapturedStdout();

    // Twelve evaluations minus the five already done leave seven.
    ASSERT_EQ(after.size(), whole.size() - 5);
    for (std::size_t k = 0; k < after.size(); ++k) {
        // Compared exactly, so the cache must bring each double back bit for bit. The first
        // resumed point is the reference run's sixth, about (0.168, -0.336), and the counters
        // continue at 6.
        EXPECT_EQ(after[k].x, whole[5 + k].x);
        EXPECT_EQ(after[k].iter, whole[5 + k].iter);
        EXPECT_EQ(after[k].fcall, whole[5 + k].fcall);
    }
    // The best point and value must also match those of the run that was never interrupted.
    EXPECT_EQ(result.para, expected.para);
    EXPECT_EQ(result.fun_val, expected.fun_val);
    EXPECT_EQ(result.iters, expected.iters);
}
