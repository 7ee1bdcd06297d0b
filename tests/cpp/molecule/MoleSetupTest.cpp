// Mole construction: geometry parsing, units, set-up counts and the libcint arrays.
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"
#include "geometry/LibcintApi.h"

namespace {

// Returns the text of the error a construction throws. It catches std::runtime_error only: a
// std::invalid_argument from a number conversion is a logic_error, would escape from here and fail
// the test. The coordinates are taken as Angstrom.
std::string constructionError(const std::string& geometry, int charge = 0)
{
    try {
        Mole(geometry, "sto-3g", charge, 1, false, true, "", "rectangular");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(MoleSetup, H2InAngstromMatchesTheClosedForm)
{
    const Mole mol = makeMole("h2", "sto-3g");
    // True although makeMole passes false: the flag describes the stored coordinates, which the
    // constructor has converted, and not the unit of the input.
    EXPECT_TRUE(mol.bohr);
    EXPECT_DOUBLE_EQ(mol[1].position.z, 1.3983973321781458);
    EXPECT_NEAR(mol.Enuc, 0.7151043390810812, 1e-15);
    EXPECT_EQ(mol.natom, 2);
    EXPECT_EQ(mol.nelec, 2);
    EXPECT_EQ(mol.nelem, 1);
    EXPECT_EQ(mol.symb, "H2");
    EXPECT_DOUBLE_EQ(mol.mass, 2 * 1.00794);
    EXPECT_EQ(mol.nbas, 2);
    EXPECT_EQ(mol.nao, 2);
    EXPECT_EQ(mol.npf, 6);
    // 20 reserved slots, two atoms with three coordinates and one nuclear exponent each, then
    // three exponents and three coefficients: 20 + 8 + 6 = 34.
    EXPECT_EQ(mol.nenv, 34);
    EXPECT_EQ(mol.env.size(), 34u);
    // Per atom: the charge, the offset of the coordinates, the nuclear model, the offset of its
    // exponent, and two unused slots. The second atom starts four slots after the first, at 24.
    EXPECT_EQ(mol.atm, (std::vector<int>{1, 20, 1, 23, 0, 0, 1, 24, 1, 27, 0, 0}));
    // Per shell: atom, l, primitives, contractions, kappa, then the offsets of exponents and
    // coefficients. Both hydrogens point to 28 and 31, since the basis data of an element is
    // stored once.
    EXPECT_EQ(mol.bas, (std::vector<int>{0, 0, 3, 1, 0, 28, 31, 0, 1, 0, 3, 1, 0, 28, 31, 0}));
    EXPECT_EQ(mol.env[27], 0.0); // point nucleus: zero exponent
    EXPECT_EQ(mol.basis_set.name, "sto-3g");
}

TEST(MoleSetup, BohrInputIsNotConverted)
{
    const Mole mol("H 0 0 0, H 0 0 1.4", "sto-3g", 0, 1, true, true, "", "rectangular");
    EXPECT_EQ(mol[1].position.z, 1.4);
    EXPECT_NEAR(mol.Enuc, 1 / 1.4, 1e-15);
}

TEST(MoleSetup, ArraysOfWaterInSixThirtyOneGStarMatchPyscf)
{
    const auto ref = readReference("h2o_631gs");
    const Mole mol = makeMole("h2o", "6-31G*");
    EXPECT_EQ(mol.nao, static_cast<int>(ref.at("nao").scalar()));
    EXPECT_EQ(mol.npf, static_cast<int>(ref.at("npf").scalar()));
    EXPECT_NEAR(mol.Enuc, ref.at("enuc").scalar(), 1e-12);
    const Eigen::MatrixXd coords = ref.at("atom_coords").matrix();
    EXPECT_LT((mol.getAtomCoords() - coords).cwiseAbs().maxCoeff(), 1e-12);
    const auto& lengths = ref.at("shell_lengths").values;
    const auto& shells = ref.at("shells").values;
    // Fatal on a mismatch, because the loop below takes one reference length for each shell.
    ASSERT_EQ(static_cast<int>(lengths.size()), mol.nbas);
    // Position in the flat reference, where a shell is four header numbers, its exponents and its
    // coefficients. A shell of three primitives and one contraction takes 4 + 3 + 3 = 10 values.
    std::size_t at = 0;
    for (int s = 0; s < mol.nbas; ++s) {
        const int* row = &mol.bas[CINT_BAS_SLOTS * s];
        const int nprim = row[CINT_NPRIM_OF], nctr = row[CINT_NCTR_OF];
        EXPECT_EQ(row[CINT_ATOM_OF], shells[at]);
        EXPECT_EQ(row[CINT_ANG_OF], shells[at + 1]);
        EXPECT_EQ(nprim, shells[at + 2]);
        EXPECT_EQ(nctr, shells[at + 3]);
        for (int k = 0; k < nprim; ++k)
            EXPECT_NEAR(mol.env[row[CINT_PTR_EXP] + k], shells[at + 4 + k], 1e-12);
        for (int k = 0; k < nprim * nctr; ++k)
            EXPECT_NEAR(mol.env[row[CINT_PTR_COEFF] + k], shells[at + 4 + nprim + k], 1e-10) << "shell " << s;
        at += static_cast<std::size_t>(lengths[s]);
    }
    for (int i = 0; i < mol.natom; ++i)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(mol.env[mol.atm[CINT_ATM_SLOTS * i + CINT_PTR_COORD] + x], mol.getAtomCoords()(i, x));
}

TEST(MoleSetup, CountsFivePureOrSixCartesianFunctionsPerDShell)
{
    const Mole pure = makeMole("h2o", "6-31G*", true);
    const Mole cart = makeMole("h2o", "6-31G*", false);
    // Oxygen has three s, two p and one d shell, 3 + 6 + 5 = 14 functions, and each hydrogen two,
    // which makes 18. The sixth Cartesian d function gives 19, while npf does not depend on the
    // choice.
    EXPECT_EQ(pure.nao, 18);
    EXPECT_EQ(cart.nao, 19);
    EXPECT_EQ(pure.npf, cart.npf);
    // Either order of the elements in the formula is accepted.
    EXPECT_TRUE(pure.symb == "H2O1" || pure.symb == "O1H2") << pure.symb;
    EXPECT_EQ(pure.nelec, 10);
}

TEST(MoleGeometry, ParsesBlanksAndEmptyPieces)
{
    // Empty pieces between or after commas are skipped and repeated blanks count as one. In the
    // last geometry the number conversion reads 0.74 and ignores the letters behind it.
    for (const char* geometry : {"H 0 0 0, H 0 0 0.74", "H 0 0 0,H  0  0  0.74", "H 0 0 0,, H 0 0 0.74,",
                                 "H 0 0 0, H 0 0 0.74abc"}) {
        const Mole mol(geometry, "sto-3g", 0, 1, false, true, "", "rectangular");
        EXPECT_EQ(mol.natom, 2) << geometry;
        EXPECT_DOUBLE_EQ(mol[1].position.z, 0.74 / 0.52917721092) << geometry;
    }
}

TEST(MoleGeometry, ConstructorErrorsAreRuntimeErrorsWithTheTexts)
{
    struct Case
    {
        const char* geometry;
        const char* message;
    };
    // A piece needs exactly four tokens. A tab does not separate here, so "H\t0" is one token and
    // the piece has three. Element symbols are matched by case, and the text after a dash in the
    // symbol is read as an integer.
    const Case cases[] = {
        {"H 0 0, H 0 0 0.74", "bad molecule string"},
        {"H 0 0 0 0, H 0 0 0.74", "bad molecule string"},
        {"H\t0 0 0, H 0 0 0.74", "bad molecule string"},
        {"H 0 0 0, H 0 0 z", "invalid stod argument"},
        {"H 0 0 0, H 0 0 1e999", "stod argument out of range"},
        {"H 0 0 0, h 0 0 0.74", "unknown element \"h\""},
        {"H-x 0 0 0", "invalid stoi argument"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(constructionError(c.geometry), c.message) << c.geometry;
}

TEST(MoleGeometry, ChargeBeyondTheNucleiFailsAndEqualChargeLeavesNoElectrons)
{
    // The charge is compared with the sum of the nuclear charges: 2 exceeds hydrogen's 1 and is
    // refused, while 1 is allowed and leaves a molecule without electrons.
    EXPECT_EQ(constructionError("H 0 0 0", 2), "2 > 1\nThe charge is bigger than the electrons number");
    const Mole cation("H 0 0 0", "sto-3g", 1, 1, false, true, "", "rectangular");
    EXPECT_EQ(cation.nelec, 0);
}

TEST(MoleGeometry, CoincidentAtomsAreRefused)
{
    EXPECT_EQ(constructionError("H 0 0 0.5, H 0 0 0.5"), "ERROR: atoms 1 and 2 are at the same position");
}

TEST(MoleGeometry, EmptyGeometryIsRefused)
{
    // Integrals and SCF of a molecule without atoms would read tables that do not exist.
    for (const char* basis : {"sto-3g", "no-such-basis"}) {
        // The message is the same for a basis that does not exist, so the atoms are checked before
        // the basis is looked up.
        try {
            Mole empty("", basis, 0, 1, false, true, "", "rectangular");
            ADD_FAILURE() << basis;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "ERROR: the molecule has no atoms") << basis;
        }
    }
    // With an atom present the unknown basis name does fail, so the loop above does not pass
    // merely because such names are ignored.
    EXPECT_THROW(Mole("H 0 0 0", "no-such-basis", 0, 2, false, true, "", "rectangular"), std::runtime_error);
}

TEST(MoleSetgeom, ReadsInTheConstructorsUnitAndRepeatsTheSameSetUp)
{
    Mole mol = makeMole("h2", "sto-3g");
    const auto bas = mol.bas;
    const auto env = mol.env;
    const double enuc = mol.Enuc;
    // Done twice, since a set-up that appended to the old tables instead of replacing them would
    // make bas and env grow with every call.
    for (int k = 0; k < 2; ++k) {
        mol.setgeom(testGeometry("h2"));
        EXPECT_EQ(mol.bas, bas);
        EXPECT_EQ(mol.env, env);
        EXPECT_DOUBLE_EQ(mol.Enuc, enuc);
    }
    Mole inBohr("H 0 0 0, H 0 0 1.4", "sto-3g", 0, 1, true, true, "", "rectangular");
    inBohr.setgeom("H 0 0 0, H 0 0 2.0");
    EXPECT_EQ(inBohr[1].position.z, 2.0);
}

TEST(MoleSetgeom, QuotesTheTokenErrorAndPassesConversionErrorsOn)
{
    Mole mol = makeMole("h2", "sto-3g");
    try {
        mol.setgeom("H 0 0, H 0 0 0.74");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // setgeom wraps this message in double quotes, unlike the constructor, which gives the
        // same text bare.
        EXPECT_STREQ(e.what(), "\"bad molecule string\"");
    }
    try {
        mol.setgeom("H 0 0 0, H 0 0 z");
        // Here the conversion error keeps its own type, std::invalid_argument, whereas the
        // constructor turns it into a runtime_error. Callers of setgeom have to handle both.
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stod argument");
    }
    // The object takes a good geometry again after the two failed calls. Blanks before the comma
    // and a line break after it are accepted.
    mol.setgeom("H 0 0 0 ,\n H  0 0 0.74 ");
    EXPECT_EQ(mol.natom, 2);
}

TEST(MoleAccessors, SetChargeMovesTheElectronCount)
{
    Mole mol = makeMole("h2", "sto-3g");
    mol.setCharge(1);
    EXPECT_EQ(mol.getElectronNum(), 1);
    // The charge is set and not added up: the count is the nuclear charge of 2 minus the charge,
    // so 0 brings both electrons back.
    mol.setCharge(0);
    EXPECT_EQ(mol.getElectronNum(), 2);
    EXPECT_EQ(mol.getAtomCharges(), (std::vector<int>{1, 1}));
    EXPECT_EQ(mol.get_t2().size(), 0);
    EXPECT_FALSE(mol.ks_scf(1e-8, 10));
}

TEST(MoleAccessors, DoubleIntegralsAreTheTensorAsAPairMatrix)
{
    Mole mol = makeMole("h2", "sto-3g");
    mol.HF(100, 1e-10);
    const Eigen::MatrixXd m = mol.getDoubleIntegrals();
    ASSERT_EQ(m.rows(), 4);
    ASSERT_EQ(m.cols(), 4);
    const ERITensor eri = mol.aoTwoElectronIntegrals();
    // Row i * 2 + j stands for the first pair and column k * 2 + l for the second. The pair (0, 1)
    // is thus row 1 and (1, 0) column 2, the element checked after the loops.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l)
                    EXPECT_EQ(m(i * 2 + j, k * 2 + l), eri(i, j, k, l));
    EXPECT_EQ(m(1, 2), eri(0, 1, 1, 0));
    // After the transform to molecular orbitals the matrix is that tensor's.
    mol.ao2mo();
    // The same accessor now returns molecular-orbital integrals, so what it gives depends on
    // whether ao2mo has run.
    EXPECT_EQ(mol.getDoubleIntegrals()(1, 2), mol.eri(0, 1, 1, 0));
    // New atoms: the integrals kept from the last run are not theirs.
    mol.setgeom("H 0 0 0, H 0 0 1.1");
    const ERITensor fresh = getERISph(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
    const Eigen::Tensor<double, 0> stale = (mol.aoTwoElectronIntegrals() - fresh).abs().maximum();
    // Exactly zero: the integrals must have been computed anew for the new distance, as a tensor
    // kept from the old one would differ.
    EXPECT_EQ(stale(), 0.0);
}

// Destruction through the base releases what a derived class holds.
struct DerivedMole : Mole
{
    // Inside the initialisers held means the parameter, which is moved into the member of the same
    // name. Without the move the count would be the same after construction, as the parameter is
    // gone by then.
    DerivedMole(std::shared_ptr<int> held) : Mole(makeMole("h2", "sto-3g")), held(std::move(held)) {}
    std::shared_ptr<int> held;
};

TEST(MoleAccessors, DeletingThroughTheBaseReleasesDerivedMembers)
{
    auto token = std::make_shared<int>(1);
    // Held through a pointer to the base, so reset() reaches the derived member only if Mole's
    // destructor is virtual. The count falls from 2 back to 1 when it does.
    std::unique_ptr<Mole> mol(new DerivedMole(token));
    EXPECT_EQ(token.use_count(), 2);
    mol.reset();
    EXPECT_EQ(token.use_count(), 1);
}

} // namespace
