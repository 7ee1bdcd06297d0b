#pragma once
// The general 4x4 kernel.
#include <array>
#include <cstdint>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {
namespace kernel {

// With x_c the amplitude at base + offsets[c]: x_r' = sum over c of m[4r + c] x_c.
// The offsets fix the qubit order of the matrix index.
void denseDouble(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, 4>& offsets,
                 const qcomplex_t* m);

} // namespace kernel
} // namespace Vessan
