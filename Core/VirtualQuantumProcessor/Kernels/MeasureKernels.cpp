/*
 * Sums outcome probabilities from a state vector and collapses it after a measurement.
 * Single-outcome sums and the collapse walk a site's groups, while the joint distribution of k
 * qubits scans every amplitude.
 */
#include "Core/VirtualQuantumProcessor/Kernels/MeasureKernels.h"

#include <vector>

#include "Core/VirtualQuantumProcessor/Kernels/GroupLoops.h"

namespace Vessan {
namespace kernel {

double probabilityAtBases(const qcomplex_t* s, const GateSite& site)
{
    return sumOfNorms(s, site);
}

void collapse(qcomplex_t* s, const GateSite& site, std::uint64_t kept, std::uint64_t dropped, double factor)
{
    // The caller supplies the factor; nothing here computes the norm of the kept part.
    forEachGroup<2>(s, site, {kept, dropped}, [=](Pack* x) {
        x[0] = scale(x[0], factor);
        x[1] = zero();
    });
}

namespace {

inline std::uint64_t outcomeIndex(std::uint64_t j, const std::uint64_t* positions, int k)
{
    // Bit m of the outcome is the bit of j at positions[m]. With positions {2, 0}, j = 4 gives
    // outcome 1.
    std::uint64_t index = 0;
    for (int m = 0; m < k; ++m)
        index |= ((j >> positions[m]) & 1) << m;
    return index;
}

// Per-thread tallies are merged once; above this many outcomes the threads
// would need too much memory, so the tally stays serial.
constexpr std::uint64_t maxThreadTally = std::uint64_t{1} << 14;

} // namespace

void accumulateProbabilities(const qcomplex_t* s, std::uint64_t size, const std::uint64_t* positions, int k,
                             double* out, int threads)
{
    const std::uint64_t outcomes = std::uint64_t{1} << k;
    // Both paths add to out without clearing it, so it must hold initialised values on entry.
    if (threads <= 1 || outcomes > maxThreadTally) {
        for (std::uint64_t j = 0; j < size; ++j)
            out[outcomeIndex(j, positions, k)] += std::norm(s[j]);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        std::vector<double> tally(outcomes, 0.0);
#pragma omp for schedule(static)
        for (std::uint64_t j = 0; j < size; ++j)
            tally[outcomeIndex(j, positions, k)] += std::norm(s[j]);
#pragma omp critical
        // Each thread merges its private tally under the lock, since all of them write the same
        // out entries.
        for (std::uint64_t i = 0; i < outcomes; ++i)
            out[i] += tally[i];
    }
}

} // namespace kernel
} // namespace Vessan
