// Gate throughput of the OpenMP state-vector back end, and the memory bandwidth
// of the machine for comparison.
//
//   statevector_bench run CIRCUIT THREADS REPEAT [DUMP]
//       applies the circuit REPEAT times to |0...0>; prints the best time.
//       DUMP, if given, receives the final state (one "re im" line per amplitude).
//   statevector_bench stream QUBITS THREADS REPEAT
//       times a copy and an in-place update of a 2^QUBITS-amplitude vector.
//
// A circuit file starts with the qubit count; then one gate per line:
//   1 TYPE Q  re im (4 entries)    or    2 TYPE Q0 Q1  re im (16 entries)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"

namespace Vessan {

namespace {

struct Gate
{
    int width, type;
    std::size_t q0, q1;
    QStat matrix;
};

std::vector<Gate> readCircuit(const std::string& path, std::size_t& qubits)
{
    std::ifstream in(path);
    if (!(in >> qubits))
        throw std::runtime_error("cannot read circuit " + path);
    std::vector<Gate> gates;
    Gate g;
    while (in >> g.width >> g.type >> g.q0) {
        if (g.width == 2)
            in >> g.q1;
        g.matrix.assign(g.width == 2 ? 16 : 4, 0.0);
        for (auto& entry : g.matrix) {
            double re, im;
            in >> re >> im;
            entry = {re, im};
        }
        gates.push_back(g);
    }
    return gates;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int run(const std::string& path, int threads, int repeat, const char* dump)
{
    std::size_t qubits = 0;
    const std::vector<Gate> gates = readCircuit(path, qubits);
    CPUImplQPU<double> qpu;
    qpu.set_parallel_threads(static_cast<std::size_t>(threads));
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        qpu.initState(0, 1, qubits);
        std::vector<Gate> work = gates; // the back end may adjust matrices in place
        const auto start = std::chrono::steady_clock::now();
        for (auto& g : work) {
            if (g.width == 1)
                qpu.applySingleGate(g.q0, g.matrix, false, g.type);
            else
                qpu.applyDoubleGate(g.q0, g.q1, g.matrix, false, g.type);
        }
        best = std::min(best, seconds(start));
    }
    std::printf("seconds %.9g gates %zu qubits %zu threads %d\n", best, gates.size(), qubits, threads);
    if (dump) {
        std::FILE* out = std::fopen(dump, "w");
        for (const auto& a : qpu.getQState())
            std::fprintf(out, "%.17g %.17g\n", a.real(), a.imag());
        std::fclose(out);
    }
    return 0;
}

int stream(std::size_t qubits, int threads, int repeat)
{
    const std::int64_t size = std::int64_t{1} << qubits;
    QStat a(static_cast<std::size_t>(size), 1.0), b(static_cast<std::size_t>(size), 0.0);
    // Plain doubles, so that the loops vectorise like the fastest library sweeps.
    double* pa = reinterpret_cast<double*>(a.data());
    double* pb = reinterpret_cast<double*>(b.data());
    const std::int64_t doubles = 2 * size;
    double copy = 1e300, update = 1e300;
    for (int r = 0; r < repeat; ++r) {
        auto start = std::chrono::steady_clock::now();
#pragma omp parallel for simd num_threads(threads) schedule(static)
        for (std::int64_t i = 0; i < doubles; ++i)
            pb[i] = pa[i];
        copy = std::min(copy, seconds(start));
        start = std::chrono::steady_clock::now();
#pragma omp parallel for simd num_threads(threads) schedule(static)
        for (std::int64_t i = 0; i < doubles; ++i)
            pa[i] = -pa[i];
        update = std::min(update, seconds(start));
    }
    const double bytes = 16.0 * static_cast<double>(size);
    // Both loops read one vector's worth and write one; the in-place update is
    // the access pattern of a gate that touches every amplitude once.
    std::printf("copy_GBps %.4g update_GBps %.4g sweep_seconds %.6g\n", 2 * bytes / copy / 1e9,
                2 * bytes / update / 1e9, update);
    return 0;
}

} // namespace

} // namespace Vessan

int main(int argc, char** argv)
{
    using namespace Vessan;
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "run" && argc >= 5)
            return run(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), argc > 5 ? argv[5] : nullptr);
        if (mode == "stream" && argc >= 5)
            return stream(std::stoul(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: statevector_bench run CIRCUIT THREADS REPEAT [DUMP] | stream QUBITS THREADS REPEAT\n";
    return 2;
}
