#include "Core/VirtualQuantumProcessor/Kernels/PauliRotationKernels.h"

#include <algorithm>
#include <cmath>

#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"
#include "Core/VirtualQuantumProcessor/Kernels/PauliBits.h"

namespace Vessan {
namespace kernel {

namespace {

// Re and Im of conj(a) b: what a pair's real-part and imaginary-part weights multiply.
inline double pairReal(const qcomplex_t& a, const qcomplex_t& b) { return a.real() * b.real() + a.imag() * b.imag(); }
inline double pairImag(const qcomplex_t& a, const qcomplex_t& b) { return a.real() * b.imag() - a.imag() * b.real(); }

// s[i] <- c a + wi Q(b), s[j] <- c b + wj Q(a) for a = s[i], b = s[j], where Q
// multiplies by i for an imaginary phase and by 1 otherwise.
template <bool Imaginary>
inline void rotatePair(qcomplex_t* s, std::uint64_t i, std::uint64_t j, double c, double wi, double wj)
{
    const double ar = s[i].real(), ai = s[i].imag();
    const double br = s[j].real(), bi = s[j].imag();
    if (Imaginary) {
        s[i] = qcomplex_t(c * ar - wi * bi, c * ai + wi * br);
        s[j] = qcomplex_t(c * br - wj * ai, c * bi + wj * ar);
    } else {
        s[i] = qcomplex_t(c * ar + wi * br, c * ai + wi * bi);
        s[j] = qcomplex_t(c * br + wj * ar, c * bi + wj * ai);
    }
}

#ifdef ZARNEX_PACK_AVX2
// The pairs (i, i ^ xMask) and (i + 1, (i + 1) ^ xMask) for an even i.
template <bool Imaginary>
inline void rotateTwoPairs(qcomplex_t* s, std::uint64_t i, std::uint64_t xMask, std::uint64_t zMask, __m256d c,
                           __m256d w, std::uint64_t sigma)
{
    const std::uint64_t j = i ^ xMask;
    // With bit 0 flipped the partners come in the other order.
    const bool swapped = xMask & 1;
    double* pa = raw(s + i);
    double* pb = raw(s + (swapped ? j - 1 : j));
    const __m256d a = _mm256_loadu_pd(pa);
    __m256d b = _mm256_loadu_pd(pb);
    if (swapped)
        b = _mm256_permute2f128_pd(b, b, 1);
    const long long s0 = static_cast<long long>(signBit(i & zMask));
    const long long s1 = static_cast<long long>(signBit((i + 1) & zMask));
    const long long t0 = static_cast<long long>(static_cast<std::uint64_t>(s0) ^ sigma);
    const long long t1 = static_cast<long long>(static_cast<std::uint64_t>(s1) ^ sigma);
    const __m256d wj = _mm256_xor_pd(w, _mm256_castsi256_pd(_mm256_set_epi64x(s1, s1, s0, s0)));
    const __m256d wi = _mm256_xor_pd(w, _mm256_castsi256_pd(_mm256_set_epi64x(t1, t1, t0, t0)));
    __m256d qa = a, qb = b;
    if (Imaginary) {
        const __m256d flipRe = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
        qa = _mm256_xor_pd(_mm256_permute_pd(a, 0x5), flipRe);
        qb = _mm256_xor_pd(_mm256_permute_pd(b, 0x5), flipRe);
    }
    const __m256d na = _mm256_fmadd_pd(wi, qb, _mm256_mul_pd(c, a));
    __m256d nb = _mm256_fmadd_pd(wj, qa, _mm256_mul_pd(c, b));
    if (swapped)
        nb = _mm256_permute2f128_pd(nb, nb, 1);
    _mm256_storeu_pd(pa, na);
    _mm256_storeu_pd(pb, nb);
}
#endif

// Pairs k in [first, last) run in blocks whose i are consecutive.
template <bool Imaginary>
void rotatePairs(qcomplex_t* s, std::uint64_t xMask, std::uint64_t zMask, double c, double w, std::uint64_t first,
                 std::uint64_t last)
{
    const std::uint64_t lowMask = lowMaskOf(xMask);
    // j & zMask has the parity of i & zMask unless xMask & zMask is odd.
    const std::uint64_t sigma = signBit(xMask & zMask);
#ifdef ZARNEX_PACK_AVX2
    const __m256d cv = _mm256_set1_pd(c);
    const __m256d wv = _mm256_set1_pd(w);
#endif
    for (std::uint64_t k = first; k < last;) {
        const std::uint64_t end = std::min(last, (k | lowMask) + 1);
        std::uint64_t i = pairIndex(k, lowMask);
        const std::uint64_t iEnd = i + (end - k);
#ifdef ZARNEX_PACK_AVX2
        if (i & 1 && i < iEnd) {
            const std::uint64_t sj = signBit(i & zMask);
            rotatePair<Imaginary>(s, i, i ^ xMask, c, withSign(w, sj ^ sigma), withSign(w, sj));
            ++i;
        }
        for (; i + 1 < iEnd; i += 2)
            rotateTwoPairs<Imaginary>(s, i, xMask, zMask, cv, wv, sigma);
#endif
        for (; i < iEnd; ++i) {
            const std::uint64_t sj = signBit(i & zMask);
            rotatePair<Imaginary>(s, i, i ^ xMask, c, withSign(w, sj ^ sigma), withSign(w, sj));
        }
        k = end;
    }
}

} // namespace

RotationFactors rotationFactors(bool flips, int y, double phi)
{
    const double c = std::cos(phi);
    const double sn = std::sin(phi);
    // Without flips: exp(-i phi sign) with sign = +-1 by the parity of i & zMask.
    if (!flips)
        return {c, -sn, false};
    // s[i] <- c s[i] - i sn P_{i,j} s[j] with P_{i,j} = i^y (-1)^popcount(j & zMask):
    // the phase -i i^y is -i, 1, i, -1 for y mod 4 = 0, 1, 2, 3.
    static const double weight[4] = {-1.0, 1.0, 1.0, -1.0};
    return {c, weight[y & 3] * sn, (y & 3) % 2 == 0};
}

namespace {

void rotateDiagonal(qcomplex_t* s, std::uint64_t zMask, double c, double w, std::uint64_t first, std::uint64_t last)
{
    for (std::uint64_t i = first; i < last; ++i) {
        const double im = signedByParity(w, i & zMask);
        const double re = s[i].real();
        const double ii = s[i].imag();
        s[i] = qcomplex_t(c * re - im * ii, c * ii + im * re);
    }
}

void rotate(qcomplex_t* s, std::uint64_t xMask, std::uint64_t zMask, const RotationFactors& f, std::uint64_t first,
            std::uint64_t last)
{
    if (xMask == 0)
        rotateDiagonal(s, zMask, f.c, f.w, first, last);
    else if (f.imaginary)
        rotatePairs<true>(s, xMask, zMask, f.c, f.w, first, last);
    else
        rotatePairs<false>(s, xMask, zMask, f.c, f.w, first, last);
}

} // namespace

void applyPauliRotation(qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, std::uint64_t zMask, double phi,
                        std::uint64_t first, std::uint64_t last)
{
    (void)dim;
    const int y = __builtin_popcountll(xMask & zMask);
    rotate(s, xMask, zMask, rotationFactors(xMask != 0, y, phi), first, last);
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
        const double re = pairReal(a, b);
        const double im = pairImag(a, b);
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

namespace {

// Sum of term(j) over [first, last) in four running sums: one sum would make each
// addition wait for the previous one, which is what bounds a table pass.
template <class Term>
double fourLaneSum(std::uint64_t first, std::uint64_t last, Term term)
{
    double lane0 = 0.0, lane1 = 0.0, lane2 = 0.0, lane3 = 0.0;
    std::uint64_t j = first;
    for (; j + 4 <= last; j += 4) {
        lane0 += term(j);
        lane1 += term(j + 1);
        lane2 += term(j + 2);
        lane3 += term(j + 3);
    }
    for (; j < last; ++j)
        lane0 += term(j);
    return (lane0 + lane1) + (lane2 + lane3);
}

// Table weights re[j] and im[j] (im may be null) times their pair's products,
// summed over [first, last); position(j) is the loop index of entry j.
template <class Position>
double weightedPairSum(const qcomplex_t* s, std::uint64_t xMask, const double* re, const double* im,
                       std::uint64_t first, std::uint64_t last, Position position)
{
    if (xMask == 0)
        return fourLaneSum(first, last, [=](std::uint64_t j) { return re[j] * std::norm(s[position(j)]); });
    const std::uint64_t lowMask = lowMaskOf(xMask);
    if (!im)
        return fourLaneSum(first, last, [=](std::uint64_t j) {
            const std::uint64_t i = pairIndex(position(j), lowMask);
            return re[j] * pairReal(s[i ^ xMask], s[i]);
        });
    return fourLaneSum(first, last, [=](std::uint64_t j) {
        const std::uint64_t i = pairIndex(position(j), lowMask);
        return re[j] * pairReal(s[i ^ xMask], s[i]) + im[j] * pairImag(s[i ^ xMask], s[i]);
    });
}

} // namespace

double tabledGroupExpectation(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, const double* re,
                              const double* im, std::uint64_t first, std::uint64_t last)
{
    (void)dim;
    return weightedPairSum(s, xMask, re, im, first, last, [](std::uint64_t k) { return k; });
}

double sparseGroupExpectation(const qcomplex_t* s, std::uint64_t xMask, const std::uint32_t* positions,
                              const double* re, const double* im, std::size_t begin, std::size_t end)
{
    return weightedPairSum(s, xMask, re, im, begin, end,
                           [positions](std::uint64_t j) -> std::uint64_t { return positions[j]; });
}

} // namespace kernel
} // namespace Vessan
