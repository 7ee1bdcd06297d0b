#pragma once
// Expectation values <psi|P|psi> of Pauli strings P on a state vector.
//
// A string is two masks over the state's index bits: X where only xMask has
// the bit, Z where only zMask has it, Y where both have it. With y the number
// of Y factors, P|i> = i^y (-1)^popcount(i & zMask) |i ^ xMask>, so the plain
// loop is
//
//     complex sum = 0;
//     for (i = 0; i < dim; ++i)
//         sum += conj(s[i ^ xMask]) * i^y * (-1)^popcount(i & zMask) * s[i];
//     return sum.real();
//
// Without flips (xMask 0) each term is a parity-signed probability. With
// flips the kernels visit the pairs (i, i ^ xMask) whose i has the highest
// flipped bit 0: the pair's two terms are complex conjugates, so it adds
// 2 Re(i^y w), w = conj(s[i ^ xMask]) s[i], signed by the parity of i & zMask.
//
// The loops allocate nothing; they run on `threads` threads (a reduction)
// when they have more than 512 iterations, on one otherwise.
#include <cstddef>
#include <cstdint>

#include "Core/Foundation/QStat.h"

namespace Vessan {
namespace kernel {

// <psi|P|psi> for the string (xMask, zMask) on the dim amplitudes of s.
double pauliExpectation(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, std::uint64_t zMask,
                        int threads);

// values[t] = <psi|P_t|psi> for the count strings (xMask, zMasks[t]), which
// all flip the same bits: one pass over the state serves up to eight strings,
// and each value is summed in the order pauliExpectation sums it.
void pauliExpectationsSharingFlips(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask,
                                   const std::uint64_t* zMasks, std::size_t count, double* values, int threads);

} // namespace kernel
} // namespace Vessan
