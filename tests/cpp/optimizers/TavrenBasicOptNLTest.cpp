// The library-backed optimizer: the algorithm chosen by its kind, the gradient
// handed through, its result messages and display, and its checkpoint under the
// cache file name.
#include <functional>
#include <string>
#include <vector>

#include "Components/Optimizer/OptimizerFactory.h"
#include "Components/Optimizer/TavrenBasicOptNL.h"
#include "tests/cpp/optimizers/OptimizerTestUtil.h"

namespace Vessan {

namespace {

// sum_i (i + 1) (x_i - (i + 1)/4)^2, with its gradient when one is asked for;
// minimum at (0.25, 0.5, 0.75, ...).
LossFunc quadraticLoss(std::vector<std::size_t>& gradientSizes, std::size_t fail_at = 0)
{
    // The lambda keeps a reference to the caller's vector, so that vector must outlive the
    // optimizer's use of the loss. Its length doubles as the call counter.
    return [&gradientSizes, fail_at](const std::vector<double>& x, std::vector<double>& grad, std::size_t,
                                     std::size_t) {
        // size() + 1 is the number of the current call. With fail_at 6 the sixth call throws
        // before it is recorded, leaving five entries; 0 turns the interruption off.
        if (fail_at != 0 && gradientSizes.size() + 1 == fail_at)
            throw std::runtime_error("interrupted");
        gradientSizes.push_back(grad.size());
        // The gradient is filled only when the vector handed in has the parameters' length; an
        // empty one is left alone. At the start point (0, 1.5, -2) it becomes (-0.5, 4, -16.5).
        if (grad.size() == x.size())
            for (std::size_t i = 0; i < x.size(); ++i)
                grad[i] = 2.0 * static_cast<double>(i + 1) * (x[i] - static_cast<double>(i + 1) / 4.0);
        return std::make_pair(std::string("key"), optest::quadratic(x));
    };
}

struct OptimizerRun
{
    QOptimizationResult result;
    std::string out;
    std::vector<std::size_t> gradientSizes;
};

// Runs one optimizer from (0, 1.5, -2), where the loss is 24.75, with the same tolerance for both
// stopping criteria, and returns everything by value so it can be checked after the optimizer is
// gone.
OptimizerRun runOptimizer(OptimizerType type, std::size_t fcalls, std::size_t iters, bool disp,
                          const std::string& cache, double tolerance = 1e-4)
{
    // Declared before the optimizer because the registered loss writes into run.gradientSizes
    // while exec() runs.
    OptimizerRun run;
    auto optimizer = OptimizerFactory::makeOptimizer(type);
    optimizer->setXatol(tolerance);
    optimizer->setFatol(tolerance);
    optimizer->setMaxFCalls(fcalls);
    optimizer->setMaxIter(iters);
    optimizer->setDisp(disp);
    optimizer->setCacheFile(cache);
    optimizer->registerFunc(quadraticLoss(run.gradientSizes), {0.0, 1.5, -2.0});
    testing::internal::CaptureStdout();
    optimizer->exec();
    run.out = testing::internal::GetCapturedStdout();
    run.result = optimizer->getResult();
    return run;
}

} // namespace

TEST(TavrenBasicOptNL, KindsChooseTheAlgorithmAndTheGradient)
{
    const std::filesystem::path dir = optest::scratchDir();
    const std::string cobylaFile = (dir / "c.json").string();
    const std::string lbfgsFile = (dir / "l.json").string();
    // The tolerance of 1e-12 is far tighter than the 1e-6 checked below, and separate cache files
    // keep one run's checkpoint from overwriting the other's.
    const OptimizerRun cobyla = runOptimizer(OptimizerType::COBYLA, 2000, 2000, false, cobylaFile, 1e-12);
    const OptimizerRun lbfgs = runOptimizer(OptimizerType::L_BFGS_B, 2000, 2000, false, lbfgsFile, 1e-12);
    // A zero length at each call shows that this kind works without derivatives; the
    // three-parameter run below must ask for a gradient at each call instead.
    for (std::size_t size : cobyla.gradientSizes)
        ASSERT_EQ(size, 0u);
    for (std::size_t size : lbfgs.gradientSizes)
        ASSERT_EQ(size, 3u);
    for (const OptimizerRun* run : {&cobyla, &lbfgs}) {
        ASSERT_EQ(run->result.para.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(run->result.para[i], static_cast<double>(i + 1) / 4.0, 1e-6);
        EXPECT_EQ(run->result.fcalls, run->gradientSizes.size());
        // The loss returns "key" with each value, yet the result is expected to carry no key.
        EXPECT_EQ(run->result.key, "");
        const std::string& message = run->result.message;
        // rfind with position 0 can match only at the start, so both are prefix tests. The
        // line-search ending is accepted because rounding can stop further progress before so
        // tight a tolerance is met.
        EXPECT_TRUE(message.rfind("No Error: OPTLIB_", 0) == 0 ||
                    message.rfind("L-BFGS-B stopped: the line search could not lower the value any more", 0) == 0)
            << message;
        // The accepted prefix alone would let a code name containing FAILURE through, hence the
        // extra check.
        EXPECT_EQ(message.find("FAILURE"), std::string::npos) << message;
    }
    // The gradient makes the difference: far fewer evaluations.
    EXPECT_LT(lbfgs.result.fcalls * 3, cobyla.result.fcalls);
    EXPECT_TRUE(std::filesystem::exists(dir / "c.json") && std::filesystem::exists(dir / "l.json"));
}

TEST(TavrenBasicOptNL, ResultMessagesAndDisplay)
{
    const std::filesystem::path dir = optest::scratchDir();
    const std::string cache = (dir / "c.json").string();
    struct Case
    {
        std::size_t fcalls, iters;
        bool disp;
        std::string message;
        bool warned;
    };
    const Case cases[] = {
        // No limits at all still reads as an exceeded evaluation limit.
        {0, 0, true, "Maximum number of function evaluations has been exceeded.", true},
        {5, 1000, true, "Maximum number of function evaluations has been exceeded.", true},
        {1000, 5, false, "Maximum number of iterations has been exceeded.", true},
    };
    // The runs share one cache name; none of them asks to restore from it, so each is meant to
    // begin at the start point again.
    for (const Case& c : cases) {
        const OptimizerRun run = runOptimizer(OptimizerType::COBYLA, c.fcalls, c.iters, c.disp, cache);
        EXPECT_EQ(run.result.message, c.message);
        // The third case has the display off and still expects its warning, so the warning about a
        // limit must not depend on that switch.
        EXPECT_EQ(run.out, c.warned ? "Warning: " + c.message + "\n" : std::string()) << c.message;
    }
    // Within its limits the run ends on a tolerance and says which, by its code's name.
    const OptimizerRun shown = runOptimizer(OptimizerType::COBYLA, 1000, 1000, true, cache);
    const std::string& message = shown.result.message;
    EXPECT_TRUE(message == "No Error: OPTLIB_XTOL_REACHED" || message == "No Error: OPTLIB_FTOL_REACHED") << message;
    // A default stream prints six significant digits, so the display has to use the same default
    // formatting to match.
    std::ostringstream expected;
    expected << message << "\n"
             << "         Current function value: " << shown.result.fun_val << "\n"
             << "         Iterations: " << shown.result.iters << "\n"
             << "         Function evaluations: " << shown.result.fcalls << "\n"
             << "         Optimized para: \n";
    for (double value : shown.result.para)
        expected << "             " << value << "\n";
    EXPECT_EQ(shown.out, expected.str());
    // COBYLA counts one more iteration than evaluations only after a restore.
    EXPECT_EQ(shown.result.iters, shown.result.fcalls);
}

TEST(TavrenBasicOptNL, SecondRunStartsFromTheFirstOptimum)
{
    const std::filesystem::path dir = optest::scratchDir();
    TavrenBasicOptNL optimizer(5);
    optimizer.setMaxFCalls(500);
    optimizer.setMaxIter(500);
    optimizer.setCacheFile((dir / "l.json").string());
    std::vector<std::size_t> sizes;
    std::vector<double> firstPoints;
    // A new quadraticLoss is built on each call, which works because the state it needs lives in
    // `sizes`, outside the lambda.
    optimizer.registerFunc(
        [&](const std::vector<double>& x, std::vector<double>& grad, std::size_t iter, std::size_t fcall) {
            if (firstPoints.empty())
                firstPoints = x;
            return quadraticLoss(sizes)(x, grad, iter, fcall);
        },
        {0.0, 1.5, -2.0});
    testing::internal::CaptureStdout();
    optimizer.exec();
    const QOptimizationResult first = optimizer.getResult();
    // Emptying the vector arms the recorder again, so the next exec() stores its own first point.
    firstPoints.clear();
    optimizer.exec();
    testing::internal::GetCapturedStdout();
    // Compared exactly: the second run must begin at the optimum the first one reported, not at
    // the registered (0, 1.5, -2).
    EXPECT_EQ(firstPoints, first.para);
    EXPECT_LE(optimizer.getResult().fcalls, first.fcalls);
}

TEST(TavrenBasicOptNL, RestoresFromItsCacheFile)
{
    const std::filesystem::path dir = optest::scratchDir();
    const std::string cache = (dir / "lbfgs.json").string();
    // An uninterrupted run in its own cache file gives the number of evaluations to compare with
    // at the end.
    const OptimizerRun whole = runOptimizer(OptimizerType::L_BFGS_B, 500, 500, false, (dir / "whole.json").string());
    {
        // The scope destroys the interrupted optimizer before the restoring one is built, so only
        // the cache file carries state across. Its loss fails on the sixth call, after five
        // evaluations.
        std::vector<std::size_t> sizes;
        TavrenBasicOptNL interrupted(5);
        interrupted.setMaxFCalls(500);
        interrupted.setMaxIter(500);
        interrupted.setCacheFile(cache);
        interrupted.registerFunc(quadraticLoss(sizes, 6), {0.0, 1.5, -2.0});
        EXPECT_THROW(interrupted.exec(), std::runtime_error);
    }
    std::vector<std::size_t> sizes;
    TavrenBasicOptNL restored(5);
    restored.setMaxFCalls(500);
    restored.setMaxIter(500);
    restored.setCacheFile(cache);
    restored.setRestoreFromCacheFile(true);
    // The start (9, 9, 9) differs from the interrupted run's.
    restored.registerFunc(quadraticLoss(sizes), {9.0, 9.0, 9.0});
    testing::internal::CaptureStdout();
    restored.exec();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const QOptimizationResult result = restored.getResult();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(result.para[i], static_cast<double>(i + 1) / 4.0, 1e-3);
        EXPECT_NEAR(whole.result.para[i], static_cast<double>(i + 1) / 4.0, 1e-3);
    }
    // Only the calls made after the restore are counted here; needing fewer than the whole run
    // shows that the earlier work was used.
    EXPECT_LT(sizes.size(), whole.gradientSizes.size());
}

TEST(TavrenBasicOptNL, ExecWithoutALossFails)
{
    TavrenBasicOptNL optimizer(2);
    EXPECT_THROW(optimizer.exec(), std::runtime_error);
    // The failed exec() must leave the initial result in place.
    EXPECT_EQ(optimizer.getResult().message, "No exec.");
}

} // namespace Vessan
