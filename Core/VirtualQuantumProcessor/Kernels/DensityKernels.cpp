#include "Core/VirtualQuantumProcessor/Kernels/DensityKernels.h"

#include <omp.h>

#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"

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

// op(x) for two groups at a time (x[m] holding both groups' amplitudes at
// base + offsets[m]), as the loops of GroupLoops.h; x is stored back and
// populations[m] receives the sum of |x[m]|^2 over every group. The sums stay
// in registers, lane by lane, until each thread's block ends.
template <int Free, std::size_t N, class Op>
void transformWithPopulations(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, N>& offsets,
                              double* populations, Op op)
{
    if (site.groups == 1) {
        const std::uint64_t b = site.base(0);
        Pack x[N];
        for (std::size_t m = 0; m < N; ++m)
            x[m] = load(s + b + offsets[m], s + b + offsets[m]);
        op(x);
        for (std::size_t m = 0; m < N; ++m) {
            storeFirst(s + b + offsets[m], x[m]);
            populations[m] = norm(x[m]) / 2; // a lone group fills both lanes
        }
        return;
    }
    const std::uint64_t count = site.groups / 2;
    const bool contiguous = site.contiguous();
    auto block = [&](std::uint64_t begin, std::uint64_t end, double* out) {
        Pack acc[N];
        for (std::size_t m = 0; m < N; ++m)
            acc[m] = zero();
        if (contiguous) {
            for (std::uint64_t j = begin; j < end; ++j) {
                const std::uint64_t b = site.base<Free>(2 * j);
                Pack x[N];
#pragma GCC unroll 4
                for (std::size_t m = 0; m < N; ++m)
                    x[m] = load(s + b + offsets[m]);
                op(x);
#pragma GCC unroll 4
                for (std::size_t m = 0; m < N; ++m) {
                    store(s + b + offsets[m], x[m]);
                    acc[m] = add(acc[m], squares(x[m]));
                }
            }
        } else {
            for (std::uint64_t j = begin; j < end; ++j) {
                const std::uint64_t b0 = site.base<Free>(2 * j), b1 = site.base<Free>(2 * j + 1);
                Pack x[N];
#pragma GCC unroll 4
                for (std::size_t m = 0; m < N; ++m)
                    x[m] = load(s + b0 + offsets[m], s + b1 + offsets[m]);
                op(x);
#pragma GCC unroll 4
                for (std::size_t m = 0; m < N; ++m) {
                    store(s + b0 + offsets[m], s + b1 + offsets[m], x[m]);
                    acc[m] = add(acc[m], squares(x[m]));
                }
            }
        }
        for (std::size_t m = 0; m < N; ++m)
            out[m] = sum(acc[m]);
    };
    for (std::size_t m = 0; m < N; ++m)
        populations[m] = 0.0;
    if (site.threads <= 1) {
        block(0, count, populations);
        return;
    }
#pragma omp parallel num_threads(site.threads)
    {
        // Static blocks, as the other kernels' loops take them.
        const std::uint64_t threads = static_cast<std::uint64_t>(omp_get_num_threads());
        const std::uint64_t id = static_cast<std::uint64_t>(omp_get_thread_num());
        double local[N];
        block(count * id / threads, count * (id + 1) / threads, local);
#pragma omp critical
        for (std::size_t m = 0; m < N; ++m)
            populations[m] += local[m];
    }
}

} // namespace

// a0' = m0 a0 + m1 a1, a1' = m2 a0 + m3 a1; populations += |a0'|^2, |a1'|^2
void denseSingleWithPopulations(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second,
                                const qcomplex_t* m, double populations[2])
{
    const Coef c0 = coef(m[0]), c1 = coef(m[1]), c2 = coef(m[2]), c3 = coef(m[3]);
    transformWithPopulations<1, 2>(s, site, {first, second}, populations, [=](Pack* x) {
        const Term a0 = term(x[0]), a1 = term(x[1]);
        x[0] = mulAdd(c0, a0, c1, a1);
        x[1] = mulAdd(c2, a0, c3, a1);
    });
}

// x_r' = sum over c of m[4r + c] x_c; populations[r] += |x_r'|^2
void denseDoubleWithPopulations(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, 4>& offsets,
                                const qcomplex_t* m, double populations[4])
{
    Coef c[16];
    for (int i = 0; i < 16; ++i)
        c[i] = coef(m[i]);
    transformWithPopulations<2, 4>(s, site, offsets, populations, [&c](Pack* x) {
        const Term t[4] = {term(x[0]), term(x[1]), term(x[2]), term(x[3])};
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            Acc a = product(c[4 * r], t[0]);
            accumulate(a, c[4 * r + 1], t[1]);
            accumulate(a, c[4 * r + 2], t[2]);
            accumulate(a, c[4 * r + 3], t[3]);
            x[r] = finish(a);
        }
    });
}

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
