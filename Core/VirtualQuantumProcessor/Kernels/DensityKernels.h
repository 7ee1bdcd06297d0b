#pragma once
// Reduced density matrices of one or two qubits, one read pass over the state:
// what a Kraus operator's probability ||K psi||^2 = Tr(K^dagger K rho) needs.
#include <array>
#include <cstdint>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {
namespace kernel {

// rho(c, c') = sum over the bases b of x_c conj(x_c'), x_c the amplitude at
// b + offsets[c] (the site's free positions are the qubits' own).
// Returned row-major: 2x2 for two offsets, 4x4 for four.
std::array<qcomplex_t, 4> densityOfPair(const qcomplex_t* s, const GateSite& site, std::uint64_t second);
std::array<qcomplex_t, 16> densityOfQuad(const qcomplex_t* s, const GateSite& site,
                                         const std::array<std::uint64_t, 4>& offsets);

// A general gate fused with the populations its qubits have afterwards: the
// kernels denseSingle and denseDouble, each group's new amplitudes x_c also
// adding |x_c|^2 to populations[c]. One pass where a gate followed by a Kraus
// choice would take two.
void denseSingleWithPopulations(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second,
                                const qcomplex_t* m, double populations[2]);
void denseDoubleWithPopulations(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, 4>& offsets,
                                const qcomplex_t* m, double populations[4]);

// Tr(K^dagger K rho) = sum over r, c, c' of K(r, c) rho(c, c') conj(K(r, c')),
// for a dim x dim K and rho.
double krausWeight(const qcomplex_t* k, const qcomplex_t* rho, int dim);

} // namespace kernel
} // namespace Vessan
