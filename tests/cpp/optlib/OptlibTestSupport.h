/*
 * Lets a test describe a run as plain data and get the result back as plain data. A Problem and a
 * Settings go into runLibrary, which builds the options record, records each objective call it
 * lets through, runs optlib_optimize and destroys the record before it returns an Outcome. Scratch
 * provides the folder for the checkpoint path, and scipyOptimum reads the reference optimum that
 * an Outcome can be compared with.
 */
#pragma once
// Shared pieces of the optimisation-library tests: scratch folders, the SciPy
// fixture files, the test problems (with the formulas of make_optlib_scipy.py)
// and one call that runs a problem through the library's entry.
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

#include "../fixtures/TestFiles.h"

namespace Vessan::optlibtest {

namespace fs = std::filesystem;
using testfiles::readFile;
using testfiles::writeFile;

inline const double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty folder of the running test's own; in memory when the machine has one,
// because the algorithms rewrite their checkpoint at every step.
inline fs::path scratchDir()
{
    // The error_code overload reports a missing /dev/shm as false where the other overload could
    // throw. The folder must also be writable, or the system's temporary directory is used.
    std::error_code error;
    const bool shm = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0;
    return testfiles::scratchDir("zarnex_optlib_", shm ? fs::path("/dev/shm") : fs::temp_directory_path());
}

// Removes the scratch folder when the test ends.
struct Scratch
{
    Scratch() : dir(scratchDir()) {}
    // Removal errors are dropped, because an exception leaving a destructor would end the whole
    // test program.
    ~Scratch() { std::error_code e; fs::remove_all(dir, e); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

struct Optimum
{
    std::vector<double> x;
    double fun = 0.0;
};

// optlib_<case>_<method>.txt of make_optlib_scipy.py.
inline Optimum scipyOptimum(const std::string& name, const std::string& method)
{
    // The folder and the file name are joined without a separator, so the macro has to end with a
    // slash.
    const std::string path = std::string(ZARNEX_TEST_FIXTURES_DIR) + "optlib_" + name + "_" + method + ".txt";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("missing fixture " + path);
    Optimum optimum;
    std::string line;
    // Each line is a key followed by numbers: "x 1 2" appends two values to x, "fun 3" sets fun,
    // and lines with other keys are skipped.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        double value = 0.0;
        if (key == "x")
            while (fields >> value)
                optimum.x.push_back(value);
        else if (key == "fun")
            fields >> optimum.fun;
    }
    return optimum;
}

// ---------------------------------------------------------------- problems

inline double rosenbrock(unsigned n, const double* x, double* g)
{
    double s = 0.0;
    // Each term below adds to two neighbouring entries, so the gradient has to start from zero. A
    // null g means no gradient is wanted and skips the loop.
    for (unsigned i = 0; g && i < n; ++i)
        g[i] = 0.0;
    // Written as i + 1 < n because n - 1 would wrap around for an unsigned n of 0; with fewer than
    // two variables the sum is 0.
    for (unsigned i = 0; i + 1 < n; ++i) {
        const double t = x[i + 1] - x[i] * x[i];
        const double u = 1.0 - x[i];
        // At the start (-1.2, 1), t is 1 - 1.44 = -0.44 and u is 2.2, so s is 19.36 + 4.84 = 24.2.
        s += 100.0 * t * t + u * u;
        if (g) {
            g[i] += -400.0 * t * x[i] - 2.0 * u;
            g[i + 1] += 200.0 * t;
        }
    }
    return s;
}

inline std::vector<double> rosenbrockStart(unsigned n)
{
    std::vector<double> x(n);
    for (unsigned i = 0; i < n; ++i)
        x[i] = i % 2 == 0 ? -1.2 : 1.0;
    return x;
}

// The matrix must stay symmetric, since boxquad uses twice the row product as its gradient.
constexpr double kBoxA[4][4] = {{4, 1, 0, 0}, {1, 3, 1, 0}, {0, 1, 2, 0.5}, {0, 0, 0.5, 1}};
// The centre lies outside the box in two coordinates, -1 below 0 and 2 above 1.5, so the bounds
// really restrict the minimum.
constexpr double kBoxC[4] = {-1.0, 0.5, 2.0, 3.0};
constexpr double kBoxLb[4] = {0.0, -1.0, 0.0, 0.0};
constexpr double kBoxUb[4] = {1.0, 1.0, 1.5, 10.0};

inline double boxquad(unsigned, const double* x, double* g)
{
    double d[4], s = 0.0;
    for (int i = 0; i < 4; ++i)
        d[i] = x[i] - kBoxC[i];
    for (int i = 0; i < 4; ++i) {
        double row = 0.0;
        for (int j = 0; j < 4; ++j)
            row += kBoxA[i][j] * d[j];
        s += d[i] * row;
        if (g)
            g[i] = 2.0 * row;
    }
    return s;
}

// Leaves the gradient unwritten, so it fits algorithms that do not ask for one. At the start (1,
// 5, 5, 1) it gives 1 * 1 * 11 + 5 = 16.
inline double hs71(unsigned, const double* x, double*)
{
    return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
}

// ---------------------------------------------------------------- runs

using Objective = std::function<double(unsigned, const double*, double*)>;

struct Problem
{
    unsigned n = 0;
    Objective f;
    std::vector<double> x0;
    std::vector<double> lb; // empty: unbounded
    // Must be filled whenever lb is, because runLibrary tests lb alone before it passes both
    // arrays on.
    std::vector<double> ub;
    bool hs71Constraints = false;
};

inline Problem rosenbrockProblem(unsigned n)
{
    return {n, rosenbrock, rosenbrockStart(n), {}, {}, false};
}

inline Problem boxquadProblem()
{
    return {4, boxquad, {0.5, 0.5, 0.5, 0.5}, {kBoxLb, kBoxLb + 4}, {kBoxUb, kBoxUb + 4}, false};
}

inline Problem hs71Problem()
{
    return {4, hs71, {1.0, 5.0, 5.0, 1.0}, {1, 1, 1, 1}, {5, 5, 5, 5}, true};
}

// A zero tolerance or limit leaves that stop test switched off, so a run needs at least one of
// them set to have a stop of its own choosing.
struct Settings
{
    double xtol_rel = 0.0;
    double xtol_abs = 0.0;
    double ftol_rel = 0.0;
    double ftol_abs = 0.0;
    int maxeval = 0;
    int maxiter = 0;
    std::vector<double> dx; // COBYLA's initial steps; empty: the defaults
};

struct Outcome
{
    int result = 0;
    std::vector<double> x;
    double minf = 0.0;
    int numevals = 0;
    int numiters = 0;
    std::string message;
    // Has the same length and order as points, since both grow together in the objective wrapper.
    std::vector<std::pair<int, int>> counters; // (iteration, evaluation) of every objective call
    std::vector<std::vector<double>> points;   // the point of every objective call
};

// Runs the problem; the objective throws std::runtime_error("interrupted") on its
// call number fail_at (from 1), standing for an interrupted run.
inline Outcome runLibrary(Vessan::optlib_algorithm algorithm, const Problem& problem, const Settings& settings,
                          const std::string& path, bool restore, int fail_at = 0,
                          std::vector<double>* x_at_exception = nullptr)
{
    using namespace Vessan;
    Outcome out;
    optlib_opt* opt = optlib_create(algorithm, problem.n);
    optlib_set_min_objective(
        opt,
        [&](unsigned n, const double* x, double* g, void*, int iteration, int evaluation) {
            // The list holds the finished calls, so its size plus one is the number of this call.
            // With fail_at 3 the exception comes when two calls are recorded, and the third is not
            // added.
            if (fail_at > 0 && static_cast<int>(out.counters.size()) + 1 == fail_at)
                throw std::runtime_error("interrupted");
            out.counters.emplace_back(iteration, evaluation);
            out.points.emplace_back(x, x + n);
            return problem.f(n, x, g);
        },
        nullptr);
    if (!problem.lb.empty()) {
        optlib_set_lower_bounds(opt, problem.lb.data());
        optlib_set_upper_bounds(opt, problem.ub.data());
    }
    if (problem.hs71Constraints) {
        // An inequality holds when its function is at most 0, so this one asks for a product of at
        // least 25. The start (1, 5, 5, 1) meets it exactly but breaks the equality below by 52 -
        // 40 = 12.
        optlib_add_inequality_constraint(
            opt, [](unsigned, const double* x, double*, void*, int, int) { return 25.0 - x[0] * x[1] * x[2] * x[3]; },
            nullptr, 1e-8);
        optlib_add_equality_constraint(
            opt,
            [](unsigned, const double* x, double*, void*, int, int) {
                return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40.0;
            },
            nullptr, 1e-8);
    }
    optlib_set_xtol_rel(opt, settings.xtol_rel);
    optlib_set_xtol_abs1(opt, settings.xtol_abs);
    optlib_set_ftol_rel(opt, settings.ftol_rel);
    opt->ftol_abs = settings.ftol_abs;
    optlib_set_maxeval(opt, settings.maxeval);
    optlib_set_maxiter(opt, settings.maxiter);
    if (!settings.dx.empty())
        opt->dx = settings.dx;
    out.x = problem.x0;
    try {
        out.result = optlib_optimize(opt, out.x.data(), &out.minf, restore, path);
    } catch (...) {
        // The Outcome is lost when an exception passes through, so the point as the library left
        // it is handed out here, before the record is destroyed and the exception goes on.
        if (x_at_exception)
            *x_at_exception = out.x;
        optlib_destroy(opt);
        throw;
    }
    out.numevals = optlib_get_numevals(opt);
    out.numiters = optlib_get_numiters(opt);
    // The text is copied into the Outcome before optlib_destroy, as it belongs to the record; the
    // pointer is null when there is no message.
    if (const char* message = optlib_get_errmsg(opt))
        out.message = message;
    optlib_destroy(opt);
    return out;
}

} // namespace Vessan::optlibtest
