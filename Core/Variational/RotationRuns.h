#pragma once
// Consecutive Pauli rotations applied together. When the flip masks of rows
// [first, last) span d dimensions, every coset of that span (2^d amplitudes)
// is closed under all of them: each coset is gathered into a small register,
// takes every rotation of the run there, and goes back. That is one pass over
// the state per run instead of one per rotation, and each amplitude pair
// takes the same products in the same order as rotation by rotation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/RegisterRotationKernels.h"

namespace Vessan {

// Cosets of 2^8 amplitudes, eight side by side (32 KiB), stay near the core and
// hold runs of tens of rotations for a molecule's excitations (smaller spans
// measured slower on BeH2's gradient).
constexpr int kRunSpan = 8;

// ends[k]: where the run starting at row k ends, the longest stretch from k
// whose flips span at most maxSpan dimensions.
std::vector<std::size_t> rotationRunEnds(const std::vector<std::uint64_t>& xMasks, int maxSpan);

// One thread's working space for runs of up to `rows` rotations.
struct RunScratch
{
    // Cosets' registers side by side (see kernel::rotateRegisters).
    std::vector<double> reg;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> localX, localZ, signZ;
    std::vector<kernel::RotationFactors> factors;

    void reserve(std::size_t rows, int maxSpan);
};

// A prepared run: its rows' register masks and factors are in the scratch.
struct RunLayout
{
    std::size_t rows = 0;
    std::uint64_t size = 1;     // amplitudes per coset
    std::uint64_t freeMask = 0; // index bits outside the span's pivots
    std::uint64_t cosets = 1;
};

// Lays out rows [first, last) (masks over a state of dim amplitudes) at their
// angles; the flips must span at most the scratch's dimensions.
RunLayout prepareRun(const std::uint64_t* xMasks, const std::uint64_t* zMasks, const double* angles,
                     std::size_t first, std::size_t last, std::uint64_t dim, RunScratch& scratch);

// Applies a prepared run to the cosets [from, to) of s.
void applyRunCosets(qcomplex_t* s, const RunLayout& layout, RunScratch& scratch, std::uint64_t from,
                    std::uint64_t to);

} // namespace Vessan
