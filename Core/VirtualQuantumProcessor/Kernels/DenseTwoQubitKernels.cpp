/*
 * Multiplies groups of four amplitudes in place by a row-major 4x4 matrix, its sixteen
 * coefficients converted once before the loop.
 */
#include "Core/VirtualQuantumProcessor/Kernels/DenseTwoQubitKernels.h"

#include "Core/VirtualQuantumProcessor/Kernels/GroupLoops.h"

namespace Vessan {
namespace kernel {

void denseDouble(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, 4>& offsets,
                 const qcomplex_t* m)
{
    Coef c[16];
    for (int i = 0; i < 16; ++i)
        c[i] = coef(m[i]);
    forEachGroup<4>(s, site, offsets, [&c](Pack* x) {
        // All four inputs are captured first: x[r] is overwritten row by row while later rows
        // still need the old values.
        const Term t[4] = {term(x[0]), term(x[1]), term(x[2]), term(x[3])};
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            Acc a = product(c[4 * r], t[0]);
            accumulate(a, c[4 * r + 1], t[1]);
            accumulate(a, c[4 * r + 2], t[2]);
            accumulate(a, c[4 * r + 3], t[3]);
            x[r] = finish(a);
        }
    });
}

} // namespace kernel
} // namespace Vessan
