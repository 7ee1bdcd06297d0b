// Cost of the L-BFGS-B checkpoint that a run rewrites after every iteration,
// with the memory size the driver gets (automatic, capped by its evaluation
// budget), through the library's entry only, so one source times any build.
//
//   lbfgs_checkpoint_bench FOLDER [N [ITERATIONS [MAXEVAL [ROUNDS]]]]
//       (defaults 44, 200, 100000, 3)
//       minimises the extended Rosenbrock function in N variables for at most
//       ITERATIONS iterations with the checkpoint in FOLDER; prints one JSON
//       line per round: wall time per iteration (the objective and the method's
//       own steps cost microseconds at this size, so this is the checkpoint's
//       cost), the wall time of a run restored from the last checkpoint that
//       makes one more iteration (reading the file, one evaluation, one
//       checkpoint), the file size and the memory size "mf" read from it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Components/OptLib/OptlibOptimize.h"

namespace Vessan {

namespace {

// Curved valleys keep the method stepping for a few hundred iterations.
double rosenbrock(unsigned n, const double* x, double* g)
{
    double f = 0.0;
    for (unsigned i = 0; i < n; ++i)
        g[i] = 0.0;
    for (unsigned i = 0; i + 1 < n; ++i) {
        const double t = x[i + 1] - x[i] * x[i];
        const double u = 1.0 - x[i];
        f += 100.0 * t * t + u * u;
        g[i] += -400.0 * t * x[i] - 2.0 * u;
        g[i + 1] += 200.0 * t;
    }
    return f;
}

struct Timing
{
    double seconds = 0.0;
    int iterations = 0;
};

Timing run(unsigned n, int iterations, int maxeval, const std::string& path, bool restore)
{
    optlib_opt* opt = optlib_create(OPTLIB_ALGORITHM_LBFGS, n);
    optlib_set_min_objective(
        opt, [](unsigned m, const double* x, double* g, void*, int, int) { return rosenbrock(m, x, g); }, nullptr);
    optlib_set_maxeval(opt, maxeval);
    optlib_set_maxiter(opt, iterations);
    optlib_set_xtol_rel(opt, -1.0);
    optlib_set_ftol_rel(opt, -1.0);
    std::vector<double> x(n);
    for (unsigned i = 0; i < n; ++i)
        x[i] = i % 2 == 0 ? -1.2 : 1.0;
    double minf = 0.0;
    const auto start = std::chrono::steady_clock::now();
    optlib_optimize(opt, x.data(), &minf, restore, path);
    Timing t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.iterations = optlib_get_numiters(opt);
    optlib_destroy(opt);
    return t;
}

std::string memberText(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos)
        return "?";
    const std::size_t from = at + key.size() + 3;
    return text.substr(from, text.find_first_of(",}", from) - from);
}

} // namespace

} // namespace Vessan

int main(int argc, char** argv)
{
    using namespace Vessan;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [N [ITERATIONS [MAXEVAL [ROUNDS]]]]\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/lbfgsb_break_point.json";
    const unsigned n = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 44;
    const int iterations = argc > 3 ? std::atoi(argv[3]) : 200;
    const int maxeval = argc > 4 ? std::atoi(argv[4]) : 100000;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    for (int r = 0; r < rounds; ++r) {
        const Timing with = run(n, iterations, maxeval, path, false);
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string file = text.str();
        // Read back and go on for one more iteration (with its checkpoint).
        const Timing restored = run(n, with.iterations + 1, maxeval, path, true);
        std::printf("{\"n\": %u, \"mf\": %s, \"iterations\": %d, \"ms_per_iteration\": %.4f, "
                    "\"ms_restore_and_one_iteration\": %.2f, \"file_bytes\": %zu}\n",
                    n, memberText(file, "mf").c_str(), with.iterations, 1e3 * with.seconds / with.iterations,
                    1e3 * restored.seconds, file.size());
        std::fflush(stdout);
    }
    return 0;
}
