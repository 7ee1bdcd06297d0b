/*
 * Applies several consecutive Pauli rotations in one pass over the state. Rows are grouped while
 * their flip masks span few dimensions; the state then falls into cosets of that span, which no
 * rotation of the run mixes. prepareRun translates the run's masks into register indices inside a
 * coset, and applyRunCosets loads cosets, rotates them and writes them back. The scratch must be
 * reserved first, and the layout goes with the scratch it was prepared in.
 */
#include "Core/Variational/RotationRuns.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "Core/Foundation/BitOps.h"

namespace Vessan {

namespace {

// A basis of flip masks in reduced echelon form: vector b has its highest bit
// at pivot b, and no other vector has that bit.
struct FlipSpan
{
    std::array<std::uint64_t, 64> vectors{};
    std::array<std::uint64_t, 64> pivots{};
    int size = 0;

    // No vector holds another's pivot, so the order of the tests does not matter. The result is 0
    // exactly when x lies in the span.
    std::uint64_t reduce(std::uint64_t x) const
    {
        for (int b = 0; b < size; ++b)
            if (x & pivots[b])
                x ^= vectors[b];
        return x;
    }
    // Whether x adds a dimension (then it is added).
    bool add(std::uint64_t x)
    {
        x = reduce(x);
        // Also keeps zero from __builtin_clzll, whose result is undefined there.
        if (x == 0)
            return false;
        const std::uint64_t pivot = std::uint64_t(1) << (63 - __builtin_clzll(x));
        // Clears the new pivot from the older vectors to keep the form reduced. Adding 6 and then
        // 5 leaves 5 ^ 6 = 3 with pivot 2, and turns the 6 into 6 ^ 3 = 5 with pivot 4.
        for (int b = 0; b < size; ++b)
            if (vectors[b] & pivot)
                vectors[b] ^= x;
        vectors[size] = x;
        pivots[size] = pivot;
        ++size;
        return true;
    }
    std::uint64_t pivotMask() const
    {
        std::uint64_t mask = 0;
        for (int b = 0; b < size; ++b)
            mask |= pivots[b];
        return mask;
    }
};

// The index whose bits under mask are the bits of q in order (the others 0).
std::uint64_t deposit(std::uint64_t q, std::uint64_t mask)
{
    // With mask 1010 in binary, q = 2 gives 1000 and q = 3 gives 1010.
    std::uint64_t out = 0;
    for (std::uint64_t bit = 1; mask != 0 && q != 0; bit <<= 1) {
        const std::uint64_t lowest = mask & (~mask + 1);
        if (q & 1)
            out |= lowest;
        mask ^= lowest;
        q >>= 1;
    }
    return out;
}

} // namespace

// Every row gets an end because evolution may start at any of them. Masks 1, 2, 3, 4 with a span
// of 2 give ends 3, 3, 4, 4: mask 3 is 1 ^ 2 and adds no dimension.
std::vector<std::size_t> rotationRunEnds(const std::vector<std::uint64_t>& xMasks, int maxSpan)
{
    std::vector<std::size_t> ends(xMasks.size());
    for (std::size_t k = 0; k < xMasks.size(); ++k) {
        FlipSpan span;
        std::size_t e = k;
        while (e < xMasks.size() && (span.size < maxSpan || span.reduce(xMasks[e]) == 0)) {
            span.add(xMasks[e]);
            ++e;
        }
        // With a span of 0 a flipping rotation cannot enter its own run; it still counts as one
        // row, so callers advance.
        ends[k] = e == k ? k + 1 : e;
    }
    return ends;
}

void RunScratch::reserve(std::size_t rows, int maxSpan)
{
    if (maxSpan < 0 || maxSpan > 20)
        throw std::invalid_argument("a run's span must lie in [0, 20]");
    const std::size_t size = std::size_t(1) << maxSpan;
    reg.resize(2 * kernel::kRegisterLanes * size);
    offsets.resize(size);
    // Sized by rows, not span, as dependent and diagonal rotations lengthen a run without widening
    // it.
    localX.resize(rows);
    localZ.resize(rows);
    signZ.resize(rows);
    factors.resize(rows);
}

RunLayout prepareRun(const std::uint64_t* xMasks, const std::uint64_t* zMasks, const double* angles,
                     std::size_t first, std::size_t last, std::uint64_t dim, RunScratch& scratch)
{
    FlipSpan span;
    for (std::size_t k = first; k < last; ++k)
        span.add(xMasks[k]);
    RunLayout layout;
    layout.rows = last - first;
    layout.size = std::uint64_t(1) << span.size;
    if (2 * kernel::kRegisterLanes * layout.size > scratch.reg.size() || layout.rows > scratch.factors.size())
        throw std::logic_error("a rotation run larger than its scratch");
    // Each coset has one member with all pivot bits clear, which names it. For dim 8, vectors 5
    // and 3 and pivots 4 and 2, the free mask is 1; the cosets are 0, 5, 3, 6 and 1, 4, 2, 7.
    layout.freeMask = (dim - 1) & ~span.pivotMask();
    layout.cosets = dim >> span.size;
    // Register index l holds the coset's amplitude c ^ offsets[l].
    scratch.offsets[0] = 0;
    for (int b = 0; b < span.size; ++b) {
        const std::uint64_t half = std::uint64_t(1) << b;
        for (std::uint64_t l = 0; l < half; ++l)
            scratch.offsets[half + l] = scratch.offsets[l] ^ span.vectors[b];
    }
    for (std::size_t t = 0; t < layout.rows; ++t) {
        const std::uint64_t x = xMasks[first + t], z = zMasks[first + t];
        std::uint64_t lx = 0, lz = 0;
        for (int b = 0; b < span.size; ++b) {
            // In the reduced basis, the pivot bits of x tell directly which vectors combine to it:
            // 6 has pivots 4 and 2, and 5 ^ 3 = 6.
            if (x & span.pivots[b])
                lx |= std::uint64_t(1) << b;
            if (oddParity(span.vectors[b] & z))
                lz |= std::uint64_t(1) << b;
        }
        scratch.localX[t] = lx;
        scratch.localZ[t] = lz;
        scratch.signZ[t] = z;
        // The Y count needs the full masks: with those vectors, x = z = 5 has two, while the local
        // masks share no bit.
        scratch.factors[t] = kernel::rotationFactors(x != 0, __builtin_popcountll(x & z), angles[first + t]);
    }
    return layout;
}

void applyRunCosets(qcomplex_t* s, const RunLayout& layout, RunScratch& scratch, std::uint64_t from, std::uint64_t to)
{
    constexpr std::uint64_t L = kernel::kRegisterLanes;
    const std::uint64_t size = layout.size;
    const std::uint64_t* offsets = scratch.offsets.data();
    double* reg = scratch.reg.data();
    std::uint64_t next = deposit(from, layout.freeMask);
    // L cosets at a time, one per register lane; a short last group leaves lanes empty.
    for (std::uint64_t q0 = from; q0 < to; q0 += L) {
        const std::uint64_t lanes = std::min<std::uint64_t>(L, to - q0);
        std::uint64_t c[L] = {};
        for (std::uint64_t q = 0; q < lanes; ++q) {
            c[q] = next;
            // Filling the other bits with ones carries the increment across them: under free mask
            // 101 in binary, 001 is followed by 100.
            next = ((next | ~layout.freeMask) + 1) & layout.freeMask;
        }
        for (std::uint64_t l = 0; l < size; ++l)
            for (std::uint64_t q = 0; q < L; ++q) {
                const qcomplex_t v = q < lanes ? s[c[q] ^ offsets[l]] : qcomplex_t(0.0);
                reg[2 * L * l + q] = v.real();
                reg[2 * L * l + L + q] = v.imag();
            }
        for (std::size_t t = 0; t < layout.rows;) {
            // A coset's own bits sign the string the same way throughout it.
            std::uint64_t signs[2][L];
            // Only neighbours that both flip are paired, in their order; a diagonal rotation goes
            // alone.
            const bool two = t + 1 < layout.rows && scratch.localX[t] != 0 && scratch.localX[t + 1] != 0;
            for (std::size_t u = 0; u < (two ? 2u : 1u); ++u)
                for (std::uint64_t q = 0; q < L; ++q)
                    signs[u][q] = static_cast<std::uint64_t>(oddParity(c[q] & scratch.signZ[t + u])) << 63;
            if (two)
                kernel::rotateRegistersTwice(reg, size, scratch.localX[t], scratch.localZ[t], scratch.factors[t],
                                             signs[0], scratch.localX[t + 1], scratch.localZ[t + 1],
                                             scratch.factors[t + 1], signs[1]);
            else
                kernel::rotateRegisters(reg, size, scratch.localX[t], scratch.localZ[t], scratch.factors[t],
                                        signs[0]);
            t += two ? 2 : 1;
        }
        // Stops at lanes, not L: empty lanes have c = 0 and would overwrite the first coset with
        // zeros.
        for (std::uint64_t l = 0; l < size; ++l)
            for (std::uint64_t q = 0; q < lanes; ++q)
                s[c[q] ^ offsets[l]] = qcomplex_t(reg[2 * L * l + q], reg[2 * L * l + L + q]);
    }
}

} // namespace Vessan
