#pragma once
// How the measured bases of a parity sampling are read from a program's
// state: the qubit addresses, the masks over them, and which bases share one
// basis change. Shared by the trajectory and the density-matrix samplers.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Core/Foundation/BitOps.h"
#include "Core/QuantumMachine/NoiseQVM.h"

namespace Vessan {

class NoisyCPUImplQPU;

using ParityCounts = std::vector<std::vector<std::uint64_t>>;

// One basis as read from the state: the qubit addresses and the masks over them.
struct ParityRead
{
    std::size_t basis = 0;
    std::vector<std::size_t> addresses;
    std::vector<std::uint64_t> masks;
};

// Bases with the same basis change share one changed copy of the state and
// one table of probabilities; a basis whose measurement has noise or read-out
// error is measured qubit by qubit on a copy of its own.
struct ParityReadGroup
{
    std::vector<std::pair<std::size_t, char>> changes;
    bool collapse = false;
    std::vector<ParityRead> reads;
};

struct ParityReadPlan
{
    std::vector<ParityReadGroup> groups;
    std::size_t qubits = 0;
    bool copies = false;
};

ParityCounts emptyParityCounts(const std::vector<ParityBasis>& bases);

// False when some basis cannot be read by address (an address past 63 or listed twice).
bool makeParityReadPlan(const std::vector<ParityBasis>& bases, const NoisyCPUImplQPU& qpu,
                        std::size_t programQubits, ParityReadPlan& plan);

// Adds `shots` to the basis's count of every mask the outcome has even parity on.
inline void tallyParities(const ParityRead& read, std::uint64_t outcome, std::uint64_t shots, ParityCounts& counts)
{
    auto& row = counts[read.basis];
    for (std::size_t m = 0; m < read.masks.size(); ++m)
        row[m] += oddParity(outcome & read.masks[m]) ? 0 : shots;
}

} // namespace Vessan
