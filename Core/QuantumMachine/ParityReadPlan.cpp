/*
 * Works out how a set of parity bases can be read from one state. Each basis becomes a ParityRead
 * with its masks moved from letter positions to qubit addresses, and reads that need the same
 * basis change land in one group. The samplers then tally outcomes through those masks.
 */
#include "Core/QuantumMachine/ParityReadPlan.h"

#include <algorithm>
#include <map>

#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"

namespace Vessan {

ParityCounts emptyParityCounts(const std::vector<ParityBasis>& bases)
{
    ParityCounts counts;
    for (const ParityBasis& basis : bases)
        counts.emplace_back(basis.masks.size(), 0);
    return counts;
}

bool makeParityReadPlan(const std::vector<ParityBasis>& bases, const NoisyCPUImplQPU& qpu,
                        std::size_t programQubits, ParityReadPlan& plan)
{
    std::map<std::vector<std::pair<std::size_t, char>>, std::size_t> byChanges;
    plan.qubits = programQubits;
    for (std::size_t b = 0; b < bases.size(); ++b) {
        ParityRead read;
        read.basis = b;
        std::vector<std::pair<std::size_t, char>> changes;
        std::uint64_t seen = 0;
        bool collapse = false;
        for (const auto& letter : bases[b].letters) {
            const std::size_t address = letter.first->getQubitAddr();
            // Addresses 0 to 62 are accepted. On a false return the plan may already hold groups
            // from earlier bases.
            if (address >= 63 || (seen >> address & 1U))
                return false;
            seen |= std::uint64_t{1} << address;
            read.addresses.push_back(address);
            plan.qubits = std::max(plan.qubits, address + 1);
            // Other letters are read without a basis change.
            if (letter.second == 'X' || letter.second == 'Y')
                changes.emplace_back(address, letter.second);
            collapse = collapse || qpu.hasNoise(kMeasureNoiseCode, address) || qpu.hasNoise(kReadoutErrorCode, address);
        }
        // Bit k of a mask means letter k. With letters on addresses 4 and 1, mask 0b11 becomes 16
        // + 2 = 18.
        for (std::uint64_t mask : bases[b].masks) {
            std::uint64_t byAddress = 0;
            for (std::size_t k = 0; k < read.addresses.size(); ++k)
                if (mask >> k & 1U)
                    byAddress |= std::uint64_t{1} << read.addresses[k];
            read.masks.push_back(byAddress);
        }
        // Not entered in byChanges, so no later basis can join this group.
        if (collapse) {
            plan.groups.push_back(ParityReadGroup{changes, true, {read}});
            continue;
        }
        // Sorting makes the key independent of the order in which the letters were listed.
        std::sort(changes.begin(), changes.end());
        const auto found = byChanges.emplace(changes, plan.groups.size());
        if (found.second)
            plan.groups.push_back(ParityReadGroup{changes, false, {}});
        plan.groups[found.first->second].reads.push_back(std::move(read));
    }
    std::size_t reads = 0;
    for (const ParityReadGroup& group : plan.groups)
        reads += group.reads.size();
    plan.copies = plan.groups.size() > 1 || reads > 1;
    return true;
}

} // namespace Vessan
