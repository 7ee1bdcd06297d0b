#pragma once
// Kernels of the fixed gates that read no matrix entries (X, Y, H, and through
// fixed control bits CNOT and SWAP), and of ISWAP. Offsets are added to each
// group's base; the site's fixed bits carry the controls.
#include <cstdint>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {
namespace kernel {

// Exchanges the amplitudes at base + first and base + second.
void exchange(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second);

// Pauli Y on the pair (base, base + high): a0' = -i a1, a1' = i a0.
void pauliY(qcomplex_t* s, const GateSite& site, std::uint64_t high);

// Hadamard on the pair (base, base + high).
void hadamard(qcomplex_t* s, const GateSite& site, std::uint64_t high);

// RX(pi/2) on the pair (base, base + high): a0' = h (a0 - i a1), a1' = h (a1 - i a0).
void rxHalfPi(qcomplex_t* s, const GateSite& site, std::uint64_t high);

// a' = m6 b and b' = m9 a for the amplitudes a at base + first, b at base + second.
void crossMultiply(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second, qcomplex_t m6,
                   qcomplex_t m9);

} // namespace kernel
} // namespace Vessan
