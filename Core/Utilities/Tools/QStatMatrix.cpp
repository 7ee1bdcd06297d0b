/*
 * Converts, conjugate-transposes, tests and multiplies square matrices stored flat, with element
 * (i, j) at i * n + j. The side n comes from flatSide, which rounds down: 10 elements give n = 3,
 * and the tenth is ignored. tensorProduct alone refuses such a size.
 */
#include "Core/Utilities/Tools/QStatMatrix.h"

#include <cmath>
#include <complex>
#include <stdexcept>

namespace Vessan {

namespace {

std::size_t flatSide(std::size_t size)
{
    return static_cast<std::size_t>(std::sqrt(static_cast<double>(size)));
}

} // namespace

QStatEigenMatrix QStatToEigenMatrix(const QStat& matrix)
{
    const auto n = static_cast<Eigen::Index>(flatSide(matrix.size()));
    QStatEigenMatrix result(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            result(i, j) = matrix[static_cast<std::size_t>(i * n + j)];
    return result;
}

void daggerMatrix(QStat& matrix)
{
    const std::size_t n = flatSide(matrix.size());
    for (std::size_t i = 0; i < n; ++i) {
        matrix[i * n + i] = std::conj(matrix[i * n + i]);
        // Starting past the diagonal visits each mirrored pair once; a second visit would undo the
        // swap.
        for (std::size_t j = i + 1; j < n; ++j) {
            const qcomplex_t upper = matrix[i * n + j];
            matrix[i * n + j] = std::conj(matrix[j * n + i]);
            matrix[j * n + i] = std::conj(upper);
        }
    }
}

bool isUnitaryMatrix(const QStat& matrix, double precision)
{
    const std::size_t n = flatSide(matrix.size());
    auto at = [&](std::size_t row, std::size_t column) { return matrix[row * n + column]; };
    for (std::size_t c = 0; c < n; ++c) {
        double q = 0;
        for (std::size_t k = 0; k < n; ++k)
            q += std::norm(at(k, c));
        // The negated <= also rejects NaN, which fails every comparison. A zero column has q = 0
        // and so a tolerance of 0, and is refused.
        if (!(std::fabs(q - 1) <= precision * std::fmin(std::fabs(q), 1.0)))
            return false;
        for (std::size_t d = 0; d < c; ++d) {
            qcomplex_t s = 0;
            for (std::size_t k = 0; k < n; ++k)
                s += std::conj(at(k, d)) * at(k, c);
            // std::norm is the squared magnitude, hence the squared precision.
            if (!(std::norm(s) <= precision * precision))
                return false;
        }
    }
    return true;
}

QStat tensorProduct(const QStat& a, const QStat& b)
{
    const std::size_t na = flatSide(a.size());
    const std::size_t nb = flatSide(b.size());
    if (na * na != a.size() || nb * nb != b.size())
        throw std::invalid_argument("tensorProduct needs square matrices");
    QStat result(a.size() * b.size(), 0.0);
    const std::size_t side = na * nb;
    // With an empty a the loop body does not run, so na = 0 is never a divisor; the inner loop
    // covers nb likewise.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t ra = i / na, ca = i % na;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::size_t rb = j / nb, cb = j % nb;
            // For two 2 x 2 matrices, a[1] (row 0, column 1) times b[2] (row 1, column 0) lands in
            // row 1, column 2, at index 1 * 4 + 2 = 6.
            result[(ra * nb + rb) * side + (ca * nb + cb)] = a[i] * b[j];
        }
    }
    return result;
}

} // namespace Vessan
