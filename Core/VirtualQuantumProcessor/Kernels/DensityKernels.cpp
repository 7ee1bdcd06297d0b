#include "Core/VirtualQuantumProcessor/Kernels/DensityKernels.h"

namespace Vessan {
namespace kernel {

namespace {

// sums[k] += term(j, sums) over j below count, on `threads` threads.
template <int K, class Term>
void parallelSums(std::uint64_t count, int threads, double (&sums)[K], Term term)
{
    double acc[K] = {};
    if (threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : acc[:K])
        for (std::uint64_t j = 0; j < count; ++j)
            term(j, acc);
    } else {
        for (std::uint64_t j = 0; j < count; ++j)
            term(j, acc);
    }
    for (int k = 0; k < K; ++k)
        sums[k] = acc[k];
}

// acc += x conj(y), as real and imaginary parts.
inline void addProduct(double* acc, const qcomplex_t& x, const qcomplex_t& y)
{
    acc[0] += x.real() * y.real() + x.imag() * y.imag();
    acc[1] += x.imag() * y.real() - x.real() * y.imag();
}

} // namespace

// for each base b: r00 += |a0|^2, r11 += |a1|^2, r01 += a0 conj(a1), with a0 = s[b], a1 = s[b + second]
std::array<qcomplex_t, 4> densityOfPair(const qcomplex_t* s, const GateSite& site, std::uint64_t second)
{
    double sums[4];
    parallelSums<4>(site.groups, site.threads, sums, [&](std::uint64_t j, double* acc) {
        const std::uint64_t b = site.base<1>(j);
        const qcomplex_t a0 = s[b], a1 = s[b + second];
        acc[0] += std::norm(a0);
        acc[1] += std::norm(a1);
        addProduct(acc + 2, a0, a1);
    });
    const qcomplex_t r01(sums[2], sums[3]);
    return {sums[0], r01, std::conj(r01), sums[1]};
}

// for each base b and c <= c': rho(c, c') += x_c conj(x_c'), x_c = s[b + offsets[c]]
std::array<qcomplex_t, 16> densityOfQuad(const qcomplex_t* s, const GateSite& site,
                                         const std::array<std::uint64_t, 4>& offsets)
{
    // Diagonal: 4 reals; above it: 6 complex numbers.
    double sums[16];
    parallelSums<16>(site.groups, site.threads, sums, [&](std::uint64_t j, double* acc) {
        const std::uint64_t b = site.base<2>(j);
        const qcomplex_t x[4] = {s[b + offsets[0]], s[b + offsets[1]], s[b + offsets[2]], s[b + offsets[3]]};
        for (int c = 0; c < 4; ++c)
            acc[c] += std::norm(x[c]);
        int slot = 4;
        for (int c = 0; c < 4; ++c)
            for (int d = c + 1; d < 4; ++d, slot += 2)
                addProduct(acc + slot, x[c], x[d]);
    });
    std::array<qcomplex_t, 16> rho{};
    int slot = 4;
    for (int c = 0; c < 4; ++c) {
        rho[5 * c] = sums[c];
        for (int d = c + 1; d < 4; ++d, slot += 2) {
            rho[4 * c + d] = qcomplex_t(sums[slot], sums[slot + 1]);
            rho[4 * d + c] = std::conj(rho[4 * c + d]);
        }
    }
    return rho;
}

double krausWeight(const qcomplex_t* k, const qcomplex_t* rho, int dim)
{
    double weight = 0.0;
    for (int r = 0; r < dim; ++r) {
        for (int c = 0; c < dim; ++c) {
            qcomplex_t row = 0.0;
            for (int d = 0; d < dim; ++d)
                row += rho[dim * c + d] * std::conj(k[dim * r + d]);
            weight += (k[dim * r + c] * row).real();
        }
    }
    return weight;
}

} // namespace kernel
} // namespace Vessan
