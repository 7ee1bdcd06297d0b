/*
 * Implements the strided vector loops that share one indexing scheme: start gives the offset of
 * the first element and the index then advances by the stride. The norm and the scaling instead
 * count from element 0 and accept positive strides only.
 */
#include "Components/OptLib/SlsqpVector.h"

#include <cmath>

namespace Vessan {
namespace slsqp {
namespace {

// Offset of the first element touched by a strided walk over n entries.
inline long start(int n, int inc)
{
    // With n = 4 and inc = -2 the walk starts at offset 6 and visits 6, 4, 2, 0, so the pointer
    // still names the lowest address.
    return inc < 0 ? static_cast<long>(1 - n) * inc : 0;
}

} // namespace

void dcopy(int n, const double* x, int incx, double* y, int incy)
{
    if (n <= 0)
        return;
    long ix = start(n, incx), iy = start(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy)
        y[iy] = x[ix];
}

void daxpy(int n, double a, const double* x, int incx, double* y, int incy)
{
    if (n <= 0 || a == 0.0)
        return;
    long ix = start(n, incx), iy = start(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy)
        y[iy] += a * x[ix];
}

double ddot(int n, const double* x, int incx, const double* y, int incy)
{
    double sum = 0.0;
    if (n <= 0)
        return sum;
    long ix = start(n, incx), iy = start(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy)
        sum += x[ix] * y[iy];
    return sum;
}

double dnrm2(int n, const double* x, int incx)
{
    if (n <= 0 || incx <= 0)
        return 0.0;
    double largest = 0.0;
    for (long i = 0, ix = 0; i < n; ++i, ix += incx)
        largest = std::fmax(largest, std::fabs(x[ix]));
    if (largest == 0.0)
        return 0.0;
    // For entries 3e200 and 4e200 the scaled squares are 0.5625 and 1, and 4e200 * 1.25 gives
    // 5e200, though the plain squares would overflow.
    const double scale = 1.0 / largest;
    double sum = 0.0;
    for (long i = 0, ix = 0; i < n; ++i, ix += incx) {
        const double t = x[ix] * scale;
        sum += t * t;
    }
    return largest * std::sqrt(sum);
}

void dscal(int n, double a, double* x, int incx)
{
    if (n <= 0 || incx <= 0)
        return;
    for (long i = 0, ix = 0; i < n; ++i, ix += incx)
        x[ix] *= a;
}

void dsrot(int n, double* x, int incx, double* y, int incy, double c, double s)
{
    if (n <= 0)
        return;
    long ix = start(n, incx), iy = start(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) {
        // Both old values are read first because the second assignment still needs the x just
        // overwritten.
        const double xi = x[ix], yi = y[iy];
        x[ix] = c * xi + s * yi;
        y[iy] = c * yi - s * xi;
    }
}

} // namespace slsqp
} // namespace Vessan
