#include "geometry/OrbitalFollowing.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Levels closer than this (hartree) are one exactly degenerate set: the SCF makes
// symmetric sets equal to far better, and coordinates of a symmetric molecule given
// to six decimals split them by 1e-7 at most. A set split by a distortion, even by
// 1e-5, has a gap the energy depends on.
constexpr double kSameLevel = 1e-6;
// The cosine of the largest turn (10 degrees) of a block's span over one displacement
// that is still followed: beyond it central differences are no longer the gradient
// of an energy whose blocks change so quickly.
constexpr double kFollowedCosine = 0.985;

using OrbitalSet = std::vector<Eigen::Index>;

OrbitalSet orbitalRange(Eigen::Index begin, Eigen::Index end)
{
    OrbitalSet set;
    for (Eigen::Index i = begin; i < end; ++i)
        set.push_back(i);
    return set;
}

std::vector<OrbitalSet> blocksOf(Eigen::Index n, const std::vector<int>& boundaries)
{
    std::vector<OrbitalSet> blocks;
    Eigen::Index begin = 0;
    for (int b : boundaries)
        if (b > begin && b < n) {
            blocks.push_back(orbitalRange(begin, b));
            begin = b;
        }
    blocks.push_back(orbitalRange(begin, n));
    return blocks;
}

// The exactly degenerate sets of the reference that reach across a block boundary.
std::vector<OrbitalSet> straddlingSets(const Eigen::VectorXd& levels, const std::vector<OrbitalSet>& blocks)
{
    std::vector<OrbitalSet> sets;
    const Eigen::Index n = levels.size();
    for (std::size_t k = 1; k < blocks.size(); ++k) {
        const Eigen::Index b = blocks[k].front();
        const double level = levels(b - 1);
        const auto same = [&](Eigen::Index i) { return std::abs(levels(i) - level) < kSameLevel; };
        if (!same(b) || (!sets.empty() && sets.back().back() >= b))
            continue; // no set, or the one across the previous boundary
        Eigen::Index begin = b - 1, end = b + 1;
        while (begin > 0 && same(begin - 1))
            --begin;
        while (end < n && same(end))
            ++end;
        sets.push_back(orbitalRange(begin, end));
    }
    return sets;
}

Eigen::MatrixXd subOverlap(const Eigen::MatrixXd& overlap, const OrbitalSet& set)
{
    const Eigen::Index k = static_cast<Eigen::Index>(set.size());
    Eigen::MatrixXd sub(k, k);
    for (Eigen::Index a = 0; a < k; ++a)
        for (Eigen::Index b = 0; b < k; ++b)
            sub(a, b) = overlap(set[a], set[b]);
    return sub;
}

std::string fixedText(double value, int decimals)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

std::string scientificText(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::scientific << std::setprecision(2) << value;
    return text.str();
}

// Why the set cannot be followed: the reference orbital it loses most (lost is the
// direction of the smallest singular value) and the orbital outside that took it.
std::string unfollowedMessage(const Eigen::MatrixXd& overlap, const OrbitalSet& set, const Eigen::VectorXd& levels,
                              const Eigen::VectorXd& lost, double cosine)
{
    Eigen::Index k = 0;
    lost.cwiseAbs().maxCoeff(&k);
    const Eigen::Index i = set[k];
    const double turned = std::sqrt(std::max(0.0, 1.0 - cosine * cosine));
    Eigen::Index partner = -1;
    double largest = 0.5 * turned;
    for (Eigen::Index j = 0; j < overlap.cols(); ++j)
        if (std::find(set.begin(), set.end(), j) == set.end() && std::abs(overlap(i, j)) > largest) {
            largest = std::abs(overlap(i, j));
            partner = j;
        }
    if (partner < 0)
        return "ERROR: the orbitals of a displaced geometry cannot be matched with those of the reference "
               "geometry: orbital " + std::to_string(i + 1) + " overlaps them by only " + fixedText(cosine, 3) +
               " (the displacement is too large, or the two SCF solutions differ)";
    const double degrees = std::acos(std::min(cosine, 1.0)) * 180.0 / std::acos(-1.0);
    return "ERROR: orbitals " + std::to_string(std::min(i, partner) + 1) + " and " +
           std::to_string(std::max(i, partner) + 1) + " (levels " +
           scientificText(std::abs(levels(i) - levels(partner))) +
           " Eh apart) are too close to be followed over this displacement: it turns them " + fixedText(degrees, 1) +
           " degrees into each other across a boundary between the frozen, occupied, virtual and outer virtual "
           "orbitals, which the energy depends on (a smaller MD_delta_r may follow them)";
}

// Throws unless the displaced orbitals of the set span the reference ones closely.
void checkFollowed(const Eigen::MatrixXd& overlap, const OrbitalSet& set, const Eigen::VectorXd& levels)
{
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(subOverlap(overlap, set), Eigen::ComputeFullU);
    Eigen::Index weakest = 0;
    const double smallest = svd.singularValues().minCoeff(&weakest);
    if (!(smallest >= kFollowedCosine))
        throw std::runtime_error(unfollowedMessage(overlap, set, levels, svd.matrixU().col(weakest), smallest));
}

// W's entries of the set: the rotation R maximising trace(sub R), V U^T for sub = U s V^T.
void alignSet(const Eigen::MatrixXd& overlap, const OrbitalSet& set, Eigen::MatrixXd& W)
{
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(subOverlap(overlap, set), Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::MatrixXd rotation = svd.matrixV() * svd.matrixU().transpose();
    const Eigen::Index k = static_cast<Eigen::Index>(set.size());
    for (Eigen::Index a = 0; a < k; ++a)
        for (Eigen::Index b = 0; b < k; ++b)
            W(set[a], set[b]) = rotation(a, b);
}

} // namespace

Eigen::MatrixXd carriedOverlap(const Eigen::MatrixXd& reference, const Eigen::MatrixXd& S,
                               const Eigen::MatrixXd& orbitals)
{
    if (S.rows() != S.cols() || reference.rows() != S.rows() || orbitals.rows() != S.rows())
        throw std::invalid_argument("carriedOverlap: orbitals of " + std::to_string(reference.rows()) + " and " +
                                    std::to_string(orbitals.rows()) + " functions with an overlap of " +
                                    std::to_string(S.rows()) + " x " + std::to_string(S.cols()));
    const Eigen::MatrixXd carried = reference.transpose() * S;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> metric(carried * reference);
    return metric.operatorInverseSqrt() * carried * orbitals;
}

Eigen::MatrixXd followingRotation(const Eigen::MatrixXd& overlap, const Eigen::VectorXd& levels,
                                  const std::vector<int>& boundaries)
{
    const Eigen::Index n = overlap.rows();
    if (overlap.cols() != n || levels.size() != n)
        throw std::invalid_argument("followingRotation: an overlap of " + std::to_string(n) + " x " +
                                    std::to_string(overlap.cols()) + " with " + std::to_string(levels.size()) +
                                    " levels");
    const std::vector<OrbitalSet> blocks = blocksOf(n, boundaries);
    // First the reference's pick within its degenerate sets across boundaries, then
    // each block within itself: neither moves an orbital across a gap.
    Eigen::MatrixXd picked = Eigen::MatrixXd::Identity(n, n);
    for (const OrbitalSet& set : straddlingSets(levels, blocks)) {
        checkFollowed(overlap, set, levels);
        alignSet(overlap, set, picked);
    }
    const Eigen::MatrixXd pickedOverlap = overlap * picked;
    Eigen::MatrixXd W = Eigen::MatrixXd::Zero(n, n);
    for (const OrbitalSet& block : blocks) {
        checkFollowed(pickedOverlap, block, levels);
        alignSet(pickedOverlap, block, W);
    }
    return picked * W;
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
