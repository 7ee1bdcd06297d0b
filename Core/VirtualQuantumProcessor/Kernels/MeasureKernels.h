#pragma once
// Probabilities and collapse.
#include <cstdint>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {
namespace kernel {

// The sum of |a|^2 over the amplitudes at the site's bases.
double probabilityAtBases(const qcomplex_t* s, const GateSite& site);

// On every pair: the amplitude at base + kept is multiplied by factor, the one
// at base + dropped set to 0.
void collapse(qcomplex_t* s, const GateSite& site, std::uint64_t kept, std::uint64_t dropped, double factor);

// Adds |a_j|^2 of the size amplitudes to out[i], where bit m of i is bit
// positions[m] of j (positions may repeat or come in any order).
void accumulateProbabilities(const qcomplex_t* s, std::uint64_t size, const std::uint64_t* positions, int k,
                             double* out, int threads);

} // namespace kernel
} // namespace Vessan
