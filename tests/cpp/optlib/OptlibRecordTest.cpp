// The options record, its setters and constraint lists, the stop tests, and the
// entry's argument checks, default checkpoint files and fixed-variable removal.
#include <cmath>
#include <limits>
#include <vector>

#include "Components/OptLib/OptlibOptimize.h"
#include "Components/OptLib/OptlibStopping.h"
#include "tests/cpp/optlib/OptlibTestSupport.h"

namespace Vessan::optlibtest {

namespace {

// The tests build an options record, fill it through the setters or by writing its fields, and
// compare result codes, messages and fields with exact values. Record owns the raw pointer: its
// constructor creates the options and its destructor destroys them, so a test that leaves early on
// a failed ASSERT still releases them. The stop test needs no record; it fills an optlib_stopping
// by hand and points it at local counters. The entry tests call optlib_optimize, and an objective
// has to be set before it gets as far as checking the start point and the bounds.
struct Record
{
    explicit Record(optlib_algorithm algorithm, unsigned n) : opt(optlib_create(algorithm, n)) {}
    ~Record() { optlib_destroy(opt); }
    optlib_opt* opt;
};

// Serves as objective and as constraint. It leaves its gradient argument unwritten, so it suits
// tests that check arguments and not a descent.
double zero(unsigned, const double*, double*, void*, int, int)
{
    return 0.0;
}

} // namespace

TEST(OptlibRecord, FreshRecordDefaults)
{
    Record r(OPTLIB_ALGORITHM_COBYLA, 3);
    EXPECT_EQ(r.opt->lb, std::vector<double>(3, -kInf));
    EXPECT_EQ(r.opt->ub, std::vector<double>(3, kInf));
    EXPECT_EQ(r.opt->xtol_abs, std::vector<double>(3, 0.0));
    EXPECT_EQ(r.opt->stopval, -kInf);
    EXPECT_EQ(r.opt->ftol_rel + r.opt->ftol_abs + r.opt->xtol_rel + r.opt->maxtime, 0.0);
    EXPECT_EQ(r.opt->maxeval + r.opt->maxiter + r.opt->numevals + r.opt->numiters + r.opt->force_stop, 0);
    EXPECT_EQ(r.opt->m + r.opt->p, 0u);
    EXPECT_EQ(optlib_get_errmsg(r.opt), nullptr);
    EXPECT_EQ(optlib_get_dimension(r.opt), 3u);
}

TEST(OptlibRecord, SettersRefuseNullRecordsAndArrays)
{
    EXPECT_EQ(optlib_set_lower_bounds(nullptr, nullptr), OPTLIB_INVALID_ARGS);
    EXPECT_EQ(optlib_set_maxeval(nullptr, 3), OPTLIB_INVALID_ARGS);
    EXPECT_EQ(optlib_set_default_initial_step(nullptr, nullptr), OPTLIB_INVALID_ARGS);
    // With no variables there is nothing to read from the array, so null is accepted here, while
    // the same null is refused below for two variables.
    Record empty(OPTLIB_ALGORITHM_LBFGS, 0);
    EXPECT_EQ(optlib_set_lower_bounds(empty.opt, nullptr), OPTLIB_SUCCESS);
    EXPECT_EQ(optlib_set_upper_bounds(empty.opt, nullptr), OPTLIB_SUCCESS);
    Record two(OPTLIB_ALGORITHM_LBFGS, 2);
    EXPECT_EQ(optlib_set_lower_bounds(two.opt, nullptr), OPTLIB_INVALID_ARGS);
}

TEST(OptlibRecord, TinyBoundGapsCollapseOntoTheBoundNotJustSet)
{
    Record r(OPTLIB_ALGORITHM_LBFGS, 2);
    const double ub[] = {4.9e-324, 2.0};
    const double lb[] = {0.0, 1.0};
    // The order of the two setters decides which bound moves. The upper bound 4.9e-324 is already
    // in place when the lower bound 0 arrives; the gap is too tiny to keep, so the lower bound
    // takes the upper one's value. The second variable has a gap of 1 and keeps its lower bound of
    // 1.
    optlib_set_upper_bounds(r.opt, ub);
    optlib_set_lower_bounds(r.opt, lb);
    EXPECT_EQ(r.opt->lb, (std::vector<double>{4.9e-324, 1.0}));
    Record fresh(OPTLIB_ALGORITHM_LBFGS, 2);
    const double lb2[] = {-1e-310, 0.0};
    const double ub2[] = {0.0, 2.0};
    // The mirrored order: the lower bound -1e-310 is there first, so the upper bound 0 is the one
    // that moves, down to -1e-310.
    optlib_set_lower_bounds(fresh.opt, lb2);
    optlib_set_upper_bounds(fresh.opt, ub2);
    EXPECT_EQ(fresh.opt->ub, (std::vector<double>{-1e-310, 2.0}));
}

TEST(OptlibRecord, ConstraintRefusals)
{
    Record lbfgs(OPTLIB_ALGORITHM_LBFGS, 2);
    EXPECT_EQ(optlib_add_inequality_constraint(lbfgs.opt, zero, nullptr, 0.0), OPTLIB_INVALID_ARGS);
    EXPECT_STREQ(optlib_get_errmsg(lbfgs.opt), "invalid algorithm for constraints");
    EXPECT_EQ(optlib_add_equality_constraint(lbfgs.opt, zero, nullptr, 0.0), OPTLIB_INVALID_ARGS);
    // A refused constraint must leave both lists as they were, not just return an error.
    EXPECT_EQ(lbfgs.opt->m + lbfgs.opt->p, 0u);

    // One variable leaves room for one equality constraint, so the first call fills the list and
    // the second is refused.
    Record one(OPTLIB_ALGORITHM_COBYLA, 1);
    EXPECT_EQ(optlib_add_equality_constraint(one.opt, zero, nullptr, 0.0), OPTLIB_SUCCESS);
    EXPECT_EQ(optlib_add_equality_constraint(one.opt, zero, nullptr, 0.0), OPTLIB_INVALID_ARGS);
    EXPECT_STREQ(optlib_get_errmsg(one.opt), "too many equality constraints");
    EXPECT_EQ(optlib_add_inequality_constraint(one.opt, zero, nullptr, -1e-9), OPTLIB_INVALID_ARGS);
    EXPECT_STREQ(optlib_get_errmsg(one.opt), "negative constraint tolerance");
    // A default-constructed function has nothing to call and is refused when it is added, not
    // later during a run.
    EXPECT_EQ(optlib_add_inequality_constraint(one.opt, optlib_func(), nullptr, 0.0), OPTLIB_INVALID_ARGS);
    EXPECT_EQ(optlib_add_inequality_constraint(one.opt, zero, nullptr, 0.5), OPTLIB_SUCCESS);
    EXPECT_EQ(one.opt->p, 1u);
    // An ASSERT, because the next line reads fc[0] and an empty list would make that access
    // invalid.
    ASSERT_EQ(one.opt->m, 1u);
    EXPECT_EQ(one.opt->fc[0].tol, std::vector<double>{0.5});
    EXPECT_EQ(optlib_count_constraints(one.opt->m, one.opt->fc.data()), 1u);
}

TEST(OptlibRecord, CopyOwnsItsArraysAndHasNoMessage)
{
    Record r(OPTLIB_ALGORITHM_SLSQP, 2);
    optlib_add_inequality_constraint(r.opt, zero, nullptr, 0.25);
    optlib_set_errmsg(r.opt, "%s %d", "kept", 7);
    EXPECT_STREQ(optlib_get_errmsg(r.opt), "kept 7");
    optlib_opt* copy = optlib_copy(r.opt);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(optlib_get_errmsg(copy), nullptr);
    // Writing to the copy and reading the original shows that neither the bounds nor the
    // tolerances inside the constraint list are shared.
    copy->lb[0] = 5.0;
    copy->fc[0].tol[0] = 1.0;
    EXPECT_EQ(r.opt->lb[0], -kInf);
    EXPECT_EQ(r.opt->fc[0].tol[0], 0.25);
    optlib_destroy(copy);
    EXPECT_EQ(optlib_copy(nullptr), nullptr);
}

TEST(OptlibRecord, LongMessagesAreFormattedWhole)
{
    Record r(OPTLIB_ALGORITHM_LBFGS, 1);
    // The whole message has 300 + 1 + 300 = 601 characters, so formatting into a short fixed
    // buffer would cut it and fail the comparison.
    const std::string part(300, 'x');
    optlib_set_errmsg(r.opt, "%s|%s", part.c_str(), part.c_str());
    EXPECT_EQ(std::string(optlib_get_errmsg(r.opt)), part + "|" + part);
}

TEST(OptlibRecord, DefaultInitialSteps)
{
    struct Case
    {
        double l, u, x, step;
    };
    // Where two rules apply, the smaller step wins. In the first row a quarter of the box is 2.5,
    // but 0.75 of the distance 1 to the upper bound is 0.75. In the fifth row 0.75 of the distance
    // 4 would be 3, so the quarter, 2, is taken. At its only bound the distance is 0, which cannot
    // serve as a step, so the start value 5 is used.
    const Case cases[] = {
        {0.0, 10.0, 9.0, 0.75},   // close to the upper bound
        {-kInf, kInf, 0.0, 1.0},  // no bound, zero start
        {-kInf, kInf, 2.5, 2.5},  // no bound: the start value
        {-kInf, 5.0, 5.0, 5.0},   // at its only bound
        {0.0, 8.0, 4.0, 2.0},     // a quarter of the box
        {1.0, kInf, 1.5, 0.375},  // 0.75 of the distance to the lower bound
        {-kInf, 3.0, 1.0, 1.5},   // 0.75 of the distance to the only bound
        {-kInf, kInf, 1e-17, 1.0}, // below the x tolerance: zero at the precision asked for
        {-kInf, kInf, -3e-13, 1.0},
    };
    for (const Case& c : cases) {
        Record r(OPTLIB_ALGORITHM_COBYLA, 1);
        // Set before the steps are computed, because the last two rows depend on it: 1e-17 and
        // 3e-13 are both below 1e-12, so those starts get the step of a zero start.
        optlib_set_xtol_abs1(r.opt, 1e-12);
        optlib_set_lower_bounds(r.opt, &c.l);
        optlib_set_upper_bounds(r.opt, &c.u);
        ASSERT_EQ(optlib_set_default_initial_step(r.opt, &c.x), OPTLIB_SUCCESS);
        EXPECT_DOUBLE_EQ(r.opt->dx[0], c.step) << c.l << " " << c.u << " " << c.x;
    }
}

TEST(OptlibStop, Tests)
{
    int evals = 0, iters = 0, force = 0;
    const double xtolAbs[] = {0.0, 0.0};
    optlib_stopping stop;
    stop.n = 2;
    stop.xtol_abs = xtolAbs;
    // The structure holds pointers to the counters, so assigning evals, iters or force below
    // changes what the stop tests see without touching stop.
    stop.nevals_p = &evals;
    stop.niters_p = &iters;
    stop.force_stop = &force;

    stop.ftol_rel = 1e-6;
    // The change of 1e-7 is within 1e-6 of the value. An infinite or NaN old value, as before a
    // first evaluation, must not count as convergence.
    EXPECT_EQ(optlib_stop_ftol(&stop, 1.0000001, 1.0), 1);
    EXPECT_EQ(optlib_stop_ftol(&stop, 1.0, kInf), 0);
    EXPECT_EQ(optlib_stop_ftol(&stop, 1.0, kNaN), 0);
    EXPECT_EQ(optlib_stop_ftol(&stop, 1.01, 1.0), 0);
    stop.ftol_rel = 0.0;
    // With zero tolerances even two equal values do not stop the run.
    EXPECT_EQ(optlib_stop_ftol(&stop, 2.0, 2.0), 0);
    stop.ftol_abs = 0.5;
    EXPECT_EQ(optlib_stop_ftol(&stop, 2.4, 2.0), 1);

    const double x[] = {1.0, 2.0};
    EXPECT_EQ(optlib_stop_x(&stop, x, x), 0); // zero tolerances never stop
    stop.xtol_rel = 0.1;
    // Every coordinate of near is 0.1 away from x, while far moves the first one by 0.5, which is
    // too much for a relative tolerance of 0.1.
    const double near[] = {1.1, 2.1};
    const double far[] = {1.5, 2.0};
    EXPECT_EQ(optlib_stop_x(&stop, x, near), 1);
    EXPECT_EQ(optlib_stop_x(&stop, x, far), 0);
    // optlib_stop_dx takes the step itself where optlib_stop_x takes a second point; this step has
    // the same size as the one to near.
    const double dx[] = {0.1, 0.1};
    EXPECT_EQ(optlib_stop_dx(&stop, x, dx), 1);

    // A limit of zero or below means no limit, even after 1000 evaluations.
    for (int limit : {0, -3}) {
        stop.maxeval = limit;
        evals = 1000;
        EXPECT_EQ(optlib_stop_evals(&stop), 0);
    }
    stop.maxeval = 5;
    // The limit counts as reached at equality: 4 of 5 goes on, 5 of 5 stops.
    evals = 4;
    EXPECT_EQ(optlib_stop_evals(&stop), 0);
    evals = 5;
    EXPECT_EQ(optlib_stop_evals(&stop), 1);
    stop.maxiter = 2;
    iters = 2;
    EXPECT_EQ(optlib_stop_iters(&stop), 1);
    EXPECT_EQ(optlib_stop_forced(&stop), 0);
    force = 1;
    EXPECT_EQ(optlib_stop_forced(&stop), 1);
    stop.maxtime = 1e-9;
    // Moving the start one second into the past exceeds the time limit without having to wait.
    stop.start = optlib_seconds() - 1.0;
    EXPECT_EQ(optlib_stop_time(&stop), 1);
    // Tiny covers zero and subnormal numbers of either sign; 2.3e-308 lies just above the smallest
    // normal double, about 2.2e-308, and is not tiny.
    EXPECT_TRUE(optlib_istiny(0.0) && optlib_istiny(-4.9e-324) && !optlib_istiny(2.3e-308));
}

TEST(OptlibEntry, ArgumentChecks)
{
    double minf = 0.0;
    std::vector<double> x{0.5, 2.0};
    EXPECT_EQ(optlib_optimize(nullptr, x.data(), &minf, false, ""), OPTLIB_INVALID_ARGS);
    Record none(OPTLIB_ALGORITHM_LBFGS, 2);
    EXPECT_EQ(optlib_optimize(none.opt, x.data(), &minf, false, ""), OPTLIB_INVALID_ARGS);
    EXPECT_STREQ(optlib_get_errmsg(none.opt), "NULL args to optlib_optimize");

    Record r(OPTLIB_ALGORITHM_LBFGS, 2);
    optlib_set_min_objective(r.opt, zero, nullptr);
    EXPECT_EQ(optlib_optimize(r.opt, nullptr, &minf, false, ""), OPTLIB_INVALID_ARGS);
    // The trailing underscore in the message tells this check from the one above, which found no
    // objective.
    EXPECT_STREQ(optlib_get_errmsg(r.opt), "NULL args to optlib_optimize_");
    const double lb[] = {0.0, 0.0};
    const double ub[] = {1.0, 1.0};
    optlib_set_lower_bounds(r.opt, lb);
    optlib_set_upper_bounds(r.opt, ub);
    EXPECT_EQ(optlib_optimize(r.opt, x.data(), &minf, false, ""), OPTLIB_INVALID_ARGS);
    // The message gives the index from 0, then lower bound, value and upper bound: x[1] is 2 and
    // lies above 1.
    EXPECT_STREQ(optlib_get_errmsg(r.opt), "bounds 1 fail 0 <= 2 <= 1");
    // The refusal still overwrites minf, which was 0, with infinity, but leaves the caller's point
    // alone.
    EXPECT_EQ(minf, kInf);
    EXPECT_EQ(x, (std::vector<double>{0.5, 2.0}));

    Record other(7, 1);
    optlib_set_min_objective(other.opt, zero, nullptr);
    double y = 0.0;
    EXPECT_EQ(optlib_optimize(other.opt, &y, &minf, false, ""), OPTLIB_INVALID_ARGS);
}

TEST(OptlibEntry, NoVariablesOneCallWithTheCountersAsTheyStand)
{
    Record r(OPTLIB_ALGORITHM_LBFGS, 0);
    r.opt->numevals = 4;
    r.opt->numiters = 3;
    std::vector<std::pair<int, int>> calls;
    optlib_set_min_objective(
        r.opt,
        [&](unsigned n, const double*, double* g, void*, int it, int ev) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(g, nullptr);
            calls.emplace_back(it, ev);
            return 2.5;
        },
        nullptr);
    double minf = 0.0, x = 0.0;
    EXPECT_EQ(optlib_optimize(r.opt, &x, &minf, false, ""), OPTLIB_SUCCESS);
    EXPECT_EQ(minf, 2.5);
    // The pair is (iteration, evaluation), so the preset counters arrive as 3 and 4. The single
    // call is not counted: numevals is still 4 afterwards.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{3, 4}}));
    EXPECT_EQ(r.opt->numevals, 4);
}

TEST(OptlibEntry, DefaultCheckpointFilesAreInTheWorkingDirectory)
{
    Scratch scratch;
    const fs::path before = fs::current_path();
    // An empty path makes the library use its default file name, relative to the working
    // directory. That directory belongs to the whole process, so it is put back before the scratch
    // folder is removed.
    fs::current_path(scratch.dir);
    const Problem problem = rosenbrockProblem(2);
    Settings settings;
    settings.maxiter = 3;
    runLibrary(OPTLIB_ALGORITHM_LBFGS, problem, settings, "", false);
    runLibrary(OPTLIB_ALGORITHM_COBYLA, problem, settings, "", false);
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(scratch.dir / "lbfgsb_break_point.json"));
    EXPECT_TRUE(fs::exists(scratch.dir / "cobyla_break_point.json"));
    EXPECT_STREQ(optlib_default_checkpoint(OPTLIB_ALGORITHM_SLSQP), "slsqp_break_point.json");
}

TEST(OptlibEntry, CobylaWorksOnTheFreeVariablesAndReportsOnTheCallersRecord)
{
    Scratch scratch;
    Record r(OPTLIB_ALGORITHM_COBYLA, 3);
    // The second variable has equal bounds and is therefore fixed. The algorithm works on the
    // other two, yet the objective must still receive all three values with x[1] at 1.
    const double lb[] = {0.0, 1.0, 0.0};
    const double ub[] = {1.0, 1.0, 1.0};
    optlib_set_lower_bounds(r.opt, lb);
    optlib_set_upper_bounds(r.opt, ub);
    int calls = 0;
    optlib_set_min_objective(
        r.opt,
        [&](unsigned n, const double* x, double*, void*, int, int) {
            ++calls;
            EXPECT_EQ(n, 3u);
            EXPECT_EQ(x[1], 1.0);
            return (x[0] - 0.25) * (x[0] - 0.25) + (x[2] - 0.75) * (x[2] - 0.75);
        },
        nullptr);
    optlib_set_xtol_rel(r.opt, 1e-8);
    std::vector<double> x{0.5, 1.0, 0.5};
    double minf = 0.0;
    const int result = optlib_optimize(r.opt, x.data(), &minf, false, scratch.file("c.json"));
    EXPECT_EQ(result, OPTLIB_XTOL_REACHED);
    EXPECT_NEAR(x[0], 0.25, 1e-6);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_NEAR(x[2], 0.75, 1e-6);
    // The counters of the reduced run come back to the caller's record.
    EXPECT_EQ(optlib_get_numevals(r.opt), calls);
    EXPECT_GT(calls, 5);
    // The record of the reduced problem exists during the run only; the caller's record must not
    // keep a pointer to it.
    EXPECT_EQ(r.opt->reduced, nullptr);

    // So does a message: a zero initial step where the steps differ.
    r.opt->dx = {0.1, 0.3, 0.0};
    std::vector<double> y{0.5, 1.0, 0.5};
    EXPECT_EQ(optlib_optimize(r.opt, y.data(), &minf, false, scratch.file("d.json")), OPTLIB_INVALID_ARGS);
    EXPECT_STREQ(optlib_get_errmsg(r.opt), "invalid scaling 0 of dimension 1: possible over/underflow?");
    EXPECT_EQ(y, (std::vector<double>{0.5, 1.0, 0.5}));
}

TEST(OptlibEntry, ShrinkAndExpandAreInverse)
{
    const double lb[] = {0.0, 2.0, -1.0, 3.0};
    const double ub[] = {1.0, 2.0, 1.0, 3.0};
    std::vector<double> x{0.5, 2.0, -0.5, 3.0};
    // Works in place: the free values at indices 0 and 2 move to the front, and just the first two
    // entries are meaningful afterwards.
    elim_shrink(4, x.data(), lb, ub);
    EXPECT_EQ(x[0], 0.5);
    EXPECT_EQ(x[1], -0.5);
    x[0] = 0.25;
    x[1] = 0.75;
    // The free values return to indices 0 and 2, and the fixed ones come from the bounds. Index 1
    // held 0.75 just before, so its 2.0 cannot be a leftover.
    elim_expand(4, x.data(), lb, ub);
    EXPECT_EQ(x, (std::vector<double>{0.25, 2.0, 0.75, 3.0}));
}

} // namespace Vessan::optlibtest
