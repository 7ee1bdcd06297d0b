// Spin-orbital reordering, two-qubit reduction and the UCC generator: worked
// examples, and molecular Hamiltonians whose ground energy (PySCF FCI) must
// survive mapping, reordering and reduction.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/VarOperators.h"
#include "mappings/Mappings.h"
#include "tests/cpp/mappings/MappingTestSupport.h"
#include "tests/cpp/operators/NodeShapes.h"

namespace Vessan::MappingTests {

namespace {

using Variational::var;

// A coefficient part evaluates to a 1 by 1 matrix, and this takes its single entry.
double value(const var& v) { return Variational::eval(v, true)(0, 0); }

// ---------------------------------------------------------------- reordering

TEST(ReorderSpinOrbitals, InterleavedToBlocked)
{
    FermionOperator op;
    // The highest index 5 gives six spin orbitals, three of each spin. Even 2p moves to p and odd
    // 2p + 1 to p + 3, so 1 becomes 3, 2 becomes 1 and 4 becomes 2. The ladder operators keep
    // their places in the word.
    op.insertData("0+ 1+ 2+ 3 4 5", Complex(0.5, -0.5));
    op.insertData("", 2.0);
    reorderSpinOrbitals(op);
    const auto terms = op.data();
    ASSERT_EQ(terms.size(), 2u);
    const std::vector<OrbitalAct> expected = {{0, true}, {3, true}, {1, true}, {4, false}, {2, false}, {5, false}};
    EXPECT_EQ(terms[0].first.first, expected);
    // The rebuilt text ends in a space, unlike the text that was inserted.
    EXPECT_EQ(terms[0].first.second, "0+ 3+ 1+ 4 2 5 ");
    EXPECT_EQ(terms[0].second, Complex(0.5, -0.5));
    EXPECT_EQ(terms[1].first.second, "");
    EXPECT_EQ(terms[1].second, Complex(2.0));
}

TEST(ReorderSpinOrbitals, KeepsTermOrderAndDoesNotNormalOrder)
{
    FermionOperator op;
    op.insertData("1+ 2", 1.0);
    // This term is its own image, but it raises the count to four spin orbitals, which makes the
    // offset for odd indices 2.
    op.insertData("3+ 3", 1.0);
    reorderSpinOrbitals(op);
    const auto terms = op.data();
    EXPECT_EQ(terms[0].first.first, (std::vector<OrbitalAct>{{2, true}, {1, false}}));
    EXPECT_EQ(terms[0].first.second, "2+ 1 ");
    EXPECT_EQ(terms[1].first.second, "3+ 3 ");
}

TEST(ReorderSpinOrbitals, ConstantOnlyAndEmptyOperatorsStay)
{
    FermionOperator constant;
    constant.insertData("", 1.5);
    reorderSpinOrbitals(constant);
    ASSERT_EQ(constant.data().size(), 1u);
    EXPECT_EQ(constant.data()[0].first.second, "");
    FermionOperator empty;
    reorderSpinOrbitals(empty);
    EXPECT_TRUE(empty.is_empty());
}

TEST(ReorderSpinOrbitals, VariationalFormRewritesTheSameWay)
{
    VarFermionOperator op;
    var re(0.25), im(0.0);
    // Both terms share the two nodes, so the rewrite must touch the words and leave the
    // coefficients alone.
    op.insertData("1+ 2", complex_var(re, im));
    op.insertData("3+ 3", complex_var(re, im));
    reorderSpinOrbitals(op);
    EXPECT_EQ(op.m_data[0].first.second, "2+ 1 ");
    EXPECT_EQ(op.m_data[0].second.real(), re); // the coefficient node is kept
}

// ---------------------------------------------------------------- reduction

std::vector<std::pair<std::string, Complex>> keyed(const PauliOperator& op)
{
    // Stored order, repeated words and trailing spaces are kept. termMap would sum the repeats and
    // hide what the in-place rewrites leave behind.
    std::vector<std::pair<std::string, Complex>> out;
    for (const auto& term : op.data())
        out.emplace_back(term.first.second, term.second);
    return out;
}

TEST(ReduceTwoQubits, DropsTheParityQubitsWithTheSectorSign)
{
    struct Case {
        std::size_t electrons;
        Complex sign;
    };
    // The sign is that of half the electron count: 4 and 0 give an even half and plus, 2 and 6 an
    // odd half and minus.
    for (const Case& c : {Case{4, 1.0}, Case{2, -1.0}, Case{6, -1.0}, Case{0, 1.0}}) {
        PauliOperator op;
        op.insertData("", 0.5);
        // The highest qubit is 7, so qubits 3 and 7 are dropped and Y5 moves down to Y4. The
        // factor on qubit 3 goes by position, X as well as Z, and brings the sector sign. Qubit 7
        // holds the parity of the even total and contributes plus one.
        op.insertData("Z0 X3 Y5 Z7", Complex(0.2, 0.1));
        op.insertData("Z3 Z7", 0.3);
        op.insertData("Z3", 0.4);
        op.insertData("X1", 0.6);
        op.insertData("X1", 0.7);
        reduceTwoQubits(op, c.electrons);
        // Nothing is merged: "Z3 Z7" and "Z3" shrink to empty words that stay beside the constant,
        // and X1 remains twice. A word that loses no factor is still rewritten with a trailing
        // space.
        const std::vector<std::pair<std::string, Complex>> expected = {
            {"", 0.5}, {"Z0 Y4 ", c.sign * Complex(0.2, 0.1)}, {"", c.sign * 0.3}, {"", c.sign * 0.4}, {"X1 ", 0.6}, {"X1 ", 0.7}};
        EXPECT_EQ(keyed(op), expected) << c.electrons << " electrons";
        // Each part's sign flips on its own: a zero imaginary part turns to -0.
        EXPECT_EQ(std::signbit(op.data()[2].second.imag()), c.sign.real() < 0) << c.electrons << " electrons";
        EXPECT_EQ(op.data()[2].first.first.size(), 0u);
        // The factor map must be renumbered along with the text, because dense matrices and later
        // steps can read either.
        EXPECT_EQ(op.data()[1].first.first, (QPauliMap{{0, 'Z'}, {4, 'Y'}}));
    }
}

TEST(ReduceTwoQubits, OddElectronCountChangesNothing)
{
    // The check compares the texts as inserted, without a trailing space, so even a harmless
    // rewrite of the words would fail.
    PauliOperator op;
    op.insertData("Z0 X3 Y5 Z7", 0.2);
    op.insertData("Z3", 0.4);
    const auto before = keyed(op);
    reduceTwoQubits(op, 3);
    EXPECT_EQ(keyed(op), before);
    // A share of 2 out of 3 is uneven, yet the odd total takes precedence and nothing is thrown.
    reduceTwoQubits(op, 3, 2);
    EXPECT_EQ(keyed(op), before);
}

TEST(ReduceTwoQubits, RefusesAnUnevenSpinShare)
{
    PauliOperator op;
    op.insertData("Z0 Z3", 0.2);
    try {
        // The third argument is the number of electrons in one spin. Two of two is not half, so
        // the sector sign derived from electrons / 2 would not apply.
        reduceTwoQubits(op, 2, 2);
        FAIL() << "a triplet share was reduced";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("half of the electrons in each spin"), std::string::npos);
    }
    VarPauliOperator v;
    v.insertData("Z0 Z3", complex_var(var(0.2), var(0.0)));
    EXPECT_THROW(reduceTwoQubits(v, 4, 1), std::runtime_error);
    // The old text is still there, so the refusal comes before any term is rewritten.
    EXPECT_EQ(v.data()[0].first.second, "Z0 Z3");
}

TEST(ReduceTwoQubits, VariationalNegationStaysAnExpression)
{
    var re(0.2), im(-0.1);
    VarPauliOperator op;
    op.insertData("Z0 X3 Y5 Z7", complex_var(re, im));
    // One electron per spin gives the sign -1. It must enter as a product node on the coefficient,
    // so that a later set_value on the leaf still shows through the reduced operator.
    reduceTwoQubits(op, 2, 1);
    const auto term = op.data()[0];
    EXPECT_EQ(term.first.second, "Z0 Y4 ");
    EXPECT_DOUBLE_EQ(value(term.second.real()), -0.2);
    EXPECT_DOUBLE_EQ(value(term.second.imag()), 0.1);
    re.set_value(0.7);
    EXPECT_DOUBLE_EQ(value(term.second.real()), -0.7);
    EXPECT_TRUE(OperatorTests::isPartTimesMinusOne(term.second.real(), re));
    EXPECT_TRUE(OperatorTests::isPartTimesMinusOne(term.second.imag(), im));

    // One node in both parts: its product with -1.0 for the real part comes first.
    var theta(0.3);
    VarPauliOperator shared;
    shared.insertData("Z1 Z3", complex_var(theta, theta));
    reduceTwoQubits(shared, 2);
    const std::vector<var> parents = theta.parents();
    // Checked first because the next two lines index the parents.
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_TRUE(parents[0] == shared.data()[0].second.real());
    EXPECT_TRUE(parents[1] == shared.data()[0].second.imag());
}

// ---------------------------------------------------------------- UCC generator

TEST(TransCC2UCC, GeneratorIsMinusTwiceTheImaginaryPart)
{
    // For a coefficient c the generator i(T - T^dagger) has i(c - conj(c)) = -2 Im c, as Pauli
    // words are Hermitian. Here that is -2 * 0.5 = -1, and the real part 0.3 cancels.
    PauliOperator single("X0 Y1", Complex(0.3, 0.5));
    EXPECT_EQ(keyed(transCC2UCC(single)), (std::vector<std::pair<std::string, Complex>>{{"X0 Y1", -1.0}}));

    PauliOperator real;
    real.insertData("X0", 0.3);
    real.insertData("Z1 Z2", -2.0);
    EXPECT_TRUE(transCC2UCC(real).is_empty());

    // The two Y0 terms add up to an imaginary part of 1.5 and give -3. The result comes in key
    // order, with X1 before Y0, while the input keeps its three terms.
    PauliOperator mixed;
    mixed.insertData("Y0", Complex(0.0, 1.0));
    mixed.insertData("X1", Complex(0.0, 0.25));
    mixed.insertData("Y0", Complex(0.1, 0.5));
    EXPECT_EQ(keyed(transCC2UCC(mixed)), (std::vector<std::pair<std::string, Complex>>{{"X1", -0.5}, {"Y0", -3.0}}));
    EXPECT_EQ(mixed.data().size(), 3u);
}

TEST(TransCC2UCC, GeneratorIsHermitianAndEqualsITMinusTDagger)
{
    // Dense check: i (T - T^dagger) for a random complex T.
    PauliOperator t;
    const char* words[] = {"X0 Y1", "Z0", "Y0 Y1 Z2", "X2", "Z1 X2"};
    // The imaginary parts run from 0.3 down to -0.5, so both signs occur, and no real part is
    // zero.
    for (int k = 0; k < 5; ++k)
        t.insertData(words[k], Complex(0.1 * (k + 1), 0.3 - 0.2 * k));
    const Dense dt = pauliDense(t, 3);
    const Dense expected = Complex(0, 1) * (dt - dt.adjoint());
    const Dense generator = pauliDense(transCC2UCC(t), 3);
    EXPECT_LT(maxDifference(generator, expected), 1e-12);
    EXPECT_LT(maxDifference(generator, generator.adjoint()), 1e-12);
}

TEST(TransCC2UCC, VariationalFormKeepsOneTermPerInputTerm)
{
    var re1(0.3), im1(0.5), re2(1.0), im2(0.0);
    VarPauliOperator t;
    t.insertData("X0 Y1", complex_var(re1, im1));
    t.insertData("Z2", complex_var(re2, im2));
    // The same word with the same nodes as the first term. It must stay separate, and the later
    // change of im1 must reach it.
    t.insertData("X0 Y1", complex_var(re1, im1));
    const VarPauliOperator generator = transCC2UCC(t);
    const auto terms = generator.data();
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].first.second, "X0 Y1");
    EXPECT_EQ(terms[1].first.second, "Z2");
    EXPECT_DOUBLE_EQ(value(terms[0].second.real()), -1.0);
    EXPECT_DOUBLE_EQ(value(terms[0].second.imag()), 0.0);
    // The value is zero at present but the term stays, since its leaf may be given another value
    // later.
    EXPECT_DOUBLE_EQ(value(terms[1].second.real()), 0.0);
    im1.set_value(-0.25);
    EXPECT_DOUBLE_EQ(value(terms[2].second.real()), 0.5);
    EXPECT_DOUBLE_EQ(generator.error_threshold(), 1e-6);
}

// ---------------------------------------------------------------- molecules

const std::vector<Molecule>& molecules()
{
    // The fixture is read on first use and shared by the tests below.
    static const std::vector<Molecule> all = readMolecules();
    return all;
}

std::vector<int> allModes(int n)
{
    std::vector<int> v;
    for (int p = 0; p < n; ++p)
        v.push_back(p);
    return v;
}

std::vector<int> betaModes(int n)
{
    std::vector<int> v;
    // Beta spin orbitals have the odd indices in interleaved order: 1 and 3 for four modes.
    for (int p = 1; p < n; p += 2)
        v.push_back(p);
    return v;
}

TEST(MolecularHamiltonians, FixtureHamiltoniansReproduceFci)
{
    ASSERT_EQ(molecules().size(), 4u);
    for (const Molecule& m : molecules()) {
        const int n = 2 * m.norb;
        const Dense f = fermionDense(molecularHamiltonian(m), n);
        // Selects the even bits, the alpha spin orbitals of interleaved order.
        const unsigned alphaMask = 0x55555555u;
        // The Hamiltonian acts on states of any electron number, and another sector could lie
        // lower. The FCI energy belongs to the given alpha and beta counts, so the search is
        // limited to those states.
        const double ground = lowestIn(f, [&](unsigned b) {
            return __builtin_popcount(b) == m.nalpha + m.nbeta && __builtin_popcount(b & alphaMask) == m.nalpha;
        });
        EXPECT_NEAR(ground, m.efci, 1e-9) << m.name;
    }
}

TEST(MolecularHamiltonians, EveryMappingPreservesTheSpectrum)
{
    for (const Molecule& m : molecules()) {
        const int n = 2 * m.norb;
        const FermionOperator h = molecularHamiltonian(m);
        const Eigen::VectorXd reference = eigenvalues(fermionDense(h, n));
        for (MappingType kind : {Jordan_Wigner, Parity, Bravyi_Kitaev, SegmentParity}) {
            const PauliOperator mapped = fermion2pauli(h, kind);
            // The solver returns eigenvalues in ascending order, so the two spectra can be
            // compared entry by entry.
            EXPECT_LT((eigenvalues(pauliDense(mapped, n)) - reference).cwiseAbs().maxCoeff(), 1e-9)
                << m.name << " kind " << kind;
            EXPECT_NO_THROW(mapped.to_hamiltonian_or_throw());
        }
        // Reordering works in place, so it gets a copy and h keeps its interleaved order.
        FermionOperator blocked = h;
        reorderSpinOrbitals(blocked);
        const Dense reordered = pauliDense(JordanWignerTransform(blocked), n);
        EXPECT_LT((eigenvalues(reordered) - reference).cwiseAbs().maxCoeff(), 1e-9) << m.name;
        // In blocked order alpha fills the low norb bits: 0b11 for two orbitals. Counting bits of
        // a qubit state is valid here because Jordan-Wigner stores one mode's occupation per
        // qubit.
        const unsigned alphaBlock = (1u << m.norb) - 1;
        const double ground = lowestIn(reordered, [&](unsigned b) {
            return __builtin_popcount(b) == m.nalpha + m.nbeta && __builtin_popcount(b & alphaBlock) == m.nalpha;
        });
        EXPECT_NEAR(ground, m.efci, 1e-9) << m.name;
    }
}

// Reordered, mapped and reduced operator.
PauliOperator reducedImage(const FermionOperator& op, MappingType kind, std::size_t electrons)
{
    // The order of the steps matters. Blocking comes first, so that the qubit at n/2 - 1 holds the
    // alpha parity and the last one the total parity; the mapping creates those qubits, and just
    // then can they be dropped.
    FermionOperator blocked = op;
    reorderSpinOrbitals(blocked);
    PauliOperator mapped = fermion2pauli(blocked, kind);
    reduceTwoQubits(mapped, electrons, electrons / 2);
    return mapped;
}

TEST(MolecularHamiltonians, ReductionKeepsTheGroundEnergyOfTheSector)
{
    // The parity qubits of blocked order sit at n/2 - 1 and n - 1 under
    // Bravyi-Kitaev, parity and the default segment list alike.
    for (const Molecule& m : molecules()) {
        const int n = 2 * m.norb;
        const std::size_t electrons = m.nalpha + m.nbeta;
        // reducedImage passes electrons / 2 as the spin share, which describes the molecule just
        // when both counts agree.
        ASSERT_EQ(m.nalpha, m.nbeta);
        // Jordan-Wigner is left out: its qubits hold single occupations, so none of them carries
        // the parities that the reduction removes.
        for (MappingType kind : {Bravyi_Kitaev, Parity, SegmentParity}) {
            SCOPED_TRACE(m.name + " kind " + std::to_string(kind));
            const PauliOperator h = reducedImage(molecularHamiltonian(m), kind, electrons);
            // Two of the n qubits are gone, so the highest index is n - 3, which is 1 for four
            // spin orbitals.
            EXPECT_EQ(h.get_max_index(), static_cast<std::size_t>(n - 3));
            const Dense reduced = pauliDense(h, n - 2);
            // After mapping and reduction the electron number can no longer be read from the bits
            // of a state. The number operators take the same path as the Hamiltonian, and their
            // diagonal entries give the counts for each reduced state.
            const Dense count = pauliDense(reducedImage(numberOperator(allModes(n)), kind, electrons), n - 2);
            // The beta count holds the last spin orbital, which fixes the qubits the reduction drops.
            const Dense beta = pauliDense(reducedImage(numberOperator(betaModes(n)), kind, electrons), n - 2);
            // Both counts are Z strings: diagonal in the computational basis.
            EXPECT_LT(maxDifference(count, Dense(count.diagonal().asDiagonal())), 1e-12);
            // The reduction settles parities, not counts: an odd alpha parity admits one as well
            // as three electrons. The filter removes such states before the lowest energy is
            // taken.
            const double ground = lowestIn(reduced, [&](unsigned b) {
                return std::abs(count(b, b) - double(electrons)) < 1e-9 && std::abs(beta(b, b) - double(m.nbeta)) < 1e-9;
            });
            EXPECT_NEAR(ground, m.efci, 1e-9);
            if (m.norb == 2) { // H2 in a minimal basis: the kept sector is exactly (1 alpha, 1 beta)
                EXPECT_NEAR(eigenvalues(reduced)(0), m.efci, 1e-9);
            }
        }
    }
}

} // namespace

} // namespace Vessan::MappingTests
