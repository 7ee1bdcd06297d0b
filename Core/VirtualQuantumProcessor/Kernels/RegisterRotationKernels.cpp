/*
 * Applies one or two Pauli rotations in place to eight small registers held lane by lane. The
 * public functions expand each rotation's weight into signed per-lane weights and then choose a
 * loop: a diagonal one for strings without flips, a pair loop for strings with flips, or, under
 * AVX2, a loop that does two rotations per visit. The loops share one scheme: the parity of an
 * index under the Z mask becomes an offset into the weight array, so the lane loops never branch
 * on a sign. Without AVX2 a scalar pair loop is used, and two rotations are simply two sweeps.
 */
#include "Core/VirtualQuantumProcessor/Kernels/RegisterRotationKernels.h"

#include <algorithm>

#include "Core/Foundation/BitOps.h"
#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"
#include "Core/VirtualQuantumProcessor/Kernels/PauliBits.h"

namespace Vessan {
namespace kernel {

namespace {

// The AVX2 loops step through the lanes four at a time, so this must stay a multiple of 4.
constexpr std::uint64_t L = kRegisterLanes;

// w[0..L) is the registers' signed weight, w[L..2L) its negation: w + L * oddParity
// is the weight for a partner of odd parity.
void signedWeights(const RotationFactors& f, const std::uint64_t* signs, double* w)
{
    // With f.w = 0.5 and the sign bit set for lane 2 alone, w[2] = -0.5 and w[10] = 0.5, while the
    // other lanes hold 0.5 and then -0.5.
    for (std::uint64_t q = 0; q < L; ++q) {
        w[q] = withSign(f.w, signs[q]);
        w[L + q] = -w[q];
    }
}

void rotateDiagonal(double* reg, std::uint64_t size, std::uint64_t zMask, double c, const double* w)
{
    // Each amplitude is multiplied by c + i w'. Both old parts go into locals first, because each
    // new part needs both. With c = 0.8 and w = 0.6, the amplitude 1 becomes 0.8 + 0.6i at an
    // index of even parity and 0.8 - 0.6i at one of odd parity.
    for (std::uint64_t l = 0; l < size; ++l) {
        const double* wl = w + L * oddParity(l & zMask);
        double* a = reg + 2 * L * l;
        for (std::uint64_t q = 0; q < L; ++q) {
            const double r = a[q], ii = a[L + q];
            a[q] = c * r - wl[q] * ii;
            a[L + q] = c * ii + wl[q] * r;
        }
    }
}

#ifdef ZARNEX_PACK_AVX2

// Four registers' amplitude: real parts, imaginary parts.
struct Amp4
{
    __m256d re, im;
};

inline Amp4 load4(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + L)}; }
inline void store4(double* p, const Amp4& a)
{
    _mm256_storeu_pd(p, a.re);
    _mm256_storeu_pd(p + L, a.im);
}

// a <- c a + wa Q(b), b <- c b + wb Q(a).
template <bool Imaginary>
inline void turn(Amp4& a, Amp4& b, __m256d c, __m256d wa, __m256d wb)
{
    // Both results come from the old a and b, so neither is assigned until both are computed. In
    // the imaginary case Q(b) = i b has real part -b.im and imaginary part b.re, hence the negated
    // product in the real parts only.
    Amp4 na, nb;
    if (Imaginary) {
        na = {_mm256_fnmadd_pd(wa, b.im, _mm256_mul_pd(c, a.re)), _mm256_fmadd_pd(wa, b.re, _mm256_mul_pd(c, a.im))};
        nb = {_mm256_fnmadd_pd(wb, a.im, _mm256_mul_pd(c, b.re)), _mm256_fmadd_pd(wb, a.re, _mm256_mul_pd(c, b.im))};
    } else {
        na = {_mm256_fmadd_pd(wa, b.re, _mm256_mul_pd(c, a.re)), _mm256_fmadd_pd(wa, b.im, _mm256_mul_pd(c, a.im))};
        nb = {_mm256_fmadd_pd(wb, a.re, _mm256_mul_pd(c, b.re)), _mm256_fmadd_pd(wb, a.im, _mm256_mul_pd(c, b.im))};
    }
    a = na;
    b = nb;
}

template <bool Imaginary>
void rotatePairs(double* reg, std::uint64_t size, std::uint64_t xMask, std::uint64_t zMask, double c, const double* w)
{
    const std::uint64_t lowMask = lowMaskOf(xMask);
    // The partner's parity need not be computed per pair: parity(j & zMask) is parity(i & zMask)
    // flipped when xMask & zMask has odd parity. For xMask = 3, zMask = 1 and i = 0, the partner 3
    // is odd, so a takes the negated weights and b the plain ones.
    const bool sigma = oddParity(xMask & zMask);
    const __m256d cv = _mm256_set1_pd(c);
    for (std::uint64_t k = 0; k < size / 2; ++k) {
        const std::uint64_t i = pairIndex(k, lowMask);
        const bool oi = oddParity(i & zMask);
        double* a = reg + 2 * L * i;
        double* b = reg + 2 * L * (i ^ xMask);
        for (std::uint64_t q = 0; q < L; q += 4) {
            Amp4 va = load4(a + q), vb = load4(b + q);
            // The weights cross over: a is updated with the sign of b's index, and b with the sign
            // of a's.
            turn<Imaginary>(va, vb, cv, _mm256_loadu_pd(w + L * (oi != sigma) + q), _mm256_loadu_pd(w + L * oi + q));
            store4(a + q, va);
            store4(b + q, vb);
        }
    }
}

// Index k with zeros inserted at the bits lo and hi (lo < hi, single bits).
inline std::uint64_t quadIndex(std::uint64_t k, std::uint64_t lo, std::uint64_t hi)
{
    // The lower zero goes in first, because hi is a bit of the finished index and a later
    // insertion below it would shift its zero upwards. For k = 3, lo = 1, hi = 4: t = 6 (binary
    // 110), and the result is 10 (binary 1010), with bits 0 and 2 clear.
    const std::uint64_t t = (k & (lo - 1)) | ((k & ~(lo - 1)) << 1);
    return (t & (hi - 1)) | ((t & ~(hi - 1)) << 1);
}

// Two rotations: both on one pair when they flip the same bits, otherwise on
// the quads e0 = i, e1 = i ^ x1, e2 = i ^ x2, e3 = e1 ^ x2, the first on
// (e0, e1) and (e2, e3), then the second on (e0, e2) and (e1, e3).
template <bool I1, bool I2>
void rotateQuads(double* reg, std::uint64_t size, std::uint64_t x1, std::uint64_t z1, double c1, const double* w1,
                 std::uint64_t x2, std::uint64_t z2, double c2, const double* w2)
{
    const __m256d c1v = _mm256_set1_pd(c1), c2v = _mm256_set1_pd(c2);
    const bool s1 = oddParity(x1 & z1), s2 = oddParity(x2 & z2);
    // Equal masks need their own loop: there are only pairs to visit, and reducing x2 by x1 below
    // would leave no bit to choose.
    if (x1 == x2) {
        const std::uint64_t lowMask = lowMaskOf(x1);
        for (std::uint64_t k = 0; k < size / 2; ++k) {
            const std::uint64_t i = pairIndex(k, lowMask);
            const bool o1 = oddParity(i & z1), o2 = oddParity(i & z2);
            double* a = reg + 2 * L * i;
            double* b = reg + 2 * L * (i ^ x1);
            for (std::uint64_t q = 0; q < L; q += 4) {
                Amp4 va = load4(a + q), vb = load4(b + q);
                turn<I1>(va, vb, c1v, _mm256_loadu_pd(w1 + L * (o1 != s1) + q), _mm256_loadu_pd(w1 + L * o1 + q));
                // Works on the values the first turn left in va and vb, so the two turns must keep
                // this order.
                turn<I2>(va, vb, c2v, _mm256_loadu_pd(w2 + L * (o2 != s2) + q), _mm256_loadu_pd(w2 + L * o2 + q));
                store4(a + q, va);
                store4(b + q, vb);
            }
        }
        return;
    }
    // Zeros at the top bit of x1 and at that of x2 reduced by x1 pick one index per quad.
    const std::uint64_t b1 = lowMaskOf(x1) + 1;
    // The reduction makes b2 differ from b1, which quadIndex relies on. For x1 = 6 and x2 = 5 both
    // top bits are 4; x2 ^ x1 = 3 gives b2 = 2 instead. With size 8 the quads are then (0, 6, 5,
    // 3) and (1, 7, 4, 2), touching each index once.
    const std::uint64_t b2 = lowMaskOf(x2 & b1 ? x2 ^ x1 : x2) + 1;
    const std::uint64_t lo = std::min(b1, b2), hi = std::max(b1, b2);
    // Two different nonzero flip masks span four indices, so size must be at least 4 for a quad to
    // exist.
    for (std::uint64_t k = 0; k < size / 4; ++k) {
        const std::uint64_t e0 = quadIndex(k, lo, hi), e1 = e0 ^ x1, e2 = e0 ^ x2, e3 = e1 ^ x2;
        // Each amplitude's weight takes the parity of its partner's bits.
        const bool p0 = oddParity(e0 & z1), p2 = oddParity(e2 & z1);
        const bool q0 = oddParity(e0 & z2), q1 = oddParity(e1 & z2);
        double* a0 = reg + 2 * L * e0;
        double* a1 = reg + 2 * L * e1;
        double* a2 = reg + 2 * L * e2;
        double* a3 = reg + 2 * L * e3;
        for (std::uint64_t q = 0; q < L; q += 4) {
            Amp4 v0 = load4(a0 + q), v1 = load4(a1 + q), v2 = load4(a2 + q), v3 = load4(a3 + q);
            // Both turns of the first rotation come before either turn of the second, since the
            // second mixes v0 with v2 and v1 with v3 and needs all four already rotated.
            turn<I1>(v0, v1, c1v, _mm256_loadu_pd(w1 + L * (p0 != s1) + q), _mm256_loadu_pd(w1 + L * p0 + q));
            turn<I1>(v2, v3, c1v, _mm256_loadu_pd(w1 + L * (p2 != s1) + q), _mm256_loadu_pd(w1 + L * p2 + q));
            turn<I2>(v0, v2, c2v, _mm256_loadu_pd(w2 + L * (q0 != s2) + q), _mm256_loadu_pd(w2 + L * q0 + q));
            turn<I2>(v1, v3, c2v, _mm256_loadu_pd(w2 + L * (q1 != s2) + q), _mm256_loadu_pd(w2 + L * q1 + q));
            store4(a0 + q, v0);
            store4(a1 + q, v1);
            store4(a2 + q, v2);
            store4(a3 + q, v3);
        }
    }
}

#else

template <bool Imaginary>
void rotatePairs(double* reg, std::uint64_t size, std::uint64_t xMask, std::uint64_t zMask, double c, const double* w)
{
    const std::uint64_t lowMask = lowMaskOf(xMask);
    const bool sigma = oddParity(xMask & zMask);
    for (std::uint64_t k = 0; k < size / 2; ++k) {
        const std::uint64_t i = pairIndex(k, lowMask);
        const bool oi = oddParity(i & zMask);
        double* a = reg + 2 * L * i;
        double* b = reg + 2 * L * (i ^ xMask);
        const double* wa = w + L * (oi != sigma);
        const double* wb = w + L * oi;
        for (std::uint64_t q = 0; q < L; ++q) {
            // All four old parts are copied before any store, because the update of b still needs
            // the old a.
            const double ar = a[q], ai = a[L + q], br = b[q], bi = b[L + q];
            a[q] = Imaginary ? c * ar - wa[q] * bi : c * ar + wa[q] * br;
            a[L + q] = Imaginary ? c * ai + wa[q] * br : c * ai + wa[q] * bi;
            b[q] = Imaginary ? c * br - wb[q] * ai : c * br + wb[q] * ar;
            b[L + q] = Imaginary ? c * bi + wb[q] * ar : c * bi + wb[q] * ai;
        }
    }
}

#endif

} // namespace

void rotateRegisters(double* reg, std::uint64_t size, std::uint64_t xMask, std::uint64_t zMask,
                     const RotationFactors& factors, const std::uint64_t* signs)
{
    double w[2 * L];
    signedWeights(factors, signs, w);
    // Strings without flips must branch off here: their index would be its own partner in the pair
    // loop. Their factor is c + i w' whatever `imaginary` says, so that flag is consulted only for
    // strings with flips.
    if (xMask == 0)
        rotateDiagonal(reg, size, zMask, factors.c, w);
    else if (factors.imaginary)
        rotatePairs<true>(reg, size, xMask, zMask, factors.c, w);
    else
        rotatePairs<false>(reg, size, xMask, zMask, factors.c, w);
}

void rotateRegistersTwice(double* reg, std::uint64_t size, std::uint64_t x1, std::uint64_t z1,
                          const RotationFactors& f1, const std::uint64_t* signs1, std::uint64_t x2,
                          std::uint64_t z2, const RotationFactors& f2, const std::uint64_t* signs2)
{
#ifdef ZARNEX_PACK_AVX2
    double w1[2 * L], w2[2 * L];
    signedWeights(f1, signs1, w1);
    signedWeights(f2, signs2, w2);
    // The flags become template arguments, so the choice is made once per call and not for each
    // quad. Both masks must be nonzero, as rotateQuads has no diagonal case.
    if (f1.imaginary && f2.imaginary)
        rotateQuads<true, true>(reg, size, x1, z1, f1.c, w1, x2, z2, f2.c, w2);
    else if (f1.imaginary)
        rotateQuads<true, false>(reg, size, x1, z1, f1.c, w1, x2, z2, f2.c, w2);
    else if (f2.imaginary)
        rotateQuads<false, true>(reg, size, x1, z1, f1.c, w1, x2, z2, f2.c, w2);
    else
        rotateQuads<false, false>(reg, size, x1, z1, f1.c, w1, x2, z2, f2.c, w2);
#else
    // The second call starts from the result of the first, which is the order the quad loop keeps
    // within each quad.
    rotateRegisters(reg, size, x1, z1, f1, signs1);
    rotateRegisters(reg, size, x2, z2, f2, signs2);
#endif
}

} // namespace kernel
} // namespace Vessan
