/*
 * Turns a small test problem into a complete optimizer run and returns a record of it, so that
 * tests can check single evaluations as well as the final result. runSlsqp translates bounds,
 * constraints and limits into an optimizer handle, which it creates and destroys itself. During
 * the run the library calls back into lambdas that find the problem, the options and the record
 * through one shared Captures object, which must therefore outlive the optimize call. The problems
 * supply values and, when the gradient pointer is not null, gradients; reference files supply the
 * numbers to compare with.
 */
#pragma once
// Shared pieces of the SLSQP tests: scratch folders, the reference files written by
// fixtures/make_slsqp_references.py, the test problems and a recorded run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Components/OptLib/OptlibOptimize.h"
#include "Components/OptLib/OptlibOptions.h"

#include "../fixtures/TestFiles.h"

namespace Vessan::slsqptest {

namespace fs = std::filesystem;
using Vessan::optlib_constraint;
using Vessan::optlib_opt;
using Vessan::optlib_result;

constexpr double kInf = std::numeric_limits<double>::infinity();

using testfiles::readFile;
using testfiles::writeFile;

// An empty folder of the running test's own.
inline fs::path scratchDir()
{
    return testfiles::scratchDir("zarnex_slsqp_");
}

// "key v1 v2 ..." lines of a reference file (one line per key; a repeated key's last line).
using Fixture = std::map<std::string, std::vector<double>>;

// Keeps the last line of each key. Callers read the result with [], which adds an empty vector for
// a key that is not there, so the map cannot be const and a misspelt key shows up as an empty
// list.
inline Fixture readFixture(const std::string& name)
{
    Fixture fixture;
    for (const auto& entry : testfiles::readFixture(name))
        fixture[entry.first] = entry.second.back();
    return fixture;
}

// ---------------------------------------------------------------- problems

using Objective = std::function<double(const double* x, double* grad, unsigned n)>;

// c(x) <= 0 (inequality) or c(x) = 0 (equality), one or more components.
struct Constraint
{
    bool equality = false;
    unsigned m = 1;
    // grad may be null. Otherwise it takes m rows of n entries, one row after the other: the
    // derivative of component i by x[j] goes to grad[i * n + j].
    std::function<void(const double* x, double* c, double* grad, unsigned n)> eval;
};

struct Problem
{
    // Also part of file names: the optimum test builds both the reference file and the checkpoint
    // path from it, so a new name needs a matching fixture.
    std::string name;
    unsigned n = 0;
    Objective f;
    std::vector<double> lb, ub; // empty: none
    std::vector<Constraint> constraints;
};

inline double rosenbrock(const double* x, double* grad, unsigned n)
{
    double s = 0.0;
    // The loop below adds to the gradient, because an inner variable appears in two neighbouring
    // terms; without this reset old contents of grad would remain in the sum.
    if (grad)
        for (unsigned i = 0; i < n; ++i)
            grad[i] = 0.0;
    // Written as i + 1 < n because n - 1 would wrap around for an unsigned n of 0.
    for (unsigned i = 0; i + 1 < n; ++i) {
        const double t = x[i + 1] - x[i] * x[i];
        const double u = 1.0 - x[i];
        // At (-1.2, 1) t is -0.44 and u is 2.2, so the term is 19.36 + 4.84 = 24.2, and the
        // gradient is (-215.6, -88).
        s += 100.0 * t * t + u * u;
        if (grad) {
            grad[i] += -400.0 * x[i] * t - 2.0 * u;
            grad[i + 1] += 200.0 * t;
        }
    }
    return s;
}

// sum_i (i+1) (x_i - ((i+1)/4 - 0.6))^2
inline double shiftedQuadratic(const double* x, double* grad, unsigned n)
{
    double s = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        // Each variable has its own minimum, independent of the others: -0.35, -0.1, 0.15 and 0.4
        // for n = 4.
        const double t = x[i] - ((i + 1) / 4.0 - 0.6);
        s += (i + 1) * t * t;
        if (grad)
            grad[i] = 2.0 * (i + 1) * t;
    }
    return s;
}

inline Problem rosenbrockProblem(unsigned n)
{
    return Problem{"rosenbrock" + std::to_string(n), n, rosenbrock, {}, {}, {}};
}

inline Problem boundQuadProblem()
{
    // The bounds cut off the first and last of the four free minima, so the optimum is (-0.2,
    // -0.1, 0.15, 0.3) with value 0.0225 + 0.04 = 0.0625. Two bounds are active and two variables
    // stay inside.
    return Problem{"boundquad", 4, shiftedQuadratic, std::vector<double>(4, -0.2), std::vector<double>(4, 0.3), {}};
}

// Hock-Schittkowski 71.
inline Problem hs71Problem()
{
    Problem p{"hs71", 4,
              [](const double* x, double* g, unsigned) {
                  if (g) {
                      // x[0] occurs both as a factor and inside the sum, which is where the 2
                      // comes from.
                      g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
                      g[1] = x[0] * x[3];
                      g[2] = x[0] * x[3] + 1.0;
                      g[3] = x[0] * (x[0] + x[1] + x[2]);
                  }
                  return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
              },
              std::vector<double>(4, 1.0), std::vector<double>(4, 5.0), {}};
    p.constraints.push_back({false, 1, [](const double* x, double* c, double* g, unsigned) {
                                 // The product has to be at least 25; it is subtracted from 25 to
                                 // fit the c <= 0 convention, so the gradient entries are
                                 // negative.
                                 c[0] = 25.0 - x[0] * x[1] * x[2] * x[3];
                                 if (g) {
                                     g[0] = -x[1] * x[2] * x[3];
                                     g[1] = -x[0] * x[2] * x[3];
                                     g[2] = -x[0] * x[1] * x[3];
                                     g[3] = -x[0] * x[1] * x[2];
                                 }
                             }});
    p.constraints.push_back({true, 1, [](const double* x, double* c, double* g, unsigned) {
                                 c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40.0;
                                 if (g)
                                     for (int i = 0; i < 4; ++i)
                                         g[i] = 2.0 * x[i];
                             }});
    return p;
}

// min x subject to 4 - x^2 <= 0 in [0, 3]; from 0.5 the linearised constraint asks
// for a step of 3.75 where the bound allows 2.5.
inline Problem relaxedProblem()
{
    // The feasible part of the interval is [2, 3], so the optimum is x = 2 with the constraint
    // active.
    Problem p{"relaxed1", 1,
              [](const double* x, double* g, unsigned) {
                  if (g)
                      g[0] = 1.0;
                  return x[0];
              },
              {0.0}, {3.0}, {}};
    p.constraints.push_back({false, 1, [](const double* x, double* c, double* g, unsigned) {
                                 c[0] = 4.0 - x[0] * x[0];
                                 if (g)
                                     g[0] = -2.0 * x[0];
                             }});
    return p;
}

// Two inequality rows in one vector constraint: x0^2 - x1 <= 0 and x0 + x1 - 2 <= 0.
inline Problem vectorProblem()
{
    // The free minimum (2, 1) violates both rows. The optimum is (1, 1), where both are active,
    // with value 1.
    Problem p{"vector2", 2,
              [](const double* x, double* g, unsigned) {
                  if (g) {
                      g[0] = 2.0 * (x[0] - 2.0);
                      g[1] = 2.0 * (x[1] - 1.0);
                  }
                  return (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 1.0) * (x[1] - 1.0);
              },
              {}, {}, {}};
    p.constraints.push_back({false, 2, [](const double* x, double* c, double* g, unsigned n) {
                                 c[0] = x[0] * x[0] - x[1];
                                 c[1] = x[0] + x[1] - 2.0;
                                 if (g) {
                                     g[0] = 2.0 * x[0];
                                     g[1] = -1.0;
                                     // The second row's gradient starts at index n, after the n
                                     // entries of the first row.
                                     g[n + 0] = 1.0;
                                     g[n + 1] = 1.0;
                                 }
                             }});
    return p;
}

// ---------------------------------------------------------------- recorded runs

struct Evaluation
{
    // A copy of the point, because the callback only receives a pointer into memory it does not
    // own.
    std::vector<double> x;
    int iteration = 0;
    int evaluation = 0;
    // True when the solver asked for the gradient together with the value.
    bool gradient = false;
};

struct RunResult
{
    optlib_result code = Vessan::OPTLIB_FAILURE;
    double minf = 0.0;
    std::vector<double> x;
    int numevals = 0;
    int numiters = 0;
    std::string errmsg;
    std::vector<Evaluation> evaluations;
    // Counts calls, not rows: a vector constraint with two rows adds one per call.
    int constraintCalls = 0;
};

struct RunOptions
{
    // The checkpoint file. When empty, the run writes slsqp_break_point.json in the working
    // directory.
    std::string path;
    bool restore = false;
    // 0 switches this limit off, as it does for maxiter.
    int maxeval = 0;
    int maxiter = 0;
    double ftol_rel = 0.0;
    double xtol_rel = 0.0;
    // Called before every objective evaluation with its evaluation number.
    std::function<void(int evaluation, optlib_opt* opt)> before;
    // Replaces the objective's value (the gradient is still filled).
    std::function<double(int evaluation, double value)> value;
};

// The callbacks take a single data pointer, so everything they need is bundled here. The pointers
// own nothing.
struct Captures
{
    const Problem* problem;
    const RunOptions* options;
    optlib_opt* opt;
    RunResult* result;
};

// Runs SLSQP from x0 through the library's entry, recording every evaluation.
inline RunResult runSlsqp(const Problem& problem, std::vector<double> x0, const RunOptions& options)
{
    RunResult result;
    optlib_opt* opt = Vessan::optlib_create(Vessan::OPTLIB_ALGORITHM_SLSQP, problem.n);
    // The address of this local goes to the objective and to every constraint. It stays valid
    // because the optimize call finishes before this function returns.
    Captures captures{&problem, &options, opt, &result};
    Vessan::optlib_set_min_objective(
        opt,
        [](unsigned n, const double* x, double* grad, void* data, int iteration, int evaluation) {
            auto* cap = static_cast<Captures*>(data);
            // The hook runs first, so a stop it requests at evaluation 3 still lets that
            // evaluation be recorded and counted, giving 4 in all.
            if (cap->options->before)
                cap->options->before(evaluation, cap->opt);
            cap->result->evaluations.push_back({std::vector<double>(x, x + n), iteration, evaluation, grad != nullptr});
            // Called even when the value is replaced afterwards, since the solver still needs the
            // gradient it fills.
            const double value = cap->problem->f(x, grad, n);
            return cap->options->value ? cap->options->value(evaluation, value) : value;
        },
        &captures);
    if (!problem.lb.empty())
        Vessan::optlib_set_lower_bounds(opt, problem.lb.data());
    if (!problem.ub.empty())
        Vessan::optlib_set_upper_bounds(opt, problem.ub.data());
    for (const Constraint& c : problem.constraints) {
        optlib_constraint record;
        record.m = c.m;
        // One tolerance per component, at the same 1e-8 the optimum test allows for feasibility.
        record.tol.assign(c.m, 1e-8);
        record.data = &captures;
        // Copied into the lambda so that the record does not depend on the Constraint it was built
        // from.
        const auto eval = c.eval;
        // A single component goes through the scalar callback f, several through mf. Their
        // parameter orders differ: mf receives the output values before n and x.
        if (c.m == 1)
            record.f = [eval](unsigned n, const double* x, double* grad, void* data, int, int) {
                ++static_cast<Captures*>(data)->result->constraintCalls;
                double value = 0.0;
                eval(x, &value, grad, n);
                return value;
            };
        else
            record.mf = [eval](unsigned, double* values, unsigned n, const double* x, double* grad, void* data) {
                ++static_cast<Captures*>(data)->result->constraintCalls;
                eval(x, values, grad, n);
            };
        if (c.equality) {
            opt->h.push_back(record);
            // The record is appended directly, so the count has to be brought in line by hand,
            // here and for m below. It counts records, not rows: the two-row constraint of
            // vectorProblem gives m = 1.
            opt->p = static_cast<unsigned>(opt->h.size());
        } else {
            opt->fc.push_back(record);
            opt->m = static_cast<unsigned>(opt->fc.size());
        }
    }
    Vessan::optlib_set_maxeval(opt, options.maxeval);
    Vessan::optlib_set_maxiter(opt, options.maxiter);
    Vessan::optlib_set_ftol_rel(opt, options.ftol_rel);
    Vessan::optlib_set_xtol_rel(opt, options.xtol_rel);
    // The same vector holds the start point going in and the reported point coming out.
    result.x = std::move(x0);
    try {
        result.code = Vessan::optlib_optimize(opt, result.x.data(), &result.minf, options.restore, options.path);
    } catch (...) {
        result.numevals = Vessan::optlib_get_numevals(opt);
        // Releases the handle before the exception goes on to the test.
        Vessan::optlib_destroy(opt);
        throw;
    }
    result.numevals = Vessan::optlib_get_numevals(opt);
    result.numiters = Vessan::optlib_get_numiters(opt);
    const char* message = Vessan::optlib_get_errmsg(opt);
    // Copied into a string before the handle is destroyed, since the message may belong to it; a
    // null message becomes an empty string.
    result.errmsg = message ? message : "";
    Vessan::optlib_destroy(opt);
    return result;
}

} // namespace Vessan::slsqptest
