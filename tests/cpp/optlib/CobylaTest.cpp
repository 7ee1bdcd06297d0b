// COBYLA: its trust-region step and rescaling on cases worked by hand, the layout
// of its constraint values, its optima against SciPy's COBYLA, its counters and
// its stop reasons.
#include <cmath>
#include <limits>
#include <vector>

#include <rapidjson/document.h>

#include "Components/OptLib/Cobyla.h"
#include "Components/OptLib/CobylaCheckpoint.h"
#include "Components/OptLib/CobylaTrustRegion.h"
#include "tests/cpp/optlib/OptlibTestSupport.h"

namespace Vessan::optlibtest {

namespace {

// Scratch of the trust-region step for n variables and m constraints.
struct StepScratch
{
    StepScratch(int n, int m)
        : dx(n), iact(m + 1), z(n * n), zdota(n), vmultc(m + 1), sdirn(n), dxnew(n), vmultd(m + 1)
    {
    }
    int run(int n, int m, const std::vector<double>& a, const std::vector<double>& b, double rho)
    {
        return cobyla_trust_region_step(n, m, a.data(), b.data(), rho, dx.data(), ifull, iact.data(), z.data(),
                                        zdota.data(), vmultc.data(), sdirn.data(), dxnew.data(), vmultd.data());
    }
    std::vector<double> dx;
    std::vector<int> iact;
    std::vector<double> z, zdota, vmultc, sdirn, dxnew, vmultd;
    int ifull = -1;
};

} // namespace

TEST(CobylaTrustRegion, UnconstrainedStepsAlongTheGradient)
{
    StepScratch step(2, 0);
    EXPECT_EQ(step.run(2, 0, {3.0, 4.0}, {0.0}, 0.5), OPTLIB_SUCCESS);
    EXPECT_NEAR(step.dx[0], 0.3, 1e-15);
    EXPECT_NEAR(step.dx[1], 0.4, 1e-15);
    EXPECT_EQ(step.ifull, 1);

    StepScratch flat(2, 0);
    EXPECT_EQ(flat.run(2, 0, {0.0, 0.0}, {0.0}, 0.5), OPTLIB_SUCCESS);
    EXPECT_EQ(flat.dx, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(flat.ifull, 0);
}

TEST(CobylaTrustRegion, ViolationRemovedByAShortStepThenTheObjective)
{
    // One constraint x0 >= 0.1 (a = (1, 0), b = 0.1) violated at 0; objective
    // gradient (0, 1) (column m+1 holds minus the gradient of the objective).
    StepScratch step(2, 1);
    EXPECT_EQ(step.run(2, 1, {1.0, 0.0, 0.0, 1.0}, {0.1, 0.0}, 1.0), OPTLIB_SUCCESS);
    EXPECT_NEAR(step.dx[0], 0.1, 1e-12);
    EXPECT_NEAR(step.dx[1], std::sqrt(1.0 - 0.01), 1e-12);
    EXPECT_NEAR(step.dx[0] * step.dx[0] + step.dx[1] * step.dx[1], 1.0, 1e-12);
    EXPECT_EQ(step.ifull, 1);
}

TEST(Cobyla, RescalingHelpers)
{
    const double equal[] = {0.5, 0.5, 0.5};
    EXPECT_EQ(compute_rescaling(3, equal), (std::vector<double>{1.0, 1.0, 1.0}));
    const double unequal[] = {0.1, 0.2};
    EXPECT_EQ(compute_rescaling(2, unequal), (std::vector<double>{1.0, 2.0}));
    const double reversed[] = {0.1, -0.2};
    const std::vector<double> scale = compute_rescaling(2, reversed);
    EXPECT_EQ(scale, (std::vector<double>{1.0, -2.0}));
    const double lb[] = {-1.0, 0.0};
    const double ub[] = {1.0, 4.0};
    std::vector<double> slb = rescaled_copy(2, scale.data(), lb);
    std::vector<double> sub = rescaled_copy(2, scale.data(), ub);
    reorder_bounds(2, slb.data(), sub.data());
    EXPECT_EQ(slb, (std::vector<double>{-1.0, -2.0}));
    EXPECT_EQ(sub, (std::vector<double>{1.0, -0.0}));
    std::vector<double> x{0.3, 3.0};
    rescale(2, scale.data(), x.data(), x.data());
    unscale(2, scale.data(), x.data(), x.data());
    EXPECT_EQ(x, (std::vector<double>{0.3, 3.0}));
}

TEST(Cobyla, WorkspaceSizes)
{
    EXPECT_EQ(cobyla_workspace_size(1, 0), 20u);
    EXPECT_EQ(cobyla_workspace_size(2, 0), 40u);
    EXPECT_EQ(cobyla_workspace_size(2, 4), 72u);
}

TEST(Cobyla, ConstraintValuesAndTolerancesInTheirOrder)
{
    // Two variables with lb = (-1, -inf), ub = (1, 2); an inequality record of
    // dimension 3 and an equality record of dimension 1: m = 3 + 2 + 3 = 8.
    Scratch scratch;
    optlib_opt* opt = optlib_create(OPTLIB_ALGORITHM_COBYLA, 2);
    const double lb[] = {-1.0, -kInf};
    const double ub[] = {1.0, 2.0};
    optlib_set_lower_bounds(opt, lb);
    optlib_set_upper_bounds(opt, ub);
    std::vector<std::vector<double>> seen;
    optlib_set_min_objective(
        opt,
        [&](unsigned n, const double* x, double*, void*, int, int) {
            seen.emplace_back(x, x + n);
            return x[0] + x[1];
        },
        nullptr);
    optlib_constraint vector;
    vector.m = 3;
    vector.mf = [](unsigned m, double* result, unsigned, const double* x, double*, void*) {
        for (unsigned k = 0; k < m; ++k)
            result[k] = x[0] * (k + 1) - 10.0;
    };
    vector.tol = {0.1, 0.2, 0.3};
    opt->fc.push_back(vector);
    opt->m = 1;
    optlib_add_equality_constraint(
        opt, [](unsigned, const double* x, double*, void*, int, int) { return x[1] - 0.5; }, nullptr, 0.05);

    // The callback on its own: the user's functions see the clamped point, the
    // bound constraints the point itself.
    optlib_stopping stop;
    int evals = 1, iters = 1;
    stop.nevals_p = &evals;
    stop.niters_p = &iters;
    cobyla_state state;
    state.f = opt->f;
    state.m_orig = 1;
    state.fc = opt->fc.data();
    state.p = 1;
    state.h = opt->h.data();
    state.xtmp.assign(2, 0.0);
    state.lb = {-1.0, -kInf};
    state.ub = {1.0, 2.0};
    state.scale = {1.0, 1.0};
    state.stop = &stop;
    const double x[] = {1.5, 0.25};
    double f = 0.0;
    std::vector<double> con(8);
    EXPECT_EQ(cobyla_evaluate(2, 8, x, &f, con.data(), &state), 0);
    EXPECT_EQ(seen.back(), (std::vector<double>{1.0, 0.25}));
    EXPECT_EQ(f, 1.25);
    // -(c1, c2, c3), h, -h, x0 - lb0, ub0 - x0, ub1 - x1
    EXPECT_EQ(con, (std::vector<double>{9.0, 8.0, 7.0, -0.25, 0.25, 2.5, -0.5, 1.75}));

    // The run itself keeps 8 constraint values and the first tolerance.
    optlib_set_maxiter(opt, 3);
    std::vector<double> y{0.0, 0.5};
    double minf = 0.0;
    optlib_optimize(opt, y.data(), &minf, false, scratch.file("c.json"));
    rapidjson::Document saved;
    saved.Parse(readFile(scratch.file("c.json")).c_str());
    ASSERT_FALSE(saved.HasParseError());
    EXPECT_EQ(saved["iact"].Size(), 9u);
    EXPECT_EQ(saved["w"].Size(), cobyla_workspace_size(2, 8));
    EXPECT_EQ(saved["con_tol"].GetDouble(), 0.1);
    EXPECT_EQ(saved["m_orig"].GetInt(), 1);
    EXPECT_EQ(saved["p"].GetInt(), 1);
    EXPECT_TRUE(saved["lb"][1].IsNull());
    optlib_destroy(opt);
}

struct CobylaCase
{
    const char* name;
    Problem problem;
    Settings settings;
    double xtol; // agreement with SciPy's point
};

TEST(Cobyla, OptimaAgreeWithScipy)
{
    Scratch scratch;
    Settings rosen;
    rosen.xtol_rel = 1e-8;
    rosen.dx = {0.5, 0.5};
    Settings box;
    box.xtol_rel = 1e-8;
    Settings constrained;
    constrained.xtol_rel = 1e-6;
    const CobylaCase cases[] = {
        {"rosenbrock2", rosenbrockProblem(2), rosen, 1e-4},
        {"boxquad4", boxquadProblem(), box, 1e-6},
        {"hs71", hs71Problem(), constrained, 1e-4},
    };
    for (const CobylaCase& c : cases) {
        const Optimum reference = scipyOptimum(c.name, "cobyla");
        const Outcome out =
            runLibrary(OPTLIB_ALGORITHM_COBYLA, c.problem, c.settings, scratch.file("c.json"), false);
        EXPECT_EQ(out.result, OPTLIB_XTOL_REACHED) << c.name;
        for (std::size_t i = 0; i < out.x.size(); ++i)
            EXPECT_NEAR(out.x[i], reference.x[i], c.xtol) << c.name << " " << i;
        EXPECT_NEAR(out.minf, reference.fun, 1e-6) << c.name;
        // Every point handed to the objective lies inside the bounds.
        for (const auto& point : out.points)
            for (std::size_t i = 0; !c.problem.lb.empty() && i < point.size(); ++i)
                ASSERT_TRUE(point[i] >= c.problem.lb[i] && point[i] <= c.problem.ub[i]) << c.name;
        // Counters: equal, from 1, one per evaluation.
        for (std::size_t k = 0; k < out.counters.size(); ++k)
            ASSERT_EQ(out.counters[k], std::make_pair(static_cast<int>(k + 1), static_cast<int>(k + 1)));
    }
}

TEST(Cobyla, LimitsAndReproducibility)
{
    Scratch scratch;
    struct Case
    {
        int maxiter, maxeval, result, evaluations;
    };
    const Case cases[] = {{5, 0, OPTLIB_MAXITER_REACHED, 4}, {0, 5, OPTLIB_MAXEVAL_REACHED, 5}};
    for (const Case& c : cases) {
        Settings settings;
        settings.maxiter = c.maxiter;
        settings.maxeval = c.maxeval;
        const Outcome out = runLibrary(OPTLIB_ALGORITHM_COBYLA, hs71Problem(), settings, scratch.file("c.json"), false);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(static_cast<int>(out.points.size()), c.evaluations);
    }
    Settings settings;
    settings.maxeval = 60;
    const Outcome first = runLibrary(OPTLIB_ALGORITHM_COBYLA, hs71Problem(), settings, scratch.file("a.json"), false);
    const Outcome second = runLibrary(OPTLIB_ALGORITHM_COBYLA, hs71Problem(), settings, scratch.file("b.json"), false);
    EXPECT_EQ(first.points, second.points);
}

TEST(Cobyla, StopBeforeTheFirstEvaluationLeavesTheStartPoint)
{
    Scratch scratch;
    Settings settings;
    settings.maxiter = 1;
    Problem problem = boxquadProblem();
    problem.x0 = {0.3, 0.1, 0.7, 3.3}; // not representable after scaling by the default steps
    const Outcome out = runLibrary(OPTLIB_ALGORITHM_COBYLA, problem, settings, scratch.file("c.json"), false);
    EXPECT_EQ(out.result, OPTLIB_MAXITER_REACHED);
    EXPECT_TRUE(out.points.empty());
    EXPECT_EQ(out.x, problem.x0);
    EXPECT_EQ(out.minf, kInf);
    // The checkpoint holds the start simplex and zeros, nothing uninitialised.
    rapidjson::Document saved;
    saved.Parse(readFile(scratch.file("c.json")).c_str());
    ASSERT_FALSE(saved.HasParseError());
    const rapidjson::Value& w = saved["w"];
    const std::size_t conParts = 8 + 2;             // m + 2 with four variables bounded on both sides
    const std::size_t simParts = 4 * 5 + 4 * 4;     // sim and simi
    for (rapidjson::SizeType i = 0; i < w.Size(); ++i) {
        ASSERT_TRUE(w[i].IsNumber()) << i;
        if (i < conParts || i >= conParts + simParts)
            ASSERT_EQ(w[i].GetDouble(), 0.0) << i;
    }
}

TEST(Cobyla, EveryVariableMeetsItsAbsoluteTolerance)
{
    // Unequal initial steps scale the variables. The run ends only when every
    // variable meets its absolute tolerance, and a start value that is zero at the
    // precision asked for (1e-17 here) does not freeze its variable with a step
    // of its own size. Each objective is round in the scaled variables.
    Scratch scratch;
    struct Case
    {
        std::vector<double> x0, dx, scale, target;
    };
    const Case cases[] = {{{0.0, 0.02}, {1.0, 0.001}, {1.0, 0.001}, {0.3, 0.0205}},
                          {{0.02, 1e-17}, {}, {0.02, 1.0}, {0.3, 0.1}}};
    for (const Case& c : cases) {
        Problem problem{2,
                        [&c](unsigned, const double* x, double*) {
                            const double u = (x[0] - c.target[0]) / c.scale[0];
                            const double v = (x[1] - c.target[1]) / c.scale[1];
                            return u * u + v * v;
                        },
                        c.x0, {}, {}, false};
        Settings settings;
        settings.xtol_abs = 1e-6;
        settings.dx = c.dx;
        const Outcome out = runLibrary(OPTLIB_ALGORITHM_COBYLA, problem, settings, scratch.file("c.json"), false);
        EXPECT_EQ(out.result, OPTLIB_XTOL_REACHED);
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(out.x[i], c.target[i], 1e-6 * std::max(1.0, c.scale[i] / c.scale[0])) << c.x0[1] << " " << i;
    }
}

} // namespace Vessan::optlibtest
