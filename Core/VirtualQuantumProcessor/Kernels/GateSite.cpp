/*
 * Precomputes what GateSite::base needs to enumerate a kernel's amplitude groups.
 */
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

#include <algorithm>

namespace Vessan {
namespace kernel {

GateSite makeSite(std::uint64_t qubitCount, const std::uint64_t* positions, int count, std::uint64_t fixedBits,
                  int threads)
{
    GateSite site;
    std::uint64_t sorted[64];
    std::copy(positions, positions + count, sorted);
    // base() inserts zero bits lowest first, so the masks must ascend.
    std::sort(sorted, sorted + count);
    for (int i = 0; i < count; ++i)
        site.lowMasks[i] = (std::uint64_t{1} << sorted[i]) - 1;
    site.freeCount = count;
    // Each free position halves the number of bases: 5 qubits with 2 positions leave 8 groups.
    site.groups = std::uint64_t{1} << (qubitCount - static_cast<std::uint64_t>(count));
    site.fixedBits = fixedBits;
    site.threads = threads;
    return site;
}

} // namespace kernel
} // namespace Vessan
