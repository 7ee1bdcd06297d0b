// MO transform, MP2, localisation and the active-space Hamiltonian against
// PySCF and against exact diagonalisation in the electron-number sector.
#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"

namespace {

using Case = MoleculeCase;
// Tests below pick entries by index, so the order of this list matters: entry 0 has to be the
// hydrogen case with two orbitals, and entry 2 has to have an even electron count.
const auto& kCases = kMoleculeCases;

// The tight 1e-12 setting matters because later checks compare energies and integrals built from
// these orbitals to between 1e-8 and 1e-14.
Mole converged(const Case& c)
{
    Mole mol = makeMole(c.molecule, c.basis);
    mol.HF(200, 1e-12);
    return mol;
}

class MP2Test : public ::testing::TestWithParam<Case>
{
};

// Sums the pair energies from the returned amplitudes instead of reading a finished energy, so
// both the amplitudes and their index order are tested.
TEST_P(MP2Test, CorrelationEnergyFromTheAmplitudesMatchesPyscf)
{
    const auto ref = readReference(GetParam().reference);
    Mole mol = converged(GetParam());
    const double ehf = mol.Ehf;
    mol.ao2mo();
    // Rebuilding the HF energy from the transformed integrals comes first, so a broken transform
    // shows up here and not as a wrong correlation energy.
    EXPECT_NEAR(mol.hfEnergyFromMO(mol.A, mol.eri), ehf, 1e-9);
    const ERITensor t2 = mol.mp2(mol.eri, 0, mol.nmo);
    const int no = mol.nocc, nv = mol.nmo - mol.nocc;
    ASSERT_EQ(t2.dimension(0), no);
    ASSERT_EQ(t2.dimension(2), nv);
    double energy = 0.0;
    // Closed-shell formula: each amplitude is weighted with 2(ia|jb) - (ib|ja). The virtual
    // indices of t2 start at 0 while eri counts all orbitals, hence the shift by no.
    for (int i = 0; i < no; ++i)
        for (int j = 0; j < no; ++j)
            for (int a = 0; a < nv; ++a)
                for (int b = 0; b < nv; ++b)
                    energy += t2(i, j, a, b) *
                              (2 * mol.eri(i, a + no, j, b + no) - mol.eri(i, b + no, j, a + no));
    EXPECT_NEAR(energy, ref.at("emp2").scalar(), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Molecules, MP2Test, ::testing::ValuesIn(kCases), moleculeCaseName);

TEST(MP2, HydrogenClosedFormEmptyWindowsAndZeroDenominators)
{
    Mole mol = converged(kCases[0]);
    mol.ao2mo();
    // The integral (01|01) between the occupied orbital 0 and the virtual orbital 1 is the
    // numerator of the only amplitude this molecule has.
    const double k = mol.eri(0, 1, 0, 1);
    const ERITensor t2 = mol.mp2(mol.eri, 0, 2);
    EXPECT_NEAR(t2(0, 0, 0, 0), k / (2 * mol.mo_energy(0) - 2 * mol.mo_energy(1)), 1e-14);
    // The window is half open. Starting at 1 it leaves out the one occupied orbital, which gives
    // an empty tensor and not an error.
    EXPECT_EQ(mol.mp2(mol.eri, 1, 2).size(), 0);
    // With two orbitals an end of 3 is out of range, and a window that starts at 2 has no orbital
    // left to start from; both must throw.
    EXPECT_THROW(mol.mp2(mol.eri, 0, 3), std::runtime_error);
    EXPECT_THROW(mol.mp2(mol.eri, 2, 2), std::runtime_error);
    // Equal orbital energies make the denominator exactly zero. The amplitude must then be 0, not
    // infinite. This overwrites the energies in place, so it has to stay the last step.
    mol.mo_energy(1) = mol.mo_energy(0);
    const ERITensor degenerate = mol.mp2(mol.eri, 0, 2);
    EXPECT_EQ(degenerate(0, 0, 0, 0), 0.0);
}

TEST(MOTransform, EqualsTheDirectEightIndexSum)
{
    Mole mol = converged(kCases[2]);
    // The AO integrals and coefficients are copied before ao2mo runs, so the reference sum depends
    // on nothing that call writes.
    const ERITensor ao = mol.aoTwoElectronIntegrals();
    const Eigen::MatrixXd C = mol.mo_coeff;
    mol.ao2mo();
    const int n = mol.nao;
    double worst = 0.0;
    // The direct sum costs n^4 per element, so only even p and odd r are sampled. For n = 7 that
    // is 4*7*3*7 = 588 of 2401 elements, and p and r differ in each of them.
    for (int p = 0; p < n; p += 2)
        for (int q = 0; q < n; ++q)
            for (int r = 1; r < n; r += 2)
                for (int s = 0; s < n; ++s) {
                    double sum = 0.0;
                    for (int a = 0; a < n; ++a)
                        for (int b = 0; b < n; ++b)
                            for (int c = 0; c < n; ++c)
                                for (int d = 0; d < n; ++d)
                                    sum += C(a, p) * C(b, q) * C(c, r) * C(d, s) * ao(a, b, c, d);
                    worst = std::max(worst, std::abs(sum - mol.eri(p, q, r, s)));
                }
    EXPECT_LT(worst, 1e-12);
    // The identity leaves everything as it is.
    ERITensor copy = ao;
    // transformERI works in place, which is why it gets a copy and the original stays available
    // for the comparison.
    Mole::transformERI(copy, Eigen::MatrixXd::Identity(n, n));
    const Eigen::Tensor<double, 0> largest = (copy - ao).abs().maximum();
    EXPECT_LT(largest(), 1e-15);
}

class LocalisationTest : public ::testing::TestWithParam<Case>
{
};

// Locality is the sum of squared diagonal atomic populations over the occupied orbitals, the
// Pipek-Mezey measure. It is computed the same way before and after, and must not fall beyond
// rounding.
TEST_P(LocalisationTest, OccupiedOrbitalsReachPyscfsLocalityAndKeepTheEnergy)
{
    const auto ref = readReference(GetParam().reference);
    Mole mol = converged(GetParam());
    const double before = [&] {
        double l = 0;
        for (const auto& q : mol.atomPopulations())
            for (int i = 0; i < mol.nocc; ++i)
                l += q(i, i) * q(i, i);
        return l;
    }();
    mol.localize(0, mol.nocc, 50000, 1e-10, 1e-13);
    double after = 0.0;
    for (const auto& q : mol.atomPopulations())
        for (int i = 0; i < mol.nocc; ++i)
            after += q(i, i) * q(i, i);
    EXPECT_GE(after, before - 1e-12);
    EXPECT_NEAR(after, ref.at("pm_occ_locality").scalar(), 1e-5);
    // The orbitals must stay orthonormal in the overlap metric, which holds if localisation
    // applies only rotations.
    EXPECT_TRUE((mol.mo_coeff.transpose() * mol.overlap * mol.mo_coeff).isIdentity(1e-10));
    const double ehf = mol.Ehf;
    // Mixing occupied orbitals among themselves leaves the determinant unchanged, so the energy
    // must survive. ao2mo has to follow localize, or the integrals would belong to the old
    // orbitals.
    mol.ao2mo();
    EXPECT_NEAR(mol.hfEnergyFromMO(mol.A, mol.eri), ehf, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Molecules, LocalisationTest, ::testing::Values(kCases[2], kCases[6]), moleculeCaseName);

TEST(Localisation, SingleOrbitalSweepLimitAndRange)
{
    Mole mol = converged(kCases[2]);
    const Eigen::MatrixXd C = mol.mo_coeff;
    mol.localize(3, 4, 10, 1e-7, 1e-13);
    // One orbital has no partner to rotate with, and the range 2 to 2 is empty. The comparison is
    // exact, so even a rounding-level change to the coefficients fails.
    EXPECT_EQ(mol.mo_coeff, C);
    mol.localize(2, 2, 10, 1e-7, 1e-13);
    EXPECT_EQ(mol.mo_coeff, C);
    try {
        // A single sweep cannot meet the 1e-14 setting, so the sweep limit must end in an
        // exception; reaching the next line is itself the failure.
        mol.localize(0, mol.nocc, 1, 1e-14, 1e-13);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Localization Failed\n");
    }
    EXPECT_THROW(mol.localize(0, mol.nmo + 1, 10, 1e-7, 1e-13), std::runtime_error);
    EXPECT_THROW(mol.localize(3, 2, 10, 1e-7, 1e-13), std::runtime_error);
}

struct SpaceCase
{
    const char* reference;
    const char* molecule;
    const char* basis;
    int orbitals;   // active orbitals (or any value with electrons <= 0)
    int electrons;  // active electrons; <= 0 means frozen-core mode
    // Used with electrons <= 0; the rows that name active electrons pass 0.
    int frozen;
    const char* energy; // reference key
    // Localised orbitals may share the reference of the canonical ones because in that row all
    // orbitals are active, and a rotation inside the full space does not move its eigenvalues.
    bool local;
};

class ActiveSpaceTest : public ::testing::TestWithParam<SpaceCase>
{
};

TEST_P(ActiveSpaceTest, LowestSectorEigenvalueEqualsPyscf)
{
    const SpaceCase& c = GetParam();
    const auto ref = readReference(c.reference);
    Mole mol = makeMole(c.molecule, c.basis);
    ASSERT_TRUE(mol.HF(200, 1e-12));
    mol.setActiveSpace({c.orbitals, c.electrons});
    mol.setNfrozen(c.frozen);
    mol.local = c.local;
    const Vessan::FermionOperator op = mol.getHamiltonian();
    // Electrons outside the active space sit in frozen pairs. With nocc 5 and 4 active electrons
    // this is 5 - (4 + 1) / 2 = 3, using integer division.
    EXPECT_EQ(mol.nfrozen, mol.nocc - (mol.nelec + 1) / 2);
    // nmo and nelec are read after getHamiltonian so that they describe the active space. Four
    // orbitals with two electrons give 8 spin orbitals and 28 determinants.
    const double lowest = lowestInSector(op, 2 * mol.nmo, mol.nelec);
    EXPECT_NEAR(lowest, ref.at(c.energy).scalar(), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, ActiveSpaceTest,
    ::testing::Values(SpaceCase{"h2_sto3g", "h2", "STO-3G", 2, 2, 0, "efci", false},
                      SpaceCase{"h2_sto3g", "h2", "STO-3G", 2, 0, 0, "efci", false},
                      SpaceCase{"lih_sto3g", "lih", "STO-3G", 6, 0, 0, "efci", false},
                      SpaceCase{"lih_sto3g", "lih", "STO-3G", 0, -1, 1, "casci_frozen1", false},
                      SpaceCase{"h2o_sto3g", "h2o", "STO-3G", 7, 10, 0, "efci", false},
                      SpaceCase{"h2o_sto3g", "h2o", "STO-3G", 7, 10, 0, "efci", true},
                      SpaceCase{"h2o_sto3g", "h2o", "STO-3G", 7, 0, 1, "casci_frozen1", false},
                      SpaceCase{"h2_631gs", "h2", "6-31G*", 4, 0, 0, "efci", false},
                      SpaceCase{"lih_631gs", "lih", "6-31G*", 4, 2, 0, "casci_42", false},
                      SpaceCase{"h2o_631gs", "h2o", "6-31G*", 4, 4, 0, "casci_44", false},
                      SpaceCase{"n2_sto3g", "n2", "STO-3G", 6, 6, 0, "casci_66", false},
                      SpaceCase{"n2_631gs", "n2", "6-31G*", 6, 6, 0, "casci_66", false}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) { return "case" + std::to_string(info.index); });

TEST(Hamiltonian, MinimalHydrogenTermsAndThreshold)
{
    Mole mol = converged(kCases[0]);
    mol.setActiveSpace({2, 2});
    const auto op = mol.getHamiltonian();
    std::map<std::string, double> terms;
    // The second part of the key is the operator text, and the empty text is the constant term.
    for (const auto& term : op.data())
        terms[term.first.second] = term.second.real();
    EXPECT_NEAR(terms.at(""), mol.Enuc, 1e-12);
    // Spin orbitals 2p and 2p+1 share the spatial orbital p, so 0 and 1 both carry A(0, 0), while
    // 2 and 3 carry A(1, 1).
    EXPECT_NEAR(terms.at("0+ 0"), mol.A(0, 0), 1e-12);
    EXPECT_NEAR(terms.at("1+ 1"), mol.A(0, 0), 1e-12);
    EXPECT_NEAR(terms.at("2+ 2"), mol.A(1, 1), 1e-12);
    EXPECT_NEAR(terms.at("3+ 3"), mol.A(1, 1), 1e-12);
    // The two hydrogen orbitals have opposite symmetry, so the one-electron element between them
    // vanishes and its terms must be dropped.
    EXPECT_EQ(terms.count("2+ 0"), 0u);
    EXPECT_EQ(terms.count("0+ 2"), 0u);
    EXPECT_EQ(mol.nmo, 2);
    EXPECT_EQ(mol.nvir, 1);
    EXPECT_EQ(mol.nfrozen, 0);
    // The HF determinant (spin orbitals 0 and 1) has the HF energy.
    const Mole fresh = converged(kCases[0]);
    EXPECT_NEAR(determinantEnergy(op, 0b0011), fresh.Ehf, 1e-10);

    // A term exactly at the threshold is dropped.
    Mole again = converged(kCases[0]);
    again.setActiveSpace({2, 2});
    // The copy starts from the same orbitals, so its A(1, 1) is the very number getHamiltonian
    // will compare with the threshold, while the original is not yet transformed.
    Mole probe = again;
    probe.ao2mo();
    again.set_hamiltonian_thre(std::abs(probe.A(1, 1)));
    std::map<std::string, double> cut;
    for (const auto& term : again.getHamiltonian().data())
        cut[term.first.second] = term.second.real();
    EXPECT_EQ(cut.count("2+ 2"), 0u);
    EXPECT_EQ(cut.count("0+ 0"), 1u);
}

// Turns the exception into its text so that tests can compare whole messages. Exceptions other
// than runtime_error pass through and fail the test.
std::string hamiltonianError(Mole& mol)
{
    try {
        mol.getHamiltonian();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(Hamiltonian, ActiveSpaceChecksCollectTheirMessagesInOrder)
{
    const std::string invalid = "Invalid Active = (10,3)!!! \nactive = x,y and 0<y<2*x and x is no more than the orbital number";
    const std::string parity = "\nnumber_electrons and number_active_electrons should be even(or odd) at the same time";
    const std::string spinParity = "\nnumber_electrons and spin_multiplicity should NOT be even(or odd) at the same time";
    const std::string range = "\nspin_multiplicity should be in the range of [1,number_electrons+1]";
    Mole mol = converged(kCases[2]);
    EXPECT_EQ(hamiltonianError(mol), "Please set active space");
    // An active space with only one number counts as not set.
    mol.setActiveSpace({4});
    EXPECT_EQ(hamiltonianError(mol), "Please set active space");
    mol.setActiveSpace({10, 3});
    EXPECT_EQ(hamiltonianError(mol), invalid + parity);
    // For an even electron count below 12, spin 2 breaks only the parity rule, 0 breaks parity and
    // range, and 13 has the right parity but exceeds nelec + 1.
    const std::pair<int, std::string> spins[] = {{2, spinParity}, {0, spinParity + range}, {13, range}};
    for (const auto& [spin, expected] : spins) {
        Mole other = converged(kCases[2]);
        other.setSpinMultiplicity(spin);
        other.setActiveSpace({4, 4});
        EXPECT_EQ(hamiltonianError(other), expected) << spin;
    }
}

TEST(Hamiltonian, WindowsOutsideTheOrbitalsAreRefusedAndTheCountsKept)
{
    // The windows are refused by what they imply: 5 orbitals with 2 electrons, for example, need 1
    // occupied and 4 virtual orbitals.
    struct Window
    {
        const Case* molecule;
        int orbitals, electrons, frozen;
    };
    // (Open shells, whose singly occupied orbitals once widened the window, are refused by HF.)
    const Window windows[] = {
        {&kCases[6], 8, 12, 0}, // more active electrons than occupied orbitals hold
        {&kCases[2], 5, 2, 0},  // more active virtuals than there are
        {&kCases[2], 0, 0, 6},  // a frozen core larger than the occupied space
    };
    for (const auto& w : windows) {
        Mole mol = makeMole(w.molecule->molecule, w.molecule->basis);
        ASSERT_TRUE(mol.HF(200, 1e-10));
        const int nelec = mol.nelec, nmo = mol.nmo, nvir = mol.nvir;
        mol.setActiveSpace({w.orbitals, w.electrons});
        mol.setNfrozen(w.frozen);
        const std::string message = hamiltonianError(mol);
        // Searching from position 0 only makes this a prefix test, as the numbers after the
        // bracket differ between windows.
        EXPECT_EQ(message.rfind("ERROR: the active orbitals [", 0), 0u) << message;
        // A refused window must leave the counts as HF set them, so they may be changed only after
        // the window has been checked.
        EXPECT_EQ(mol.nelec, nelec);
        EXPECT_EQ(mol.nmo, nmo);
        EXPECT_EQ(mol.nvir, nvir);
    }
}

} // namespace
