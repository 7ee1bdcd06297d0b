#pragma once
// Index and sign arithmetic shared by the Pauli string kernels: a string
// flips the bits of xMask and takes its sign from the parity of i & zMask.
#include <cstdint>
#include <cstring>

#include "Core/Foundation/BitOps.h"

namespace Vessan {
namespace kernel {

// The sign bit of a double for odd parity of bits.
inline std::uint64_t signBit(std::uint64_t bits)
{
    return static_cast<std::uint64_t>(oddParity(bits)) << 63;
}

// x with the sign bit flipped where sign has it set.
inline double withSign(double x, std::uint64_t sign)
{
    std::uint64_t raw;
    std::memcpy(&raw, &x, sizeof raw);
    raw ^= sign;
    std::memcpy(&x, &raw, sizeof x);
    return x;
}

// x, or -x where bits has odd parity, without a branch that random parities
// would mispredict.
inline double signedByParity(double x, std::uint64_t bits) { return withSign(x, signBit(bits)); }

// Bits below the highest flipped one: pair k's i has a 0 inserted there.
inline std::uint64_t lowMaskOf(std::uint64_t xMask)
{
    return (std::uint64_t(1) << (63 - __builtin_clzll(xMask))) - 1;
}

inline std::uint64_t pairIndex(std::uint64_t k, std::uint64_t lowMask)
{
    return (k & lowMask) | ((k & ~lowMask) << 1);
}

} // namespace kernel
} // namespace Vessan
