// SLSQP runs through the library's entry: optima against SciPy's SLSQP
// (fixtures/make_slsqp_references.py), stop reasons, counters and the iteration's
// own end states.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Components/OptLib/SlsqpIteration.h"
#include "SlsqpTestSupport.h"

namespace Vessan::slsqptest {

namespace {

struct OptimumCase
{
    Problem problem;
    double xtol; // distance to SciPy's point
};

TEST(SlsqpMinimize, ReachesScipysOptimaWithAChangeTestStop)
{
    const std::vector<OptimumCase> cases = {{rosenbrockProblem(2), 1e-5},
                                            {rosenbrockProblem(10), 1e-5},
                                            {boundQuadProblem(), 1e-9},
                                            {hs71Problem(), 1e-6},
                                            {vectorProblem(), 1e-6},
                                            {relaxedProblem(), 1e-9}};
    const fs::path dir = scratchDir();
    for (const OptimumCase& cs : cases) {
        SCOPED_TRACE(cs.problem.name);
        Fixture ref = readFixture("slsqp_min_" + cs.problem.name + ".txt");
        RunOptions options;
        options.path = (dir / (cs.problem.name + ".json")).string();
        options.ftol_rel = 1e-14;
        options.maxeval = 5000;
        RunResult run = runSlsqp(cs.problem, ref["x0"], options);
        EXPECT_TRUE(run.code == OPTLIB_FTOL_REACHED || run.code == OPTLIB_XTOL_REACHED) << run.code;
        EXPECT_NEAR(run.minf, ref["fun"][0], 1e-9 * std::max(1.0, std::fabs(ref["fun"][0])));
        for (unsigned i = 0; i < cs.problem.n; ++i)
            EXPECT_NEAR(run.x[i], ref["x"][i], cs.xtol) << i;
        // Every evaluation reports the run's counters: evaluations numbered from 0.
        ASSERT_EQ(static_cast<int>(run.evaluations.size()), run.numevals);
        for (int k = 0; k < run.numevals; ++k)
            EXPECT_EQ(run.evaluations[k].evaluation, k);
        EXPECT_TRUE(fs::exists(options.path));
        // The point reported is feasible.
        for (const Constraint& c : cs.problem.constraints) {
            std::vector<double> values(c.m);
            c.eval(run.x.data(), values.data(), nullptr, cs.problem.n);
            for (double v : values)
                EXPECT_LE(c.equality ? std::fabs(v) : v, 1e-8);
        }
        for (unsigned i = 0; i < cs.problem.n && !cs.problem.lb.empty(); ++i) {
            EXPECT_GE(run.x[i], cs.problem.lb[i]);
            EXPECT_LE(run.x[i], cs.problem.ub[i]);
        }
    }
}

TEST(SlsqpMinimize, LimitsEndTheRunAtTheirEvaluation)
{
    const fs::path dir = scratchDir();
    RunOptions options;
    options.path = (dir / "limits.json").string();

    // maxeval = 1: the start point only, before any SQP call and any checkpoint.
    options.maxeval = 1;
    RunResult run = runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
    EXPECT_EQ(run.code, OPTLIB_MAXEVAL_REACHED);
    EXPECT_EQ(run.numevals, 1);
    EXPECT_EQ(run.numiters, 0);
    EXPECT_FALSE(fs::exists(options.path));
    EXPECT_EQ(run.minf, rosenbrock(std::vector<double>{-1.2, 1.0}.data(), nullptr, 2));

    // maxiter = 1: the start point and the first trial point, one checkpoint.
    options.maxeval = 0;
    options.maxiter = 1;
    run = runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
    EXPECT_EQ(run.code, OPTLIB_MAXITER_REACHED);
    EXPECT_EQ(run.numevals, 2);
    EXPECT_EQ(run.numiters, 1);
    ASSERT_EQ(run.evaluations.size(), 2u);
    EXPECT_TRUE(run.evaluations[1].gradient); // the first trial point is asked for with gradients
    EXPECT_EQ(run.evaluations[1].iteration, 1);
    const std::string text = readFile(options.path);
    EXPECT_NE(text.find("\"niters_p\":1,"), std::string::npos);
    EXPECT_NE(text.find("\"nevals_p\":1,"), std::string::npos);
}

// Started at the minimum of a quadratic the direction is zero: five resets of B,
// then the relaxed test decides between a change-test result and round-off.
TEST(SlsqpMinimize, AStationaryStartEndsThroughTheRelaxedTest)
{
    const fs::path dir = scratchDir();
    Problem quad{"quad", 3, shiftedQuadratic, {}, {}, {}};
    const std::vector<double> minimum{0.25 - 0.6, 0.5 - 0.6, 0.75 - 0.6};
    struct Case
    {
        double ftol_rel;
        optlib_result expected;
    };
    for (const Case& cs : {Case{1e-8, OPTLIB_FTOL_REACHED}, Case{0.0, OPTLIB_ROUNDOFF_LIMITED}}) {
        RunOptions options;
        options.path = (dir / "stationary.json").string();
        options.ftol_rel = cs.ftol_rel;
        RunResult run = runSlsqp(quad, minimum, options);
        EXPECT_EQ(run.code, cs.expected);
        EXPECT_EQ(run.numevals, 1);
        EXPECT_EQ(run.numiters, 1);
        EXPECT_EQ(run.x, minimum);
        EXPECT_EQ(run.minf, 0.0);
    }
}

TEST(SlsqpMinimize, UnusableValuesAreNeverTheBestPoint)
{
    const fs::path dir = scratchDir();
    RunOptions options;
    options.path = (dir / "inf.json").string();
    options.maxeval = 6;

    // Nothing finite at all: constraints are never evaluated and the start point
    // comes back with +infinity.
    options.value = [](int, double) { return kInf; };
    RunResult run = runSlsqp(vectorProblem(), {0.5, 0.5}, options);
    EXPECT_EQ(run.code, OPTLIB_MAXEVAL_REACHED);
    EXPECT_EQ(run.minf, kInf);
    EXPECT_EQ(run.x, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(run.constraintCalls, 0);
    EXPECT_EQ(run.numevals, 6);

    // +infinity at the start only: the trial points are shortened (by at most a
    // factor 10 each) and the best of them is reported.
    options.value = [](int evaluation, double value) { return evaluation == 0 ? kInf : value; };
    run = runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
    EXPECT_EQ(run.code, OPTLIB_MAXEVAL_REACHED);
    ASSERT_EQ(run.evaluations.size(), 6u);
    EXPECT_NE(run.x, (std::vector<double>{-1.2, 1.0}));
    double best = kInf;
    for (std::size_t k = 1; k < run.evaluations.size(); ++k)
        best = std::min(best, rosenbrock(run.evaluations[k].x.data(), nullptr, 2));
    EXPECT_EQ(run.minf, best);
    const auto step = [&](std::size_t k) {
        return std::hypot(run.evaluations[k].x[0] + 1.2, run.evaluations[k].x[1] - 1.0);
    };
    for (std::size_t k = 2; k < run.evaluations.size(); ++k) {
        EXPECT_LT(step(k), step(k - 1));
        EXPECT_GE(step(k), 0.1 * step(k - 1) * (1.0 - 1e-12));
    }
}

TEST(SlsqpMinimize, AForcedStopEndsTheRun)
{
    const fs::path dir = scratchDir();
    RunOptions options;
    options.path = (dir / "forced.json").string();
    options.before = [](int evaluation, optlib_opt* opt) {
        if (evaluation == 3)
            optlib_set_force_stop(opt, 1);
    };
    RunResult run = runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
    EXPECT_EQ(run.code, OPTLIB_FORCED_STOP);
    EXPECT_EQ(run.numevals, 4);
    EXPECT_LT(run.minf, kInf);
}

TEST(SlsqpMinimize, AnEmptyPathWritesTheDefaultFileInTheWorkingDirectory)
{
    const fs::path dir = scratchDir();
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    RunOptions options;
    options.maxiter = 2;
    RunResult run = runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
    fs::current_path(before);
    EXPECT_EQ(run.code, OPTLIB_MAXITER_REACHED);
    EXPECT_TRUE(fs::exists(dir / "slsqp_break_point.json"));
}

// The iteration alone: from B = I the first direction of an unconstrained problem
// is -g, and trial points never leave the bounds.
TEST(SlsqpIteration, FirstDirectionIsTheNegativeGradientClippedToTheBounds)
{
    const int n = 3, m = 0, la = 1, n1 = n + 1;
    const int mineq = m + 2 * n1;
    const int lenw = (3 * n1 + m) * (n1 + 1) + (n1 + 1) * (mineq + 2) + 2 * mineq + (n1 + mineq) * n1 +
                     n1 * n / 2 + 2 * m + 3 * n + 4 * n1 + 1 + 2;
    std::vector<double> x{0.5, -1.0, 2.0}, g{1.0, -2.0, 0.5, 0.0}, a(la * n1), r(la + 2 * n), l(n1 * n / 2 + 1);
    std::vector<double> x0(n), mu(la), s(n1), u(n1), v(n1), w(lenw);
    std::vector<int> iw(mineq);
    struct Case
    {
        std::vector<double> xl, xu, expected;
    };
    const std::vector<Case> cases = {
        {{-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, {-0.5, 1.0, 1.5}},
        // The second variable may not rise above -0.4, the third not below 1.8.
        {{-kInf, -kInf, 1.8}, {kInf, -0.4, kInf}, {-0.5, -0.4, 1.8}},
    };
    for (const Case& cs : cases) {
        std::vector<double> xc = x;
        slsqp_state state;
        state.x0 = x0.data();
        double acc = 0.0;
        int iter = 0, mode = 0;
        const double c = 0.0;
        slsqpb(m, 0, la, n, xc.data(), cs.xl.data(), cs.xu.data(), 3.0, &c, g.data(), a.data(), acc, iter, mode,
               r.data(), l.data(), x0.data(), mu.data(), s.data(), u.data(), v.data(), w.data(), iw.data(), state);
        EXPECT_EQ(mode, -2);
        EXPECT_EQ(iter, 1);
        EXPECT_EQ(state.ireset, 1);
        EXPECT_EQ(state.line, 1);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(xc[i], cs.expected[i], 1e-14) << i;
        EXPECT_EQ(x0, x);
    }
}

// Linearised constraints that the step bounds cannot meet: the subproblem is solved
// with the relaxation variable (first weight 100), and the step it gives stays inside
// the bounds and moves toward the feasible side.
TEST(SlsqpIteration, AnInconsistentLinearisationIsRelaxed)
{
    const int n = 1, m = 1, la = 1, n1 = n + 1;
    const int mineq = m + 2 * n1;
    const int lenw = (3 * n1 + m) * (n1 + 1) + (n1 + 1) * (mineq + 2) + 2 * mineq + (n1 + mineq) * n1 +
                     n1 * n / 2 + 2 * m + 3 * n + 4 * n1 + 1;
    std::vector<double> x{0.5}, xl{0.0}, xu{3.0}, g{1.0, 0.0}, a{1.0, 0.0}, c{0.25 - 4.0};
    std::vector<double> r(la + 2 * n), l(n1 * n / 2 + 1), x0(n), mu(la), s(n1), u(n1), v(n1), w(lenw);
    std::vector<int> iw(mineq);
    a[0] = 2.0 * x[0]; // c(x) = x^2 - 4 >= 0
    slsqp_state state;
    state.x0 = x0.data();
    double acc = 0.0;
    int iter = 0, mode = 0;
    slsqpb(m, 0, la, n, x.data(), xl.data(), xu.data(), x[0], c.data(), g.data(), a.data(), acc, iter, mode,
           r.data(), l.data(), x0.data(), mu.data(), s.data(), u.data(), v.data(), w.data(), iw.data(), state);
    EXPECT_EQ(mode, -2);
    EXPECT_EQ(l[state.n3 - 1], 100.0);
    EXPECT_EQ(a[1], 3.75); // the relaxation column: the violation at x
    EXPECT_LT(state.h4, 1.0);
    EXPECT_GT(state.h4, 0.0);
    EXPECT_GT(x[0], 0.5);
    EXPECT_LE(x[0], 3.0);
}

} // namespace

} // namespace Vessan::slsqptest
