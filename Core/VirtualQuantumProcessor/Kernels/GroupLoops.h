#pragma once
// The loops every state-vector kernel runs: over the bases of its amplitude
// groups, two groups at a time, each amplitude read and written once.
#include <array>
#include <cstdint>

#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"
#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"
#include "Core/VirtualQuantumProcessor/Kernels/ParallelFor.h"

namespace Vessan {
namespace kernel {

namespace detail {

// How far ahead of a stream (in amplitudes, 1 KiB) the next line is fetched.
constexpr std::uint64_t prefetchAhead = 64;

// A hint only: the address may lie past the state's end, so it is formed as an integer.
inline void prefetch(const qcomplex_t* s, std::uint64_t index)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(s) + index * sizeof(qcomplex_t)),
                       1);
}

template <std::size_t N, int Free, class Op>
void groupLoop(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, N>& offsets, Op op)
{
    if (site.freeCount > 0 && site.lowMasks[0] >= 3 && site.groups > 2) {
        // Runs of four or more neighbouring bases: a whole cache line of every
        // stream per step, the next lines prefetched (streams that restart every
        // few lines defeat the hardware prefetcher).
        parallelFor(site.groups / 4, site.threads, [&](std::uint64_t j) {
            const std::uint64_t b = site.base<Free>(4 * j);
            Pack x[N], y[N];
#pragma GCC unroll 4
            for (std::size_t m = 0; m < N; ++m) {
                prefetch(s, b + offsets[m] + prefetchAhead);
                x[m] = load(s + b + offsets[m]);
                y[m] = load(s + b + 2 + offsets[m]);
            }
            op(x);
            op(y);
#pragma GCC unroll 4
            for (std::size_t m = 0; m < N; ++m) {
                store(s + b + offsets[m], x[m]);
                store(s + b + 2 + offsets[m], y[m]);
            }
        });
        return;
    }
    if (site.contiguous() && site.groups > 1) {
        parallelFor(site.groups / 2, site.threads, [&](std::uint64_t j) {
            const std::uint64_t b = site.base<Free>(2 * j);
            Pack x[N];
#pragma GCC unroll 4
            for (std::size_t m = 0; m < N; ++m)
                x[m] = load(s + b + offsets[m]);
            op(x);
#pragma GCC unroll 4
            for (std::size_t m = 0; m < N; ++m)
                store(s + b + offsets[m], x[m]);
        });
        return;
    }
    const std::uint64_t second = site.groups > 1 ? 1 : 0;
    parallelFor(site.groups > 1 ? site.groups / 2 : 1, site.threads, [&](std::uint64_t j) {
        const std::uint64_t b0 = site.base<Free>(2 * j), b1 = site.base<Free>(2 * j + second);
        Pack x[N];
#pragma GCC unroll 4
        for (std::size_t m = 0; m < N; ++m)
            x[m] = load(s + b0 + offsets[m], s + b1 + offsets[m]);
        op(x);
#pragma GCC unroll 4
        for (std::size_t m = 0; m < N; ++m)
            store(s + b0 + offsets[m], s + b1 + offsets[m], x[m]);
    });
}

} // namespace detail

// Calls op(x) with x[m] holding, for two groups, the amplitudes at base +
// offsets[m], and stores x back. A lone group fills both lanes; both lanes then
// compute the same values, so storing both is harmless.
template <std::size_t N, class Op>
void forEachGroup(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, N>& offsets, Op op)
{
    if (site.freeCount == 1)
        detail::groupLoop<N, 1>(s, site, offsets, op);
    else if (site.freeCount == 2)
        detail::groupLoop<N, 2>(s, site, offsets, op);
    else
        detail::groupLoop<N, -1>(s, site, offsets, op);
}

// The sum of the squared moduli of the amplitudes at the bases themselves.
inline double sumOfNorms(const qcomplex_t* s, const GateSite& site)
{
    if (site.groups == 1)
        return std::norm(s[site.base(0)]);
    if (site.contiguous())
        return parallelSum(site.groups / 2, site.threads,
                           [&](std::uint64_t j) { return norm(load(s + site.base(2 * j))); });
    return parallelSum(site.groups / 2, site.threads, [&](std::uint64_t j) {
        return norm(load(s + site.base(2 * j), s + site.base(2 * j + 1)));
    });
}

} // namespace kernel
} // namespace Vessan
