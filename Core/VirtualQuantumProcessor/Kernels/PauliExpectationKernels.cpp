#include "Core/VirtualQuantumProcessor/Kernels/PauliExpectationKernels.h"

#include <algorithm>
#include <cmath>

#include "Core/VirtualQuantumProcessor/Kernels/PauliBits.h"

namespace Vessan {
namespace kernel {

namespace {

// Strings summed in one pass over the state.
constexpr std::size_t kChunk = 8;
// Loops up to this many iterations stay on one thread.
constexpr std::uint64_t kSerialLimit = 512;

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

// add(k, sums) for k below count, each thread adding into its own N sums,
// which then are the values. N is fixed at compile time so that the sums stay
// in registers.
template <std::size_t N, class Add>
void sumOverLoop(std::uint64_t count, int threads, double* values, Add add)
{
    double sums[N] = {};
    if (threads > 1 && count > kSerialLimit) {
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : sums[:N])
        for (std::uint64_t k = 0; k < count; ++k)
            add(k, sums);
        std::copy(sums, sums + N, values);
        return;
    }
    // Apart from the parallel region's sums, whose address it takes.
    double serial[N] = {};
    for (std::uint64_t k = 0; k < count; ++k)
        add(k, serial);
    std::copy(serial, serial + N, values);
}

// x0 y0 + x1 y1, rounded the same way in every instantiation: where the
// compiler may fuse a product into the sum it could fuse either one, so the
// fused form is spelled out. A string's value then does not depend on the
// strings that share its pass.
double sumOfProducts(double x0, double y0, double x1, double y1)
{
#ifdef __FP_FAST_FMA
    return std::fma(x0, y0, x1 * y1);
#else
    return x0 * y0 + x1 * y1;
#endif
}

// N strings without flips: sum of (-1)^popcount(i & z) |s[i]|^2.
template <std::size_t N>
void diagonalChunk(const qcomplex_t* s, std::uint64_t dim, const std::uint64_t* zMasks, double* values, int threads)
{
    std::uint64_t z[N];
    std::copy(zMasks, zMasks + N, z);
    sumOverLoop<N>(dim, threads, values, [&](std::uint64_t i, double* sums) {
        const double p = sumOfProducts(s[i].real(), s[i].real(), s[i].imag(), s[i].imag());
        for (std::size_t t = 0; t < N; ++t)
            sums[t] += signedByParity(p, i & z[t]);
    });
}

// N strings flipping xMask: the pairs' shares, with w = conj(s[i ^ xMask]) s[i]
// formed once for all of them.
template <std::size_t N>
void flippedChunk(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, const std::uint64_t* zMasks,
                  double* values, int threads)
{
    // The pair's i has a 0 at the highest flipped bit: k with a 0 inserted there.
    const std::uint64_t lowMask = lowMaskOf(xMask);
    std::uint64_t z[N];
    PairPhase phases[N];
    for (std::size_t t = 0; t < N; ++t) {
        z[t] = zMasks[t];
        phases[t] = pairPhase(xMask, zMasks[t]);
    }
    sumOverLoop<N>(dim / 2, threads, values, [&](std::uint64_t k, double* sums) {
        const std::uint64_t i = pairIndex(k, lowMask);
        const qcomplex_t a = s[i ^ xMask];
        const qcomplex_t b = s[i];
        const double re = sumOfProducts(a.real(), b.real(), a.imag(), b.imag());
        const double im = sumOfProducts(a.real(), b.imag(), -a.imag(), b.real());
        for (std::size_t t = 0; t < N; ++t)
            sums[t] += signedByParity(phases[t].of(re, im), i & z[t]);
    });
}

template <std::size_t N>
void chunk(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, const std::uint64_t* zMasks, double* values,
           int threads)
{
    if (xMask == 0)
        diagonalChunk<N>(s, dim, zMasks, values, threads);
    else
        flippedChunk<N>(s, dim, xMask, zMasks, values, threads);
}

// The first n (at most kChunk) strings in one pass.
void anyChunk(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, const std::uint64_t* zMasks,
              std::size_t n, double* values, int threads)
{
    using Chunk = void (*)(const qcomplex_t*, std::uint64_t, std::uint64_t, const std::uint64_t*, double*, int);
    static constexpr Chunk byWidth[kChunk] = {chunk<1>, chunk<2>, chunk<3>, chunk<4>,
                                              chunk<5>, chunk<6>, chunk<7>, chunk<8>};
    byWidth[n - 1](s, dim, xMask, zMasks, values, threads);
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
    for (std::size_t first = 0; first < count; first += kChunk)
        anyChunk(s, dim, xMask, zMasks + first, std::min(kChunk, count - first), values + first, threads);
}

} // namespace kernel
} // namespace Vessan
