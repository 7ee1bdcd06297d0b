// The UCC and user-defined ansatzes read once as Pauli rotations linear in
// their parameters: their energies, and the energies with one parameter shifted
// at a time, equal those of the ansatz's own circuit simulated gate by gate with
// dense matrices, under every mapping, with and without the cutoff, with a
// parameter matrix and with several slices; also at parameters whose terms
// sit near the operators' drop threshold, where the angles come from the
// ansatz's own generator.
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Variational/PauliEvolutionEnergy.h"
#include "ansatzs/HardwareEfficient.h"
#include "ansatzs/LinearEvolution.h"
#include "ansatzs/UCC.h"
#include "ansatzs/UserDefine.h"
#include "tests/cpp/ansatz/AnsatzTestSupport.h"

namespace Vessan::AnsatzTests {

namespace {

// A random normalised start state and a random Hamiltonian of `terms` terms on n
// qubits, evaluated under the rotations.
PauliEvolutionEnergy randomProblem(const LinearPauliRotations& rotations, std::size_t n, int terms,
                                   std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    QStat start(std::size_t(1) << n);
    double norm = 0.0;
    for (qcomplex_t& a : start) {
        a = qcomplex_t(uniform(rng), uniform(rng));
        norm += std::norm(a);
    }
    for (qcomplex_t& a : start)
        a /= std::sqrt(norm);
    PauliHamiltonian hamiltonian;
    const char letters[] = "IXYZ";
    for (int t = 0; t < terms; ++t) {
        QPauliMap term;
        for (std::size_t q = 0; q < n; ++q)
            if (const char letter = letters[rng() % 4]; letter != 'I')
                term[q] = letter;
        hamiltonian.emplace_back(term, uniform(rng));
    }
    std::vector<std::size_t> addresses(n);
    for (std::size_t q = 0; q < n; ++q)
        addresses[q] = q;
    return PauliEvolutionEnergy(start, rotations, CompiledHamiltonian(hamiltonian, addresses, n));
}
using CircuitTests::Qubits;

const Molecule& h4()
{
    static const std::vector<Molecule> all = readMolecules();
    for (const Molecule& m : all)
        if (m.name == "h4_sto3g")
            return m;
    throw std::runtime_error("no fixture molecule h4_sto3g");
}

// The qubit Hamiltonian of qubitProblem, as terms.
PauliHamiltonian pauliTerms(const Molecule& m, MappingType kind, bool reorder)
{
    FermionOperator h = molecularHamiltonian(m);
    if (reorder)
        reorderSpinOrbitals(h);
    PauliOperator p = fermion2pauli(h, kind);
    if (reorder && kind == Bravyi_Kitaev)
        reduceTwoQubits(p, static_cast<std::size_t>(m.nalpha + m.nbeta), static_cast<std::size_t>(m.nalpha));
    return p.to_hamiltonian_or_throw();
}

// Excitations of H4's Hartree-Fock state as the user writes them (ADAPT-VQE's
// form): doubles and singles, two of them sharing Pauli strings under JW.
const char* const kExcitations = "6+ 5+ 1 2\n7+ 6+ 3 2\n4+ 0\n5+ 1\n6+ 0\n7+ 4+ 1 0";

struct Setting {
    MappingType kind;
    bool reorder;
    const char* cutoff;
    const char* slices;
    // Empty: the UCC ansatz; otherwise the user-defined one's form and items.
    const char* form = "";
    const char* items = "";
    const char* parameterMatrix = "";
};

std::unique_ptr<AbstractAnsatz> makeAnsatz(const Setting& s, const QVec& qubits)
{
    if (std::string(s.form).empty())
        return std::make_unique<UCCAnsatz>(qubits, 4,
                                           AnsatzOptions{{"mapping method", optionName(s.kind)},
                                                         {"reorder", s.reorder ? "T" : "F"},
                                                         {"excited_level", "SD"},
                                                         {"cutoff", s.cutoff},
                                                         {"slices", s.slices},
                                                         {"evolution_time", "0.9"}});
    AnsatzOptions options{{"mapping method", optionName(s.kind)},
                          {s.form, s.items},
                          {"slices", s.slices},
                          {"evolution_time", "0.9"}};
    if (!std::string(s.parameterMatrix).empty())
        options["parameter_matrix"] = s.parameterMatrix;
    return std::make_unique<UserDefineAnsatz>(qubits, 4, options);
}

// Parameter vectors whose terms sit at or near the operators' drop threshold
// (1e-6): every parameter in it, and small values as after a first
// forward-difference step (under and over UCC's 1e-4 cutoff); then
// neighbours equal or 7e-7 apart, whose differences weight some UCC terms.
std::vector<std::vector<double>> nearCutoff(std::size_t count)
{
    const double tiny[] = {2e-6, 5e-7, 1e-6, -1e-6, 3e-6, -2.5e-6, 1e-6 + 1e-12, 8e-6};
    const double lifted[] = {1e-5, -3e-5, 7e-5, 1e-4, -1.2e-5, 4e-5, -9.5e-5};
    std::vector<std::vector<double>> cases(4, std::vector<double>(count));
    for (std::size_t k = 0; k < count; ++k) {
        cases[0][k] = k % 3 == 1 ? 0.06 * static_cast<double>(k + 1) : tiny[k % 8];
        cases[1][k] = k % 2 ? lifted[k % 7] : 0.1 - 0.01 * static_cast<double>(k);
        const double pairStart = 0.04 * static_cast<double>(k / 2 + 1);
        cases[2][k] = k % 2 && (k / 2) % 2 ? pairStart + 7e-7 : pairStart;
        cases[3][k] = k % 2 && (k / 2) % 2 == 0 ? pairStart + 7e-7 : pairStart;
    }
    return cases;
}

TEST(LinearEvolution, EnergiesAndShiftedEnergiesEqualThoseOfTheCircuit)
{
    const Molecule& m = h4();
    const std::vector<Setting> settings = {
        {Jordan_Wigner, false, "F", "1"},
        {Parity, false, "T", "1"},
        {Bravyi_Kitaev, true, "F", "2"},
        {SegmentParity, false, "F", "1"},
        {Bravyi_Kitaev, false, "T", "3"},
        {Jordan_Wigner, false, "", "1", "fermion", kExcitations},
        {Parity, false, "", "2", "fermion", kExcitations},
        {Bravyi_Kitaev, false, "", "1", "fermion", kExcitations},
        {Bravyi_Kitaev, false, "", "2", "fermion", kExcitations},
        // Four parameters spread over the six excitations, one excitation on none.
        {Jordan_Wigner, false, "", "2", "fermion", kExcitations, "1 0 0.5 0 0 -1\n0 1 0 0 0 0.3\n0 0 1\n0 0 0 1"},
        {Jordan_Wigner, false, "", "1", "pauli", "X0 Y4\nY1 X3 Z2\nZ0 Z5\nY5 X6 X7 X2"},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::string(*s.form ? s.form : "ucc") + " " + optionName(s.kind) + (s.reorder ? " reordered" : "") +
                     " cutoff " + s.cutoff + " slices " + s.slices + (*s.parameterMatrix ? " parameter matrix" : ""));
        const QubitProblem problem = qubitProblem(m, s.kind, s.reorder);
        Qubits q(8);
        const std::unique_ptr<AbstractAnsatz> made = makeAnsatz(s, q.vec);
        AbstractAnsatz& ansatz = *made;
        const std::size_t count = ansatz.getParaNum();
        LinearPauliRotations rotations;
        ASSERT_TRUE(linearRotations(ansatz, count, rotations));
        QStat start(256, qcomplex_t(0.0));
        start[problem.hf] = 1.0;
        std::vector<std::size_t> addresses(8);
        for (std::size_t k = 0; k < 8; ++k)
            addresses[k] = k;
        PauliEvolutionEnergy evaluator(start, rotations, CompiledHamiltonian(pauliTerms(m, s.kind, s.reorder), addresses, 8));
        std::vector<double> theta(count);
        for (std::size_t k = 0; k < count; ++k)
            theta[k] = (k == 2) ? 0.0 : 0.07 * static_cast<double>(k + 1) * ((k % 3) != 0 ? 1.0 : -1.0);
        ASSERT_TRUE(clearOfCutoff(rotations, theta));
        EXPECT_NEAR(evaluator.energy(theta), energy(ansatz.circuit(theta), problem), 1e-11);
        const double step = 1e-3;
        std::vector<double> shifted;
        evaluator.shiftedEnergies(theta, step, shifted);
        ASSERT_EQ(shifted.size(), count);
        for (std::size_t k = 0; k < count; ++k) {
            std::vector<double> moved = theta;
            moved[k] += step;
            EXPECT_NEAR(shifted[k], energy(ansatz.circuit(moved), problem), 1e-11) << "parameter " << k;
        }
        // Evaluations after the shifted ones start again from the start state.
        EXPECT_NEAR(evaluator.energy(theta), energy(ansatz.circuit(theta), problem), 1e-11);
        EXPECT_THROW(evaluator.energy(std::vector<double>(count + 1)), std::invalid_argument);

        GeneratorRows rows;
        ASSERT_TRUE(linearRotations(ansatz, count, rotations, &rows));
        LinearEvolution evolution(ansatz, rows, std::make_unique<PauliEvolutionEnergy>(evaluator));
        const std::vector<std::vector<double>> nears = nearCutoff(count);
        for (std::size_t v = 0; v < nears.size(); ++v) {
            const std::vector<double>& near = nears[v];
            SCOPED_TRACE("parameter vector " + std::to_string(v));
            double value = 0.0;
            ASSERT_TRUE(evolution.energy(near, value));
            EXPECT_NEAR(value, energy(ansatz.circuit(near), problem), 1e-11);
            // The driver's step moves parameters out of the band and across
            // UCC's 1e-4 cutoff. Dense runs are slow: each of the first two
            // vectors checks half of the parameters.
            const double driverStep = 1e-4;
            ASSERT_TRUE(evolution.shiftedEnergies(near, driverStep, shifted));
            ASSERT_EQ(shifted.size(), count);
            for (std::size_t k = v; k < count && v < 2; k += 2) {
                std::vector<double> moved = near;
                moved[k] += driverStep;
                EXPECT_NEAR(shifted[k], energy(ansatz.circuit(moved), problem), 1e-11) << "parameter " << k;
            }
            // Generators with one parameter moved are made side by side where
            // the ansatz allows it: the values are those of one thread.
            std::vector<double> alone, team;
            evolution.evaluator().setThreads(1);
            ASSERT_TRUE(evolution.shiftedEnergies(near, driverStep, alone));
            evolution.evaluator().setThreads(4);
            ASSERT_TRUE(evolution.shiftedEnergies(near, driverStep, team));
            evolution.evaluator().setThreads(0);
            EXPECT_EQ(team, alone);
        }
    }
}

TEST(LinearEvolution, OnlyFixedLinearProductsAreRead)
{
    Qubits q(4);
    LinearPauliRotations rotations;
    UCCAnsatz thinned(q.vec, 2, {{"delete_similar", "T"}});
    EXPECT_FALSE(linearRotations(thinned, thinned.getParaNum(), rotations));
    HardwareEfficientAnsatz layered(q.vec, 2, {});
    EXPECT_FALSE(linearRotations(layered, layered.getParaNum(), rotations));
    // The user's circuit text, thinning, and a generator that is not Hermitian
    // (whose circuit is empty, with a message) are left to the circuit.
    UserDefineAnsatz text(q.vec, 2, {{"circuit", "RX q[0],(0.3)\nCNOT q[0],q[1]\nRY q[1],(0.2)"}});
    EXPECT_FALSE(linearRotations(text, text.getParaNum(), rotations));
    UserDefineAnsatz thinnedItems(q.vec, 2, {{"fermion", "2+ 0\n3+ 1"}, {"delete_similar", "T"}});
    EXPECT_FALSE(linearRotations(thinnedItems, thinnedItems.getParaNum(), rotations));
    UserDefineAnsatz plain(q.vec, 2, {{"fermion", "2+ 0\n3+ 1"}, {"with_ucc", "F"}});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(linearRotations(plain, plain.getParaNum(), rotations));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Items that do not parse are refused when the ansatz is made; items that
    // name orbitals past the register are left to the circuit, which raises.
    EXPECT_THROW(UserDefineAnsatz(q.vec, 2, {{"fermion", "{\n2+ 0\n}\n"}}), std::runtime_error);
    UserDefineAnsatz past(q.vec, 2, {{"fermion", "2+ 0\n5+ 1"}});
    EXPECT_FALSE(linearRotations(past, past.getParaNum(), rotations));
    EXPECT_THROW(past.circuit(std::vector<double>{0.1, 0.2}), std::runtime_error);
    // No circuit: no rotations, the start state's energy.
    UserDefineAnsatz none(q.vec, 2, {{"null_circuit", "T"}});
    ASSERT_TRUE(linearRotations(none, none.getParaNum(), rotations));
    EXPECT_EQ(rotations.size(), 0u);
    UCCAnsatz ucc(q.vec, 2, {{"excited_level", "SD"}});
    ASSERT_TRUE(linearRotations(ucc, ucc.getParaNum(), rotations));
    // The operators drop terms of modulus at most 1e-6: values near that are
    // left to the circuit, zero and clear values are not.
    std::vector<double> theta(ucc.getParaNum(), 0.2);
    EXPECT_TRUE(clearOfCutoff(rotations, theta));
    theta[0] = 0.0;
    EXPECT_TRUE(clearOfCutoff(rotations, theta));
    theta[0] = 3e-7;
    EXPECT_FALSE(clearOfCutoff(rotations, theta));
    theta[0] = -2e-6;
    EXPECT_FALSE(clearOfCutoff(rotations, theta));
    // This one's cutoff leaves out excitations under 1e-4 as well; without it
    // such a value is clear.
    theta[0] = 5e-5;
    EXPECT_FALSE(clearOfCutoff(rotations, theta));
    UCCAnsatz uncut(q.vec, 2, {{"excited_level", "SD"}, {"cutoff", "F"}});
    ASSERT_TRUE(linearRotations(uncut, uncut.getParaNum(), rotations));
    EXPECT_TRUE(clearOfCutoff(rotations, theta));
    EXPECT_FALSE(clearOfCutoff(rotations, std::vector<double>(theta.size() + 1, 0.2)));
}

// The generator's terms are matched to the rows in order; anything else leaves
// the energy to the circuit.
TEST(LinearEvolution, GeneratorTermsThatAreNotTheRowsAreRefused)
{
    Qubits q(4);
    UCCAnsatz ucc(q.vec, 2, {{"excited_level", "SD"}, {"cutoff", "F"}, {"slices", "2"}});
    const std::size_t count = ucc.getParaNum();
    LinearPauliRotations rotations;
    GeneratorRows rows;
    ASSERT_TRUE(linearRotations(ucc, count, rotations, &rows));
    ASSERT_GE(rows.terms.size(), 2u);
    // One parameter in the band whose terms the generator still keeps.
    std::vector<double> near(count, 0.3);
    near[0] = 2e-5;
    const std::vector<double> clear(count, 0.3);
    ASSERT_FALSE(clearOfCutoff(rotations, near));
    std::vector<double> angles(rotations.size());
    PauliHamiltonian scratch;
    ASSERT_TRUE(generatorAngles(ucc, rows, rotations.scale, near, scratch, angles));
    ASSERT_EQ(scratch.size(), rows.terms.size());
    GeneratorRows missing = rows, swapped = rows, sliced = rows, timed = rows;
    missing.terms.erase(missing.terms.begin());
    std::swap(swapped.terms[0], swapped.terms[1]);
    sliced.slices += 1;
    timed.time *= 2.0;
    std::vector<double> fewer(missing.terms.size() * rows.slices);
    EXPECT_FALSE(generatorAngles(ucc, missing, rotations.scale, near, scratch, fewer));
    for (const GeneratorRows* other : {&swapped, &sliced, &timed})
        EXPECT_FALSE(generatorAngles(ucc, *other, rotations.scale, near, scratch, angles));
    QStat start(16, qcomplex_t(0.0));
    start[3] = 1.0;
    const PauliHamiltonian z{{QPauliMap{{0, 'Z'}}, 1.0}, {QPauliMap{{1, 'X'}, {2, 'X'}}, 0.5}};
    LinearEvolution evolution(ucc, swapped,
                              std::make_unique<PauliEvolutionEnergy>(start, rotations,
                                                                     CompiledHamiltonian(z, {0, 1, 2, 3}, 4)));
    double value = 0.0;
    std::vector<double> values;
    EXPECT_FALSE(evolution.energy(near, value));
    EXPECT_FALSE(evolution.shiftedEnergies(near, 1e-4, values));
    // Clear of the threshold the formula needs no generator.
    EXPECT_TRUE(evolution.energy(clear, value));
    EXPECT_TRUE(evolution.shiftedEnergies(clear, 1e-4, values));
    EXPECT_EQ(evolution.generatorBuilds(), 2u);
}

// Threads share each run of rotations by its cosets and a lone rotation by its
// pairs, with a barrier between them. Whatever the team, energies are those of
// one thread.
TEST(LinearEvolution, ThreadsChangeNoEnergy)
{
    const std::size_t n = 15, count = 6;
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    LinearPauliRotations rotations;
    rotations.paraCount = count;
    rotations.scale = 0.5;
    for (std::size_t k = 0; k < 90; ++k) {
        // Flips on low bits only, on high bits, or none.
        const std::uint64_t bits = (k % 3 == 0) ? (std::uint64_t(1) << 10) - 1 : (std::uint64_t(1) << n) - 1;
        rotations.xMasks.push_back(k % 7 == 0 ? 0 : (rng() & bits) | 1);
        rotations.zMasks.push_back(rng() & ((std::uint64_t(1) << n) - 1));
        rotations.params.push_back(k % count);
        rotations.weights.push_back(uniform(rng));
        if (k % 4 == 0) {
            rotations.params.push_back((k + 1) % count);
            rotations.weights.push_back(uniform(rng));
        }
        rotations.rowStarts.push_back(rotations.params.size());
    }
    PauliEvolutionEnergy evaluator = randomProblem(rotations, n, 25, rng);
    std::vector<double> theta(count);
    for (double& t : theta)
        t = uniform(rng);
    evaluator.setThreads(1);
    const double alone = evaluator.energy(theta);
    std::vector<double> shiftedAlone;
    evaluator.shiftedEnergies(theta, 1e-4, shiftedAlone);
    for (int threads : {2, 3, 4, 6}) {
        evaluator.setThreads(threads);
        EXPECT_NEAR(evaluator.energy(theta), alone, 1e-12) << threads << " threads";
        std::vector<double> shifted;
        evaluator.shiftedEnergies(theta, 1e-4, shifted);
        for (std::size_t p = 0; p < count; ++p)
            EXPECT_NEAR(shifted[p], shiftedAlone[p], 1e-12) << threads << " threads, parameter " << p;
    }
}

// Shifted energies side by side, each thread with its own saved state: every
// value is that parameter's own energy, bit for bit the same at every thread
// count, also for a parameter that moves no rotation and one that moves a row
// twice, and when the team grows and shrinks between calls.
TEST(LinearEvolution, ShiftedEnergiesSideBySideAreEachParametersOwn)
{
    const std::size_t n = 9, count = 14, unused = 5;
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    LinearPauliRotations rotations;
    rotations.paraCount = count;
    rotations.scale = 0.7;
    for (std::size_t k = 0; k < 60; ++k) {
        rotations.xMasks.push_back(k % 9 == 0 ? 0 : (rng() & ((std::uint64_t(1) << n) - 1)) | 1);
        rotations.zMasks.push_back(rng() & ((std::uint64_t(1) << n) - 1));
        const std::size_t p = (k * 5) % count == unused ? (k + 1) % count : (k * 5) % count;
        rotations.params.push_back(p);
        rotations.weights.push_back(uniform(rng));
        if (k % 6 == 1) {
            rotations.params.push_back(p);
            rotations.weights.push_back(uniform(rng));
        }
        rotations.rowStarts.push_back(rotations.params.size());
    }
    PauliEvolutionEnergy evaluator = randomProblem(rotations, n, 30, rng);
    std::vector<double> theta(count);
    for (double& t : theta)
        t = uniform(rng);
    const double step = 1e-4;
    evaluator.setThreads(1);
    std::vector<double> own(count);
    for (std::size_t p = 0; p < count; ++p) {
        std::vector<double> moved = theta;
        moved[p] += step;
        own[p] = evaluator.energy(moved);
    }
    EXPECT_EQ(own[unused], evaluator.energy(theta));
    std::vector<double> alone;
    evaluator.shiftedEnergies(theta, step, alone);
    for (std::size_t p = 0; p < count; ++p)
        EXPECT_NEAR(alone[p], own[p], 1e-13) << "parameter " << p;
    for (int threads : {2, 5, 3, 8, 1, 4}) {
        evaluator.setThreads(threads);
        std::vector<double> shifted;
        evaluator.shiftedEnergies(theta, step, shifted);
        for (std::size_t p = 0; p < count; ++p)
            EXPECT_EQ(shifted[p], alone[p]) << threads << " threads, parameter " << p;
    }
}

} // namespace

} // namespace Vessan::AnsatzTests
