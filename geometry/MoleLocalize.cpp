// Pipek-Mezey localisation by Jacobi sweeps over Mulliken atomic populations.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "geometry/Mole.h"

namespace {

struct Rotation
{
    // c4, then c2 and s2, then cs and sn are the cosines and sines of four times, twice and once
    // the rotation angle; D is the amplitude sqrt(a^2 + b^2) of the pair's gain.
    double c2, s2, cs, sn, c4, D;
};

// Updates the population entries of orbitals i and j after rotating them.
void rotatePopulations(Eigen::MatrixXd& Q, int i, int j, int first, int end, const Rotation& r)
{
    // The old values are saved because each of the next three lines needs them after the first has
    // overwritten Q(i, i). The update keeps Q symmetric and touches only the orbitals in [first,
    // end).
    const double qii = Q(i, i), qjj = Q(j, j), qij = Q(i, j);
    Q(i, i) = (1 - r.c2) / 2 * qjj + (1 + r.c2) / 2 * qii + r.s2 * qij;
    Q(j, j) = (1 + r.c2) / 2 * qjj + (1 - r.c2) / 2 * qii - r.s2 * qij;
    Q(i, j) = Q(j, i) = r.s2 / 2 * (qjj - qii) + r.c2 * qij;
    for (int k = first; k < end; ++k) {
        if (k == i || k == j)
            continue;
        const double qik = Q(i, k);
        Q(i, k) = r.sn * Q(j, k) + r.cs * qik;
        Q(j, k) = r.cs * Q(j, k) - r.sn * qik;
        Q(k, i) = Q(i, k);
        Q(k, j) = Q(j, k);
    }
}

} // namespace

// Returns one symmetric matrix per atom, over all orbitals; its diagonal holds the Mulliken
// population of each orbital on that atom.
std::vector<Eigen::MatrixXd> Mole::atomPopulations() const
{
    std::vector<int> counts(size(), 0);
    // Slot 0 of a shell row, 8 integers long, is the atom index.
    for (int s = 0; s < nbas; ++s)
        counts[static_cast<std::size_t>(bas[8 * s])] += shellFunctionCount(bas.data(), s, pure);
    std::vector<Eigen::MatrixXd> Q;
    int offset = 0;
    for (int n : counts) {
        // Takes the atom's functions as one block of rows. This holds because buildLibcintArrays
        // lists the shells of a single set atom by atom.
        const Eigen::MatrixXd X = mo_coeff.middleRows(offset, n).transpose() * overlap.middleRows(offset, n) * mo_coeff;
        Q.push_back(0.5 * (X + X.transpose()));
        offset += n;
    }
    return Q;
}

// Rotates pairs of orbitals in [first, end) to raise L, the sum of squared atomic populations,
// until a sweep gains next to nothing. mo_coeff is changed in place, and orbitals outside the
// range are left alone. Reaching max_sweeps is reported as an error.
void Mole::localize(int first, int end, int max_sweeps, double tol, double rot_tol)
{
    if (first < 0 || first > end || end > mo_coeff.cols())
        throw std::runtime_error("ERROR: localisation range [" + std::to_string(first) + ", " + std::to_string(end) +
                                 ") is outside the " + std::to_string(mo_coeff.cols()) + " orbitals");
    std::vector<Eigen::MatrixXd> Q = atomPopulations();
    std::printf("\n\tlocalize %3d -> %3d orbital\n", first + 1, end);
    const int d = end - first;
    double L = 0.0;
    for (const auto& q : Q)
        for (int i = first; i < end; ++i)
            L += q(i, i) * q(i, i);
    std::cout << "SumD = " << L << std::endl;
    int n = 0;
    for (;;) {
        double v = 0.0;
        for (int i = first; i < end - 1; ++i) {
            for (int j = i + 1; j < end; ++j) {
                // a and b fix the best angle for the pair. Take two orbitals spread evenly over
                // two atoms, populations 0.5 and q(i, j) = 0.5 and -0.5: a = 0.5, b = 0, so c4 =
                // -1 and cs = sn = 0.707. The gain (1 - c4) D is 1 and L rises from 1 to 2.
                double a = 0.0, b = 0.0;
                for (const auto& q : Q) {
                    a += q(i, j) * q(i, j) - 0.25 * (q(i, i) - q(j, j)) * (q(i, i) - q(j, j));
                    b += (q(i, i) - q(j, j)) * q(i, j);
                }
                // No angle improves such a pair, and D near zero would spoil the divisions below.
                if (std::abs(a) < 1e-10 && std::abs(b) < 1e-10)
                    continue;
                Rotation r;
                r.D = std::sqrt(a * a + b * b);
                r.c4 = -a / r.D;
                const double s4 = b / r.D;
                r.c2 = std::sqrt((1 + r.c4) / 2);
                r.s2 = std::sqrt((1 - r.c4) / 2);
                r.cs = std::sqrt((1 + r.c2) / 2);
                r.sn = std::sqrt((1 - r.c2) / 2);
                // The square roots above give the angle for s4 >= 0. A negative s4 puts twice the
                // angle in the second quadrant, where the cosine is negative and cs and sn trade
                // places.
                if (s4 < 0) {
                    r.c2 = -r.c2;
                    std::swap(r.cs, r.sn);
                }
                // cs near 1 leaves the orbitals as they are, and sn near 1 merely exchanges them
                // up to a sign; neither changes L.
                if (std::abs(r.cs - 1) < rot_tol || std::abs(r.sn - 1) < rot_tol)
                    continue;
                v += (1 - r.c4) * r.D;
                // Column i is overwritten first, and the new column j still needs its old value.
                const Eigen::VectorXd oldI = mo_coeff.col(i);
                mo_coeff.col(i) = r.cs * oldI + r.sn * mo_coeff.col(j);
                mo_coeff.col(j) = r.cs * mo_coeff.col(j) - r.sn * oldI;
                // The populations follow the rotation directly, which avoids building them again
                // from mo_coeff for the next pair.
                for (auto& q : Q)
                    rotatePopulations(q, i, j, first, end, r);
            }
        }
        L += v;
        // A root mean square of the sweep's gain over d(d + 1)/2 pairs, so tol does not depend on
        // the size of the range. A single orbital has no pairs, gives 0 and stops after one sweep.
        const double measure = std::sqrt(2 * v / (d * (d + 1.0)));
        ++n;
        // An empty range gives a measure that is not a number; it ends the sweeps too.
        if (!(measure > tol) || n >= max_sweeps)
            break;
    }
    std::cout << "SumD = " << L << std::endl;
    if (n >= max_sweeps)
        throw std::runtime_error("Localization Failed\n");
    std::printf("\tUp to %d cycle, the global locality has reached %lf\n", n + 1, std::sqrt(L / d));
    std::fflush(stdout);
}
