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
    std::vector<int> boundaries; // first orbitals of the blocks after the first
    Eigen::MatrixXd overlap;     // <reference i | displaced orbital j>
    Eigen::MatrixXd followed;    // overlap * W, as it must come out
};

std::vector<RotationCase> rotationCases()
{
    const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(4, 4);
    const Eigen::MatrixXd physical = planeRotation(4, 0, 1, 0.03);
    const Eigen::MatrixXd acrossNearPair = planeRotation(4, 1, 2, 0.05);
    Eigen::MatrixXd swapped = Eigen::MatrixXd::Zero(4, 4);
    swapped(0, 0) = 1;
    swapped(1, 2) = -1;
    swapped(2, 1) = 1;
    swapped(3, 3) = -1;
    const Eigen::MatrixXd threeTurned = planeRotation(4, 0, 1, 0.9) * planeRotation(4, 1, 2, -1.3);
    return {
        {"signs", {-1.0, -0.5, 0.2, 0.7}, {1, 3}, signs({1, -1, -1, 1}), I},
        {"degenerate_pair_turned_in_a_block", {-1.0, 0.3, 0.3, 0.7}, {1, 3}, planeRotation(4, 1, 2, 1.1), I},
        // The reference's own pick of a degenerate set across a boundary defines its energy.
        {"degenerate_pair_turned_across_a_boundary", {-1.0, 0.3, 0.3, 0.7}, {2},
         planeRotation(4, 1, 2, 1.1) * signs({-1, 1, -1, 1}), I},
        {"degenerate_triple_across_two_boundaries", {0.3, 0.3, 0.3, 0.7}, {1, 2}, threeTurned, I},
        // Mixing across a boundary belongs to the displacement: kept, however close the levels.
        {"mixing_across_a_boundary_kept", {-1.0, -0.5, 0.2, 0.7}, {1}, physical * signs({1, -1, 1, 1}), physical},
        {"near_pair_across_a_boundary_kept", {-1.0, 0.3, 0.30001, 0.7}, {2}, acrossNearPair, acrossNearPair},
        // Within a block the energy has no preferred orbitals: each keeps its reference one.
        {"mixing_within_a_block_undone", {-1.0, -0.5, 0.2, 0.7}, {2}, physical, I},
        {"order_swapped_within_a_block", {-1.0, 0.2, 0.21, 0.7}, {1, 3}, swapped, I},
        {"one_block", {-1.0, 0.2, 0.21, 0.7}, {}, swapped * signs({-1, 1, 1, -1}), I},
    };
}

TEST(OrbitalFollowing, RotationStaysWithinBlocksAndTheReferencesDegenerateSets)
{
    for (const RotationCase& c : rotationCases()) {
        const Eigen::VectorXd levels = Eigen::Map<const Eigen::VectorXd>(c.levels.data(), 4);
        const Eigen::MatrixXd W = followingRotation(c.overlap, levels, c.boundaries);
        EXPECT_TRUE((W.transpose() * W).isIdentity(1e-12)) << c.name;
        EXPECT_TRUE((c.overlap * W).isApprox(c.followed, 1e-12)) << c.name << "\n" << c.overlap * W;
    }
}

struct RefusalCase
{
    const char* name;
    std::vector<double> levels;
    std::vector<int> boundaries;
    Eigen::MatrixXd overlap;
    const char* message;
};

std::vector<RefusalCase> refusalCases()
{
    // Reference orbital 2 has no counterpart: the displaced one lies half outside.
    Eigen::MatrixXd halfOutside = Eigen::MatrixXd::Identity(4, 4);
    halfOutside(1, 1) = 0.5;
    return {
        {"left_the_space", {-1.0, 0.0, 1.0, 2.0}, {}, halfOutside, "orbital 2 overlaps them by only 0.500"},
        {"near_pair_turned_across_a_boundary", {-1.0, 0.3, 0.30001, 0.7}, {2}, planeRotation(4, 1, 2, 1.1),
         "ERROR: orbitals 2 and 3 (levels 1.00e-05 Eh apart) are too close to be followed over this "
         "displacement: it turns them 63.0 degrees into each other across a boundary"},
        {"near_pair_turned_across_the_upper_boundary", {-1.0, 0.3, 0.302, 0.7}, {1, 2},
         planeRotation(4, 2, 1, 0.4) * signs({1, -1, 1, 1}), "orbitals 2 and 3 (levels 2.00e-03 Eh apart)"},
        // A degenerate set across a boundary is followed, a near neighbour is not part of it.
        {"degenerate_pair_with_a_near_neighbour", {-1.0, 0.3, 0.3, 0.30001}, {2, 3},
         planeRotation(4, 2, 3, 0.5) * planeRotation(4, 1, 2, 0.8), "and 4 (levels 1.00e-05 Eh apart)"},
    };
}

TEST(OrbitalFollowing, OrbitalsTurnedAcrossAGapOrOutOfTheirSpaceAreRefused)
{
    for (const RefusalCase& c : refusalCases()) {
        const Eigen::VectorXd levels = Eigen::Map<const Eigen::VectorXd>(c.levels.data(), 4);
        try {
            followingRotation(c.overlap, levels, c.boundaries);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

Mole solvedNitrogen(const std::string& geometry)
{
    Mole mol(geometry, "STO-3G", 0, 1, false, true, "", "rectangular");
    EXPECT_TRUE(mol.HF(200, 1e-12));
    return mol;
}

// Block boundaries that split both degenerate pi pairs of N2 (the reference's pick
// of each pair then defines the energy), or none.
std::vector<std::vector<int>> nitrogenBoundaries(const Eigen::VectorXd& e)
{
    std::vector<int> acrossPairs;
    for (int k = 0; k + 1 < e.size(); ++k)
        if (std::abs(e(k) - e(k + 1)) < 1e-8)
            acrossPairs.push_back(k + 1);
    EXPECT_EQ(acrossPairs.size(), 2u);
    return {{}, acrossPairs};
}

OrbitalFrame frameOf(const Mole& mol, const std::vector<int>& boundaries)
{
    return {mol, mol.mo_coeff, mol.mo_energy, boundaries};
}

TEST(OrbitalFollowing, CarriedOverlapOfADisplacedGeometryIsOrthogonal)
{
    // The carried reference orbitals are not orthonormal on the displaced functions
    // until they are made so: then the overlap's singular values are the cosines of
    // the angles between the two geometries' spans.
    const Mole reference = solvedNitrogen(testGeometry("n2"));
    const Mole moved = solvedNitrogen("N 0 0 0, N 0.01 0.02 1.1");
    const Eigen::MatrixXd O = carriedOverlap(reference.mo_coeff, moved.overlap, moved.mo_coeff);
    EXPECT_TRUE((O.transpose() * O).isIdentity(1e-10));
    EXPECT_FALSE(O.cwiseAbs().isIdentity(1e-3));
    const Eigen::MatrixXd carried = reference.mo_coeff.transpose() * moved.overlap * reference.mo_coeff;
    EXPECT_FALSE(carried.isIdentity(1e-3));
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
    for (const std::vector<int>& boundaries : nitrogenBoundaries(e)) {
        Mole mol = reference;
        mol.mo_coeff = reference.mo_coeff * scramble;
        mol.followOrbitals(frameOf(reference, boundaries));
        EXPECT_TRUE(mol.mo_coeff.isApprox(reference.mo_coeff, 1e-10)) << boundaries.size();
    }
}

TEST(OrbitalFollowing, TranslatedMoleculeFollowsWithTheReferenceCoefficients)
{
    // Its SCF may turn the pi pairs its own way; following undoes just that, so the
    // Hamiltonian of a translated molecule is the reference's own.
    const Mole reference = solvedNitrogen(testGeometry("n2"));
    Mole mol = solvedNitrogen("N 0.3 -0.2 0.5, N 0.3 -0.2 1.5977");
    for (const std::vector<int>& boundaries : nitrogenBoundaries(reference.mo_energy)) {
        Mole followed = mol;
        followed.followOrbitals(frameOf(reference, boundaries));
        EXPECT_LT((followed.mo_coeff - reference.mo_coeff).cwiseAbs().maxCoeff(), 1e-6) << boundaries.size();
    }
}

TEST(OrbitalFollowing, SidewaysDisplacedOrbitalsStayCloseToTheReference)
{
    const Mole reference = solvedNitrogen(testGeometry("n2"));
    for (const std::vector<int>& boundaries : nitrogenBoundaries(reference.mo_energy)) {
        Mole mol = solvedNitrogen("N 0 0 0, N 0.001 0 1.0977");
        mol.followOrbitals(frameOf(reference, boundaries));
        const Eigen::MatrixXd O = carriedOverlap(reference.mo_coeff, mol.overlap, mol.mo_coeff);
        EXPECT_LT((O - Eigen::MatrixXd::Identity(10, 10)).cwiseAbs().maxCoeff(), 1e-2) << O;
        EXPECT_TRUE((mol.mo_coeff.transpose() * mol.overlap * mol.mo_coeff).isIdentity(1e-10));
    }
}

} // namespace
