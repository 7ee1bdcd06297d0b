#pragma once
// Bit arithmetic on state indices and qubit masks, shared by the kernels, the
// back ends and the samplers. Inline over plain integers: the hot loops call
// these once per amplitude.
#include <cstddef>
#include <cstdint>

namespace Vessan {

// The state-index bit of qubit q.
constexpr std::uint64_t qubitMask(std::size_t q) { return std::uint64_t{1} << q; }

// True when bits has an odd number of ones. The parity builtin needs no popcnt
// instruction, so the build without architecture flags stays inline too.
constexpr bool oddParity(std::uint64_t bits) { return __builtin_parityll(bits) != 0; }

} // namespace Vessan
