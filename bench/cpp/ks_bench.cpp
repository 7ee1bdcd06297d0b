// Times one Kohn-Sham SCF from the geometry text: molecule set-up, grid, basis
// values, integrals and the iterations.
// Usage: ks_bench DATA_DIR GEOMETRY BASIS EXCHANGE CORRELATION LEVEL CONV_TOL
// Last line: seconds S cpu C energy E iterations N points P converged 0|1
// (cpu: processor seconds of all threads in the timed region)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Core/Foundation/ExecutePath.h"
#include "geometry/KS.h"
#include "utils/logger/LoggerHolder.h"

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: ks_bench DATA_DIR GEOMETRY BASIS EXCHANGE CORRELATION LEVEL CONV_TOL\n");
        return 2;
    }
    Vessan::currentExecutePath = argv[1];
    LoggerHolder::instance().init("", 6, 6);
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    KS ks(argv[2], argv[3], 0, 1, false, true, std::atoi(argv[6]), 3, "", "rectangular");
    ks.setXCFunctional(argv[4], argv[5]);
    const bool converged = ks.run_scf(std::atof(argv[7]), 1000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    std::printf("\nseconds %.6f cpu %.6f energy %.12f iterations %d points %d converged %d\n", seconds, cpu, ks.Ehf,
                ks.scf_iters, ks.ngrids, converged ? 1 : 0);
    return 0;
}
