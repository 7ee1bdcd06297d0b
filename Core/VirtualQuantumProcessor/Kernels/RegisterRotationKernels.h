#pragma once
// Pauli rotations on small registers held side by side, one per vector lane:
// the cosets a run of rotations keeps closed (see Core/Variational/RotationRuns).
// reg[2 L l + q] and reg[2 L l + L + q] are the real and imaginary parts of
// amplitude l of register q, L = kRegisterLanes. Masks are over a register's
// bits; each register may sign a string on its own (signs[q] is 0 or the sign
// bit: register q takes -P), as the coset's own bits sign it. They allocate nothing.
#include <cstddef>
#include <cstdint>

#include "Core/VirtualQuantumProcessor/Kernels/PauliRotationKernels.h"

namespace Vessan {
namespace kernel {

constexpr std::size_t kRegisterLanes = 8;

// reg <- exp(-i phi P) reg on every register, the rotation given by its factors.
void rotateRegisters(double* reg, std::uint64_t size, std::uint64_t xMask, std::uint64_t zMask,
                     const RotationFactors& factors, const std::uint64_t* signs);

// The first rotation, then the second, in one sweep over the registers: each
// amplitude takes the same products as from two calls of rotateRegisters,
// with half the loads and stores. Both must flip some bit.
void rotateRegistersTwice(double* reg, std::uint64_t size, std::uint64_t x1, std::uint64_t z1,
                          const RotationFactors& f1, const std::uint64_t* signs1, std::uint64_t x2,
                          std::uint64_t z2, const RotationFactors& f2, const std::uint64_t* signs2);

} // namespace kernel
} // namespace Vessan
