#pragma once
// Dense linearly constrained least-squares routines of the SLSQP subproblem
// (Lawson and Hanson's algorithms), and the rank-one update of packed L D L'
// factors. Matrices are column-major with an explicit leading dimension; every
// routine works in caller-owned storage, allocates nothing and reports through a
// mode code:
//   1 success, 2 wrong dimensions, 3 more than 3n iterations in nnls,
//   4 incompatible inequality constraints, 5 E not of full rank (lsi),
//   6 C not of full rank (lsei), 7 rank defect in hfti.
//
// Packed L D L' storage of an n x n matrix: n(n+1)/2 values, column by column;
// column j holds D(j) where the unit diagonal of L would be, then L(j+1..n, j).
namespace Vessan {
namespace slsqp {

// The machine-precision threshold of the routines (a rounded literal, on purpose).
constexpr double kEpmach = 2.22e-16;

// Householder transformation. mode 1 constructs it from u (stride iue) so that it
// zeroes u(l1..m) against the pivot u(lpivot), keeping the extra scalar in up, and
// applies it to ncv vectors of c; mode 2 applies one constructed before. Vector k's
// entry i lies at c[(i-1)*ice + (k-1)*icv]. Indices are 1-based.
void h12(int mode, int lpivot, int l1, int m, double* u, int iue, double& up, double* c, int ice, int icv,
         int ncv);

// min |A x - b| subject to x >= 0 for the m x n matrix A (leading dimension mda).
// A and b are overwritten; w (n) receives the dual vector, z (m) and index (n) are
// scratch; on return index lists the positive set first.
void nnls(double* a, int mda, int m, int n, double* b, double* x, double& rnorm, double* w, double* z, int* index,
          int& mode);

// min |x| subject to G x >= h (G: m x n, leading dimension mg). w needs
// (n+1)(m+2) + 2m values and receives the m multipliers first; index needs m.
void ldp(const double* g, int mg, int m, int n, const double* h, double* x, double& xnorm, double* w, int* index,
         int& mode);

// min |E x - f| subject to G x >= h, E (me x n) of full column rank.
// E, f, G and h are overwritten; w and jw are the workspace of ldp.
void lsi(double* e, double* f, double* g, double* h, int le, int me, int lg, int mg, int n, double* x,
         double& xnorm, double* w, int* jw, int& mode);

// A X ~ B for nb right-hand sides with the pseudo-rank fixed by tau. The solutions
// replace the first n rows of B; h, g (n values) and ip (n) are scratch.
void hfti(double* a, int mda, int m, int n, double* b, int mdb, int nb, double tau, int& krank, double* rnorm,
          double* h, double* g, int* ip);

// min |E x - f| subject to C x = d (mc rows) and G x >= h (mg rows). w receives the
// mc + mg multipliers first and needs
//   2 mc + me + (me + mg)(n - mc) + (n - mc + 1)(mg + 2) + 2 mg
// values; jw needs max(mg, n - mc).
void lsei(double* c, double* d, double* e, double* f, double* g, double* h, int lc, int mc, int le, int me,
          int lg, int mg, int n, double* x, double& xnrm, double* w, int* jw, int& mode);

// The SQP subproblem min 1/2 x'Bx + g'x with B = L D L' packed in l (nl values)
// subject to A(1..meq) x = -b, A(meq+1..m) x >= -b and xl <= x <= xu. When nl is
// not n(n+1)/2 + 1 the last variable is a relaxation variable whose weight is
// l[nl-1]. Infinite bounds never bind. y receives the m constraint multipliers,
// then the lower- and upper-bound multipliers.
void lsq(int m, int meq, int n, int nl, int la, const double* l, const double* g, const double* a, const double* b,
         const double* xl, const double* xu, double* x, double* y, double* w, int* jw, int& mode);

// a <- a + sigma z z' on packed L D L' factors; z is overwritten, w (n) is scratch.
void ldl(int n, double* a, double* z, double sigma, double* w);

} // namespace slsqp
} // namespace Vessan
