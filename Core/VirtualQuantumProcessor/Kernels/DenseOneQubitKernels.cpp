/*
 * Applies a 2x2 matrix in place to pairs of amplitudes, with the coefficients prepared once
 * outside the loop.
 */
#include "Core/VirtualQuantumProcessor/Kernels/DenseOneQubitKernels.h"

#include "Core/VirtualQuantumProcessor/Kernels/GroupLoops.h"

namespace Vessan {
namespace kernel {

void denseSingle(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second,
                 const qcomplex_t* m)
{
    const Coef c0 = coef(m[0]), c1 = coef(m[1]), c2 = coef(m[2]), c3 = coef(m[3]);
    forEachGroup<2>(s, site, {first, second}, [=](Pack* x) {
        // Both terms are taken before x[0] is overwritten, because the second row needs the old
        // a0.
        const Term a0 = term(x[0]), a1 = term(x[1]);
        x[0] = mulAdd(c0, a0, c1, a1);
        x[1] = mulAdd(c2, a0, c3, a1);
    });
}

} // namespace kernel
} // namespace Vessan
