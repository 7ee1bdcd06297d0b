// Orbitals and densities shared by the guesses and every SCF: the generalised
// eigenproblem and the closed-shell density.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "geometry/Mole.h"

// Solves F C = S C e. S has to be symmetric positive definite, because the solver factorises it by
// Cholesky. The eigenvalues come back in ascending order and C is normalised so that C^T S C is
// the identity, which is why the density builder can take its occupied orbitals from the leftmost
// columns.
Eigen::VectorXd Mole::eig(const Eigen::MatrixXd& F, const Eigen::MatrixXd& S, Eigen::MatrixXd& C)
{
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(F, S, Eigen::ComputeEigenvectors | Eigen::Ax_lBx);
    C = solver.eigenvectors();
    return solver.eigenvalues();
}

Eigen::MatrixXd Mole::closedShellDensity(const Eigen::MatrixXd& C, int occupied)
{
    // A count above the number of columns is cut to the columns there are, so leftCols stays in
    // range.
    const Eigen::Index n = std::min<Eigen::Index>(occupied, C.cols());
    const auto columns = C.leftCols(n);
    return columns * columns.transpose();
}

Eigen::MatrixXd Mole::makeDensity(const Eigen::MatrixXd& C) const
{
    return closedShellDensity(C, nelec / 2);
}

void Mole::followOrbitals(const OrbitalFrame& reference)
{
    bool sameAtoms = reference.atoms.size() == size();
    // The size test comes first and stops the loop at once, so reference.atoms is not indexed past
    // its end.
    for (std::size_t a = 0; sameAtoms && a < size(); ++a)
        sameAtoms = reference.atoms[a].symbol == (*this)[a].symbol;
    if (!sameAtoms || reference.orbitals.rows() != mo_coeff.rows() || reference.orbitals.cols() != mo_coeff.cols() ||
        reference.levels.size() != mo_coeff.cols())
        throw std::runtime_error("ERROR: the orbitals to follow belong to another molecule or basis (" +
                                 std::to_string(reference.atoms.size()) + " atoms, " +
                                 std::to_string(reference.orbitals.cols()) + " orbitals; this molecule has " +
                                 std::to_string(size()) + " atoms, " + std::to_string(mo_coeff.cols()) + " orbitals)");
    // Multiplying from the right mixes the columns, so the new orbitals are combinations of this
    // molecule's own ones.
    mo_coeff = mo_coeff * followingRotation(carriedOverlap(reference.orbitals, overlap, mo_coeff), reference.levels,
                                            reference.boundaries);
}

OrbitalFrame Mole::orbitalFrame() const
{
    return {*this, mo_coeff, orbital_levels, orbital_boundaries};
}
