#include "Core/VirtualQuantumProcessor/Kernels/PauliExpectationKernels.h"

#include <algorithm>

namespace Vessan {
namespace kernel {

namespace {

// Strings summed in one pass over the state.
constexpr std::size_t kChunk = 8;
// Loops up to this many iterations stay on one thread.
constexpr std::uint64_t kSerialLimit = 512;

bool odd(std::uint64_t bits)
{
    return (__builtin_popcountll(bits) & 1) != 0;
}

// A pair's share 2 Re(i^y w): i^y is 1, i, -1, -i for y mod 4 = 0, 1, 2, 3,
// so the share is 2 Re w, -2 Im w, -2 Re w, 2 Im w.
struct PairPhase
{
    double factor = 2.0;
    bool imaginary = false;

    double of(double re, double im) const { return factor * (imaginary ? im : re); }
};

PairPhase pairPhase(std::uint64_t xMask, std::uint64_t zMask)
{
    const int y = __builtin_popcountll(xMask & zMask) & 3;
    return {(y == 1 || y == 2) ? -2.0 : 2.0, (y & 1) != 0};
}

// add(k, sums) for k below count, each thread adding into its own sums; the
// first n sums are the values.
template <class Add>
void sumOverLoop(std::uint64_t count, int threads, std::size_t n, double* values, Add add)
{
    double sums[kChunk] = {};
    if (threads > 1 && count > kSerialLimit) {
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : sums[:kChunk])
        for (std::uint64_t k = 0; k < count; ++k)
            add(k, sums);
    } else {
        for (std::uint64_t k = 0; k < count; ++k)
            add(k, sums);
    }
    std::copy(sums, sums + n, values);
}

// Up to kChunk strings without flips: sum of (-1)^popcount(i & z) |s[i]|^2.
void diagonalChunk(const qcomplex_t* s, std::uint64_t dim, const std::uint64_t* zMasks, std::size_t n,
                   double* values, int threads)
{
    sumOverLoop(dim, threads, n, values, [&](std::uint64_t i, double* sums) {
        const double p = s[i].real() * s[i].real() + s[i].imag() * s[i].imag();
        for (std::size_t t = 0; t < n; ++t)
            sums[t] += odd(i & zMasks[t]) ? -p : p;
    });
}

// Up to kChunk strings flipping xMask: the pairs' shares, with
// w = conj(s[i ^ xMask]) s[i] formed once for all of them.
void flippedChunk(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, const std::uint64_t* zMasks,
                  std::size_t n, double* values, int threads)
{
    // The pair's i has a 0 at the highest flipped bit: k with a 0 inserted there.
    const std::uint64_t lowMask = (std::uint64_t(1) << (63 - __builtin_clzll(xMask))) - 1;
    PairPhase phases[kChunk];
    for (std::size_t t = 0; t < n; ++t)
        phases[t] = pairPhase(xMask, zMasks[t]);
    sumOverLoop(dim / 2, threads, n, values, [&](std::uint64_t k, double* sums) {
        const std::uint64_t i = (k & lowMask) | ((k & ~lowMask) << 1);
        const qcomplex_t a = s[i ^ xMask];
        const qcomplex_t b = s[i];
        const double re = a.real() * b.real() + a.imag() * b.imag();
        const double im = a.real() * b.imag() - a.imag() * b.real();
        for (std::size_t t = 0; t < n; ++t) {
            const double part = phases[t].of(re, im);
            sums[t] += odd(i & zMasks[t]) ? -part : part;
        }
    });
}

} // namespace

double pauliExpectation(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, std::uint64_t zMask,
                        int threads)
{
    double value = 0.0;
    pauliExpectationsSharingFlips(s, dim, xMask, &zMask, 1, &value, threads);
    return value;
}

void pauliExpectationsSharingFlips(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask,
                                   const std::uint64_t* zMasks, std::size_t count, double* values, int threads)
{
    for (std::size_t first = 0; first < count; first += kChunk) {
        const std::size_t n = std::min(kChunk, count - first);
        if (xMask == 0)
            diagonalChunk(s, dim, zMasks + first, n, values + first, threads);
        else
            flippedChunk(s, dim, xMask, zMasks + first, n, values + first, threads);
    }
}

} // namespace kernel
} // namespace Vessan
