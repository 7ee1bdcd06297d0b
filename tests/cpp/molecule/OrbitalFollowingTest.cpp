// Orbitals of a displaced geometry made continuous with the reference ones: the
// rotation kernel on hand-made overlaps, and N2 (a degenerate pi pair) end to end.
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"
#include "geometry/OrbitalFollowing.h"

namespace {

Eigen::MatrixXd planeRotation(int n, int i, int j, double angle)
{
    Eigen::MatrixXd R = Eigen::MatrixXd::Identity(n, n);
    R(i, i) = R(j, j) = std::cos(angle);
    R(i, j) = -std::sin(angle);
    R(j, i) = std::sin(angle);
    return R;
}

Eigen::MatrixXd signs(const std::vector<double>& values)
{
    return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size())).asDiagonal();
}

struct RotationCase
{
    const char* name;
    std::vector<double> levels;
    Eigen::MatrixXd overlap;  // <reference i | displaced orbital j>
    Eigen::MatrixXd followed; // overlap * W, as it must come out
};

std::vector<RotationCase> rotationCases()
{
    const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(4, 4);
    const Eigen::MatrixXd physical = planeRotation(4, 0, 1, 0.03);
    Eigen::MatrixXd swapped = Eigen::MatrixXd::Zero(4, 4);
    swapped(0, 0) = 1;
    swapped(1, 2) = -1;
    swapped(2, 1) = 1;
    swapped(3, 3) = -1;
    return {
        {"signs", {-1.0, -0.5, 0.2, 0.7}, signs({1, -1, -1, 1}), I},
        {"degenerate_pair_turned", {-1.0, 0.3, 0.3, 0.7}, planeRotation(4, 1, 2, 1.1) * signs({-1, 1, -1, 1}), I},
        // A small mixing of orbitals of different energies belongs to the displacement: kept.
        {"physical_mixing_kept", {-1.0, -0.5, 0.2, 0.7}, physical * signs({1, -1, 1, 1}), physical},
        // Orbitals of close energies that changed places go back to their places.
        {"order_swapped", {-1.0, 0.2, 0.21, 0.7}, swapped, I},
    };
}

TEST(OrbitalFollowing, RotationRestoresSignsDegenerateSetsAndOrder)
{
    for (const RotationCase& c : rotationCases()) {
        const Eigen::VectorXd levels = Eigen::Map<const Eigen::VectorXd>(c.levels.data(), 4);
        const Eigen::MatrixXd W = followingRotation(c.overlap, levels);
        EXPECT_TRUE((W.transpose() * W).isIdentity(1e-12)) << c.name;
        EXPECT_TRUE((c.overlap * W).isApprox(c.followed, 1e-12)) << c.name << "\n" << c.overlap * W;
    }
}

TEST(OrbitalFollowing, OrbitalsThatLeftTheirSpaceAreRefused)
{
    // Reference orbital 2 has no counterpart: the displaced one lies half outside.
    Eigen::MatrixXd overlap = Eigen::MatrixXd::Identity(3, 3);
    overlap(1, 1) = 0.5;
    const Eigen::VectorXd levels = Eigen::Vector3d(-1.0, 0.0, 1.0);
    try {
        followingRotation(overlap, levels);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("orbitals 2 overlap them by only 0.500"), std::string::npos)
            << error.what();
    }
}

Mole solvedNitrogen(const std::string& geometry)
{
    Mole mol(geometry, "STO-3G", 0, 1, false, true, "", "rectangular");
    EXPECT_TRUE(mol.HF(200, 1e-12));
    return mol;
}

OrbitalFrame frameOf(const Mole& mol)
{
    return {mol, mol.mo_coeff, mol.mo_energy};
}

TEST(OrbitalFollowing, MixedOverlapIsTheOverlapAtOneGeometryAndSwapsByTransposing)
{
    const Mole mol = solvedNitrogen(testGeometry("n2"));
    const Mole moved = solvedNitrogen("N 0 0 0, N 0.01 0.02 1.1");
    EXPECT_TRUE(mixedOverlap(mol, mol, mol.basis_set, true).isApprox(mol.overlap, 1e-12));
    const Eigen::MatrixXd S = mixedOverlap(mol, moved, mol.basis_set, true);
    EXPECT_TRUE(S.isApprox(mixedOverlap(moved, mol, mol.basis_set, true).transpose(), 1e-12));
    EXPECT_FALSE(S.isApprox(mol.overlap, 1e-3));
}

TEST(OrbitalFollowing, ScrambledOrbitalsOfOneGeometryComeBackExactly)
{
    const Mole reference = solvedNitrogen(testGeometry("n2"));
    const Eigen::VectorXd& e = reference.mo_energy;
    // Turn every degenerate pair (the pi orbitals) and flip every other sign.
    Eigen::MatrixXd scramble = signs({1, -1, 1, -1, 1, -1, 1, -1, 1, -1});
    int pairs = 0;
    for (int k = 0; k + 1 < e.size(); ++k)
        if (std::abs(e(k) - e(k + 1)) < 1e-8) {
            scramble = scramble * planeRotation(10, k, k + 1, 0.7);
            ++pairs;
        }
    ASSERT_EQ(pairs, 2);
    Mole mol = reference;
    mol.mo_coeff = reference.mo_coeff * scramble;
    mol.followOrbitals(frameOf(reference));
    EXPECT_TRUE(mol.mo_coeff.isApprox(reference.mo_coeff, 1e-10));
}

TEST(OrbitalFollowing, SidewaysDisplacedOrbitalsStayCloseToTheReference)
{
    const Mole reference = solvedNitrogen(testGeometry("n2"));
    Mole mol = solvedNitrogen("N 0 0 0, N 0.001 0 1.0977");
    mol.followOrbitals(frameOf(reference));
    const Eigen::MatrixXd O =
        reference.mo_coeff.transpose() * mixedOverlap(reference, mol, mol.basis_set, true) * mol.mo_coeff;
    EXPECT_LT((O - Eigen::MatrixXd::Identity(10, 10)).cwiseAbs().maxCoeff(), 1e-2) << O;
    EXPECT_TRUE((mol.mo_coeff.transpose() * mol.overlap * mol.mo_coeff).isIdentity(1e-10));
}

} // namespace
