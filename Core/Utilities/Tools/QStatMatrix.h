#pragma once
// Helpers on square complex matrices held flat and row-major in a QStat. The
// side of a flat matrix is the integer part of the square root of its size.
#include <Eigen/Core>

#include "Core/Foundation/QStat.h"

namespace Vessan {

using QStatEigenMatrix = Eigen::Matrix<qcomplex_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

QStatEigenMatrix QStatToEigenMatrix(const QStat& matrix);

// Conjugate transpose of the leading n x n matrix, in place.
void daggerMatrix(QStat& matrix);

// Columns normalised within precision (relative), pairwise orthogonal within
// precision (absolute); an empty matrix is unitary.
bool isUnitaryMatrix(const QStat& matrix, double precision);

// Kronecker product a ⊗ b of two square matrices: a acts on the first (high) qubits.
QStat tensorProduct(const QStat& a, const QStat& b);

} // namespace Vessan
