// Orbitals and densities shared by the guesses and every SCF: the generalised
// eigenproblem and the closed-shell density.
#include <algorithm>

#include "geometry/Mole.h"

Eigen::VectorXd Mole::eig(const Eigen::MatrixXd& F, const Eigen::MatrixXd& S, Eigen::MatrixXd& C)
{
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(F, S, Eigen::ComputeEigenvectors | Eigen::Ax_lBx);
    C = solver.eigenvectors();
    return solver.eigenvalues();
}

Eigen::MatrixXd Mole::closedShellDensity(const Eigen::MatrixXd& C, int occupied)
{
    const Eigen::Index n = std::min<Eigen::Index>(occupied, C.cols());
    const auto columns = C.leftCols(n);
    return columns * columns.transpose();
}

Eigen::MatrixXd Mole::makeDensity(const Eigen::MatrixXd& C) const
{
    return closedShellDensity(C, nelec / 2);
}
