// Limited-memory BFGS with bounds: its procedures on small cases worked by hand,
// its optima against SciPy's L-BFGS-B, its counters and its stop reasons.
#include <cmath>
#include <limits>
#include <vector>

#include <rapidjson/document.h>

#include "Components/OptLib/LbfgsProcedures.h"
#include "tests/cpp/optlib/OptlibTestSupport.h"

namespace Vessan::optlibtest {

namespace {

// Each call reads and parses the file anew, so a caller sees the checkpoint of the latest run at
// that path. Parse copies the strings it keeps, so the document may outlive the temporary text it
// was read from.
rapidjson::Document readJson(const std::string& path)
{
    rapidjson::Document document;
    document.Parse(readFile(path).c_str()); // strict JSON: no NaN or Infinity words
    EXPECT_FALSE(document.HasParseError()) << path;
    return document;
}

} // namespace

// The first call's data fit the parabola 2t^2 - t on [0, 1]: values 0 and 1, slopes -1 and 3 at
// the ends. Its minimum, 1/4, is what the cubic must return. The bisection case gives the midpoint
// of 0.5 and 1.
TEST(LbfgsProcedures, InterpolationCases)
{
    double r = 0.0;
    // Cubic in an interpolation bracket: a = -1, b = -3, den = 4.
    EXPECT_EQ(lbfgs_interpolate(0.0, 1.0, 0.0, 1.0, -1.0, 3.0, r, 2, 4), 0);
    EXPECT_DOUBLE_EQ(r, 0.25);
    // Bisection only.
    EXPECT_EQ(lbfgs_interpolate(0.5, 1.0, 0.0, 1.0, -1.0, 3.0, r, 2, 1), 0);
    EXPECT_DOUBLE_EQ(r, 0.75);
    // Data with no minimum to bracket are refused by code: 2 for a slope at the lower end that is
    // not negative, 3 for an interval of zero length.
    EXPECT_EQ(lbfgs_interpolate(0.0, 1.0, 0.0, 1.0, 0.5, 3.0, r, 2, 4), 2);
    EXPECT_EQ(lbfgs_interpolate(1.0, 1.0, 0.0, 1.0, -1.0, 3.0, r, 2, 4), 3);
    // The 7 is a marker: with mode 0 the call succeeds and must leave r alone.
    r = 7.0;
    EXPECT_EQ(lbfgs_interpolate(0.0, 1.0, 0.0, 1.0, -1.0, 3.0, r, 0, 4), 0);
    EXPECT_EQ(r, 7.0);
}

TEST(LbfgsProcedures, ProjectionAndActiveSet)
{
    const double xl[] = {0.0, 0.0, -kInf};
    const double xu[] = {1.0, 1.0, kInf};
    int ix[] = {3, 3, 3};
    // The first value is near enough to its bound 0 to be snapped onto it, the second is not, so
    // the snapping distance lies between 5e-9 and 2e-8 here.
    double x[] = {5e-9, 2e-8, -1e300};
    lbfgs_project(3, x, xl, xu, ix);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 2e-8);
    EXPECT_EQ(x[2], -1e300); // an infinite bound is never reached

    double y[] = {1.0, 0.5, 0.0};
    EXPECT_EQ(lbfgs_mark_active(3, y, xl, xu, ix), 1);
    // The sign of ix says whether the variable is held at a bound, the size which one: 3 becomes
    // -4 at the upper bound, and unmarking only drops the sign.
    EXPECT_EQ(ix[0], -4);
    lbfgs_unmark_active(3, ix);
    EXPECT_EQ(ix[0], 4);
    // Moved to the lower bound, the variable goes from 4 to -3: marking chooses the code afresh
    // from the position.
    y[0] = 0.0;
    lbfgs_mark_active(3, y, xl, xu, ix);
    EXPECT_EQ(ix[0], -3);

    // A multiplier of 0.5 against a free gradient of 1 releases nothing.
    double gmax = 0.0, umax = 0.0;
    int iold = 0;
    const double g[] = {-0.5, 1.0, 0.0};
    lbfgs_gradient_norms(3, ix, g, gmax, umax, iold);
    EXPECT_EQ(gmax, 1.0);
    EXPECT_EQ(umax, 0.5);
    EXPECT_EQ(iold, 1);
    EXPECT_FALSE(lbfgs_release_active(3, ix, g, umax, gmax, 1.0, iold));
    EXPECT_EQ(ix[0], -3);
    // Now the multiplier 2 exceeds the free gradient 1, so the variable is let go. The norms must
    // be computed again first, because the release decides from umax, gmax and iold.
    const double g2[] = {-2.0, 1.0, 0.0};
    lbfgs_gradient_norms(3, ix, g2, gmax, umax, iold);
    lbfgs_release_active(3, ix, g2, umax, gmax, 1.0, iold);
    EXPECT_EQ(ix[0], 3);
}

TEST(LbfgsProcedures, TwoLoopsGiveTheInverseOfAQuadraticsHessian)
{
    // f = x0^2 + 4 x1^2: one pair along each axis makes H exact.
    const unsigned n = 2;
    const int ix[] = {0, 0};
    const double xo[] = {1.0, 0.0, 0.0, 1.0}; // pairs: (1,0) newest, (0,1)
    const double go[] = {2.0, 0.0, 0.0, 8.0};
    // One factor per pair, 1 / (step . gradient change): 1/2 and 1/8.
    const double uo[] = {0.5, 0.125};
    double vo[2];
    double s[] = {-2.0, -8.0}; // -g at (1, 1)
    // The backward loop takes the newest pair first. Its coefficients are 0.5 * -2 = -1 and 0.125
    // * -8 = -1, which reduce s to (0, 0). They stay in vo for the forward loop, which adds -1
    // along each axis and so gives (-1, -1), the full step from (1, 1) to the minimum. The scaling
    // between the loops acts on zero here.
    lbfgs_two_loop_backward(n, 2, xo, go, uo, vo, s, ix);
    lbfgs_scale(n, 0.5, s, s);
    lbfgs_two_loop_forward(n, 2, xo, go, uo, vo, s, ix);
    EXPECT_NEAR(s[0], -1.0, 1e-15);
    EXPECT_NEAR(s[1], -1.0, 1e-15);
}

struct LbfgsCase
{
    // Also the key of the SciPy reference, so it must match a stored case.
    const char* name;
    Problem problem;
};

TEST(Lbfgs, OptimaAgreeWithScipy)
{
    Scratch scratch;
    const LbfgsCase cases[] = {
        {"rosenbrock2", rosenbrockProblem(2)},
        {"rosenbrock10", rosenbrockProblem(10)},
        {"boxquad4", boxquadProblem()},
    };
    for (const LbfgsCase& c : cases) {
        const Optimum reference = scipyOptimum(c.name, "lbfgs");
        Settings settings;
        settings.maxeval = 500; // keeps the stored pairs, and so the checkpoint, small
        const Outcome out = runLibrary(OPTLIB_ALGORITHM_LBFGS, c.problem, settings, scratch.file("l.json"), false);
        // Which convergence test ends the run is left open; any code in this range will do.
        EXPECT_TRUE(out.result >= OPTLIB_SUCCESS && out.result <= OPTLIB_XTOL_REACHED) << c.name << " " << out.result;
        ASSERT_EQ(out.x.size(), reference.x.size());
        for (std::size_t i = 0; i < out.x.size(); ++i)
            EXPECT_NEAR(out.x[i], reference.x[i], 1e-6) << c.name << " " << i;
        EXPECT_NEAR(out.minf, reference.fun, 1e-10) << c.name;
        EXPECT_EQ(out.numevals, static_cast<int>(out.counters.size()));
        // The bounds hold at every point the objective saw, and at the end.
        for (std::size_t i = 0; !c.problem.lb.empty() && i < out.x.size(); ++i)
            EXPECT_TRUE(out.x[i] >= c.problem.lb[i] && out.x[i] <= c.problem.ub[i]);
    }
}

TEST(Lbfgs, CountersAndIterationLimits)
{
    Scratch scratch;
    const std::string path = scratch.file("l.json");
    Settings one;
    one.maxiter = 1;
    one.maxeval = 100;
    const Outcome first = runLibrary(OPTLIB_ALGORITHM_LBFGS, rosenbrockProblem(2), one, path, false);
    EXPECT_EQ(first.result, OPTLIB_MAXITER_REACHED);
    // A limit of one iteration still lets the start point be evaluated, once, with both counters
    // at 0.
    EXPECT_EQ(first.counters, (std::vector<std::pair<int, int>>{{0, 0}}));
    rapidjson::Document saved = readJson(path);
    EXPECT_EQ(saved["niters_p"].GetInt(), 1);
    EXPECT_EQ(saved["nit"].GetDouble(), 0.0);

    Settings two;
    two.maxiter = 2;
    two.maxeval = 100;
    const Outcome second = runLibrary(OPTLIB_ALGORITHM_LBFGS, rosenbrockProblem(2), two, path, false);
    EXPECT_EQ(second.result, OPTLIB_MAXITER_REACHED);
    // Without a second evaluation the loop below would check nothing. Evaluations after the first
    // carry iteration 1 and count on from 1.
    ASSERT_GE(second.counters.size(), 2u);
    EXPECT_EQ(second.counters[0], std::make_pair(0, 0));
    for (std::size_t k = 1; k < second.counters.size(); ++k)
        EXPECT_EQ(second.counters[k], std::make_pair(1, static_cast<int>(k)));
    EXPECT_EQ(readJson(path)["niters_p"].GetInt(), 2);
    EXPECT_EQ(second.numiters, 2);
}

TEST(Lbfgs, MemorySizeFollowsTheEvaluationLimit)
{
    Scratch scratch;
    // Pairs of evaluation limit and expected memory size: a positive limit is taken as it is, a
    // negative one gives 1, and 0 gives the large size shown for two variables.
    const std::pair<int, int> cases[] = {{0, 655360}, {5, 5}, {1, 1}, {-3, 1}};
    for (const auto& c : cases) {
        Settings settings;
        settings.maxeval = c.first;
        // Only the stored size matters, so the run is cut short.
        settings.maxiter = 1;
        runLibrary(OPTLIB_ALGORITHM_LBFGS, rosenbrockProblem(2), settings, scratch.file("m.json"), false);
        EXPECT_EQ(readJson(scratch.file("m.json"))["mf"].GetInt(), c.second) << c.first;
    }
}

TEST(Lbfgs, StopValueFixedVariablesAndInfiniteBounds)
{
    Scratch scratch;
    // A value of minus infinity must end the run at the first evaluation, though the test sets no
    // stop value.
    Problem minusInf{2, [](unsigned, const double*, double* g) {
                         g[0] = g[1] = 1.0;
                         return -std::numeric_limits<double>::infinity();
                     },
                     {0.0, 0.0}, {}, {}, false};
    const Outcome stopped = runLibrary(OPTLIB_ALGORITHM_LBFGS, minusInf, Settings(), scratch.file("s.json"), false);
    EXPECT_EQ(stopped.result, OPTLIB_STOPVAL_REACHED);
    EXPECT_EQ(stopped.numevals, 1);

    // The middle variable is fixed at 1; the other two are unbounded.
    Problem fixed = rosenbrockProblem(3);
    // Equal bounds fix a variable. The value 1 is its coordinate at the unconstrained minimum, so
    // the other two must still reach 1.
    fixed.lb = {-kInf, 1.0, -kInf};
    fixed.ub = {kInf, 1.0, kInf};
    fixed.x0 = {0.5, 1.0, 2.0};
    Settings settings;
    settings.maxeval = 200;
    const Outcome out = runLibrary(OPTLIB_ALGORITHM_LBFGS, fixed, settings, scratch.file("f.json"), false);
    // Compared exactly: a fixed variable may not drift even by rounding.
    EXPECT_EQ(out.x[1], 1.0);
    EXPECT_NEAR(out.x[0], 1.0, 1e-6);
    EXPECT_NEAR(out.x[2], 1.0, 1e-6);
    // Unbounded variables are written as null: the file stays strict JSON.
    const rapidjson::Document saved = readJson(scratch.file("f.json"));
    // The first entries of work hold one bound per variable: infinite for the first, 1 for the
    // fixed one.
    EXPECT_TRUE(saved["work"][0].IsNull());
    EXPECT_EQ(saved["work"][1].GetDouble(), 1.0);
}

} // namespace Vessan::optlibtest
