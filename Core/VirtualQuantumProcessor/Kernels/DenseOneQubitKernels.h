#pragma once
// The general 2x2 kernel: any one-qubit matrix, and any 2x2 block of a larger
// gate that mixes two amplitudes of a group (CU, ISWAP-theta).
#include <cstdint>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {
namespace kernel {

// With a0 at base + first and a1 at base + second:
// a0' = m[0] a0 + m[1] a1, a1' = m[2] a0 + m[3] a1.
void denseSingle(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second,
                 const qcomplex_t* m);

} // namespace kernel
} // namespace Vessan
