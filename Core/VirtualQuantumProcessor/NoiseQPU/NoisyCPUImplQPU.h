#pragma once
// The noisy back end: the OpenMP state-vector back end (same kernels, same
// matrix conventions) with the noise of a gate-noise table applied after
// every uncontrolled one- and two-qubit gate, before every measurement
// (code 100), in every reset (101) and to every reported outcome (102).
// Noise is drawn from one 64-bit Mersenne Twister of its own, which also
// draws the measurements unless a random engine was handed over.
#include <cstdint>
#include <random>

#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/CompiledNoiseTable.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/GateNoiseTable.h"

namespace Vessan {

class NoisyCPUImplQPU : public CPUImplQPU<double>
{
public:
    // Keeps a copy of the table; the generator is seeded from the clock.
    explicit NoisyCPUImplQPU(const GateNoiseTable& table);
    ~NoisyCPUImplQPU() override;

    // Replaces the kept copy of the table.
    void setNoiseTable(const GateNoiseTable& table);
    const GateNoiseTable& getNoiseTable() const { return noiseTable; }
    // Restarts the generator from a fixed seed (a run can be replayed).
    void seed(std::uint64_t value) { generator.seed(value); }
    // One output of the generator.
    std::uint64_t nextSeed() { return generator(); }
    // The state runs start from, when one was given (else null).
    const QStat* startState() const { return initialStateSaved ? &initialState : nullptr; }
    // Takes over the other back end's current state and generator (a run
    // made there counts as made here); the start state stays.
    void adopt(NoisyCPUImplQPU& other);

    // Noise or read-out error is filed for the code on this qubit.
    bool hasNoise(int code, std::size_t qn) const { return compiled.find(code, &qn, 1) != nullptr; }
    // Overwrites the working amplitudes with a state of the same size.
    void loadAmplitudes(const QStat& amplitudes);
    // Turns the qubit's 'X' or 'Y' basis into the Z basis (H, or RX by pi/2),
    // with the noise filed for that gate; other letters change nothing.
    void changeToZBasis(std::size_t qn, char letter);

    // Measurement noise, collapse onto the true outcome, then the reported
    // outcome after the read-out error.
    bool measureQubit(std::size_t qn) override;
    QError probabilityMeasure(Qnum& qnum, prob_vec& outcome) override;
    QError applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type) override;
    QError applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type) override;
    QError process_noise(Qnum& qnum, QStat& matrix) override;
    QError debug(std::shared_ptr<AbstractQDebugNode> debugger) override;
    QError resetQubit(std::size_t qn) override;
    // The handed-over engine's draw, else the generator's (in [0, 1)).
    double getRandomDouble() override;

private:
    // The populations of a gate's qubits (index: bit of the first qubit + 2 x
    // bit of the second), followed through the noise while they are known, so
    // that a Kraus choice needs no pass over the state of its own.
    struct Populations
    {
        double p[4] = {0, 0, 0, 0};
        bool known = false;
    };

    // Applies the noise filed under `code` for the qubits.
    void applyGateNoise(const std::size_t* qubits, int count, int code);
    void applyRecords(const std::vector<const CompiledRecord*>& records, const std::size_t* qubits, int count,
                      Populations* populations);
    void applyOutcome(const CompiledOutcome& outcome, const std::size_t* qubits, int count, Populations* populations);
    // Chooses a Kraus operator by its probability on the current state and
    // applies it, scaled to keep the state normalised.
    void applyKraus(const CompiledRecord& record, const std::size_t* qubits, int count, Populations* populations);
    // The gate as a dense matrix, fused with the populations it leaves: when a
    // Kraus choice follows. False when the gate takes the ideal path.
    bool fusedSingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type,
                         const std::vector<const CompiledRecord*>& records, Populations& populations);
    bool fusedDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type,
                         const std::vector<const CompiledRecord*>& records, Populations& populations);
    void applyOneQubitMatrix(std::size_t qn, const qcomplex_t* m, NoiseOpKind kind);
    // The first qubit is the low bit of the matrix index.
    void applyTwoQubitMatrix(std::size_t first, std::size_t second, const qcomplex_t* m);
    // Projective measurement without noise; returns the true outcome.
    bool collapseQubit(std::size_t qn);
    bool applyReadoutError(bool outcome, std::size_t qn);
    void resetToZero(std::size_t qn);
    double drawNoise();

    GateNoiseTable noiseTable;
    CompiledNoiseTable compiled;
    std::mt19937_64 generator;
};

} // namespace Vessan
