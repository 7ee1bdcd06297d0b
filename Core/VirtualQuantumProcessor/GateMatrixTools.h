#pragma once
// Matrix chores shared by the back ends: size checks and the dagger forms they
// apply before a kernel runs.
#include <cstddef>

#include "Core/Foundation/QStat.h"

namespace Vessan {

// Throws std::invalid_argument unless the matrix holds `entries` entries.
void checkGateMatrix(const QStat& matrix, std::size_t entries);

// Conjugate transpose of a 2x2 matrix, in place.
void daggerSingleMatrix(QStat& matrix);

// Conjugate transpose of a 4x4 matrix, in place.
void daggerDoubleMatrix(QStat& matrix);

// Conjugate transpose of a dim x dim matrix, or its transpose.
QStat adjointMatrix(const QStat& matrix, std::size_t dim);
QStat transposedMatrix(const QStat& matrix, std::size_t dim);

} // namespace Vessan
