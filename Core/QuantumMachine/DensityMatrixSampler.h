#pragma once
// The noisy machine's density-matrix mode: the program's gates and their noise
// as channels on the density matrix, evolved once per program, and every
// basis's shots drawn from its diagonal (after the basis change, the
// measurement noise and the read-out error). Each shot is then an independent
// draw from the distribution a noise trajectory would read, so the counts per
// basis have the trajectories' distribution.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/QuantumMachine/ParityReadPlan.h"
#include "Core/QuantumMachine/RecordedGates.h"
#include "Core/VirtualQuantumProcessor/Kernels/DensityMatrixKernels.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/CompiledNoiseTable.h"

namespace Vessan {

// The most qubits a density matrix is held for (16 x 4^n bytes each: 256 MiB).
constexpr std::size_t kMaxDensityQubits = 12;

// The density matrix is preferred when its work (4^n entries times the passes
// its channels take, each entry pass weighed as eight amplitude passes) is
// below the trajectories' (shots x 2^n amplitudes times the passes their
// gates, noise and basis copies take) and it fits in memory.
bool densityMatrixPreferred(std::size_t qubits, std::size_t shots, double densityPasses, double trajectoryPasses);

class DensityMatrixSampler
{
public:
    // False when the state is too large or some gate or noise record has no
    // channel form here (gates with control lists or on more than two qubits,
    // records that fail when drawn, operators that do not keep the trace).
    bool compile(const std::vector<RecordedGate>& gates, const GateNoiseTable& table, const ParityReadPlan& plan);

    bool preferredFor(std::size_t shots) const;

    // Adds the parity counts of `shots` shots per basis, drawn from one
    // generator seeded with `seed`.
    void sample(std::size_t shots, std::uint64_t seed, ParityCounts& counts) const;

private:
    struct Channel
    {
        std::size_t qubits[2] = {0, 0};
        int count = 1;
        std::size_t first = 0;
        std::uint16_t begin[17] = {};
    };
    struct Readout
    {
        std::size_t qubit = 0;
        double oneIfZero = 0.0;
        double oneIfOne = 1.0;
    };
    struct Group
    {
        std::vector<Channel> channels;
        std::vector<Readout> readouts;
    };

    bool addGate(const RecordedGate& gate, const CompiledNoiseTable& noise);
    bool addBasisChange(std::size_t qubit, char letter, const CompiledNoiseTable& noise, Group& group);
    bool addGroup(const ParityReadGroup& read, const CompiledNoiseTable& noise);
    // Stores the dense superoperator (d^2 x d^2, d = 2^count) as a channel.
    Channel store(const QStat& super, const std::size_t* qubits, int count);
    // Adds a program channel, fused with the one before it when together they
    // act on at most two qubits and take no more products per entry.
    void addProgramChannel(const QStat& super, const std::size_t* qubits, int count);
    void flushPending();
    density::LocalChannel view(const Channel& channel) const;
    void apply(const std::vector<Channel>& channels, qcomplex_t* rho) const;

    std::size_t qubitCount = 0;
    ParityReadPlan readPlan;
    std::vector<Channel> program;
    // The last program channel, still open to fusion.
    QStat pending;
    std::vector<std::size_t> pendingQubits;
    std::vector<Group> groups;
    std::vector<std::uint8_t> inputs;
    std::vector<double> re;
    std::vector<double> im;
    double densityPasses = 0.0;
    double trajectoryPasses = 0.0;
};

} // namespace Vessan
