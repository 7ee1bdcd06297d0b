// The libcint arrays of one or several basis sets on a molecule's atoms.
#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"
#include "geometry/LibcintArrays.h"

namespace {

Eigen::MatrixXd overlapOf(const LibcintArrays& a)
{
    return getOverlapMatrixSph(a.atm.data(), a.natm(), a.bas.data(), a.nbas(), a.env.data());
}

TEST(LibcintArrays, EachSetGivesPyscfsOverlapAndTheSetsFollowOneAnother)
{
    // The basis written twice: every block of the overlap is PySCF's overlap.
    const auto ref = readReference("h2o_631gs");
    const Eigen::MatrixXd expected = ref.at("sph_S").matrix();
    const Mole mol = makeMole("h2o", "6-31G*");
    const Eigen::Index n = expected.rows();
    struct Case {
        std::vector<const BasisSet*> sets;
    };
    const Case cases[] = {{{&mol.basis_set}}, {{&mol.basis_set, &mol.basis_set}}};
    for (const auto& c : cases) {
        const LibcintArrays arrays = buildLibcintArrays(mol, c.sets);
        EXPECT_EQ(arrays.natm(), 3);
        EXPECT_EQ(arrays.nbas(), static_cast<int>(c.sets.size()) * mol.nbas);
        const Eigen::MatrixXd S = overlapOf(arrays);
        ASSERT_EQ(S.rows(), static_cast<Eigen::Index>(c.sets.size()) * n);
        for (std::size_t i = 0; i < c.sets.size(); ++i)
            for (std::size_t j = 0; j < c.sets.size(); ++j)
                EXPECT_TRUE(S.block(i * n, j * n, n, n).isApprox(expected, 1e-12)) << i << ", " << j;
    }
}

} // namespace
