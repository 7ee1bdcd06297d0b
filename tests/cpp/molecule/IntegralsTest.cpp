// AO integrals against PySCF (same basis text, AO order of the file), their
// symmetry, and the shell counts.
#include <tuple>
#include <utility>

#include <gtest/gtest.h>
#include <omp.h>

#include "geometry/PackedERI.h"

#include "MoleculeTestSupport.h"

namespace {

// The parameter is the pure flag: true runs the spherical functions, false the Cartesian ones.
class IntegralsTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(IntegralsTest, OneAndTwoElectronIntegralsOfWaterMatchPyscf)
{
    const bool pure = GetParam();
    // One reference file holds both sets of arrays, told apart by this prefix.
    const std::string prefix = pure ? "sph_" : "cart_";
    const auto ref = readReference("h2o_631gs");
    const Mole mol = makeMole("h2o", "6-31G*", pure);
    const int* atm = mol.atm.data();
    const int* bas = mol.bas.data();
    const double* env = mol.env.data();
    const auto S = pure ? getOverlapMatrixSph(atm, mol.natom, bas, mol.nbas, env)
                        : getOverlapMatrixCart(atm, mol.natom, bas, mol.nbas, env);
    const auto T = pure ? getKineticMatrixSph(atm, mol.natom, bas, mol.nbas, env)
                        : getKineticMatrixCart(atm, mol.natom, bas, mol.nbas, env);
    const auto V = pure ? getNuclearMatrixSph(atm, mol.natom, bas, mol.nbas, env)
                        : getNuclearMatrixCart(atm, mol.natom, bas, mol.nbas, env);
    EXPECT_LT(maxDifference(S, ref.at(prefix + "S").matrix()), 1e-12);
    EXPECT_LT(maxDifference(T, ref.at(prefix + "T").matrix()), 1e-11);
    EXPECT_LT(maxDifference(V, ref.at(prefix + "V").matrix()), 1e-11);
    // Compared exactly, so mirrored elements must be the same double and not merely close.
    for (const auto* m : {&S, &T, &V})
        EXPECT_EQ(*m, m->transpose());

    const ERITensor eri = pure ? getERISph(atm, mol.natom, bas, mol.nbas, env)
                               : getERICart(atm, mol.natom, bas, mol.nbas, env);
    const int n = mol.nao;
    ASSERT_EQ(eri.dimension(0), n);
    const auto& values = ref.at(prefix + "ERI").values;
    // The error and the symmetry are gathered over the loops and checked once at the end, as a
    // check per element would be over a hundred thousand for the 18 spherical functions.
    double worst = 0.0;
    bool symmetric = true;
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            for (int r = 0; r < n; ++r)
                for (int s = 0; s < n; ++s) {
                    const double v = eri(p, q, r, s);
                    // The reference is flat with the last index running fastest: for n = 18 the
                    // element (0, 0, 1, 2) stands at 1 * 18 + 2 = 20.
                    worst = std::max(worst, std::abs(v - values[((std::size_t(p) * n + q) * n + r) * n + s]));
                    // Swaps within the first pair, within the second pair, of the two pairs, and
                    // the full reversal. Checked for every p, q, r, s they cover the eightfold
                    // symmetry of real integrals, again without a tolerance.
                    symmetric = symmetric && v == eri(q, p, r, s) && v == eri(p, q, s, r) && v == eri(r, s, p, q) &&
                                v == eri(s, r, q, p);
                }
    EXPECT_LT(worst, 1e-11);
    EXPECT_TRUE(symmetric);
}

INSTANTIATE_TEST_SUITE_P(PureAndCartesian, IntegralsTest, ::testing::Values(true, false));

// Basis files list the general contractions of the correlation-consistent sets
// as shells over shared primitives (identical, contained and containing sets).
struct ContractedCase
{
    // Names the fixture file. The pure and the Cartesian case of a molecule share it, so it does
    // not identify a case by itself.
    const char* reference;
    const char* molecule;
    const char* basis;
    bool pure;
};

// J and K as the SCF builds them, from the packed tensor, at a given thread count.
std::pair<Eigen::MatrixXd, Eigen::MatrixXd> packedJK(const PackedERI& eri, const Eigen::MatrixXd& D, int threads)
{
    // The OpenMP thread count outlives this function, so it is put back before returning;
    // otherwise later tests would run with the count chosen here.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    JKWorkspace work = makeJKWorkspace(eri.nao);
    Eigen::MatrixXd J, K, coulombOnly;
    coulombExchange(eri, D, work, J, &K);
    // A null K asks for the Coulomb part alone. It runs on the workspace the first call has
    // already used, so the exact comparison below also shows that nothing left over from that call
    // gets into J.
    coulombExchange(eri, D, work, coulombOnly, nullptr);
    omp_set_num_threads(before);
    EXPECT_EQ(coulombOnly, J);
    return {J, K};
}

class GeneralContractionTest : public ::testing::TestWithParam<ContractedCase>
{
};

TEST_P(GeneralContractionTest, CoulombAndExchangeOfADensityMatchPyscf)
{
    const auto& c = GetParam();
    const std::string prefix = c.pure ? "sph_" : "cart_";
    const auto ref = readReference(c.reference);
    const Mole mol = makeMole(c.molecule, c.basis, c.pure);
    // One argument list serves the spherical and the Cartesian functions through std::apply. It
    // holds pointers into mol's vectors, so mol has to stay alive and unchanged while it is in
    // use.
    const auto args = std::make_tuple(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
    const PackedERI packed = c.pure ? std::apply(getERIPackedSph, args) : std::apply(getERIPackedCart, args);
    // The full tensor lets the sums below be written out index by index, independent of
    // coulombExchange, so an error in the integrals can be told from one in the packed
    // contraction.
    const ERITensor eri = unpackERI(packed);
    const Eigen::Index n = mol.nao;
    const Eigen::MatrixXd D = ref.at(prefix + "jk_density").matrix();
    ASSERT_EQ(D.rows(), n);
    ASSERT_EQ(eri.dimension(0), n);
    Eigen::MatrixXd J = Eigen::MatrixXd::Zero(n, n), K = Eigen::MatrixXd::Zero(n, n);
    Eigen::MatrixXd pqpq(n, n), ppqq(n, n);
    for (Eigen::Index s = 0; s < n; ++s)
        for (Eigen::Index r = 0; r < n; ++r)
            for (Eigen::Index q = 0; q < n; ++q)
                for (Eigen::Index p = 0; p < n; ++p) {
                    // J contracts the density with the second pair, K with one index of either
                    // pair. Neither carries a factor such as the half of closed-shell exchange,
                    // and the packed routine is held to the same convention.
                    J(p, q) += eri(p, q, r, s) * D(r, s);
                    K(p, r) += eri(p, q, r, s) * D(q, s);
                }
    for (Eigen::Index q = 0; q < n; ++q)
        for (Eigen::Index p = 0; p < n; ++p) {
            // Two slices of n * n elements compared one by one. J and K are sums in which small
            // errors could cancel, so the slices get the tighter bound of 1e-12.
            pqpq(p, q) = eri(p, q, p, q);
            ppqq(p, q) = eri(p, p, q, q);
        }
    EXPECT_LT(maxDifference(J, ref.at(prefix + "J").matrix()), 1e-10);
    EXPECT_LT(maxDifference(K, ref.at(prefix + "K").matrix()), 1e-10);
    EXPECT_LT(maxDifference(pqpq, ref.at(prefix + "eri_pqpq").matrix()), 1e-12);
    EXPECT_LT(maxDifference(ppqq, ref.at(prefix + "eri_ppqq").matrix()), 1e-12);

    // The SCF's contraction of the packed tensor; the same numbers at any thread count.
    const auto [packedJ, packedK] = packedJK(packed, D, 1);
    EXPECT_LT(maxDifference(packedJ, ref.at(prefix + "J").matrix()), 1e-10);
    EXPECT_LT(maxDifference(packedK, ref.at(prefix + "K").matrix()), 1e-10);
    EXPECT_EQ(packedJ, packedJ.transpose());
    EXPECT_EQ(packedK, packedK.transpose());
    // Three threads must give the same bits as one. Floating-point sums depend on their order, so
    // this holds as long as the order of summation does not follow the thread count.
    const auto threaded = packedJK(packed, D, 3);
    EXPECT_EQ(threaded.first, packedJ);
    EXPECT_EQ(threaded.second, packedK);
    // Packing the full tensor gives the stored values back.
    EXPECT_EQ(packERI(eri).values, packed.values);
}

INSTANTIATE_TEST_SUITE_P(CorrelationConsistent, GeneralContractionTest,
                         ::testing::Values(ContractedCase{"lih_ccpvdz", "lih", "cc-pVDZ", true},
                                           ContractedCase{"lih_ccpvdz", "lih", "cc-pVDZ", false},
                                           ContractedCase{"lih_ccpvtz", "lih", "cc-pVTZ", true},
                                           ContractedCase{"lih_ccpvtz", "lih", "cc-pVTZ", false},
                                           ContractedCase{"h2o_ccpvdz", "h2o", "cc-pVDZ", true},
                                           ContractedCase{"h2o_ccpvdz", "h2o", "cc-pVDZ", false}),
                         [](const auto& info) {
                             // The suffix is needed because both variants share the reference
                             // name, and GoogleTest demands unique names within a suite.
                             return std::string(info.param.reference) + (info.param.pure ? "_sph" : "_cart");
                         });

TEST(Integrals, TextbookHydrogenMoleculeValues)
{
    // H2 / STO-3G at R = 1.4 bohr (Szabo and Ostlund), four decimals.
    const Mole mol("H 0 0 0, H 0 0 1.4", "sto-3g", 0, 1, true, true, "", "rectangular");
    const auto args = std::make_tuple(mol.atm.data(), mol.natom, mol.bas.data(), mol.nbas, mol.env.data());
    const Eigen::MatrixXd S = std::apply(getOverlapMatrixSph, args);
    const Eigen::MatrixXd H = std::apply(getKineticMatrixSph, args) + std::apply(getNuclearMatrixSph, args);
    const ERITensor g = std::apply(getERISph, args);
    EXPECT_NEAR(S(0, 1), 0.6593, 1e-4);
    EXPECT_NEAR(H(0, 0), -1.1204, 1e-4);
    EXPECT_NEAR(H(0, 1), -0.9584, 1e-4);
    // The indices are in charge-cloud order: g(0, 0, 1, 1) is the repulsion between the densities
    // of the two atoms, g(1, 0, 1, 0) that of the overlap density with itself.
    EXPECT_NEAR(g(0, 0, 0, 0), 0.7746, 1e-4);
    EXPECT_NEAR(g(0, 0, 1, 1), 0.5697, 1e-4);
    EXPECT_NEAR(g(1, 0, 0, 0), 0.4441, 1e-4);
    EXPECT_NEAR(g(1, 0, 1, 0), 0.2970, 1e-4);
}

TEST(Integrals, NoShellsGiveEmptyResults)
{
    // Tables of no atoms and no shells, as libcint takes them.
    std::vector<int> atm(6, 0), bas(8, 0);
    // The first 20 slots of env are libcint's reserved head. With these buffers the pointers are
    // valid and the zero counts alone say that there is nothing to compute.
    std::vector<double> env(20, 0.0);
    EXPECT_EQ(getOverlapMatrixSph(atm.data(), 0, bas.data(), 0, env.data()).size(), 0);
    const ERITensor eri = getERICart(atm.data(), 0, bas.data(), 0, env.data());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(eri.dimension(k), 0);
}

TEST(Integrals, FunctionCountsPerShell)
{
    // (l, nctr) -> cartesian and spherical counts.
    const int rows[][8] = {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 1}, {0, 2, 1, 3}};
    // Slot 1 of a row is l and slot 3 the number of contractions; the slots not listed are zero. A
    // shell has (l + 1)(l + 2) / 2 Cartesian or 2l + 1 spherical functions per contraction, so the
    // last row, a d shell with three, gives 6 * 3 = 18 and 5 * 3 = 15.
    const int cart[] = {1, 3, 6, 10, 18}, sph[] = {1, 3, 5, 7, 15};
    for (int k = 0; k < 5; ++k) {
        // Each row is passed as a table of its own, which is why the shell index stays 0.
        EXPECT_EQ(shellFunctionCount(rows[k], 0, false), cart[k]);
        EXPECT_EQ(shellFunctionCount(rows[k], 0, true), sph[k]);
    }
}

} // namespace
