#pragma once
// Matrix products shared out among the OpenMP threads by blocks of rows or columns
// of the result, each block one single-threaded Eigen product. No thread waits on
// another inside a product, so a busy machine slows a product down gracefully.
#include <algorithm>

#include <Eigen/Dense>
#include <omp.h>

namespace DenseProducts {

// Below this many multiply-adds a product runs on the calling thread alone.
constexpr double kParallelWork = 1 << 21;

// dst = alpha lhs rhs, or dst += alpha lhs rhs when accumulate is set.
template <class Dst, class Lhs, class Rhs>
void gemm(Dst&& dst, const Lhs& lhs, const Rhs& rhs, double alpha, bool accumulate)
{
    using Index = Eigen::Index;
    const Index m = dst.rows(), n = dst.cols();
    const double work = static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(lhs.cols());
    const int threads = work < kParallelWork || omp_in_parallel() ? 1 : omp_get_max_threads();
    const bool byColumns = n >= m;
    const Index extent = byColumns ? n : m;
    const Index blocks = std::min<Index>(threads, std::max<Index>(extent / 8, 1));
#pragma omp parallel for schedule(static) num_threads(static_cast<int>(blocks)) if (blocks > 1)
    for (Index b = 0; b < blocks; ++b) {
        const Index first = extent * b / blocks, count = extent * (b + 1) / blocks - first;
        if (byColumns) {
            auto part = dst.middleCols(first, count);
            if (accumulate)
                part.noalias() += alpha * lhs * rhs.middleCols(first, count);
            else
                part.noalias() = alpha * lhs * rhs.middleCols(first, count);
        } else {
            auto part = dst.middleRows(first, count);
            if (accumulate)
                part.noalias() += alpha * lhs.middleRows(first, count) * rhs;
            else
                part.noalias() = alpha * lhs.middleRows(first, count) * rhs;
        }
    }
}

} // namespace DenseProducts
