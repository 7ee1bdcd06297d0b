#pragma once
// Forward declarations of the Eigen types that headers name only in function
// declarations, so that including them costs nothing of Eigen. The template
// arguments are those of Eigen's own MatrixXd, VectorXd and Tensor<double, 4>.
#include <cstddef>

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
template <typename Scalar, int NumIndices, int Options, typename IndexType>
class Tensor;

using MatrixXd = Matrix<double, -1, -1, 0, -1, -1>;
using VectorXd = Matrix<double, -1, 1, 0, -1, 1>;
} // namespace Eigen

// (pq|rs) in chemists' notation at (p, q, r, s), column-major.
using ERITensor = Eigen::Tensor<double, 4, 0, std::ptrdiff_t>;
