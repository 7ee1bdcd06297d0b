/*
 * Scales amplitudes in place by the entries of diagonal gates, never mixing one amplitude with
 * another. The single-amplitude kernels pass offset 0, so the site's fixed bits alone decide which
 * amplitudes change; the pair and quad kernels reach the rest of a group through offsets.
 */
#include "Core/VirtualQuantumProcessor/Kernels/DiagonalKernels.h"

#include "Core/VirtualQuantumProcessor/Kernels/GroupLoops.h"

namespace Vessan {
namespace kernel {

void negate(qcomplex_t* s, const GateSite& site)
{
    forEachGroup<1>(s, site, {0}, [](Pack* x) { x[0] = neg(x[0]); });
}

void multiplyByI(qcomplex_t* s, const GateSite& site, bool minus)
{
    // The sign is chosen out here so that the loop body carries no branch.
    if (minus)
        forEachGroup<1>(s, site, {0}, [](Pack* x) { x[0] = mulMinusI(x[0]); });
    else
        forEachGroup<1>(s, site, {0}, [](Pack* x) { x[0] = mulI(x[0]); });
}

void multiply(qcomplex_t* s, const GateSite& site, qcomplex_t m)
{
    const Coef c = coef(m);
    forEachGroup<1>(s, site, {0}, [=](Pack* x) { x[0] = mul(c, x[0]); });
}

void diagonalPair(qcomplex_t* s, const GateSite& site, std::uint64_t high, qcomplex_t m0, qcomplex_t m3)
{
    const Coef c0 = coef(m0), c3 = coef(m3);
    forEachGroup<2>(s, site, {0, high}, [=](Pack* x) {
        x[0] = mul(c0, x[0]);
        x[1] = mul(c3, x[1]);
    });
}

void diagonalQuad(qcomplex_t* s, const GateSite& site, const std::array<std::uint64_t, 4>& offsets,
                  const qcomplex_t* d)
{
    const Coef c[4] = {coef(d[0]), coef(d[1]), coef(d[2]), coef(d[3])};
    // d follows the order of offsets, so permuting one without the other would scale the wrong
    // amplitudes.
    forEachGroup<4>(s, site, offsets, [&c](Pack* x) {
        for (int k = 0; k < 4; ++k)
            x[k] = mul(c[k], x[k]);
    });
}

} // namespace kernel
} // namespace Vessan
