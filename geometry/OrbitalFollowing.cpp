#include "geometry/OrbitalFollowing.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>

#include "geometry/Integrals.h"
#include "geometry/LibcintArrays.h"

namespace {

// Levels closer than this (hartree) are one degenerate set: symmetry makes them
// equal to the SCF's precision, and the SCF picks any rotation of the set.
constexpr double kSameLevel = 1e-4;
// A displaced orbital overlapping another reference orbital by more than this
// has mixed with it (a near degeneracy or a swap of order): the two form a group.
constexpr double kMixed = 0.1;
// Below this a group's orbitals no longer span the reference ones.
constexpr double kSpanned = 0.9;

int root(std::vector<int>& parent, int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

std::vector<std::vector<int>> orbitalGroups(const Eigen::MatrixXd& overlap, const Eigen::VectorXd& levels)
{
    const int n = static_cast<int>(overlap.rows());
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (std::abs(levels(i) - levels(j)) < kSameLevel || std::abs(overlap(i, j)) > kMixed ||
                std::abs(overlap(j, i)) > kMixed)
                parent[root(parent, j)] = root(parent, i);
    std::vector<std::vector<int>> groups(n);
    for (int i = 0; i < n; ++i)
        groups[root(parent, i)].push_back(i);
    std::vector<std::vector<int>> nonEmpty;
    for (auto& group : groups)
        if (!group.empty())
            nonEmpty.push_back(std::move(group));
    return nonEmpty;
}

// "3, 4, 7", counted from 1.
std::string orbitalList(const std::vector<int>& group)
{
    std::string text;
    for (int i : group)
        text += (text.empty() ? "" : ", ") + std::to_string(i + 1);
    return text;
}

std::string threeDecimals(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(3) << value;
    return text.str();
}

} // namespace

Eigen::MatrixXd mixedOverlap(const std::vector<Atom>& first, const std::vector<Atom>& second, const BasisSet& set,
                             bool pure)
{
    // Both geometries as one set of atoms: the functions of the first come first,
    // in the order each molecule has them on its own.
    std::vector<Atom> atoms = first;
    atoms.insert(atoms.end(), second.begin(), second.end());
    const LibcintArrays a = buildLibcintArrays(atoms, {&set});
    const Eigen::MatrixXd S = pure ? getOverlapMatrixSph(a.atm.data(), a.natm(), a.bas.data(), a.nbas(), a.env.data())
                                   : getOverlapMatrixCart(a.atm.data(), a.natm(), a.bas.data(), a.nbas(), a.env.data());
    const Eigen::Index n = S.rows() / 2;
    return S.block(0, n, n, n);
}

Eigen::MatrixXd followingRotation(const Eigen::MatrixXd& overlap, const Eigen::VectorXd& levels)
{
    const Eigen::Index n = overlap.rows();
    if (overlap.cols() != n || levels.size() != n)
        throw std::invalid_argument("followingRotation: an overlap of " + std::to_string(n) + " x " +
                                    std::to_string(overlap.cols()) + " with " + std::to_string(levels.size()) +
                                    " levels");
    Eigen::MatrixXd W = Eigen::MatrixXd::Zero(n, n);
    for (const std::vector<int>& group : orbitalGroups(overlap, levels)) {
        const Eigen::Index k = static_cast<Eigen::Index>(group.size());
        Eigen::MatrixXd block(k, k);
        for (Eigen::Index a = 0; a < k; ++a)
            for (Eigen::Index b = 0; b < k; ++b)
                block(a, b) = overlap(group[a], group[b]);
        // The rotation R maximising trace(block R) is V U^T for block = U s V^T.
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(block, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const double smallest = svd.singularValues().minCoeff();
        if (!(smallest >= kSpanned))
            throw std::runtime_error("ERROR: the orbitals of a displaced geometry cannot be matched with those of "
                                     "the reference geometry: orbitals " + orbitalList(group) +
                                     " overlap them by only " + threeDecimals(smallest) +
                                     " (the displacement is too large, or the two SCF solutions differ)");
        const Eigen::MatrixXd rotation = svd.matrixV() * svd.matrixU().transpose();
        for (Eigen::Index a = 0; a < k; ++a)
            for (Eigen::Index b = 0; b < k; ++b)
                W(group[a], group[b]) = rotation(a, b);
    }
    return W;
}

Eigen::VectorXd orbitalLevels(const Eigen::MatrixXd& canonical, const Eigen::VectorXd& energies,
                              const Eigen::MatrixXd& S, const Eigen::MatrixXd& C)
{
    if (energies.size() < canonical.cols())
        throw std::invalid_argument("orbitalLevels: " + std::to_string(energies.size()) + " energies for " +
                                    std::to_string(canonical.cols()) + " orbitals");
    const Eigen::MatrixXd U = canonical.transpose() * S * C;
    return U.cwiseAbs2().transpose() * energies.head(U.rows());
}
