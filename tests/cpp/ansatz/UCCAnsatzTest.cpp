// The unitary coupled-cluster ansatz on molecules (PySCF FCI as the reference),
// across mappings, reordering and reduction; its options, errors and the
// thinning of similar terms.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/VarOperators.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "ansatzs/UCC.h"
#include "tests/cpp/ansatz/AnsatzTestSupport.h"

namespace Vessan::AnsatzTests {

namespace {

using CircuitTests::Qubits;
using Variational::var;

// The fixtures are read on the first call and kept for the rest of the run, so references handed
// out by molecule() stay valid while later tests run.
const std::vector<Molecule>& molecules()
{
    static const std::vector<Molecule> all = readMolecules();
    return all;
}

const Molecule& molecule(const std::string& name)
{
    // Linear search by exact name, returning a reference into the shared list rather than a copy.
    for (const Molecule& m : molecules())
        if (m.name == name)
            return m;
    // A mistyped or absent fixture name stops the test with that name in the message instead of
    // comparing against wrong energies.
    throw std::runtime_error("no fixture molecule " + name);
}

// One choice of encoding. The tests hand the same pair to qubitProblem and to the ansatz options,
// because an energy only makes sense when circuit and Hamiltonian share an encoding.
struct MappingSetting {
    MappingType kind;
    bool reorder;
};
// Plain Jordan-Wigner has to stay first: the per-excitation test takes entry 0 as the reference
// for the entries after it.
const std::vector<MappingSetting> kSettings = {{Jordan_Wigner, false}, {Parity, false},        {Bravyi_Kitaev, false},
                                        {SegmentParity, false}, {Bravyi_Kitaev, true}, {Jordan_Wigner, true}};

std::string describe(const MappingSetting& s) { return std::string(optionName(s.kind)) + (s.reorder ? " reordered" : ""); }

// Takes the extra options by value and writes the two mapping keys last, so the setting wins over
// a mapping or reorder entry already in extra.
AnsatzOptions optionsFor(const MappingSetting& s, AnsatzOptions extra = {})
{
    extra["mapping method"] = optionName(s.kind);
    extra["reorder"] = s.reorder ? "T" : "F";
    return extra;
}

// By symmetry, the ground state of H2 in this basis mixes just the Hartree-Fock determinant and
// the doubly excited one, so a single angle is enough to reach the FCI energy exactly.
TEST(UCCAnsatz, H2DoublesMinimumIsTheFciEnergyUnderEveryMapping)
{
    const Molecule& h2 = molecule("h2_sto3g");
    for (const MappingSetting& s : kSettings) {
        SCOPED_TRACE(describe(s));
        const QubitProblem problem = qubitProblem(h2, s.kind, s.reorder);
        Qubits q(4);
        UCCAnsatz ucc(q.vec, 2, optionsFor(s));
        ASSERT_EQ(ucc.getParaNum(), 1u);
        auto e = [&](double theta) { return energy(ucc.circuit(std::vector<double>{theta}), problem); };
        // A zero angle leaves the Hartree-Fock state untouched, which checks the problem's
        // encoding and reference state before the minimum is searched.
        EXPECT_NEAR(e(0.0), h2.ehf, 1e-9);
        EXPECT_NEAR(minimumOverAngle(e), h2.efci, 1e-9);
    }
}

TEST(UCCAnsatz, EachExcitationGivesTheSameEnergyUnderEveryMapping)
{
    // One parameter at a time: its Pauli strings commute, so every mapping's
    // Trotter circuit is the same exact exponential in its own encoding.
    for (const char* name : {"h3plus_sto3g", "h4_sto3g"}) {
        const Molecule& m = molecule(name);
        const int qubits = 2 * m.norb;
        // Built once per setting, in the order of kSettings, so that problems[k] belongs to
        // kSettings[k] in the loop below.
        std::vector<QubitProblem> problems;
        for (const MappingSetting& s : kSettings)
            problems.push_back(qubitProblem(m, s.kind, s.reorder));
        Qubits q(qubits);
        const std::size_t electrons = m.nalpha + m.nbeta;
        // Unrestricted, so that one parameter drives one excitation; in the restricted form spin
        // partners would share a parameter, and the commuting-strings argument above would no
        // longer cover them.
        const std::size_t count = UCCAnsatz(q.vec, electrons, {{"excited_level", "SD"}, {"restricted", "F"}}).getParaNum();
        for (std::size_t p = 0; p < count; ++p) {
            std::vector<double> params(count, 0.0);
            params[p] = 0.37;
            double reference = 0;
            for (std::size_t k = 0; k < kSettings.size(); ++k) {
                SCOPED_TRACE(std::string(name) + ", parameter " + std::to_string(p) + ", " + describe(kSettings[k]));
                UCCAnsatz ucc(q.vec, electrons, optionsFor(kSettings[k], {{"excited_level", "SD"}, {"restricted", "F"}}));
                const double e = energy(ucc.circuit(params), problems[k]);
                if (k == 0)
                    reference = e;
                EXPECT_NEAR(e, reference, 1e-10);
                // Variational bound: no normalised state lies below the FCI energy. The slack of
                // 1e-10 is for rounding.
                EXPECT_GE(e, m.efci - 1e-10);
            }
            // Guards against an empty agreement: circuits that did nothing would give the
            // Hartree-Fock energy under all mappings and pass the comparisons above.
            EXPECT_GT(std::abs(reference - m.ehf), 1e-6) << "parameter " << p << " changed nothing";
        }
    }
}

TEST(UCCAnsatz, VariationalCircuitFedWithValuesEqualsTheNumericCircuit)
{
    const Molecule& h4 = molecule("h4_sto3g");
    for (const MappingSetting& s : {MappingSetting{Jordan_Wigner, false}, MappingSetting{Bravyi_Kitaev, true}, MappingSetting{SegmentParity, false}}) {
        SCOPED_TRACE(describe(s));
        const QubitProblem problem = qubitProblem(h4, s.kind, s.reorder);
        Qubits q(8);
        // With the cutoff on, the parameter set to zero below is left out of the circuit; with it
        // off, its terms stay in at zero weight. Both forms have to match the numeric circuit.
        for (const char* cutoff : {"T", "F"}) {
            UCCAnsatz ucc(q.vec, 4, optionsFor(s, {{"excited_level", "SD"}, {"cutoff", cutoff}}));
            std::vector<double> values;
            std::vector<var> params;
            for (std::size_t k = 0; k < ucc.getParaNum(); ++k) {
                // Mixed signs and sizes with one exact zero: k = 0 gives -0.05, k = 1 gives 0.10,
                // k = 2 gives 0.15, k = 3 gives 0 and k = 6 gives -0.35.
                values.push_back(k == 3 ? 0.0 : 0.05 * (k + 1) * (k % 3 ? 1 : -1));
                params.emplace_back(values.back());
            }
            // The overload taking var parameters prints its generator, so the output is captured,
            // both to check it and to keep it out of the test log.
            testing::internal::CaptureStdout();
            const Variational::VariationalQuantumCircuit circuit = ucc.circuit(params);
            const std::string printed = testing::internal::GetCapturedStdout();
            // rfind with position 0 is a starts-with test.
            EXPECT_EQ(printed.rfind("pauli U= {", 0), 0u);
            // The second listing appears when delete_similar is on, which it is not here. The
            // spelling has to match the printed text letter for letter.
            EXPECT_EQ(printed.find("puali U= "), std::string::npos);
            for (const var& v : circuit.get_vars())
                Variational::eval(v, true);
            const auto numeric = CircuitTests::stateAfter(ucc.circuit(values), problem.n, problem.hf);
            const auto fed = CircuitTests::stateAfter(circuit.feed(), problem.n, problem.hf);
            // Compares amplitudes rather than energies, so even a difference in global phase would
            // fail.
            EXPECT_LT((numeric - fed).cwiseAbs().maxCoeff(), 1e-10) << "cutoff " << cutoff;
        }
    }
}

TEST(UCCAnsatz, ParameterCountsAndOptions)
{
    struct Case {
        int qubits;
        std::size_t electrons;
        AnsatzOptions options;
        std::size_t count;
    };
    // Four qubits and two electrons allow one double and two singles: three unrestricted
    // parameters, or two when the singles share one. The value "true" counts as unrestricted. Five
    // electrons count as two pairs, like four. For eight qubits and four electrons, 26 is 18
    // doubles plus 8 singles. The last row shows that an extra key does not disturb the count and
    // that "3 and more" is accepted as a slice count.
    const std::vector<Case> cases = {
        {4, 2, {}, 1},
        {4, 2, {{"excited_level", "SD"}}, 2},
        {4, 2, {{"excited_level", "SD"}, {"restricted", "F"}}, 3},
        {4, 2, {{"excited_level", "SD"}, {"restricted", "true"}}, 3},
        {4, 4, {}, 0},
        {8, 4, {}, 10},
        {8, 5, {}, 10},
        {8, 4, {{"excited_level", "SD"}, {"restricted", "F"}}, 26},
        {4, 2, {{"layer_number", "7"}, {"slices", "3 and more"}}, 1},
    };
    for (const Case& c : cases) {
        Qubits q(c.qubits);
        EXPECT_EQ(UCCAnsatz(q.vec, c.electrons, c.options).getParaNum(), c.count)
            << c.qubits << " qubits, " << c.electrons << " electrons";
    }
}

// A name in the wrong case is not refused: "parity" and "bravyi-kitaev" produce the Jordan-Wigner
// gates, while "Parity" does not.
TEST(UCCAnsatz, MappingNamesAreExact)
{
    // H2 energies at one angle tell the mappings apart through their encodings.
    const Molecule& h3 = molecule("h3plus_sto3g");
    Qubits q(6);
    auto circuitFor = [&](const std::string& name) {
        UCCAnsatz ucc(q.vec, 2, {{"mapping method", name}});
        return CircuitTests::flatGates(ucc.circuit(std::vector<double>{0.2, 0.1, -0.3}));
    };
    // Angles are compared exactly, without a tolerance: two ansatzes that resolve to the same
    // mapping should run the same arithmetic.
    auto sameGates = [](const std::vector<CircuitTests::FlatGate>& a, const std::vector<CircuitTests::FlatGate>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k].type != b[k].type || a[k].targets != b[k].targets || a[k].angle != b[k].angle)
                return false;
        return true;
    };
    const auto jw = circuitFor("Jordan-Wigner");
    EXPECT_TRUE(sameGates(circuitFor("parity"), jw));
    EXPECT_TRUE(sameGates(circuitFor("bravyi-kitaev"), jw));
    EXPECT_FALSE(sameGates(circuitFor("Parity"), jw));
    const auto sp = circuitFor("SegmentParity");
    EXPECT_FALSE(sameGates(sp, jw));
    EXPECT_FALSE(sameGates(sp, circuitFor("Bravyi-Kitaev")));
    // The segment-parity circuit prepares the segment-parity state of the same energy.
    const QubitProblem jwProblem = qubitProblem(h3, Jordan_Wigner, false);
    const QubitProblem spProblem = qubitProblem(h3, SegmentParity, false);
    UCCAnsatz jwAnsatz(q.vec, 2, {}), spAnsatz(q.vec, 2, {{"mapping method", "SegmentParity"}});
    // The first two parameters are zero and fall under the cutoff; the third gives 0.4 to the two
    // excitations that lift the electron pair into different orbitals with opposite spins.
    const std::vector<double> one = {0.0, 0.0, 0.4};
    EXPECT_NEAR(energy(spAnsatz.circuit(one), spProblem), energy(jwAnsatz.circuit(one), jwProblem), 1e-10);
}

TEST(UCCAnsatz, ReductionDropsTwoQubitsForEvenElectronCounts)
{
    // Returns 0 for a circuit without gates too, so the expected values 3 and 5 also prove that
    // gates were produced.
    auto highestQubit = [](const QCircuit& circuit) {
        std::size_t highest = 0;
        for (const auto& g : CircuitTests::flatGates(circuit))
            for (std::size_t t : g.targets)
                highest = std::max(highest, t);
        return highest;
    };
    Qubits q(6);
    UCCAnsatz even(q.vec, 2, {{"mapping method", "Bravyi-Kitaev"}, {"reorder", "T"}, {"excited_level", "SD"}});
    // Six qubits less two leaves 0 to 3. The value 0.3 is above the cutoff, so no excitation drops
    // out and lowers the highest index by accident.
    EXPECT_EQ(highestQubit(even.circuit(std::vector<double>(even.getParaNum(), 0.3))), 3u);
    // With three electrons, the same mapping and reorder options keep the full register, 0 to 5.
    UCCAnsatz odd(q.vec, 3, {{"mapping method", "Bravyi-Kitaev"}, {"reorder", "T"}, {"excited_level", "SD"}});
    EXPECT_EQ(highestQubit(odd.circuit(std::vector<double>(odd.getParaNum(), 0.3))), 5u);
}

TEST(UCCAnsatz, SlicesAndWrongCountsAndBadOptions)
{
    Qubits q(4);
    // Zero slices is accepted and means no evolution steps, hence no gates even for a nonzero
    // parameter.
    UCCAnsatz none(q.vec, 2, {{"slices", "0"}});
    EXPECT_TRUE(CircuitTests::flatGates(none.circuit(std::vector<double>{0.5})).empty());

    UCCAnsatz ucc(q.vec, 2, {});
    try {
        ucc.circuit(std::vector<double>{0.1, 0.2});
        // Reached only if the call did not throw; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "two parameters for one";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Wrong number of parameters");
    }
    {
        // The refusal is also reported on cerr with the name of the method. The block ends the
        // capture before the checks that follow.
        gates_test::CerrCapture err;
        EXPECT_THROW(ucc.circuit(std::vector<var>{}), std::runtime_error);
        EXPECT_EQ(err.locations(), std::vector<std::string>{"Vessan::UCCAnsatz::circuit Wrong number of parameters"});
    }
    // Four electrons fill four qubits, so there is nothing to excite into: an empty parameter
    // vector is the valid input and a single value is one too many.
    UCCAnsatz full(q.vec, 4, {});
    EXPECT_TRUE(CircuitTests::flatGates(full.circuit(std::vector<double>{})).empty());
    EXPECT_THROW(full.circuit(std::vector<double>{0.0}), std::runtime_error);

    struct Bad {
        AnsatzOptions options;
        std::string text;
    };
    // One value with no leading number, one beyond the range of a 32-bit int, and one bad
    // floating-point value.
    const std::vector<Bad> bad = {
        {{{"slices", "x3"}}, "invalid stoi argument"},
        {{{"slices", "99999999999"}}, "stoi argument out of range"},
        {{{"evolution_time", "soon"}}, "invalid stod argument"},
    };
    for (const Bad& b : bad) {
        try {
            // Construction alone has to throw, so options are parsed there and not when a circuit
            // is requested.
            UCCAnsatz(q.vec, 2, b.options);
            ADD_FAILURE() << b.text;
        } catch (const std::exception& e) {
            // Comparing with a std::string checks the characters, not the pointers.
            EXPECT_EQ(e.what(), b.text);
        }
    }
    // A negative slice count would wrap to a huge one.
    EXPECT_THROW(UCCAnsatz(q.vec, 2, {{"slices", "-2"}}), std::invalid_argument);
}

TEST(UCCAnsatz, DeleteSimilarPrintsTheThinnedGenerator)
{
    Qubits q(4);
    UCCAnsatz ucc(q.vec, 2, {{"delete_similar", "T"}});
    testing::internal::CaptureStdout();
    ucc.circuit(std::vector<var>{var(0.4)});
    const std::string printed = testing::internal::GetCapturedStdout();
    // Marks where the thinned listing starts. The assertion after it matters because the position
    // is used as an iterator offset below.
    const std::size_t second = printed.find("puali U= {");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(printed.rfind("pauli U= {", 0), 0u);
    // Eight strings of one double excitation before, one after.
    EXPECT_EQ(std::count(printed.begin(), printed.begin() + second, ':'), 8);
    // Each printed term holds one colon, so counting colons counts terms. The eight strings act on
    // the same four qubits, and thinning keeps one of them.
    EXPECT_EQ(std::count(printed.begin() + second, printed.end(), ':'), 1);
    // The overload taking plain doubles thins without printing.
    testing::internal::CaptureStdout();
    ucc.circuit(std::vector<double>{0.4});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DeleteSimilarTerms, KeepsTheFirstTermOfEachQubitSetAndSize)
{
    PauliOperator op;
    op.insertData("X0 Y1 Y2 Y3", 0.1);
    op.insertData("Y0 X1 X2 X3", 0.2);
    op.insertData("Z1 X12", 0.3);
    op.insertData("Y2 Z11", 0.4);
    op.insertData("", 0.5);
    op.insertData("Z5", 1e-7);
    op.insertData("Z6", std::complex<double>(0, 2e-6));
    // Terms below this magnitude go as well: Z5 at 1e-7 is dropped, Z6 at 2e-6 stays.
    op.set_error_threshold(1e-6);
    deleteSimilarTerms(op);
    std::vector<std::pair<std::string, std::complex<double>>> got;
    for (const auto& term : op.data())
        got.emplace_back(term.first.second, term.second);
    // The order is the operator's own, not that of insertion, so the identity comes first though
    // it was inserted fifth. X0 Y1 Y2 Y3 also stands in for Y0 X1 X2 X3 on the same qubits. Z6
    // shows that the magnitude decides, since its real part is zero.
    const std::vector<std::pair<std::string, std::complex<double>>> expected = {
        {"", 0.5}, {"X0 Y1 Y2 Y3", 0.1}, {"Z1 X12", 0.3}, {"Z6", std::complex<double>(0, 2e-6)}};
    EXPECT_EQ(got, expected);

    // The variational overload judges size by the current value, so Z3 at 1e-8 goes, while Y0 X1
    // goes for sharing its qubits with X0 Y1, despite its larger coefficient.
    var a(0.2), b(1e-8);
    VarPauliOperator v;
    v.insertData("X0 Y1", complex_var(a, var(0.0)));
    v.insertData("Y0 X1", complex_var(var(0.9), var(0.0)));
    v.insertData("Z3", complex_var(b, var(0.0)));
    deleteSimilarTerms(v);
    ASSERT_EQ(v.data().size(), 1u);
    // The surviving coefficient is still the caller's variable and not a constant with the same
    // value, so later changes to it reach the operator.
    EXPECT_EQ(v.data()[0].second.real(), a);
}

} // namespace

} // namespace Vessan::AnsatzTests
