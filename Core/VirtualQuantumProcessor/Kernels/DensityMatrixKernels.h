#pragma once
// Kernels of the noisy machine's density-matrix mode. The density matrix of n
// qubits is row-major: entry (r, c) at r * 2^n + c, so its index holds the
// column in the low n bits and the row in the high n bits.
#include <cstddef>
#include <cstdint>

#include "Core/Foundation/QStat.h"

namespace Vessan {
namespace density {

// A channel on `count` (1 or 2) qubits as a sparse superoperator: with d =
// 2^count and the qubits' local index (bit j: the j-th listed qubit), the
// entry pair o = row * d + column takes the sum over k in [begin[o],
// begin[o + 1]) of (re[k] + i im[k]) times the entry pair inputs[k].
struct LocalChannel
{
    std::size_t qubits[2] = {0, 0};
    int count = 1;
    const std::uint16_t* begin = nullptr;
    const std::uint8_t* inputs = nullptr;
    const double* re = nullptr;
    const double* im = nullptr;
};

void applyLocalChannel(qcomplex_t* rho, std::size_t n, const LocalChannel& channel);

// The real parts of the diagonal into p (2^n entries), negative rounding clipped to 0.
void diagonal(const qcomplex_t* rho, std::size_t n, double* p);

// The distribution of the reported outcomes when qubit q is reported as 1
// with probability oneIfZero after a true 0 and oneIfOne after a true 1.
void readoutConfusion(double* p, std::size_t n, std::size_t q, double oneIfZero, double oneIfOne);

} // namespace density
} // namespace Vessan
