// The records a VQE writes after each loss evaluation, alone (no circuit):
// the iteration record kept for the run (one row more per evaluation) and the
// fresh one-row restore and progress records, with the driver's columns and a
// LiH/STO-3G UCCSD row (14 parameters, no gradient).
//
//   records_bench FOLDER N...
//       for each N: N evaluations' records into a fresh subfolder of FOLDER;
//       prints the mean time per evaluation over the whole run and over its
//       last tenth, and the bytes handed to write() (wchar of /proc/self/io).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Utilities/Tools/TavrenCollection.h"

using Vessan::TavrenCollection;

namespace {

long long writtenBytes()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The records of evaluation k, as the driver writes them.
bool writeEvaluation(TavrenCollection& iterations, const std::string& folder, std::size_t k,
                     const std::vector<double>& para)
{
    const double energy = -7.8792394812 + 1e-9 * static_cast<double>(k);
    const std::vector<double> none;
    TavrenCollection restore(folder + "restore_1.dat");
    restore = {"molecular_index", "iters", "fcalls", "energy", "time", "init_para", "para", "grad"};
    restore.appendValues("molecular_index", 1, k, k, energy, 0.001 * static_cast<double>(k), para, para, none);
    TavrenCollection progress(folder + "progress_1.dat");
    progress = {"cur_iters", "total_num", "progress"};
    progress.appendValues("cur_iters", static_cast<int>(k), std::size_t(100000), static_cast<float>(k) / 1e5f);
    return restore.write() && progress.write() &&
           iterations.insertValue(static_cast<int>(k), k, energy, para, none);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: records_bench FOLDER N...\n");
        return 2;
    }
    std::vector<double> para(14);
    for (std::size_t i = 0; i < para.size(); ++i)
        para[i] = 0.0123456789 * static_cast<double>(i + 1) - 0.05;
    std::printf("| evaluations | us / evaluation | us / evaluation, last tenth | MB to write() |\n|---|---|---|---|\n");
    for (int a = 2; a < argc; ++a) {
        const std::size_t n = std::stoul(argv[a]);
        const std::string folder = std::string(argv[1]) + "/n" + argv[a] + "/";
        std::system(("mkdir -p '" + folder + "'").c_str());
        TavrenCollection iterations(folder + "optimized_1.dat");
        iterations = {"index", "iters", "energy", "para", "grad"};
        const long long before = writtenBytes();
        const double start = seconds();
        double tenth = start;
        for (std::size_t k = 1; k <= n; ++k) {
            if (k == n - n / 10)
                tenth = seconds();
            if (!writeEvaluation(iterations, folder, k, para))
                return 1;
        }
        const double end = seconds();
        std::printf("| %zu | %.1f | %.1f | %.1f |\n", n, 1e6 * (end - start) / static_cast<double>(n),
                    1e6 * (end - tenth) / static_cast<double>(n / 10 + 1),
                    static_cast<double>(writtenBytes() - before) / 1e6);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    return 0;
}
