#include "Core/VirtualQuantumProcessor/Kernels/PauliRotationKernels.h"

#include <cmath>
#include <cstring>

namespace Vessan {
namespace kernel {

namespace {

// x, or -x where bits has odd parity, without a branch.
inline double signedByParity(double x, std::uint64_t bits)
{
    std::uint64_t raw;
    std::memcpy(&raw, &x, sizeof raw);
    raw ^= static_cast<std::uint64_t>(__builtin_popcountll(bits) & 1) << 63;
    std::memcpy(&x, &raw, sizeof x);
    return x;
}

// Bits below the highest flipped one: pair k's i has a 0 inserted there.
inline std::uint64_t lowMaskOf(std::uint64_t xMask)
{
    return (std::uint64_t(1) << (63 - __builtin_clzll(xMask))) - 1;
}

inline std::uint64_t pairIndex(std::uint64_t k, std::uint64_t lowMask)
{
    return (k & lowMask) | ((k & ~lowMask) << 1);
}

} // namespace

void applyPauliRotation(qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, std::uint64_t zMask, double phi,
                        std::uint64_t first, std::uint64_t last)
{
    (void)dim;
    const double c = std::cos(phi);
    const double sn = std::sin(phi);
    if (xMask == 0) {
        // exp(-i phi sign) with sign = +-1 by the parity of i & zMask.
        for (std::uint64_t i = first; i < last; ++i) {
            const double im = signedByParity(-sn, i & zMask);
            const double re = s[i].real();
            const double ii = s[i].imag();
            s[i] = qcomplex_t(c * re - im * ii, c * ii + im * re);
        }
        return;
    }
    // s[i] <- c s[i] - i sn P_{i,j} s[j] with P_{i,j} = i^y (-1)^popcount(j & zMask);
    // q = -i i^y is one of 1, i, -1, -i.
    const int y = __builtin_popcountll(xMask & zMask) & 3;
    static const double qRe[4] = {0.0, 1.0, 0.0, -1.0};
    static const double qIm[4] = {-1.0, 0.0, 1.0, 0.0};
    const double qr = qRe[y] * sn;
    const double qi = qIm[y] * sn;
    const std::uint64_t lowMask = lowMaskOf(xMask);
    for (std::uint64_t k = first; k < last; ++k) {
        const std::uint64_t i = pairIndex(k, lowMask);
        const std::uint64_t j = i ^ xMask;
        const qcomplex_t a = s[i];
        const qcomplex_t b = s[j];
        const double fi = signedByParity(1.0, j & zMask);
        const double fj = signedByParity(1.0, i & zMask);
        const double ir = fi * qr, iq = fi * qi;
        const double jr = fj * qr, jq = fj * qi;
        s[i] = qcomplex_t(c * a.real() + ir * b.real() - iq * b.imag(), c * a.imag() + ir * b.imag() + iq * b.real());
        s[j] = qcomplex_t(c * b.real() + jr * a.real() - jq * a.imag(), c * b.imag() + jr * a.imag() + jq * a.real());
    }
}

void pauliTermWeights(std::uint64_t xMask, std::uint64_t zMask, double coefficient, double& reWeight,
                      double& imWeight)
{
    if (xMask == 0) {
        reWeight = coefficient;
        imWeight = 0.0;
        return;
    }
    // 2 Re(i^y w) is 2 Re w, -2 Im w, -2 Re w, 2 Im w for y mod 4 = 0, 1, 2, 3.
    const int y = __builtin_popcountll(xMask & zMask) & 3;
    static const double re[4] = {2.0, 0.0, -2.0, 0.0};
    static const double im[4] = {0.0, -2.0, 0.0, 2.0};
    reWeight = re[y] * coefficient;
    imWeight = im[y] * coefficient;
}

double flipGroupExpectation(const qcomplex_t* s, std::uint64_t dim, const FlipGroupTerms& group,
                            std::uint64_t first, std::uint64_t last)
{
    (void)dim;
    double sum = 0.0;
    const std::size_t n = group.count;
    if (group.xMask == 0) {
        for (std::uint64_t i = first; i < last; ++i) {
            double weight = 0.0;
            for (std::size_t t = 0; t < n; ++t)
                weight += signedByParity(group.reWeights[t], i & group.zMasks[t]);
            sum += weight * std::norm(s[i]);
        }
        return sum;
    }
    const std::uint64_t lowMask = lowMaskOf(group.xMask);
    for (std::uint64_t k = first; k < last; ++k) {
        const std::uint64_t i = pairIndex(k, lowMask);
        const qcomplex_t a = s[i ^ group.xMask];
        const qcomplex_t b = s[i];
        const double re = a.real() * b.real() + a.imag() * b.imag();
        const double im = a.real() * b.imag() - a.imag() * b.real();
        double wr = 0.0, wi = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            const std::uint64_t bits = i & group.zMasks[t];
            wr += signedByParity(group.reWeights[t], bits);
            wi += signedByParity(group.imWeights[t], bits);
        }
        sum += wr * re + wi * im;
    }
    return sum;
}

void flipGroupTables(const FlipGroupTerms& group, std::uint64_t dim, double* re, double* im, std::uint64_t first,
                     std::uint64_t last)
{
    (void)dim;
    const std::uint64_t lowMask = group.xMask == 0 ? ~std::uint64_t(0) : lowMaskOf(group.xMask);
    for (std::uint64_t k = first; k < last; ++k) {
        const std::uint64_t i = group.xMask == 0 ? k : pairIndex(k, lowMask);
        double wr = 0.0, wi = 0.0;
        for (std::size_t t = 0; t < group.count; ++t) {
            const std::uint64_t bits = i & group.zMasks[t];
            wr += signedByParity(group.reWeights[t], bits);
            wi += signedByParity(group.imWeights[t], bits);
        }
        re[k] = wr;
        if (im)
            im[k] = wi;
    }
}

double tabledGroupExpectation(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, const double* re,
                              const double* im, std::uint64_t first, std::uint64_t last)
{
    (void)dim;
    double sum = 0.0;
    if (xMask == 0) {
        for (std::uint64_t i = first; i < last; ++i)
            sum += re[i] * std::norm(s[i]);
        return sum;
    }
    const std::uint64_t lowMask = lowMaskOf(xMask);
    if (!im) {
        for (std::uint64_t k = first; k < last; ++k) {
            const std::uint64_t i = pairIndex(k, lowMask);
            const qcomplex_t a = s[i ^ xMask];
            const qcomplex_t b = s[i];
            sum += re[k] * (a.real() * b.real() + a.imag() * b.imag());
        }
        return sum;
    }
    for (std::uint64_t k = first; k < last; ++k) {
        const std::uint64_t i = pairIndex(k, lowMask);
        const qcomplex_t a = s[i ^ xMask];
        const qcomplex_t b = s[i];
        sum += re[k] * (a.real() * b.real() + a.imag() * b.imag()) + im[k] * (a.real() * b.imag() - a.imag() * b.real());
    }
    return sum;
}

} // namespace kernel
} // namespace Vessan
