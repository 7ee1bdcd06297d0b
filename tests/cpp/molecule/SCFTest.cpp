// Restricted Hartree-Fock against PySCF, the DIIS steps and the eigen-solve.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"
#include "utils/logger/LoggerHolder.h"

namespace {

using Case = MoleculeCase;
// Binding the reference does not read the vector, so the order of static initialisation between
// translation units does not matter; the cases are read when the suites are registered.
const auto& kCases = kMoleculeCases;

// Holds no state: each case builds its own molecule, so no orbitals carry over from one basis to
// the next.
class RHFTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(RHFTest, EnergyAndOrbitalEnergiesMatchPyscf)
{
    const auto ref = readReference(GetParam().reference);
    Mole mol = makeMole(GetParam().molecule, GetParam().basis);
    ASSERT_TRUE(mol.HF(200, 1e-12));
    EXPECT_NEAR(mol.Ehf, ref.at("ehf").scalar(), 1e-8);
    // Ehf is the total energy, with the nuclear repulsion kept apart in Enuc and not included in
    // E_elec.
    EXPECT_NEAR(mol.E_elec + mol.Enuc, mol.Ehf, 1e-12);
    const auto& e = ref.at("mo_energy").values;
    ASSERT_EQ(mol.mo_energy.size(), static_cast<Eigen::Index>(e.size()));
    for (std::size_t k = 0; k < e.size(); ++k)
        EXPECT_NEAR(mol.mo_energy(static_cast<Eigen::Index>(k)), e[k], 1e-6) << k;
    EXPECT_EQ(mol.nmo, mol.nao);
    EXPECT_EQ(mol.nocc, mol.nelec / 2);
    EXPECT_EQ(mol.nvir, mol.nmo - mol.nocc);
    EXPECT_GT(mol.scf_iters, 0);
    // The basis functions overlap, so the orbitals are orthonormal in the metric of S, not as
    // plain columns.
    const Eigen::MatrixXd CtSC = mol.mo_coeff.transpose() * mol.overlap * mol.mo_coeff;
    EXPECT_TRUE(CtSC.isIdentity(1e-10));
}

INSTANTIATE_TEST_SUITE_P(Molecules, RHFTest, ::testing::ValuesIn(kCases),
                         moleculeCaseName);

TEST(RHF, CartesianWaterMatchesPyscf)
{
    const auto ref = readReference("h2o_631gs");
    Mole mol = makeMole("h2o", "6-31G*", false);
    // run_scf takes the tolerance first and the cycle limit second, the reverse of HF. The
    // Cartesian d shell has six functions instead of five, so the energy differs from the
    // spherical one and has its own reference.
    ASSERT_TRUE(mol.run_scf(1e-12, 200));
    EXPECT_NEAR(mol.Ehf, ref.at("cart_ehf").scalar(), 1e-8);
}

TEST(RHF, GenerallyContractedBasesMatchPyscf)
{
    for (const auto& [reference, basis] : {std::pair{"lih_ccpvdz", "cc-pVDZ"}, std::pair{"lih_ccpvtz", "cc-pVTZ"}}) {
        Mole mol = makeMole("lih", basis);
        ASSERT_TRUE(mol.HF(200, 1e-12)) << basis;
        EXPECT_NEAR(mol.Ehf, readReference(reference).at("ehf").scalar(), 1e-8) << basis;
    }
}

TEST(RHF, TextbookHydrogenMolecule)
{
    // The fifth argument makes the coordinates bohr, so the bond is the 1.4 bohr of the textbook
    // example. The expected values have four decimals, hence the loose tolerance.
    Mole mol("H 0 0 0, H 0 0 1.4", "sto-3g", 0, 1, true, true, "", "rectangular");
    ASSERT_TRUE(mol.HF(100, 1e-10));
    EXPECT_NEAR(mol.Ehf, -1.1167, 1e-4);
    EXPECT_NEAR(mol.mo_energy(0), -0.5782, 1e-4);
    EXPECT_NEAR(mol.mo_energy(1), 0.6703, 1e-4);
}

TEST(RHF, EveryDiisSettingReachesTheSameEnergy)
{
    const double reference = readReference("h2o_631gs").at("ehf").scalar();
    struct Setting
    {
        const char* kind;
        int n;
    };
    // DIIS may change the path to the solution but not the solution. The list includes sizes that
    // leave no usable history (0), a single entry (1) and a negative one, as well as a kind that
    // is neither of the two usual names.
    for (const Setting& s : {Setting{"cdiis", 8}, Setting{"none", 8}, Setting{"cdiis", 0}, Setting{"cdiis", -3},
                             Setting{"cdiis", 1}, Setting{"anything", 3}}) {
        Mole mol = makeMole("h2o", "6-31G*");
        mol.setDIIS(s.kind, s.n, 0.01);
        ASSERT_TRUE(mol.HF(500, 1e-12)) << s.kind << " " << s.n;
        EXPECT_NEAR(mol.Ehf, reference, 1e-8) << s.kind << " " << s.n;
    }
}

TEST(RHF, TooFewCyclesFail)
{
    for (int cycles : {1, 2, 3}) {
        Mole mol = makeMole("h2o", "6-31G*");
        try {
            mol.HF(cycles, 1e-12);
            ADD_FAILURE() << cycles;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "scf fails!");
        }
        // The results are stored only once the loop has converged, so after a failed run the
        // molecule still has its initial zeros and no half-converged energy can be read from it.
        EXPECT_EQ(mol.Ehf, 0.0);
        EXPECT_EQ(mol.nocc, 0);
    }
}

TEST(RHF, IterationRowsFollowTheDiisKind)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("zarnex_scf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto rows = [&](const char* kind, int& iterations) {
        const std::string stem = std::string("scf_") + kind;
        // Each kind logs under its own stem, and neither stem is a prefix of the other, so the
        // second call does not pick up the rows of the first.
        LoggerHolder::instance().init((dir / (stem + ".log")).string(), 6, 2);
        Mole mol = makeMole("h2o", "6-31G*");
        mol.setPrintOut(true);
        mol.setDIIS(kind, 8, 0.01);
        mol.HF(200, 1e-10);
        iterations = mol.scf_iters;
        // Rows still in the logger's buffer would be missing from the file read below.
        LoggerHolder::instance().get()->flush();
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind(stem, 0) != 0)
                continue;
            std::ifstream in(entry.path());
            std::string line;
            // A row ends in the iteration number, four values with eight decimals, one with five
            // and, after an extrapolation, the word CDIIS. Group 1 is the number and group 2 the
            // suffix with its leading space, or empty, so the entries look like "7" or "7 CDIIS".
            const std::regex row(R"(: +(\d+) +-?\d+\.\d{8} +-?\d+\.\d{8} +-?\d+\.\d{8} +-?\d+\.\d{8} +\d+\.\d{5}( CDIIS)?$)");
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, row))
                    found.push_back(m[1].str() + m[2].str());
        }
        return found;
    };
    int iterations = 0;
    const auto plain = rows("none", iterations);
    // Without DIIS each iteration writes one row, the converging one too, numbered from 1.
    ASSERT_EQ(static_cast<int>(plain.size()), iterations);
    for (int i = 0; i < iterations; ++i)
        EXPECT_EQ(plain[static_cast<std::size_t>(i)], std::to_string(i + 1));
    const auto diis = rows("cdiis", iterations);
    ASSERT_FALSE(diis.empty());
    // In a CDIIS run only the extrapolated iterations write a row of this form, so the row count
    // is not the iteration count here.
    for (const auto& r : diis)
        EXPECT_NE(r.find(" CDIIS"), std::string::npos) << r;
    EXPECT_NE(diis.back(), std::to_string(iterations) + " CDIIS"); // never the converging iteration
    LoggerHolder::instance().init("", 4, 4);
    fs::remove_all(dir);
}

TEST(DIIS, OneEntryReturnsItsFockMatrix)
{
    const Eigen::MatrixXd F = Eigen::MatrixXd::Random(3, 3);
    std::vector<DIISEntry> history;
    // The weights must sum to one, so a single entry gets weight 1 whatever its error is.
    Mole::diisAppend(1, -1.0, F, Eigen::MatrixXd::Zero(3, 3), Eigen::MatrixXd::Random(3, 3), history, 8);
    EXPECT_TRUE(Mole::diisExtrapolate(history).isApprox(F, 1e-14));
}

TEST(DIIS, TwoEntriesMinimiseTheFrobeniusNormOfTheCombinedError)
{
    // e1 e2 summed as a plain product differs from the Frobenius product here.
    Eigen::MatrixXd e1(2, 2), e2(2, 2);
    e1 << 1.0, 2.0, 0.0, -1.0;
    e2 << 0.5, -1.0, 3.0, 0.25;
    const Eigen::MatrixXd F1 = Eigen::MatrixXd::Constant(2, 2, 1.0), F2 = Eigen::MatrixXd::Constant(2, 2, 3.0);
    // With weights c1 and 1 - c1 the squared norm is c1²a + 2c1(1 - c1)b + (1 - c1)²c, which is
    // smallest at the c1 below. Here a = 6, b = -1.75 and c = 10.3125, so c1 = 12.0625 / 19.8125 =
    // 0.609 and each entry of the expected matrix is 0.609 + 3 * 0.391 = 1.78.
    const double a = e1.cwiseProduct(e1).sum(), b = e1.cwiseProduct(e2).sum(), c = e2.cwiseProduct(e2).sum();
    const double c1 = (c - b) / (a - 2 * b + c);
    const Eigen::MatrixXd expected = c1 * F1 + (1 - c1) * F2;
    // The weights do not depend on the size of the errors, which near convergence
    // fall far below the -1 border of the matrix.
    for (const double scale : {1.0, 1e-6, 1e-9, 1e-12}) {
        // A fresh history for each scale; otherwise the larger errors of the previous round would
        // take part. Scaling both errors by s multiplies numerator and denominator of c1 by s²,
        // which cancels, though at 1e-12 the products are only about 1e-24.
        std::vector<DIISEntry> history;
        Mole::diisAppend(1, 0.0, F1, F1, scale * e1, history, 8);
        Mole::diisAppend(2, 0.0, F2, F2, scale * e2, history, 8);
        EXPECT_TRUE(Mole::diisExtrapolate(history).isApprox(expected, 1e-12)) << scale;
    }
}

TEST(DIIS, HistoryKeepsTheNewestEntries)
{
    std::vector<DIISEntry> history;
    const Eigen::MatrixXd m = Eigen::MatrixXd::Zero(1, 1);
    for (int i = 1; i <= 5; ++i)
        Mole::diisAppend(i, 0.0, m, m, m, history, 3);
    ASSERT_EQ(history.size(), 3u);
    // The fourth append drops iteration 1 and the fifth drops 2, which leaves 3, 4 and 5, oldest
    // first.
    EXPECT_EQ(history.front().iteration, 3);
    EXPECT_EQ(history.back().iteration, 5);
    // One entry leaves per append: a size of 0 keeps a history that starts empty empty.
    Mole::diisAppend(6, 0.0, m, m, m, history, 0);
    // Size 0 does not clear an existing history: the new entry comes in, one goes out, and three
    // remain.
    EXPECT_EQ(history.size(), 3u);
    std::vector<DIISEntry> none, unbounded;
    for (int i = 1; i <= 5; ++i) {
        Mole::diisAppend(i, 0.0, m, m, m, none, 0);
        // A negative size means no limit.
        Mole::diisAppend(i, 0.0, m, m, m, unbounded, -1);
    }
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(unbounded.size(), 5u);
}

TEST(DIIS, ErrorIsTheCommutator)
{
    // The matrices are not symmetric, so S D F is not simply the transpose of F D S, and a
    // shortcut through the transpose would fail here.
    const Eigen::MatrixXd F = Eigen::MatrixXd::Random(4, 4), D = Eigen::MatrixXd::Random(4, 4),
                          S = Eigen::MatrixXd::Random(4, 4);
    EXPECT_TRUE(Mole::diisError(F, D, S).isApprox(F * D * S - S * D * F, 1e-12));
}

TEST(FockBuild, EqualsTheCoulombMinusExchangeSum)
{
    Mole mol = makeMole("h2o", "sto-3g");
    const ERITensor eri = getERISph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
    const int n = mol.nao;
    Eigen::MatrixXd D = Eigen::MatrixXd::Random(n, n);
    // The eval makes a copy of the transpose first; without it D would be overwritten while its
    // transpose is still being read.
    D = D + D.transpose().eval();
    const Eigen::MatrixXd H = Eigen::MatrixXd::Random(n, n);
    Eigen::MatrixXd expected = H;
    // The factor 2 on the Coulomb term belongs to a density that counts each doubly occupied
    // orbital once. With a density that already holds the 2, the factors would be 1 and 1/2.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
            for (int m = 0; m < n; ++m)
                for (int f = 0; f < n; ++f)
                    expected(m, f) += (2 * eri(m, f, k, i) - eri(m, k, f, i)) * D(k, i);
    EXPECT_TRUE(Mole::makeFock(H, D, eri).isApprox(expected, 1e-12));
}

TEST(EigenSolve, GeneralisedProblemAndOrdinaryCase)
{
    const int n = 5;
    Eigen::MatrixXd F = Eigen::MatrixXd::Random(n, n);
    F = F + F.transpose().eval();
    Eigen::MatrixXd B = Eigen::MatrixXd::Random(n, n);
    // B times its transpose has no negative eigenvalues, and adding n times the identity lifts
    // them to at least 5, so S is positive definite, as an overlap matrix has to be.
    const Eigen::MatrixXd S = B * B.transpose() + n * Eigen::MatrixXd::Identity(n, n);
    Eigen::MatrixXd C;
    const Eigen::VectorXd e = Mole::eig(F, S, C);
    EXPECT_TRUE((C.transpose() * S * C).isIdentity(1e-12));
    EXPECT_TRUE((F * C).isApprox(S * C * e.asDiagonal(), 1e-12));
    // The ascending order matters to the callers: the occupied orbitals are taken from the first
    // columns.
    for (int k = 1; k < n; ++k)
        EXPECT_LE(e(k - 1), e(k));
    const Eigen::VectorXd plain = Mole::eig(F, Eigen::MatrixXd::Identity(n, n), C);
    EXPECT_TRUE(plain.isApprox(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(F).eigenvalues(), 1e-12));
}

TEST(Density, CountsTheDoublyOccupiedOrbitalsOnce)
{
    Mole mol = makeMole("h2", "sto-3g");
    const Eigen::MatrixXd C = Eigen::MatrixXd::Identity(2, 2);
    // Two electrons fill one orbital, which enters the density as 1 and not 2; makeFock supplies
    // the factor.
    Eigen::MatrixXd single = Eigen::MatrixXd::Zero(2, 2);
    single(0, 0) = 1.0;
    EXPECT_EQ(mol.makeDensity(C), single);
    // The number of occupied orbitals is half the electron count, rounded down: one electron gives
    // 1 / 2 = 0 and none gives 0, so both densities are zero.
    for (int q : {1, 2}) {
        mol.setCharge(q);
        EXPECT_TRUE(mol.makeDensity(C).isZero()) << q;
    }
    EXPECT_EQ(mol.getDensityMatrix().size(), 0); // no orbitals before HF
}

TEST(RHF, RefusesWhatIsNotAClosedShellSinglet)
{
    struct Refusal
    {
        const char* geometry;
        int charge;
        int spin;
        int chargeAfter; // applied with setCharge before HF when not 99
        const char* message;
    };
    // The last two cases reach HF through setCharge. Charge -4 gives H2 six electrons, three
    // filled orbitals where the basis has two; charge 4 takes away more electrons than the two
    // protons balance.
    const Refusal cases[] = {
        {"H 0 0 0, H 0 0 0.74", 1, 2, 99,
         "ERROR: open-shell molecules are not supported: restricted Hartree-Fock needs an even number of "
         "electrons, this molecule has 1"},
        {"Li 0 0 0", 0, 2, 99,
         "ERROR: open-shell molecules are not supported: restricted Hartree-Fock needs an even number of "
         "electrons, this molecule has 3"},
        {"Li 0 0 0, H 0 0 1.6", 0, 3, 99,
         "ERROR: spin multiplicity 3 is not supported: restricted Hartree-Fock needs a closed-shell singlet "
         "(spin = 1)"},
        {"H 0 0 0, H 0 0 0.74", 0, 0, 99,
         "ERROR: spin multiplicity 0 is not supported: restricted Hartree-Fock needs a closed-shell singlet "
         "(spin = 1)"},
        {"H 0 0 0, H 0 0 0.74", 0, 1, -4, "ERROR: 6 electrons do not fit in the 2 orbitals of the basis"},
        {"H 0 0 0, H 0 0 0.74", 0, 1, 4, "4 > 2\nThe charge is bigger than the electrons number"},
    };
    for (const Refusal& c : cases) {
        // Construction and setCharge stand outside the try block: they must accept these
        // molecules, and the refusal has to come from HF.
        Mole mol(c.geometry, "sto-3g", c.charge, c.spin, false, true, "", "rectangular");
        if (c.chargeAfter != 99)
            mol.setCharge(c.chargeAfter);
        try {
            mol.HF(100, 1e-10);
            ADD_FAILURE() << c.geometry << " charge " << c.charge << " spin " << c.spin;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(mol.Ehf, 0.0);
    }
}

} // namespace

namespace {

ERITensor tensorOf(const RefArray& ref)
{
    // The first dimension serves for all four indices. The reference is row-major with s running
    // fastest: for n = 18, (p, q, r, s) = (0, 1, 2, 3) is entry ((0 + 1) * 18 + 2) * 18 + 3 = 363.
    // The cast to size_t keeps the offset from overflowing an int, which n = 216 would do.
    const int n = ref.dims.at(0);
    ERITensor eri(n, n, n, n);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            for (int r = 0; r < n; ++r)
                for (int s = 0; s < n; ++s)
                    eri(p, q, r, s) = ref.values[((std::size_t(p) * n + q) * n + r) * n + s];
    return eri;
}

} // namespace

TEST(SCFLoop, PyscfIntegralsInGiveThePyscfEnergyOut)
{
    // The loop sees only its arguments: PySCF's integrals of water from a zero
    // density, with damping alone and with CDIIS.
    const auto ref = readReference("h2o_631gs");
    const Eigen::MatrixXd S = ref.at("sph_S").matrix();
    const Eigen::MatrixXd H = ref.at("sph_T").matrix() + ref.at("sph_V").matrix();
    const ERITensor eri = tensorOf(ref.at("sph_ERI"));
    // The molecule is built only for its nuclear repulsion, which is added at the end because
    // runSCF's E_elec does not contain it.
    const double enuc = makeMole("h2o", "6-31G*").Enuc;
    struct Case {
        bool diis;
        double mix;
    };
    for (const Case c : {Case{true, 0.5}, Case{false, 0.5}, Case{false, 0.8}}) {
        SCFSettings settings;
        // Water has ten electrons, so five orbitals are filled; the loop has no molecule to derive
        // this from.
        settings.occupied = 5;
        settings.diis = c.diis;
        settings.mix = c.mix;
        // A Fock matrix built from a zero density is just H, so the loop starts from the bare
        // one-electron problem.
        const SCFResult r = Mole::runSCF(H, S, eri, Eigen::MatrixXd::Zero(S.rows(), S.cols()), 0.0, settings,
                                         1e-11, 500);
        ASSERT_TRUE(r.converged) << c.diis << " " << c.mix;
        EXPECT_GT(r.iterations, 1);
        EXPECT_NEAR(r.E_elec + enuc, ref.at("ehf").scalar(), 1e-8) << c.diis << " " << c.mix;
        const auto& e = ref.at("mo_energy").values;
        for (std::size_t k = 0; k < e.size(); ++k)
            EXPECT_NEAR(r.mo_energy(static_cast<Eigen::Index>(k)), e[k], 1e-6) << k;
    }
    // Too few cycles: not converged, and the last orbitals are still handed back.
    SCFSettings settings;
    settings.occupied = 5;
    // Running out of cycles is reported through the converged flag here; it is HF that turns this
    // into an exception.
    const SCFResult early = Mole::runSCF(H, S, eri, Eigen::MatrixXd::Zero(S.rows(), S.cols()), 0.0, settings, 1e-11, 3);
    EXPECT_FALSE(early.converged);
    EXPECT_EQ(early.mo_coeff.rows(), S.rows());
}

// Undamped iterations that never reach the DIIS threshold: once the density change
// stops falling the loop extrapolates anyway, within the cycle limit, to PySCF's energy.
TEST(SCFLoop, IterationsThatStopMakingProgressSwitchToDiis)
{
    const auto ref = readReference("h2o_631gs");
    const Eigen::MatrixXd S = ref.at("sph_S").matrix();
    const Eigen::MatrixXd H = ref.at("sph_T").matrix() + ref.at("sph_V").matrix();
    const ERITensor eri = tensorOf(ref.at("sph_ERI"));
    const double enuc = makeMole("h2o", "6-31G*").Enuc;
    SCFSettings settings;
    // settings.diis keeps its default in this test, so the switch to extrapolation depends on that
    // default being on.
    settings.occupied = 5;
    settings.mix = 1.0;
    settings.diis_thre = -1.0; // the density change never falls below it
    const SCFResult r =
        Mole::runSCF(H, S, eri, Eigen::MatrixXd::Zero(S.rows(), S.cols()), 0.0, settings, 1e-11, 200);
    // Reaching the energy alone would not be enough: the switch has to happen early enough to
    // converge within 200 cycles.
    ASSERT_TRUE(r.converged);
    EXPECT_NEAR(r.E_elec + enuc, ref.at("ehf").scalar(), 1e-8);
}

TEST(SCFLoop, TheFieldsBecomeTheSettingsAndTheGuessLeavesTheMoleculeAlone)
{
    Mole mol = makeMole("h2o", "sto-3g");
    mol.setDIIS("none", 4, 0.2);
    mol.setMixSCF(0.3);
    const SCFSettings s = mol.scfSettings();
    EXPECT_EQ(s.occupied, 5);
    EXPECT_FALSE(s.diis);
    EXPECT_EQ(s.diis_space, 4);
    EXPECT_DOUBLE_EQ(s.diis_thre, 0.2);
    EXPECT_DOUBLE_EQ(s.mix, 0.3);
    EXPECT_DOUBLE_EQ(s.Enuc, mol.Enuc);
    // The kind asks for DIIS, but a history of size 0 never holds an entry, so scfSettings
    // combines the two fields and turns it off.
    mol.setDIIS("cdiis", 0, 0.2);
    EXPECT_FALSE(mol.scfSettings().diis) << "no history to extrapolate from";

    const Eigen::MatrixXd S = getOverlapMatrixSph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
    const Eigen::MatrixXd H =
        getKineticMatrixSph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data()) +
        getNuclearMatrixSph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
    // initialGuess hands density and orbitals back and stores neither; init_guess makes the same
    // guess but also puts the orbitals into mo_coeff. The check for empty orbitals therefore has
    // to come before the init_guess call.
    const InitialGuess core = mol.initialGuess(H, S, "core", "");
    EXPECT_EQ(mol.mo_coeff.size(), 0) << "the guess leaves the molecule's orbitals alone";
    EXPECT_EQ(core.density, Mole::closedShellDensity(core.orbitals, 5));
    EXPECT_EQ(mol.init_guess(H, S, "core", ""), core.density);
    EXPECT_EQ(mol.mo_coeff, core.orbitals);
    // The zero guess starts from a density alone, so there are no orbitals to return.
    EXPECT_EQ(mol.initialGuess(H, S, "zero", "").orbitals.size(), 0);
}
