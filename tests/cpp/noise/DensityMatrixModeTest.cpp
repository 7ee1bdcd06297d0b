// The noisy machine's density-matrix mode against closed forms and against the
// trajectories of the noisy back end on the same noise; and when it is chosen.
#include <cmath>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/DensityMatrixSampler.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/QuantumMachine/RecordedGates.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"
#include "NoiseTestSupport.h"

namespace Vessan::noisetest {

namespace {

double valueOf(std::uint64_t even, int shots)
{
    return (2.0 * static_cast<double>(even) - shots) / shots;
}

} // namespace

TEST(DensityMatrixMode, DampedStatesReadTheirClosedFormsInEitherMode)
{
    // Amplitude damping g after H: <Z> = g. The X basis is read through an H
    // that is damped again: (1 - g) sqrt(1 - g) + g. After X: <Z> = 2g - 1.
    const double g = 0.3;
    const int shots = 20000;
    for (std::size_t qubits : {std::size_t{1}, std::size_t{13}}) {
        SCOPED_TRACE(qubits == 1 ? "density matrix" : "trajectories");
        NoiseQVM machine;
        machine.set_gate_noise(DAMPING_KRAUS_OPERATOR, HADAMARD_GATE, g);
        machine.set_gate_noise(DAMPING_KRAUS_OPERATOR, PAULI_X_GATE, g);
        machine.init();
        QVec q = machine.allocateQubits(qubits);
        machine.seedNoise(3);
        for (bool flipped : {false, true}) {
            QProg prog;
            prog << (flipped ? X(q[0]) : H(q[0]));
            if (qubits > 1)
                prog << Z(q[qubits - 1]);
            const std::vector<ParityBasis> bases = {{{{q[0], 'Z'}}, {0b1}}, {{{q[0], 'X'}}, {0b1}}};
            const int runs = qubits == 1 ? shots : shots / 5;
            const auto even = machine.sampleParities(prog, bases, runs);
            const double z = flipped ? 2 * g - 1 : g;
            // After X the state is diagonal: the X reading is the damping of <Z> = 0.
            const double x = flipped ? g : (1 - g) * std::sqrt(1 - g) + g;
            EXPECT_NEAR(valueOf(even[0][0], runs), z, 6 * std::sqrt((1 - z * z) / runs)) << flipped;
            EXPECT_NEAR(valueOf(even[1][0], runs), x, 6 * std::sqrt((1 - x * x) / runs)) << flipped;
        }
    }
}

TEST(DensityMatrixMode, ReadOutErrorsMatchTheBackEndsTrajectories)
{
    // A Bell state, its CNOT depolarized by q, both qubits read with 1 reported
    // for a true 0 with probability a and for a true 1 with probability b: each
    // reported Z is (1 - a - b) + (b - a)(-1)^v for true bit v.
    const double q = 0.2, a = 0.1, b = 0.7;
    GateNoiseTable table;
    NoiseErrorRecord depolarizing;
    depolarizing.setNoiseModel(DEPOLARIZING_KRAUS_OPERATOR, q, 2);
    table.addError(CNOT_GATE, depolarizing, {});
    NoiseErrorRecord readout;
    readout.qubitNum = 1;
    readout.readoutProbabilities = {{1 - a, a}, {1 - b, b}};
    table.addError(kReadoutErrorCode, readout, {});

    NoiseQVM machine;
    machine.init();
    QVec qv = machine.allocateQubits(2);
    QProg prog;
    prog << H(qv[0]) << CNOT(qv[0], qv[1]);
    // Z basis: parities of both bits and of bit 0; X basis: both bits.
    const std::vector<ParityBasis> bases = {{{{qv[0], 'Z'}, {qv[1], 'Z'}}, {0b11, 0b01}},
                                            {{{qv[0], 'X'}, {qv[1], 'X'}}, {0b11}}};
    auto f = [&](int v) { return (1 - a - b) + (b - a) * (v ? -1.0 : 1.0); };
    const double same = (2 - q) / 4, differ = q / 4;
    const double both = same * (f(0) * f(0) + f(1) * f(1)) + differ * 2 * f(0) * f(1);
    const double first = 0.5 * (f(0) + f(1));
    const std::vector<std::vector<double>> exact = {{both, first}, {both}};

    NoisyCPUImplQPU qpu(table);
    ParityReadPlan plan;
    ASSERT_TRUE(makeParityReadPlan(bases, qpu, 2, plan));
    DensityMatrixSampler sampler;
    ASSERT_TRUE(sampler.compile(RecordedGates::record(prog.getImplementationPtr()).list(), table, plan));
    const int shots = 40000;
    ParityCounts fromDensity = emptyParityCounts(bases);
    sampler.sample(shots, 11, fromDensity);

    // The back end's own trajectories: a run, the basis change, then each qubit measured.
    ParityCounts fromTrajectories = emptyParityCounts(bases);
    qpu.seed(12);
    for (int shot = 0; shot < shots; ++shot)
        for (std::size_t basis = 0; basis < bases.size(); ++basis) {
            qpu.initState(2);
            QStat h = {M_SQRT1_2, M_SQRT1_2, M_SQRT1_2, -M_SQRT1_2};
            QStat cnot(16, 0.0);
            cnot[0] = cnot[5] = cnot[11] = cnot[14] = 1.0;
            qpu.applySingleGate(0, h, false, HADAMARD_GATE);
            qpu.applyDoubleGate(0, 1, cnot, false, CNOT_GATE);
            std::uint64_t outcome = 0;
            for (std::size_t k = 0; k < 2; ++k) {
                qpu.changeToZBasis(k, bases[basis].letters[k].second);
                outcome |= static_cast<std::uint64_t>(qpu.measureQubit(k)) << k;
            }
            tallyParities(plan.groups[basis].reads.front(), outcome, 1, fromTrajectories);
        }
    for (std::size_t basis = 0; basis < bases.size(); ++basis)
        for (std::size_t m = 0; m < bases[basis].masks.size(); ++m) {
            const double e = exact[basis][m], sigma = std::sqrt((1 - e * e) / shots);
            EXPECT_NEAR(valueOf(fromDensity[basis][m], shots), e, 6 * sigma) << basis << " " << m;
            EXPECT_NEAR(valueOf(fromTrajectories[basis][m], shots), e, 6 * sigma) << basis << " " << m;
        }
}

TEST(DensityMatrixMode, ChosenForFewQubitsAndManyShots)
{
    struct Case
    {
        std::size_t qubits;
        std::size_t shots;
        bool density;
    };
    // Equal passes per entry and per amplitude: the density matrix wins once
    // the shots exceed 8 x 2^n, and never past the memory it may take.
    for (const Case& c : {Case{4, 4000, true}, Case{4, 100, false}, Case{10, 10000, true}, Case{10, 4000, false},
                          Case{kMaxDensityQubits, 65536, true}, Case{kMaxDensityQubits + 1, 1u << 30, false}})
        EXPECT_EQ(densityMatrixPreferred(c.qubits, c.shots, 10.0, 10.0), c.density) << c.qubits << " " << c.shots;
}

} // namespace Vessan::noisetest
