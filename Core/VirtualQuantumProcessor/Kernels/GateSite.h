#pragma once
// Where a kernel acts: the base indices of its amplitude groups are the indices
// whose bits at the free positions (targets, controls) are 0, with the fixed
// bits (controls) then set.
#include <cstdint>

namespace Vessan {
namespace kernel {

struct GateSite
{
    std::uint64_t groups = 1;     // number of bases
    std::uint64_t fixedBits = 0;  // set in every base
    std::uint64_t lowMasks[64];   // 2^p - 1 for every free position p, ascending
    int freeCount = 0;
    int threads = 1;              // threads of the kernel's loop

    // The k-th base: a 0 bit inserted at every free position, lowest first.
    // Free is freeCount when known at compile time (the common one and two), else -1.
    template <int Free = -1>
    std::uint64_t base(std::uint64_t k) const
    {
        const int count = Free < 0 ? freeCount : Free;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t low = lowMasks[i];
            k = (k & low) | ((k & ~low) << 1);
        }
        return k | fixedBits;
    }

    // Bases 2j and 2j + 1 are neighbours when no free position is bit 0.
    bool contiguous() const { return freeCount == 0 || lowMasks[0] != 0; }
};

// A site over a state of qubitCount qubits; positions need not be sorted but
// must be distinct and below qubitCount, and fixedBits must lie on them.
GateSite makeSite(std::uint64_t qubitCount, const std::uint64_t* positions, int count, std::uint64_t fixedBits,
                  int threads);

} // namespace kernel
} // namespace Vessan
