#pragma once
// Dense one- and two-electron integrals over the shells of libcint arrays.
// atm: 6 ints per atom, bas: 8 ints per shell, env: the doubles they point into.
#include "geometry/EigenForward.h"

// Symmetric nao x nao matrices; nao counts cartesian or spherical functions.
Eigen::MatrixXd getOverlapMatrixCart(const int* atm, int natm, const int* bas, int nbas, const double* env);
Eigen::MatrixXd getOverlapMatrixSph(const int* atm, int natm, const int* bas, int nbas, const double* env);
Eigen::MatrixXd getKineticMatrixCart(const int* atm, int natm, const int* bas, int nbas, const double* env);
Eigen::MatrixXd getKineticMatrixSph(const int* atm, int natm, const int* bas, int nbas, const double* env);
Eigen::MatrixXd getNuclearMatrixCart(const int* atm, int natm, const int* bas, int nbas, const double* env);
Eigen::MatrixXd getNuclearMatrixSph(const int* atm, int natm, const int* bas, int nbas, const double* env);

struct PackedERI;

// Each of the eight-fold symmetry classes once (see PackedERI.h).
PackedERI getERIPackedCart(const int* atm, int natm, const int* bas, int nbas, const double* env);
PackedERI getERIPackedSph(const int* atm, int natm, const int* bas, int nbas, const double* env);

// The full nao^4 tensor, every one of the eight equivalent index orders filled.
ERITensor getERICart(const int* atm, int natm, const int* bas, int nbas, const double* env);
ERITensor getERISph(const int* atm, int natm, const int* bas, int nbas, const double* env);

// Functions of shell `shell` of bas: (2l+1) nctr when spherical, (l+1)(l+2)/2 nctr otherwise.
int shellFunctionCount(const int* bas, int shell, bool spherical);
