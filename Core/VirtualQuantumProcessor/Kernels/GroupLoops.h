#pragma once
// The loops every state-vector kernel runs: over the bases of its amplitude
// groups, two groups at a time, each amplitude read and written once.
#include <array>
#include <cstdint>

#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"
#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"

namespace Vessan {
namespace kernel {

// body(j) for j below count, on `threads` threads (static schedule, one
// contiguous block each). One thread runs a plain loop: small states pay no
// parallel-region cost.
template <class Body>
void parallelFor(std::uint64_t count, int threads, Body body)
{
    if (threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (std::uint64_t j = 0; j < count; ++j)
            body(j);
    } else {
        for (std::uint64_t j = 0; j < count; ++j)
            body(j);
    }
}

// The sum of term(j) for j below count, as parallelFor runs it.
template <class Term>
double parallelSum(std::uint64_t count, int threads, Term term)
{
    double sum = 0.0;
    if (threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : sum)
        for (std::uint64_t j = 0; j < count; ++j)
            sum += term(j);
    } else {
        for (std::uint64_t j = 0; j < count; ++j)
            sum += term(j);
    }
    return sum;
}

namespace detail {

template <std::size_t N, int Free, class Op>
void groupLoop(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, N>& offsets, Op op)
{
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
