// Initial guesses: atomic superposition, core, zero and chk files.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"

namespace {

namespace fs = std::filesystem;

Eigen::MatrixXd overlapOf(const Mole& mol)
{
    return getOverlapMatrixSph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
}

Eigen::MatrixXd coreOf(const Mole& mol)
{
    return getKineticMatrixSph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data()) +
           getNuclearMatrixSph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
}

// The guess must come out diagonal in the order O 1s, 2s, 2px, 2py, 2pz, then the two hydrogens.
// The expected entries add up to ten, eight for oxygen and one per hydrogen, which is water's
// electron count.
TEST(SadGuess, MinimalBasisGivesTheFreeAtomOccupations)
{
    // With the minimal basis as the molecule's own basis every occupied
    // minimal function is a unit column: O 1s 2s 2px doubly, 2py 2pz singly, H singly.
    Mole mol = makeMole("h2o", "sto-3g");
    const Eigen::MatrixXd S = overlapOf(mol);
    const Eigen::MatrixXd D = mol.init_guess(coreOf(mol), S, "SAD", "");
    Eigen::VectorXd expected(7);
    expected << 2, 2, 2, 1, 1, 1, 1;
    EXPECT_TRUE(D.isApprox(Eigen::MatrixXd(expected.asDiagonal()), 1e-10)) << D;
}

TEST(SadGuess, HydrogenOnlyUsesTheFirstSpin)
{
    Mole mol = makeMole("h2", "6-31G*");
    const Eigen::MatrixXd S = overlapOf(mol);
    const Eigen::MatrixXd D = mol.sadGuess(S);
    // Tr(D S) counts the electrons the guess places: one per hydrogen.
    EXPECT_NEAR((D * S).trace(), 2.0, 0.2);
    // sadOverlap borders the molecule's overlap with the minimal functions of the atoms. The two
    // hydrogens add one row each, so four basis functions give six rows, and the leading block has
    // to stay the molecule's own overlap.
    const Eigen::MatrixXd Sc = mol.sadOverlap();
    EXPECT_EQ(Sc.rows(), mol.nao + 2);
    EXPECT_TRUE(Sc.topLeftCorner(mol.nao, mol.nao).isApprox(S, 1e-14));
}

TEST(Guesses, NamesSelectCoreZeroOrAtomicDensities)
{
    Mole mol = makeMole("h2o", "6-31G*");
    const Eigen::MatrixXd S = overlapOf(mol);
    const Eigen::MatrixXd H = coreOf(mol);
    EXPECT_TRUE(mol.init_guess(H, S, "zero", "").isZero());
    EXPECT_EQ(mol.init_guess(H, S, "zero", "").rows(), mol.nao);
    const Eigen::MatrixXd sad = mol.init_guess(H, S, "SAD", "");
    // Names are matched by case: "Core" with a capital and the empty name both end at the atomic
    // densities instead of failing. The comparison is exact, so repeated guesses must also agree
    // bit for bit.
    for (const char* other : {"sad", "Core", ""})
        EXPECT_EQ(mol.init_guess(H, S, other, ""), sad) << other;
    const Eigen::MatrixXd core = mol.init_guess(H, S, "core", "");
    // A density of orthonormal orbitals is idempotent in the S metric and holds nelec / 2.
    EXPECT_TRUE((core * S * core).isApprox(core, 1e-10));
    // Water's ten electrons give five here because this density counts electron pairs, whereas the
    // atomic guess of the first test counts single electrons.
    EXPECT_NEAR((core * S).trace(), 5.0, 1e-10);
    EXPECT_EQ(mol.mo_coeff.cols(), mol.nao);
}

class ChkFile : public ::testing::Test
{
protected:
    // The process id keeps test programs that run side by side from sharing a file.
    void SetUp() override { path = (fs::temp_directory_path() / ("zarnex_" + std::to_string(::getpid()) + ".chk")).string(); }
    void TearDown() override { fs::remove(path); }
    // Binary mode keeps the \r\n of the tests as written. Opening truncates, so a second write
    // replaces the first, and the stream is closed on return, before the reader opens the file.
    void write(const std::string& text) const
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::string path;
};

TEST_F(ChkFile, HeaderCountsTheCoefficients)
{
    char expected[80];
    // Eleven blanks and the digit make the same twelve-wide count field as %12d does in the next
    // test.
    std::snprintf(expected, sizeof(expected), "Alpha MO coefficients%22sR   N=%11s4", "", "");
    // Mixed line ends, a tab and two surplus numbers: the reader has to split at any of these
    // blanks and stop after the four announced values.
    write(std::string("title\r\n") + expected + "\r\n 1.0 2.0\n-3.0E-01\t 4.0 9 9\n");
    Mole mol = makeMole("h2", "sto-3g");
    Eigen::MatrixXd H = Eigen::MatrixXd::Zero(2, 2);
    const Eigen::MatrixXd D = mol.init_guess(H, Eigen::MatrixXd::Identity(2, 2), "read", path);
    Eigen::MatrixXd C(2, 2);
    // The file lists one orbital after the other, so 1.0 and 2.0 form the first column, while
    // Eigen's comma list fills by rows. H2 has one occupied orbital, hence the density from column
    // 0 alone.
    C << 1.0, -0.3, 2.0, 4.0;
    EXPECT_EQ(mol.mo_coeff, C);
    EXPECT_EQ(D, C.col(0) * C.col(0).transpose());
}

TEST_F(ChkFile, MissingHeaderShortDataAndMissingFileAreErrors)
{
    Mole mol = makeMole("h2", "sto-3g");
    auto message = [&](const std::string& file) {
        try {
            mol.readChkFile(file, 2);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    char header[80];
    std::snprintf(header, sizeof(header), "Alpha MO coefficients%22sR   N=%12d", "", 4);
    char wrong[80];
    std::snprintf(wrong, sizeof(wrong), "Alpha MO coefficients%22sR   N=%12d", "", 9);
    write(std::string(wrong) + "\n1 2 3 4\n");
    // The message quotes the header that was looked for, with a count of 4 for two functions, and
    // not the one with 9 found in the file.
    EXPECT_EQ(message(path), std::string("ERROR: NOT FOUND ") + header);
    write(std::string(header) + "\n1 2 3\n");
    EXPECT_EQ(message(path), "ERROR: chk file " + path + " holds fewer than 4 MO coefficients");
    // Reading stops at the x after two values, so unreadable text is reported in the same way as a
    // file that ends early.
    write(std::string(header) + "\n1 2 x 4\n");
    EXPECT_EQ(message(path), "ERROR: chk file " + path + " holds fewer than 4 MO coefficients");
    EXPECT_EQ(message(path + ".missing"), "bad chk file!!!");
}

} // namespace
