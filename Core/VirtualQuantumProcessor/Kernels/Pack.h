#pragma once
// Two complex amplitudes processed together: one AVX2 register when the build
// targets AVX2 and FMA, a pair of numbers otherwise. Products are spelled out:
// the library's complex multiply checks for NaN and may call out of the loop.
#include "Core/Foundation/QStat.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define ZARNEX_PACK_AVX2 1
#endif

namespace Vessan {
namespace kernel {

#ifdef ZARNEX_PACK_AVX2

struct Pack
{
    __m256d v; // re0, im0, re1, im1
};

// A complex factor broadcast to both lanes.
struct Coef
{
    __m256d re, im;
};

// A pack with its real and imaginary parts also exchanged, ready to multiply.
struct Term
{
    __m256d v, swapped;
};

// Sums of products m * x, kept split until finish().
struct Acc
{
    __m256d re, im;
};

inline const double* raw(const qcomplex_t* p) { return reinterpret_cast<const double*>(p); }
inline double* raw(qcomplex_t* p) { return reinterpret_cast<double*>(p); }

inline Pack load(const qcomplex_t* p) { return {_mm256_loadu_pd(raw(p))}; }
inline Pack load(const qcomplex_t* first, const qcomplex_t* second)
{
    return {_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(raw(first))), _mm_loadu_pd(raw(second)), 1)};
}
inline void store(qcomplex_t* p, Pack x) { _mm256_storeu_pd(raw(p), x.v); }
inline void store(qcomplex_t* first, qcomplex_t* second, Pack x)
{
    _mm_storeu_pd(raw(first), _mm256_castpd256_pd128(x.v));
    _mm_storeu_pd(raw(second), _mm256_extractf128_pd(x.v, 1));
}
inline void storeFirst(qcomplex_t* p, Pack x) { _mm_storeu_pd(raw(p), _mm256_castpd256_pd128(x.v)); }

inline Coef coef(qcomplex_t m) { return {_mm256_set1_pd(m.real()), _mm256_set1_pd(m.imag())}; }
inline Term term(Pack x) { return {x.v, _mm256_permute_pd(x.v, 0x5)}; }

inline Pack add(Pack a, Pack b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Pack sub(Pack a, Pack b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Pack scale(Pack a, double f) { return {_mm256_mul_pd(a.v, _mm256_set1_pd(f))}; }
inline Pack zero() { return {_mm256_setzero_pd()}; }
// Sign bits flipped, as the Z gate does.
inline Pack neg(Pack a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
// i(x + iy) = -y + ix and -i(x + iy) = y - ix: parts exchanged, one sign flipped.
inline Pack mulI(Pack a)
{
    return {_mm256_xor_pd(_mm256_permute_pd(a.v, 0x5), _mm256_set_pd(0.0, -0.0, 0.0, -0.0))};
}
inline Pack mulMinusI(Pack a)
{
    return {_mm256_xor_pd(_mm256_permute_pd(a.v, 0x5), _mm256_set_pd(-0.0, 0.0, -0.0, 0.0))};
}

inline Acc product(Coef m, Term x) { return {_mm256_mul_pd(m.re, x.v), _mm256_mul_pd(m.im, x.swapped)}; }
inline void accumulate(Acc& a, Coef m, Term x)
{
    a.re = _mm256_fmadd_pd(m.re, x.v, a.re);
    a.im = _mm256_fmadd_pd(m.im, x.swapped, a.im);
}
// The factor read from memory; for matrices too large to keep as Coef.
inline void accumulate(Acc& a, const qcomplex_t& m, Term x)
{
    a.re = _mm256_fmadd_pd(_mm256_broadcast_sd(raw(&m)), x.v, a.re);
    a.im = _mm256_fmadd_pd(_mm256_broadcast_sd(raw(&m) + 1), x.swapped, a.im);
}
inline Acc emptyAcc() { return {_mm256_setzero_pd(), _mm256_setzero_pd()}; }
// re*re - im*im in the real lanes, re*im + im*re in the imaginary ones.
inline Pack finish(Acc a) { return {_mm256_addsub_pd(a.re, a.im)}; }

// re^2 and im^2 of both amplitudes, lane by lane; sum() adds all four lanes.
inline Pack squares(Pack a) { return {_mm256_mul_pd(a.v, a.v)}; }
inline double sum(Pack a)
{
    __m128d s = _mm_add_pd(_mm256_castpd256_pd128(a.v), _mm256_extractf128_pd(a.v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

// Squared moduli of both amplitudes, added.
inline double norm(Pack a)
{
    __m256d sq = _mm256_mul_pd(a.v, a.v);
    __m128d s = _mm_add_pd(_mm256_castpd256_pd128(sq), _mm256_extractf128_pd(sq, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

#else

struct Pack
{
    qcomplex_t a, b;
};

struct Coef
{
    double re, im;
};

struct Term
{
    Pack v;
};

struct Acc
{
    double re0, im0, re1, im1;
};

inline Pack load(const qcomplex_t* p) { return {p[0], p[1]}; }
inline Pack load(const qcomplex_t* first, const qcomplex_t* second) { return {*first, *second}; }
inline void store(qcomplex_t* p, Pack x)
{
    p[0] = x.a;
    p[1] = x.b;
}
inline void store(qcomplex_t* first, qcomplex_t* second, Pack x)
{
    *first = x.a;
    *second = x.b;
}
inline void storeFirst(qcomplex_t* p, Pack x) { *p = x.a; }

inline Coef coef(qcomplex_t m) { return {m.real(), m.imag()}; }
inline Term term(Pack x) { return {x}; }

inline Pack add(Pack a, Pack b) { return {a.a + b.a, a.b + b.b}; }
inline Pack sub(Pack a, Pack b) { return {a.a - b.a, a.b - b.b}; }
inline Pack scale(Pack a, double f) { return {a.a * f, a.b * f}; }
inline Pack zero() { return {}; }
inline Pack neg(Pack a) { return {-a.a, -a.b}; }
inline qcomplex_t timesI(qcomplex_t z) { return {-z.imag(), z.real()}; }
inline Pack mulI(Pack a) { return {timesI(a.a), timesI(a.b)}; }
inline Pack mulMinusI(Pack a) { return {-timesI(a.a), -timesI(a.b)}; }

inline void accumulate(Acc& s, double re, double im, Term x)
{
    s.re0 += re * x.v.a.real() - im * x.v.a.imag();
    s.im0 += re * x.v.a.imag() + im * x.v.a.real();
    s.re1 += re * x.v.b.real() - im * x.v.b.imag();
    s.im1 += re * x.v.b.imag() + im * x.v.b.real();
}
inline Acc emptyAcc() { return {0.0, 0.0, 0.0, 0.0}; }
inline void accumulate(Acc& s, Coef m, Term x) { accumulate(s, m.re, m.im, x); }
inline void accumulate(Acc& s, const qcomplex_t& m, Term x) { accumulate(s, m.real(), m.imag(), x); }
inline Acc product(Coef m, Term x)
{
    Acc s = emptyAcc();
    accumulate(s, m, x);
    return s;
}
inline Pack finish(Acc s) { return {{s.re0, s.im0}, {s.re1, s.im1}}; }
inline double norm(Pack a) { return std::norm(a.a) + std::norm(a.b); }
inline Pack squares(Pack a)
{
    return {{a.a.real() * a.a.real(), a.a.imag() * a.a.imag()}, {a.b.real() * a.b.real(), a.b.imag() * a.b.imag()}};
}
inline double sum(Pack a) { return a.a.real() + a.a.imag() + a.b.real() + a.b.imag(); }

#endif

// m * x
inline Pack mul(Coef m, Pack x) { return finish(product(m, term(x))); }
// a * x + b * y
inline Pack mulAdd(Coef a, Term x, Coef b, Term y)
{
    Acc s = product(a, x);
    accumulate(s, b, y);
    return finish(s);
}

} // namespace kernel
} // namespace Vessan
