/*
 * Checks the entry count of gate matrices and builds their row-major transpose and adjoint. Both
 * in-place daggers go through adjointMatrix, which conjugates what transposedMatrix returns.
 */
#include "Core/VirtualQuantumProcessor/GateMatrixTools.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace Vessan {

void checkGateMatrix(const QStat& matrix, std::size_t entries)
{
    if (matrix.size() != entries)
        throw std::invalid_argument("Error: gate matrix size " + std::to_string(matrix.size()) + ", expected " +
                                    std::to_string(entries) + ".");
}

QStat transposedMatrix(const QStat& matrix, std::size_t dim)
{
    // The matrix must hold at least dim * dim entries. For dim 2, entry 1 (row 0, column 1) lands
    // at index 2.
    QStat result(dim * dim);
    for (std::size_t r = 0; r < dim; ++r)
        for (std::size_t c = 0; c < dim; ++c)
            result[c * dim + r] = matrix[r * dim + c];
    return result;
}

QStat adjointMatrix(const QStat& matrix, std::size_t dim)
{
    QStat result = transposedMatrix(matrix, dim);
    for (auto& entry : result)
        entry = std::conj(entry);
    return result;
}

void daggerSingleMatrix(QStat& matrix)
{
    matrix = adjointMatrix(matrix, 2);
}

void daggerDoubleMatrix(QStat& matrix)
{
    matrix = adjointMatrix(matrix, 4);
}

} // namespace Vessan
