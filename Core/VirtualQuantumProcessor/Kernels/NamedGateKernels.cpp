/*
 * Fixed two-amplitude updates, each handed to forEachGroup as a small lambda that rewrites x[0]
 * and x[1], the packs at the two listed offsets. The update is in place, so an old value still
 * needed after its slot is overwritten is copied first.
 */
#include "Core/VirtualQuantumProcessor/Kernels/NamedGateKernels.h"

#include <utility>

#include "Core/VirtualQuantumProcessor/Kernels/GroupLoops.h"

namespace Vessan {
namespace kernel {

void exchange(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second)
{
    // With first = 1 and second = 4, base + 1 and base + 4 trade places, which swaps index bits 0
    // and 2.
    forEachGroup<2>(s, site, {first, second}, [](Pack* x) { std::swap(x[0], x[1]); });
}

void pauliY(qcomplex_t* s, const GateSite& site, std::uint64_t high)
{
    forEachGroup<2>(s, site, {0, high}, [](Pack* x) {
        const Pack a0 = x[0];
        x[0] = mulMinusI(x[1]);
        x[1] = mulI(a0);
    });
}

void hadamard(qcomplex_t* s, const GateSite& site, std::uint64_t high)
{
    // The double nearest 1/sqrt(2).
    constexpr double h = 0.7071067811865476;
    forEachGroup<2>(s, site, {0, high}, [](Pack* x) {
        const Pack a0 = x[0];
        x[0] = scale(add(a0, x[1]), h);
        x[1] = scale(sub(a0, x[1]), h);
    });
}

void rxHalfPi(qcomplex_t* s, const GateSite& site, std::uint64_t high)
{
    constexpr double h = 0.7071067811865476;
    forEachGroup<2>(s, site, {0, high}, [](Pack* x) {
        const Pack a0 = x[0];
        x[0] = scale(add(a0, mulMinusI(x[1])), h);
        // x[1] still holds its old value here. The pair (1, 0) becomes (h, -ih).
        x[1] = scale(add(x[1], mulMinusI(a0)), h);
    });
}

void crossMultiply(qcomplex_t* s, const GateSite& site, std::uint64_t first, std::uint64_t second, qcomplex_t m6,
                   qcomplex_t m9)
{
    // Converted once, outside the loop. With both factors i, the pair (1, 0) becomes (0, i).
    const Coef c6 = coef(m6), c9 = coef(m9);
    forEachGroup<2>(s, site, {first, second}, [=](Pack* x) {
        const Pack a = x[0];
        x[0] = mul(c6, x[1]);
        x[1] = mul(c9, a);
    });
}

} // namespace kernel
} // namespace Vessan
