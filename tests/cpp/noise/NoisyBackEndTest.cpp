// The noisy back end: without noise it is the OpenMP back end (same states,
// bit for bit, for every gate kind and both two-qubit orders); noise only
// where the Parts put it; read-out errors, resets and refusals.
#include <cmath>
#include <random>

#include "Core/Foundation/GateType.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"
#include "NoiseTestSupport.h"
#include "tests/cpp/simulation/StateTestSupport.h"

namespace Vessan::noisetest {

using simtest::Qlist;

namespace {

// Every model at probability 0 on every gate code, measurement and reset.
GateNoiseTable zeroNoiseTable()
{
    GateNoiseTable table;
    std::vector<int> codes;
    // The loop relies on the gate codes from I_GATE to P11_GATE being consecutive numbers.
    for (int code = I_GATE; code <= P11_GATE; ++code)
        codes.push_back(code);
    codes.push_back(kMeasureNoiseCode);
    codes.push_back(kResetNoiseCode);
    for (int code : codes)
        for (int model = 0; model <= 5; ++model) {
            NoiseErrorRecord record;
            // The codes from CU_GATE to P11_GATE take two-qubit records and all others one-qubit
            // records, measurement and reset included.
            record.setNoiseModel(static_cast<NOISE_MODEL>(model), 0.0, code >= CU_GATE && code <= P11_GATE ? 2 : 1);
            table.addError(code, record, {});
        }
    return table;
}

// The record is filed without naming qubits, so it applies wherever the gate is used. The qubit
// count passed in has to fit the gate behind the code.
GateNoiseTable oneRecord(int code, int model, double p, unsigned qubits)
{
    GateNoiseTable table;
    NoiseErrorRecord record;
    record.setNoiseModel(static_cast<NOISE_MODEL>(model), p, qubits);
    table.addError(code, record, {});
    return table;
}

// A random gate applied to both back ends the way the gate layer calls them.
void applyRandomGate(std::mt19937_64& rng, std::size_t n, QPUImpl& a, QPUImpl& b)
{
    // Half of the picks are one-qubit gates, four in ten are two-qubit gates, and one in ten is a
    // three-qubit unitary, which ignores the control. Everything random is drawn before the loops
    // over the back ends, so both receive the same gate.
    const int pick = static_cast<int>(rng() % 10);
    const std::size_t controls = rng() % 4 == 0 ? 1 : 0;
    const bool dagger = rng() % 2 == 0;
    if (pick < 5) {
        const auto& types = simtest::singleQubitTypes();
        const int type = types[rng() % types.size()];
        const QStat m = simtest::gateMatrix(type, rng);
        const Qlist q = simtest::randomQubits(1 + controls, n, rng);
        for (QPUImpl* qpu : {&a, &b}) {
            // Each back end gets its own copy of the matrix and of the list, so nothing the first
            // call does to them can reach the second.
            QStat copy = m;
            // The list names the control and the target, with the target last; q[0] is also passed
            // separately as the target.
            Qlist list = {q.rbegin(), q.rend()};
            if (controls)
                qpu->applyControlledSingleGate(q[0], list, copy, dagger, type);
            else
                qpu->applySingleGate(q[0], copy, dagger, type);
        }
    } else if (pick < 9) {
        const auto& types = simtest::doubleQubitTypes();
        const int type = types[rng() % types.size()];
        const QStat m = simtest::gateMatrix(type, rng);
        const Qlist q = simtest::randomQubits(2 + controls, n, rng);
        for (QPUImpl* qpu : {&a, &b}) {
            QStat copy = m;
            Qlist list;
            // As in the one-qubit case the control comes first and the gate's own qubits follow,
            // here in reverse order.
            if (controls)
                list = {q[2], q[1], q[0]};
            if (controls)
                qpu->applyControlledDoubleGate(q[0], q[1], list, copy, dagger, type);
            else
                qpu->applyDoubleGate(q[0], q[1], copy, dagger, type);
        }
    } else {
        Qlist targets = simtest::randomQubits(3, n, rng);
        const QStat m = simtest::randomUnitary(8, rng);
        for (QPUImpl* qpu : {&a, &b}) {
            QStat copy = m;
            qpu->applyMultiQubitGate(targets, copy, dagger);
        }
    }
}

QStat basisState(std::size_t n, std::size_t index)
{
    QStat s(std::size_t{1} << n, 0.0);
    s[index] = 1.0;
    return s;
}

} // namespace

TEST(NoisyBackEnd, WithoutNoiseItComputesTheIdealStatesExactly)
{
    std::mt19937_64 rng(71);
    const std::size_t n = 6;
    for (int circuit = 0; circuit < 10; ++circuit) {
        // Both back ends start afresh for each circuit while the generator runs on, so the ten
        // circuits differ.
        CPUImplQPU<double> ideal;
        NoisyCPUImplQPU noisy(zeroNoiseTable());
        ideal.initState(n);
        noisy.initState(n);
        for (int step = 0; step < 60; ++step)
            applyRandomGate(rng, n, ideal, noisy);
        SCOPED_TRACE("circuit " + std::to_string(circuit));
        // The comparison is exact on purpose. Zero-probability noise still goes through the table,
        // and a needless rescaling that changed an amplitude by one rounding would fail here.
        EXPECT_EQ(ideal.getQState(), noisy.getQState());
    }
}

TEST(NoisyBackEnd, ControlledGatesDrawNoNoise)
{
    // With probability 1 a single draw is bound to show in the state.
    NoisyCPUImplQPU noisy(oneRecord(PAULI_X_GATE, BITFLIP_KRAUS_OPERATOR, 1.0, 1));
    noisy.initState(2);
    QStat x = pauliX();
    Qlist list = {1, 0};
    noisy.applyControlledSingleGate(0, list, x, false, PAULI_X_GATE);
    // Had noise been drawn, the target would have flipped and the state would be the one with
    // index 1.
    EXPECT_EQ(noisy.getQState(), basisState(2, 0)) << "control 1 reads 0: nothing happens, no noise";
    noisy.applySingleGate(1, x, false, PAULI_X_GATE);
    EXPECT_EQ(noisy.getQState(), basisState(2, 0)) << "X, then its bit flip of probability 1";
}

TEST(NoisyBackEnd, ResetsAndKrausChoicesOnCertainStates)
{
    // A qubit that is certainly 1 resets to |0>.
    NoisyCPUImplQPU qpu(GateNoiseTable{});
    qpu.seed(3);
    qpu.initState(3);
    QStat x = pauliX();
    // This puts the register in the state with index 2, so the reset meets a certain 1 and has to
    // bring it back to index 0.
    qpu.applySingleGate(1, x, false, PAULI_X_GATE);
    qpu.resetQubit(1);
    EXPECT_EQ(qpu.getQState(), basisState(3, 0));

    // Damping on |0> keeps it (K0 of probability 1), on |1> with p = 1 decays it.
    for (double p : {0.3, 1.0}) {
        NoisyCPUImplQPU damped(oneRecord(PAULI_X_GATE, DAMPING_KRAUS_OPERATOR, p, 1));
        damped.seed(4);
        damped.initState(1);
        for (int i = 0; i < 200; ++i) {
            QStat flip = pauliX();
            damped.applySingleGate(0, flip, false, PAULI_X_GATE);
            const QStat state = damped.getQState();
            if (p == 1.0) {
                // Every round starts in |0>: X makes it |1>, and the certain decay returns it to
                // |0> before the next round.
                EXPECT_EQ(state, basisState(1, 0));
            }
            // The chosen operator's result must be rescaled. With p = 0.3, keeping |1> leaves the
            // amplitude sqrt(0.7), and without rescaling the norm would drop to 0.7 in that round.
            EXPECT_NEAR(std::norm(state[0]) + std::norm(state[1]), 1.0, 1e-12);
        }
    }
}

TEST(NoisyBackEnd, ReadOutErrorsChangeTheReportedOutcomeOnly)
{
    GateNoiseTable table;
    NoiseErrorRecord swapped;
    swapped.qubitNum = 1;
    // Rows stand for the true outcome and columns for the reported one, so this matrix inverts
    // each reading with certainty.
    swapped.readoutProbabilities = {{0.0, 1.0}, {1.0, 0.0}};
    table.addError(kReadoutErrorCode, swapped, {{0}});
    NoisyCPUImplQPU qpu(table);
    qpu.initState(2);
    EXPECT_TRUE(qpu.measureQubit(0)) << "reads 1 for a true 0";
    EXPECT_EQ(qpu.getQState(), basisState(2, 0)) << "the state stays collapsed onto the true outcome";
    EXPECT_FALSE(qpu.measureQubit(1)) << "no read-out error filed for qubit 1";

    // Reported frequencies: P(1) = P(true 0) r01 + P(true 1) r11.
    GateNoiseTable noisy;
    NoiseErrorRecord rows;
    rows.qubitNum = 1;
    rows.readoutProbabilities = {{0.2, 0.8}, {0.1, 0.9}};
    noisy.addError(kReadoutErrorCode, rows, {});
    NoisyCPUImplQPU measured(noisy);
    measured.seed(12);
    // RY by theta on |0> gives P(1) = sin^2(theta / 2), which is 0.3 here.
    const double theta = 2 * std::asin(std::sqrt(0.3));
    const int shots = 20000;
    int ones = 0;
    for (int shot = 0; shot < shots; ++shot) {
        measured.initState(1);
        QStat ry = simtest::ry(theta);
        measured.applySingleGate(0, ry, false, RY_GATE);
        ones += measured.measureQubit(0) ? 1 : 0;
    }
    const double expected = 0.7 * 0.8 + 0.3 * 0.9;
    // The expected frequency is 0.56 + 0.27 = 0.83, against 0.3 without read-out errors. Five
    // standard deviations at 20000 shots are about 0.013, so chance failures are very unlikely
    // while a wrong row or column stands out.
    EXPECT_NEAR(static_cast<double>(ones) / shots, expected, 5 * std::sqrt(expected * (1 - expected) / shots));
}

TEST(NoisyBackEnd, SeededRunsRepeatThemselves)
{
    GateNoiseTable table = oneRecord(HADAMARD_GATE, DEPOLARIZING_KRAUS_OPERATOR, 0.3, 1);
    NoiseErrorRecord damping;
    damping.setNoiseModel(DAMPING_KRAUS_OPERATOR, 0.2, 2);
    table.addError(CNOT_GATE, damping, {});
    // Every call builds and seeds a new back end, so nothing but the seed can make two runs
    // differ.
    auto trajectory = [&table](std::uint64_t seed) {
        NoisyCPUImplQPU qpu(table);
        qpu.seed(seed);
        qpu.initState(3);
        std::vector<int> outcomes;
        // gateMatrix asks for a generator. Its own fixed one keeps the gates identical in all runs
        // and apart from the seed under test.
        std::mt19937_64 unused(0);
        for (int round = 0; round < 40; ++round) {
            QStat h = simtest::gateMatrix(HADAMARD_GATE, unused);
            qpu.applySingleGate(round % 3, h, false, HADAMARD_GATE);
            QStat cnot = simtest::gateMatrix(CNOT_GATE, unused);
            qpu.applyDoubleGate(round % 3, (round + 1) % 3, cnot, false, CNOT_GATE);
            // Measuring every fifth round gives 8 outcomes over the 40 rounds.
            if (round % 5 == 4)
                outcomes.push_back(qpu.measureQubit(round % 3));
        }
        return std::make_pair(outcomes, qpu.getQState());
    };
    EXPECT_EQ(trajectory(5), trajectory(5));
    // Eight bits allow only 256 different lists, so two seeds may agree by chance. After a change
    // to the circuit or to the order of draws, another pair of seeds may be needed.
    EXPECT_NE(trajectory(5).first, trajectory(6).first);
}

TEST(NoisyBackEnd, RefusedOperations)
{
    NoisyCPUImplQPU qpu(GateNoiseTable{});
    Qlist qubits = {0};
    prob_vec probabilities;
    QStat matrix = pauliX();
    // This refusal is checked before initState, so it must not depend on a prepared state.
    expectRefusal<std::runtime_error>({"probabilities", [&] { qpu.probabilityMeasure(qubits, probabilities); },
                                       "NoisyCPUImplQPU do not support pmeasure.", {}});
    qpu.initState(1);
    expectRefusal<std::runtime_error>(
        {"noise node", [&] { qpu.process_noise(qubits, matrix); },
         "NoiseCPUImplQPU only support own way noise set by NoiseQVM",
         {"Vessan::NoisyCPUImplQPU::process_noise NoiseCPUImplQPU only support own way noise set by NoiseQVM"}});
    expectRefusal<std::runtime_error>({"debug node", [&] { qpu.debug(nullptr); }, "Not implemented yet",
                                       {"Vessan::NoisyCPUImplQPU::debug Not implemented yet"}});
    // The refused calls leave the state as initState made it.
    EXPECT_EQ(qpu.getQState(), basisState(1, 0));
}

} // namespace Vessan::noisetest
