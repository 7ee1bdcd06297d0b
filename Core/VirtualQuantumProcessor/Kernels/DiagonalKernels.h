#pragma once
// Kernels of diagonal gates. The single-amplitude kernels touch only the
// amplitude at each base: the gate's target bits are fixed to 1 in the site.
#include <array>
#include <cstdint>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {
namespace kernel {

// a' = -a (Z, CZ).
void negate(qcomplex_t* s, const GateSite& site);

// a' = i a, or -i a when minus (S and its dagger).
void multiplyByI(qcomplex_t* s, const GateSite& site, bool minus);

// a' = m a (phase gates, controlled phase).
void multiply(qcomplex_t* s, const GateSite& site, qcomplex_t m);

// a0' = m0 a0 and a1' = m3 a1 on the pair (base, base + high).
void diagonalPair(qcomplex_t* s, const GateSite& site, std::uint64_t high, qcomplex_t m0, qcomplex_t m3);

// x_c' = d[c] x_c for the amplitudes x_c at base + offsets[c] (a diagonal 4x4).
void diagonalQuad(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, 4>& offsets,
                  const qcomplex_t* d);

} // namespace kernel
} // namespace Vessan
