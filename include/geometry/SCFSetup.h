#pragma once
// What the Hartree-Fock and Kohn-Sham loops do before their first iteration.
#include <Eigen/Dense>

#include "geometry/PackedERI.h"

// Throws std::invalid_argument unless conv_tol is positive and finite.
void checkSCFThreshold(double conv_tol);

// The atomic-orbital integrals of a basis, spherical when `pure` is set.
struct AOIntegrals
{
    Eigen::MatrixXd overlap;
    Eigen::MatrixXd kinetic;
    Eigen::MatrixXd nuclear;
    PackedERI eri;
};

// Throws std::runtime_error when the tensor does not fit in memory.
AOIntegrals buildAOIntegrals(const int* atm, int natom, const int* bas, int nbas, const double* env, bool pure);
