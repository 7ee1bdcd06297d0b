#pragma once
// The loops every state-vector kernel runs: over the bases of its amplitude
// groups, two groups at a time, each amplitude read and written once.
#include <array>
#include <cstdint>

#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"
#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"

namespace Vessan {
namespace kernel {

namespace detail {

template <std::size_t N, int Free, class Op>
void groupLoop(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, N>& offsets, Op op)
{
    if (site.contiguous() && site.groups > 1) {
        const std::uint64_t pairs = site.groups / 2;
#pragma omp parallel for num_threads(site.threads) if (site.threads > 1) schedule(static)
        for (std::uint64_t j = 0; j < pairs; ++j) {
            const std::uint64_t b = site.base<Free>(2 * j);
            Pack x[N];
#pragma GCC unroll 4
            for (std::size_t m = 0; m < N; ++m)
                x[m] = load(s + b + offsets[m]);
            op(x);
#pragma GCC unroll 4
            for (std::size_t m = 0; m < N; ++m)
                store(s + b + offsets[m], x[m]);
        }
        return;
    }
    const std::uint64_t pairs = site.groups > 1 ? site.groups / 2 : 1;
    const std::uint64_t second = site.groups > 1 ? 1 : 0;
#pragma omp parallel for num_threads(site.threads) if (site.threads > 1) schedule(static)
    for (std::uint64_t j = 0; j < pairs; ++j) {
        const std::uint64_t b0 = site.base<Free>(2 * j), b1 = site.base<Free>(2 * j + second);
        Pack x[N];
#pragma GCC unroll 4
        for (std::size_t m = 0; m < N; ++m)
            x[m] = load(s + b0 + offsets[m], s + b1 + offsets[m]);
        op(x);
#pragma GCC unroll 4
        for (std::size_t m = 0; m < N; ++m)
            store(s + b0 + offsets[m], s + b1 + offsets[m], x[m]);
    }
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
    const std::uint64_t pairs = site.groups / 2;
    double sum = 0.0;
    if (site.contiguous()) {
#pragma omp parallel for num_threads(site.threads) if (site.threads > 1) schedule(static) reduction(+ : sum)
        for (std::uint64_t j = 0; j < pairs; ++j)
            sum += norm(load(s + site.base(2 * j)));
        return sum;
    }
#pragma omp parallel for num_threads(site.threads) if (site.threads > 1) schedule(static) reduction(+ : sum)
    for (std::uint64_t j = 0; j < pairs; ++j)
        sum += norm(load(s + site.base(2 * j), s + site.base(2 * j + 1)));
    return sum;
}

} // namespace kernel
} // namespace Vessan
