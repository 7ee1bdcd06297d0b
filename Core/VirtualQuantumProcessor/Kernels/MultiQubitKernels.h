#pragma once
// The general k-qubit kernel.
#include <cstdint>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {
namespace kernel {

// Offsets of the 2^k amplitudes of a group: bit m of j selects targets[m], so
// the first listed target is the least significant bit of the matrix index.
std::vector<std::uint64_t> groupOffsets(const std::uint64_t* targets, int k);

// With x_c the amplitude at base + offsets[c], c < dim:
// x_r' = sum over c of m[dim * r + c] x_c (m row-major, dim x dim).
void denseMulti(qcomplex_t* s, const GateSite& site, const std::uint64_t* offsets, std::uint64_t dim,
                const qcomplex_t* m);

} // namespace kernel
} // namespace Vessan
