#pragma once
// Level-1 vector helpers of the SLSQP least-squares routines: plain strided loops
// with the usual BLAS meaning (a count of 0 or less does nothing; a negative
// stride walks the vector from its far end).
namespace Vessan {
namespace slsqp {

// y <- x; with incx = 0 every entry of y becomes x[0].
void dcopy(int n, const double* x, int incx, double* y, int incy);
// y <- y + a x; nothing at all when a is 0 (so NaN in x does not leak into y).
void daxpy(int n, double a, const double* x, int incx, double* y, int incy);
double ddot(int n, const double* x, int incx, const double* y, int incy);
// Euclidean norm scaled by the largest magnitude, so it neither overflows nor underflows.
double dnrm2(int n, const double* x, int incx);
void dscal(int n, double a, double* x, int incx);
// Plane rotation of the pairs: x' = c x + s y, y' = c y - s x.
void dsrot(int n, double* x, int incx, double* y, int incy, double c, double s);

} // namespace slsqp
} // namespace Vessan
