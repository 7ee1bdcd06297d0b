// The noisy machine: gate-noise settings, runs and shots, the summed shot
// expectation against the exact noisy value (NumPy), seeds and threads.
#include <cmath>
#include <random>
#include <tuple>

#include <rapidjson/document.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/DensityMatrixSampler.h"
#include "Core/QuantumMachine/IdealQVM.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"
#include "NoiseTestSupport.h"
#include "tests/cpp/simulation/StateTestSupport.h"

namespace Vessan::noisetest {

namespace {

// Gives each test its own initialized machine with as many classical bits as qubits. Noise can
// still be set on it afterwards, since settings made after init count from the next shots on.
struct Ready
{
    explicit Ready(std::size_t qubits = 3)
    {
        machine.init();
        q = machine.allocateQubits(qubits);
        c = machine.allocateCBits(qubits);
    }
    NoiseQVM machine;
    QVec q;
    std::vector<ClassicalCondition> c;
};

// Scans the fixture for the row with this circuit name and Pauli word. A missing row records a
// failure and returns 0 without stopping the test, so a comparison that follows may fail as well;
// the message here names the cause.
double expectationOf(const std::string& name, const std::string& word)
{
    for (const std::string& line : fixtureFile("noise_expectations.txt")) {
        std::istringstream in(line);
        std::string key, case_name, w;
        double value = 0;
        in >> key >> case_name >> w >> value;
        if (case_name == name && w == word)
            return value;
    }
    ADD_FAILURE() << "no reference for " << name << " " << word;
    return 0;
}

// The two ways the machine reads bases: few qubits from the density matrix,
// a state past its size from one trajectory per shot.
struct ShotMode
{
    const char* name;
    std::size_t qubits;
    int shots;
    // The expected answer of readsDensityMatrix, kept beside the sizes so that a changed selection
    // rule shows up as a failure and does not quietly leave one path untested.
    bool density;
};
// With equal passes the density matrix wins above 8 x 2^n shots: 32 shots for 2 qubits, which
// 20000 far exceeds, but 65536 for 13 qubits, which 4000 does not reach. Changing a size or a shot
// count can move a row to the other mode.
const ShotMode kShotModes[] = {{"density matrix", 2, 20000, true}, {"trajectories", 13, 4000, false}};

// Whether the machine would draw these bases' shots from the density matrix.
bool readsDensityMatrix(NoiseQVM& machine, QProg& prog, const std::vector<ParityBasis>& bases, int shots)
{
    // The noise table is read here, so the answer holds only for noise set before the call.
    NoisyCPUImplQPU qpu(machine.getGateNoiseTable());
    const RecordedGates gates = RecordedGates::record(prog.getImplementationPtr());
    ParityReadPlan plan;
    DensityMatrixSampler sampler;
    // The order of the three conditions matters: compile needs the finished plan, and preferredFor
    // judges what compile produced. The state size is the highest qubit address used plus one, not
    // the number allocated, which is why a lone Z on the last qubit is enough to force a large
    // state.
    return makeParityReadPlan(bases, qpu, prog.getImplementationPtr()->get_max_qubit_addr() + 1, plan) &&
           sampler.compile(gates.list(), machine.getGateNoiseTable(), plan) &&
           sampler.preferredFor(static_cast<std::size_t>(shots));
}

} // namespace

TEST(NoiseQVMTest, GateNoiseSettings)
{
    NoiseQVM machine;
    struct Case
    {
        int code;
        unsigned qubits;
    };
    // Codes 36 and 37 and CNOT must be filed for two qubits, the rest for one. Reading back()
    // works because each accepted setting appends its record at the end of the table.
    for (const Case& c : {Case{36, 2}, Case{37, 2}, Case{CNOT_GATE, 2}, Case{100, 1}, Case{101, 1}, Case{0, 1},
                          Case{U4_GATE, 1}}) {
        machine.set_gate_noise(BITFLIP_KRAUS_OPERATOR, static_cast<GateType>(c.code), 0.1);
        EXPECT_EQ(machine.getGateNoiseTable().getErrors().back().qubitNum, c.qubits) << c.code;
    }
    // Remembered so that the refused settings below can be shown to leave the table as it was.
    const std::size_t filed = machine.getGateNoiseTable().getErrors().size();
    Ready ready;
    // The first two entries use codes outside the accepted set, just past 37 and below zero. The
    // third has a valid code but names a group of two qubits for the one-qubit RX.
    for (auto bad : std::vector<std::function<void()>>{
             [&] { machine.set_gate_noise(BITFLIP_KRAUS_OPERATOR, static_cast<GateType>(38), 0.1); },
             [&] { machine.set_gate_noise(BITFLIP_KRAUS_OPERATOR, static_cast<GateType>(-3), 0.1); },
             [&] { machine.set_gate_noise(BITFLIP_KRAUS_OPERATOR, RX_GATE, 0.1, {{ready.q[0], ready.q[1]}}); }})
        expectRefusal<std::runtime_error>({"gate code or group", bad, "Error: noise qubit", {}});
    expectRefusal<std::runtime_error>(
        {"probability", [&] { machine.set_gate_noise(DAMPING_KRAUS_OPERATOR, RX_GATE, 1.5); }, "Error: noise prob range",
         {}});
    expectRefusal<std::runtime_error>(
        {"model", [&] { machine.set_gate_noise(PAULI_KRAUS_MAP, RX_GATE, 0.5); }, "Error: NOISE_MODEL", {}});
    EXPECT_EQ(machine.getGateNoiseTable().getErrors().size(), filed);

    // The factory returns a raw pointer, and the unique_ptr takes over its deletion.
    std::unique_ptr<QuantumMachine> made(QuantumMachineFactory::getInstance().makeMachine(NOISE));
    ASSERT_NE(nullptr, dynamic_cast<NoiseQVM*>(made.get()));
    EXPECT_EQ(NOISE, dynamic_cast<QVM&>(*made).getMachineType());
}

TEST(NoiseQVMTest, RunsShotsAndRefusals)
{
    // Never initialized, so a run has to be refused before the program, which is empty here,
    // matters.
    NoiseQVM bare;
    QProg empty;
    std::vector<ClassicalCondition> none;
    expectRefusal<std::runtime_error>(
        {"before init", [&] { bare.runWithConfiguration(empty, none, 10, NoiseModel()); }, "Error: NoisyCPUImplQPU.",
         {}});

    Ready r;
    QProg prog;
    prog << X(r.q[0]) << Measure(r.q[0], r.c[0]) << Measure(r.q[1], r.c[1]);
    std::vector<ClassicalCondition> bits = {r.c[0], r.c[1]};
    EXPECT_EQ(r.machine.runWithConfiguration(prog, bits, 5, NoiseModel()),
              (std::map<std::string, std::size_t>{{"01", 5}}))
        << "c0 read 1: the first listed bit is the last character";
    // With a list of bits zero shots is a valid request with an empty result, whereas the overload
    // without the list refuses zero further down.
    EXPECT_TRUE(r.machine.runWithConfiguration(prog, bits, 0, NoiseModel()).empty());
    // Without a list the keys cover the two bits the program measures, not all three allocated
    // ones, hence "01" and not "001".
    EXPECT_EQ(r.machine.runWithConfiguration(prog, 4, NoiseModel()), (std::map<std::string, std::size_t>{{"01", 4}}));

    expectRefusal<run_fail>({"negative shots", [&] { r.machine.runWithConfiguration(prog, bits, -1, NoiseModel()); },
                             "shots data error run error",
                             {"Vessan::NoiseQVM::runWithConfiguration shots data error"}});
    expectRefusal<run_fail>({"no shots", [&] { r.machine.runWithConfiguration(prog, 0, NoiseModel()); },
                             "shots data error run error",
                             {"Vessan::NoiseQVM::runWithConfiguration shots data error"}});
    // Covers a negative, a fractional and a quoted number, a missing key, a value above the 32-bit
    // signed limit of 2147483647, a document that is not an object, and text that does not parse.
    // They all give the same message, so the JSON text serves as the case name.
    for (const char* text : {R"({"shots": -1})", R"({"shots": 2.5})", R"({"shots": "100"})", R"({"other": 1})",
                             R"({"shots": 3000000000})", "[1]", "{"}) {
        rapidjson::Document document;
        document.Parse(text);
        expectRefusal<std::runtime_error>({text, [&] { r.machine.runWithConfiguration(prog, bits, document, NoiseModel()); },
                                           "runWithConfiguration param don't  have shots", {}});
    }
    rapidjson::Document hundred;
    hundred.Parse(R"({"shots": 100})");
    EXPECT_EQ(r.machine.runWithConfiguration(prog, bits, hundred, NoiseModel()).at("01"), 100u);

    expectRefusal<std::runtime_error>({"async", [&] { r.machine.asyncRun(prog, NoiseModel()); }, "not implementd yet", {}});
    expectRefusal<std::runtime_error>({"progress", [&] { r.machine.getProcessedQGateNum(); }, "not implementd yet", {}});
    expectRefusal<qvm_attributes_error>({"threads", [&] { r.machine.set_parallel_threads(0); },
                                         "_Set max thread is zero",
                                         {"Vessan::NoiseQVM::set_parallel_threads _Set max thread is zero"}});

    // Noise set after init counts from the next shots on.
    r.machine.set_gate_noise(BITFLIP_KRAUS_OPERATOR, PAULI_X_GATE, 1.0);
    // The certain flip after X undoes it, so c0 now reads 0 in all three shots where it read 1
    // before.
    EXPECT_EQ(r.machine.runWithConfiguration(prog, bits, 3, NoiseModel()), (std::map<std::string, std::size_t>{{"00", 3}}));
}

TEST(NoiseQVMTest, WithoutNoiseItRunsAsTheIdealMachine)
{
    std::mt19937_64 rng(8);
    Ready noisy(4);
    // Fills the table with every model from 0 to 5 on every code in the range, each with
    // probability 0. The noisy path therefore has records to look up for the gates, yet none may
    // change the state.
    for (int code = I_GATE; code <= P11_GATE; ++code)
        for (int model = 0; model <= 5; ++model)
            noisy.machine.set_gate_noise(static_cast<NOISE_MODEL>(model), static_cast<GateType>(code), 0.0);
    // The machine is initialized again once the noise is set, so the qubits are allocated anew and
    // the old handles in q are replaced before a program is built.
    noisy.machine.init();
    noisy.q = noisy.machine.allocateQubits(4);
    CPUQVM ideal;
    ideal.init();
    QVec q = ideal.allocateQubits(4);
    const QStat u = simtest::randomUnitary(4, rng);
    // The same gates are built for each machine on its own qubits. The random two-qubit unitary is
    // applied to (3, 1) and (1, 0), higher index first, so a mistake in the qubit order of a
    // general matrix would show.
    auto build = [&u](QVec& qs) {
        QProg prog;
        prog << H(qs[0]) << RY(qs[1], 0.3) << CNOT(qs[0], qs[2]) << QDouble(qs[3], qs[1], u) << RZ(qs[2], 1.1)
             << CZ(qs[2], qs[3]) << QDouble(qs[1], qs[0], u);
        return prog;
    };
    QProg a = build(noisy.q), b = build(q);
    noisy.machine.runAndGetResultMap(a, NoiseModel());
    ideal.runAndGetResultMap(b, NoiseModel());
    // Exact equality is meant: with probability 0 the noisy machine must reproduce the ideal
    // amplitudes bit for bit, not merely within a tolerance.
    EXPECT_EQ(noisy.machine.getQState(), ideal.getQState());
}

TEST(NoiseQVMTest, SummedShotExpectationMatchesTheNoisyDensityMatrix)
{
    const int shots = 4000;
    for (const RefCircuit& c : referenceCircuits()) {
        for (const ShotMode& mode : kShotModes) {
            if (c.name != "kind0" && c.name != "kind3")
                continue;
            SCOPED_TRACE(c.name + ", " + mode.name);
            // In trajectory mode the circuit runs on a 13-qubit machine; otherwise it keeps its
            // own size, and the qubit count in the mode's row is not used.
            const bool padded = !mode.density;
            Ready r(padded ? mode.qubits : c.qubits);
            for (const RefNoise& n : c.noise)
                r.machine.set_gate_noise(static_cast<NOISE_MODEL>(n.model), static_cast<GateType>(n.code), n.p);
            r.machine.seedNoise(5);
            QProg prog;
            for (const RefStep& step : c.steps) {
                Qubit* a = r.q[step.qubits[0]];
                // The chain ends in RZ for any other name, and step.kind is not looked at. It fits
                // circuits made only of these six gates, so admitting another circuit above may
                // need more branches.
                if (step.name == "CNOT")
                    prog << CNOT(a, r.q[step.qubits[1]]);
                else if (step.name == "CZ")
                    prog << CZ(a, r.q[step.qubits[1]]);
                else if (step.name == "H")
                    prog << H(a);
                else if (step.name == "RX")
                    prog << RX(a, step.angles[0]);
                else if (step.name == "RY")
                    prog << RY(a, step.angles[0]);
                else
                    prog << RZ(a, step.angles[0]);
            }
            // Touching the last qubit raises the state to 13 qubits. No word of the Hamiltonian
            // reads that qubit, so the reference values still apply.
            if (padded)
                prog << Z(r.q[mode.qubits - 1]);
            // Z words only: X or Y factors would add noisy basis changes.
            const PauliHamiltonian hamiltonian = {
                {{}, 0.25}, {{{0, 'Z'}, {1, 'Z'}, {2, 'Z'}}, 0.6}, {{{0, 'Z'}}, -0.4}};
            const double zzz = expectationOf(c.name, "ZZZ"), z = expectationOf(c.name, "ZII");
            const double exact = 0.25 + 0.6 * zzz - 0.4 * z;
            // The weights are the squared coefficients, 0.6^2 = 0.36 and 0.4^2 = 0.16, each times
            // the variance 1 - e^2 of a reading of +1 or -1. The constant 0.25 has no spread.
            const double sigma = std::sqrt((0.36 * (1 - zzz * zzz) + 0.16 * (1 - z * z)) / shots);
            const double estimate = r.machine.getHamiltonianExpectation(prog, hamiltonian, r.q, shots);
            // The small constant keeps the bound above zero for rounding when both words are
            // certain and sigma is 0.
            EXPECT_NEAR(estimate, exact, 5 * sigma + 1e-12);
        }
    }
    // A term without factors adds its coefficient; Z on a flipped qubit reads -1.
    Ready flipped(1);
    QProg x;
    x << X(flipped.q[0]);
    // The sum is -1.2 + 0.5 * (-1) = -1.7. Without noise all shots read the same value, so the
    // tolerance covers rounding only.
    EXPECT_NEAR(flipped.machine.getHamiltonianExpectation(x, {{{}, -1.2}, {{{0, 'Z'}}, 0.5}}, flipped.q, 1000), -1.7,
                1e-12);
    expectRefusal<std::invalid_argument>(
        {"index past the qubits",
         [&] { flipped.machine.getHamiltonianExpectation(x, {{{{3, 'Z'}}, 1.0}}, flipped.q, 10); }, "pos overflow",
         {"Vessan::QVec::operator [] pos overflow"}});
}

TEST(NoiseQVMTest, SeededShotsRepeatWhateverTheThreadCount)
{
    // Builds a new machine on every call, so two results can agree only through the seed and not
    // through state left over from an earlier run.
    auto counts = [](std::uint64_t seed, std::size_t threads) {
        Ready r(5);
        r.machine.set_gate_noise(DEPOLARIZING_KRAUS_OPERATOR, HADAMARD_GATE, 0.2);
        r.machine.set_gate_noise(DAMPING_KRAUS_OPERATOR, CNOT_GATE, 0.3);
        r.machine.set_gate_noise(BITFLIP_KRAUS_OPERATOR, static_cast<GateType>(kMeasureNoiseCode), 0.05);
        r.machine.set_parallel_threads(threads);
        r.machine.seedNoise(seed);
        QProg prog;
        for (int i = 0; i < 5; ++i)
            prog << H(r.q[i]);
        for (int i = 0; i < 4; ++i)
            prog << CNOT(r.q[i], r.q[i + 1]);
        for (int i = 0; i < 5; ++i)
            prog << Measure(r.q[i], r.c[i]);
        const auto result = r.machine.runWithConfiguration(prog, r.c, 300, NoiseModel());
        std::vector<long long> bits;
        for (auto& bit : r.c)
            bits.push_back(bit.get_val());
        // Besides the counts, the tuple holds the result map, the state and the classical bits
        // that the run leaves behind. Those depend on which shot is treated as the last, which
        // threads must not change.
        return std::make_tuple(result, r.machine.getResultMap(), r.machine.getQState(), bits);
    };
    const auto one = counts(17, 1);
    EXPECT_EQ(one, counts(17, 1));
    // Side by side: the same counts, and the machine left as after the last shot.
    EXPECT_EQ(one, counts(17, 4));
    // Only the counts are compared for another seed: with all five qubits measured at the end, the
    // last shot could leave the same bits and state by chance.
    EXPECT_NE(std::get<0>(one), std::get<0>(counts(18, 4)));
}

TEST(NoiseQVMTest, BasesReadFromSharedShotsMatchTheNoisyChannel)
{
    // A Bell state whose CNOT is depolarized by q reads <ZZ> = <XX> = 1 - q, <YY> = -(1 - q)
    // and <Z0> = 0; a bit flip p before every measurement scales the two-qubit
    // parities by (1 - 2p)^2. On 2 qubits the shots come from the density
    // matrix; a Z on qubit 12 (a state too large for it) keeps the trajectories.
    const double q = 0.3;
    for (const ShotMode& mode : kShotModes) {
        for (double p : {0.0, 0.2}) {
            for (std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
                SCOPED_TRACE(std::string(mode.name) + ", flip " + std::to_string(p) + ", threads " +
                             std::to_string(threads));
                Ready r(mode.qubits);
                // Only CNOT and, for p > 0, the measurement carry noise, so the X and Y basis
                // changes add none and the closed forms stay simple.
                r.machine.set_gate_noise(DEPOLARIZING_KRAUS_OPERATOR, CNOT_GATE, q);
                if (p > 0)
                    r.machine.set_gate_noise(BITFLIP_KRAUS_OPERATOR, static_cast<GateType>(kMeasureNoiseCode), p);
                r.machine.set_parallel_threads(threads);
                r.machine.seedNoise(23);
                QProg prog;
                prog << H(r.q[0]) << CNOT(r.q[0], r.q[1]);
                if (mode.qubits > 2)
                    prog << Z(r.q[mode.qubits - 1]);
                // Mask bits follow the order of the letters, not the qubit addresses: the last
                // basis lists qubit 1 first, so 0b10 there picks qubit 0.
                const std::vector<ParityBasis> bases = {{{{r.q[0], 'Z'}, {r.q[1], 'Z'}}, {0b11, 0b01}},
                                                        {{{r.q[0], 'X'}, {r.q[1], 'X'}}, {0b11}},
                                                        {{{r.q[1], 'Y'}, {r.q[0], 'Y'}}, {0b11, 0b10}}};
                // Fails if the mode named in the trace is not the one the machine would choose,
                // since the values below agree in both modes and could not tell them apart.
                EXPECT_EQ(readsDensityMatrix(r.machine, prog, bases, mode.shots), mode.density);
                const auto even = r.machine.sampleParities(prog, bases, mode.shots);
                // For p = 0.2 the scale is 0.6^2 = 0.36, so <ZZ> falls from 0.7 to 0.252.
                // Single-qubit parities are 0 already and stay there.
                const double scale = (1 - 2 * p) * (1 - 2 * p);
                const std::vector<std::vector<double>> exact = {{(1 - q) * scale, 0.0}, {(1 - q) * scale},
                                                                {-(1 - q) * scale, 0.0}};
                for (std::size_t b = 0; b < bases.size(); ++b)
                    for (std::size_t m = 0; m < bases[b].masks.size(); ++m) {
                        // Turns a count of even outcomes into a mean of +1 and -1 readings: 17000
                        // even out of 20000 gives (34000 - 20000) / 20000 = 0.7.
                        const double value = (2.0 * static_cast<double>(even[b][m]) - mode.shots) / mode.shots;
                        const double sigma = std::sqrt((1 - exact[b][m] * exact[b][m]) / mode.shots);
                        EXPECT_NEAR(value, exact[b][m], 6 * sigma) << "basis " << b << " mask " << m;
                    }
            }
        }
    }
}

TEST(NoiseQVMTest, SeededBasisReadingsRepeatWhateverTheThreadCount)
{
    for (const ShotMode& mode : kShotModes) {
        SCOPED_TRACE(mode.name);
        auto counts = [&mode](std::uint64_t seed, std::size_t threads) {
            // One qubit more than the mode's row, because the program uses three: 3 qubits in one
            // mode, and 14 in the other, where the Z acts on index 13.
            Ready r(mode.qubits + 1);
            r.machine.set_gate_noise(DEPOLARIZING_KRAUS_OPERATOR, CNOT_GATE, 0.2);
            r.machine.set_gate_noise(DAMPING_KRAUS_OPERATOR, HADAMARD_GATE, 0.3);
            r.machine.set_parallel_threads(threads);
            r.machine.seedNoise(seed);
            QProg prog;
            prog << H(r.q[0]) << CNOT(r.q[0], r.q[1]) << RY(r.q[2], 0.7) << CNOT(r.q[1], r.q[2]);
            if (mode.qubits > 2)
                prog << Z(r.q[mode.qubits]);
            // The second basis reads qubits 0 and 2 with mask 0b11, since the bits number its
            // letters and skip no unused qubit.
            const std::vector<ParityBasis> bases = {
                {{{r.q[0], 'Z'}, {r.q[1], 'Z'}, {r.q[2], 'Z'}}, {0b111, 0b001}},
                {{{r.q[0], 'X'}, {r.q[2], 'Y'}}, {0b11}}};
            EXPECT_EQ(readsDensityMatrix(r.machine, prog, bases, 500), mode.density);
            return r.machine.sampleParities(prog, bases, 500);
        };
        const auto one = counts(17, 1);
        EXPECT_EQ(one, counts(17, 1));
        // The even counts must match exactly for 1 and 4 threads, so the way shots are divided
        // among threads must not influence their draws, in either mode.
        EXPECT_EQ(one, counts(17, 4));
        EXPECT_NE(one, counts(18, 4));
    }
}

} // namespace Vessan::noisetest
