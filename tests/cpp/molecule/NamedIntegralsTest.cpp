// Integrals about a centre, point charges (QM/MM) and the shell-range fill routines.
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"
#include "geometry/NamedIntegrals.h"

namespace {

// Both values of pure are held to one spherical reference, so get_int1e_rinv has to return
// spherical functions whatever the molecule was built with. In 6-31G* oxygen brings 3 + 6 + 5 = 14
// functions and each hydrogen 2, which makes 18; six Cartesian d functions would make 19 and the
// shape checks would fail.
TEST(NamedIntegrals, RinvAndIprinvMatchPyscfInSphericalFunctions)
{
    const auto ref = readReference("h2o_631gs");
    for (bool pure : {true, false}) {
        Mole mol = makeMole("h2o", "6-31G*", pure);
        const Eigen::MatrixXd rinv = mol.get_int1e_rinv({0.1, 0.2, 0.3}, "int1e_rinv");
        EXPECT_LT(maxDifference(rinv, ref.at("rinv").matrix()), 1e-11);
        // The centre stays in env slots 4 to 6 after the call, so a later integral about a centre
        // starts from whatever was stored last.
        EXPECT_EQ(mol.env[4], 0.1);
        EXPECT_EQ(mol.env[6], 0.3);
        // The fourth value is there to be ignored: the result must equal the reference computed
        // for the first three alone.
        const Eigen::MatrixXd ip = mol.get_int1e_rinv({0.1, 0.2, 0.3, 99.0}, "int1e_iprinv");
        const int n = 18;
        ASSERT_EQ(ip.rows(), 3 * n);
        ASSERT_EQ(ip.cols(), n);
        const auto& values = ref.at("iprinv").values; // (3, n, n): <d_k i | 1/r | j>
        double worst = 0.0;
        // The three derivative components are stacked as n x n blocks of rows. Inside a block the
        // differentiated function i is the column, while in the row-major reference it comes
        // before j. For k = 1, i = 2, j = 0 this compares ip(18, 2) with values[(18 + 2) * 18 +
        // 0], entry 360.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    worst = std::max(worst, std::abs(ip(k * n + j, i) - values[(std::size_t(k) * n + i) * n + j]));
        EXPECT_LT(worst, 1e-11);
    }
}

// Covers the two ways a call about a centre is refused, and the separate name check of the
// optimizer factory.
TEST(NamedIntegrals, RinvRejectsOtherNamesAndShortCentres)
{
    Mole mol = makeMole("h2", "sto-3g");
    try {
        // The _sph suffix belongs to the integral function and to makeAOLoc's names, not to the
        // names accepted here.
        mol.get_int1e_rinv({1.0, 2.0, 3.0}, "int1e_rinv_sph");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ERROR: invalid intor name int1e_rinv_sph");
    }
    EXPECT_EQ(mol.env[4], 1.0); // the centre was stored before the name was tested
    // The name is valid here, so the exception can only come from the centre having two values
    // instead of three. It is a logic_error type, which a handler for std::runtime_error does not
    // catch.
    EXPECT_THROW(mol.get_int1e_rinv({1.0, 2.0}, "int1e_rinv"), std::invalid_argument);
    try {
        makeIntegralOptimizer(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data(), "int1e_ovlp");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported parameter: int1e_ovlp\n Please use int1e_rinv or int1e_iprinv");
    }
}

TEST(QMMM, HartreeFockWithPointChargesMatchesPyscf)
{
    const auto ref = readReference("h2o_631gs");
    Mole mol = makeMole("h2o", "6-31G*");
    mol.setQMMMCharges(ref.at("qmmm_charges").values, ref.at("qmmm_positions").values);
    // A second call with the same angstrom positions converts them again, identically.
    const auto positions = mol.qmmm_charge_positions;
    // The argument, not the stored bohr values, must be the source of the conversion; otherwise a
    // repeated call would scale the positions twice. The comparison below is therefore exact.
    mol.setQMMMCharges(ref.at("qmmm_charges").values, ref.at("qmmm_positions").values);
    EXPECT_EQ(mol.qmmm_charge_positions, positions);
    EXPECT_TRUE(mol.qmmm);
    ASSERT_TRUE(mol.HF(100, 1e-12));
    EXPECT_NEAR(mol.Enuc, ref.at("qmmm_enuc").scalar(), 1e-10);
    EXPECT_NEAR(mol.Ehf, ref.at("qmmm_ehf").scalar(), 1e-8);
    // A repeated HF has to start its nuclear energy afresh and reuse the same env. Adding the
    // charge terms to the previous Enuc, or appending the coordinates again, would show up in
    // these two equalities.
    const double enuc = mol.Enuc;
    const auto env = mol.env;
    ASSERT_TRUE(mol.HF(100, 1e-12));
    EXPECT_EQ(mol.Enuc, enuc);
    EXPECT_EQ(mol.env, env);
    // Slot 11 holds the number of point charges and slot 12 the offset of their coordinates, which
    // follow the first nenv entries of env.
    EXPECT_EQ(mol.env[11], 2.0);
    EXPECT_EQ(mol.env[12], mol.nenv);
}

TEST(QMMM, GridPotentialInBlocksMatchesPyscf)
{
    const auto ref = readReference("h2o_631gs");
    Mole mol = makeMole("h2o", "6-31G*");
    // Setting the fields directly bypasses the angstrom conversion of setQMMMCharges, so the
    // values must already be in bohr.
    mol.qmmm_charges = ref.at("grid_charges").values;
    mol.qmmm_charge_positions = ref.at("grid_points").values; // bohr
    // With blocks of at most 312 charges, more than 624 need at least three passes, so block
    // offsets and the summation over blocks are both exercised.
    ASSERT_GT(mol.qmmm_charges.size(), 2u * 312u);
    mol.setQMMMGrids();
    // The potential is added to what H already holds; starting from zero leaves the potential
    // alone for the comparison.
    Eigen::MatrixXd H = Eigen::MatrixXd::Zero(mol.nao, mol.nao);
    mol.addQMMMPotential(H);
    EXPECT_LT(maxDifference(H, ref.at("grid_potential").matrix()), 1e-10);
}

TEST(QMMM, ChargesAtAnAtomAndEmptyAndMismatchedLists)
{
    Mole mol("H 0 0 0, H 0 0 1.4", "sto-3g", 0, 1, true, true, "", "rectangular");
    mol.qmmm_charges = {0.5};
    mol.qmmm_charge_positions = {1e-8, 0.0, 0.0};
    mol.addQMMMNuclearEnergy();
    // The terms are the proton repulsion 1 / 1.4 = 0.714, the charge at 1e-8 bohr from the first
    // proton, 5e7, and the same charge seen from the second, about 0.357. A distance of 1e-8 is
    // thus still accepted, while the 5e-9 used next is refused.
    EXPECT_NEAR(mol.Enuc, 1 / 1.4 + 0.5 / 1e-8 + 0.5 / std::hypot(1e-8, 1.4), 1e-6);
    const double kept = mol.Enuc;
    mol.qmmm_charge_positions = {0.0, 0.0, 1.4 - 5e-9};
    try {
        mol.addQMMMNuclearEnergy();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The charge is too close to the atom");
    }
    // The charge is far from the first atom and too close to the second, so a sum written to Enuc
    // atom by atom would have changed it before the throw.
    EXPECT_EQ(mol.Enuc, kept);

    mol.qmmm_charges.clear();
    mol.qmmm_charge_positions.clear();
    mol.setQMMMGrids();
    EXPECT_EQ(mol.env[11], 0.0);
    // An identity matrix shows both that nothing is added for an empty list and that the matrix is
    // not reset.
    Eigen::MatrixXd H = Eigen::MatrixXd::Identity(2, 2);
    mol.addQMMMPotential(H);
    EXPECT_EQ(H, Eigen::MatrixXd::Identity(2, 2));

    try {
        // Two charges need six coordinates; three are given.
        mol.setQMMMCharges({1.0, 2.0}, {0.0, 0.0, 1.0});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ERROR: the length of qmmm_charges and qmmm_charge_positions do not match!");
    }
}

TEST(QMMM, OneChargeOfOneIsTheAttractionOfAProton)
{
    Mole mol("H 0 0 0, H 0 0 1.4", "sto-3g", 0, 1, true, true, "", "rectangular");
    mol.qmmm_charges = {1.0};
    mol.qmmm_charge_positions = {0.3, -0.2, 2.5};
    mol.setQMMMGrids();
    Eigen::MatrixXd H = Eigen::MatrixXd::Zero(2, 2);
    mol.addQMMMPotential(H);
    // The third hydrogen makes three electrons, which HF would refuse, but only the integral
    // tables of this molecule are used.
    const Mole withProton("H 0 0 0, H 0 0 1.4, H 0.3 -0.2 2.5", "sto-3g", 0, 1, true, true, "", "rectangular");
    // Three atoms with two shells: the third proton attracts, but its own basis function stays
    // out, so the matrix is 2 x 2. Subtracting the two-atom matrix leaves that proton's attraction
    // alone, sign included.
    const Eigen::MatrixXd Vall = getNuclearMatrixSph(withProton.atm.data(), 3, withProton.bas.data(), 2,
                                                     withProton.env.data());
    const Eigen::MatrixXd Vtwo = getNuclearMatrixSph(withProton.atm.data(), 2, withProton.bas.data(), 2,
                                                     withProton.env.data());
    EXPECT_LT(maxDifference(H, Vall - Vtwo), 1e-12);
}

TEST(FillRoutines, LowerTriangleMirrorsAndAntiHermitianKeepsTheDiagonal)
{
    for (int n : {3, 150}) {
        Eigen::MatrixXd upper = Eigen::MatrixXd::Random(n, n);
        Eigen::MatrixXd plain = upper, anti = upper;
        fillLowerTriangle(n, plain.data(), 1);
        fillLowerTriangle(n, anti.data(), 2);
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                // The upper triangle is the source in both modes. For row 2, column 0 the expected
                // value is upper(0, 2), negated in mode 2. The diagonal is left as it was even in
                // mode 2, where strict antisymmetry would demand zero.
                const double expected = upper(std::min(j, k), std::max(j, k));
                EXPECT_EQ(plain(k, j), expected);
                EXPECT_EQ(anti(k, j), k > j ? -expected : expected);
            }
        }
    }
}

TEST(FillRoutines, HermitianFillEqualsTheFullFillOnASquareSlice)
{
    Mole mol = makeMole("h2o", "6-31G*");
    mol.env[4] = 0.3;
    std::vector<int> aoLoc(static_cast<std::size_t>(mol.nbas) + 1);
    // aoLoc has one entry more than there are shells: entry k is the first function of shell k and
    // the last entry is the total. The name decides how many functions a shell counts, so it must
    // match the spherical integral used below.
    makeAOLoc(aoLoc.data(), mol.bas.data(), mol.nbas, "int1e_rinv_sph");
    const int n = aoLoc.back();
    EXPECT_EQ(n, mol.nao);
    std::vector<double> full(static_cast<std::size_t>(n) * n, 0.0), mirrored(full);
    const int slice[4] = {0, mol.nbas, 0, mol.nbas};
    auto opt = makeIntegralOptimizer(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data(),
                                     "int1e_rinv");
    fillInt1eMatrix(int1e_rinv_sph, full.data(), 1, 0, slice, aoLoc.data(), opt.get(), mol.atm.data(), mol.natom,
                    mol.bas.data(), mol.nbas, mol.env.data());
    // Mode 1 relies on the rinv matrix being symmetric and on the slice having the same shells on
    // both sides; a rectangular slice needs mode 0.
    fillInt1eMatrix(int1e_rinv_sph, mirrored.data(), 1, 1, slice, aoLoc.data(), opt.get(), mol.atm.data(),
                    mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
    for (std::size_t k = 0; k < full.size(); ++k)
        EXPECT_NEAR(full[k], mirrored[k], 1e-14);
    // A sub-slice lands in its own naoi x naoj block.
    const int sub[4] = {1, 3, 2, 5};
    // Slice bounds are half open: shells 1 and 2 give the rows, shells 2, 3 and 4 the columns.
    const int naoi = aoLoc[3] - aoLoc[1], naoj = aoLoc[5] - aoLoc[2];
    std::vector<double> block(static_cast<std::size_t>(naoi) * naoj, 0.0);
    fillInt1eMatrix(int1e_rinv_sph, block.data(), 1, 0, sub, aoLoc.data(), opt.get(), mol.atm.data(), mol.natom,
                    mol.bas.data(), mol.nbas, mol.env.data());
    // Indices in the block start at zero, so the offsets aoLoc[1] and aoLoc[2] lead back to the
    // full matrix. Both are column-major, with leading dimension naoi in one and n in the other.
    for (int j = 0; j < naoj; ++j)
        for (int i = 0; i < naoi; ++i)
            EXPECT_EQ(block[i + naoi * j], full[(aoLoc[1] + i) + std::size_t(n) * (aoLoc[2] + j)]);
}

} // namespace
