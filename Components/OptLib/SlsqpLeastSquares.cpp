/*
 * Solves the constrained least-squares form of a quadratic subproblem by reducing it to simpler
 * problems, and updates L D L' factors. lsq() builds the matrices in one workspace and calls
 * lsei(), which eliminates the equalities and passes the rest to lsi(), or to hfti() when there
 * are no inequalities; lsi() makes a least-distance problem for ldp(), which solves its dual with
 * nnls(). Solutions and multipliers travel back the same way with a mode in which 1 means success.
 * The workspace copies are overwritten on the way down. ldl() stands apart from this chain.
 */
#include "Components/OptLib/SlsqpLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Components/OptLib/SlsqpVector.h"

// The routines are written with 1-based indices, as their published forms are, through
// the small views below; a column-major element (i, j) lies at (i-1) + (j-1) ld.
namespace Vessan {
namespace slsqp {
namespace {

struct Vec
{
    double* p;
    double& operator()(long i) const { return p[i - 1]; }
    double* at(long i) const { return p + (i - 1); }
};

struct Mat
{
    double* p;
    long ld;
    double& operator()(long i, long j) const { return p[(i - 1) + (j - 1) * ld]; }
    double* at(long i, long j) const { return p + (i - 1) + (j - 1) * ld; }
};

// Fills n entries from x with stride inc with the value v.
void fill(int n, double v, double* x, int inc)
{
    if (n <= 0)
        return;
    // A source stride of 0 makes dcopy repeat this first element over the whole range.
    x[0] = v;
    dcopy(n, x, 0, x, inc);
}

// Plane rotation (c, s) that turns (a, b) into (r, 0).
void givens(double a, double b, double& c, double& s)
{
    const double roe = std::fabs(a) > std::fabs(b) ? a : b;
    // Dividing by the larger magnitude keeps the squares from overflowing. For (3, 4), r is 5, c
    // is 0.6 and s is 0.8; two zeros give the identity.
    const double scale = std::max(std::fabs(a), std::fabs(b));
    if (scale == 0.0) {
        c = 1.0;
        s = 0.0;
        return;
    }
    const double as = a / scale, bs = b / scale;
    const double r = std::copysign(1.0, roe) * scale * std::sqrt(as * as + bs * bs);
    c = a / r;
    s = b / r;
}

} // namespace

// ------------------------------------------------------------------ h12

void h12(int mode, int lpivot, int l1, int m, double* u, int iue, double& up, double* c, int ice, int icv,
         int ncv)
{
    // With no element below the pivot there is nothing to eliminate, and up keeps the value it
    // came with. This happens at the last row of a square matrix.
    if (lpivot <= 0 || lpivot >= l1 || l1 > m)
        return;
    auto U = [u, iue](long i) -> double& { return u[(i - 1) * iue]; };
    double cl = std::fabs(U(lpivot));
    if (mode == 1) {
        // The largest magnitude scales the sum of squares against overflow and underflow; if it is
        // zero, the vector needs no reflection.
        for (int j = l1; j <= m; ++j)
            cl = std::max(std::fabs(U(j)), cl);
        if (cl <= 0.0)
            return;
        double sm = (U(lpivot) / cl) * (U(lpivot) / cl);
        for (int j = l1; j <= m; ++j)
            sm += (U(j) / cl) * (U(j) / cl);
        cl *= std::sqrt(sm);
        // The new pivot takes the sign opposite to the old one, so the subtraction below cannot
        // cancel. For u = (3, 4) the pivot becomes -5 and up becomes 8.
        if (U(lpivot) > 0.0)
            cl = -cl;
        up = U(lpivot) - cl;
        U(lpivot) = cl;
    } else if (cl <= 0.0) {
        return;
    }
    if (ncv <= 0)
        return;
    // After a construction up and the pivot have opposite signs, so a usable reflection has b < 0;
    // the test also guards the division below.
    const double b = up * U(lpivot);
    if (b >= 0.0)
        return;
    for (int j = 1; j <= ncv; ++j) {
        // Elements lie ice apart and vectors icv apart, so the same loop reflects columns or rows.
        // With the reflection of (3, 4), b is -40 and the vector (3, 4) gives sm = 40 / -40 = -1,
        // hence (-5, 0).
        double* cj = c + static_cast<long>(j - 1) * icv;
        auto C = [cj, ice](long i) -> double& { return cj[(i - 1) * ice]; };
        double sm = C(lpivot) * up;
        for (int i = l1; i <= m; ++i)
            sm += C(i) * U(i);
        if (sm == 0.0)
            continue;
        sm /= b;
        C(lpivot) += sm * up;
        for (int i = l1; i <= m; ++i)
            C(i) += sm * U(i);
    }
}

// ------------------------------------------------------------------ nnls

namespace {

// The active-set iteration of nnls, kept in one record so that its steps are short.
struct Nnls
{
    Mat A;
    int m, n;
    Vec b, x, w, z;
    int* index;
    // Positions 1 to nsetp of index name the positive set and iz1 to iz2 the zero set, with iz1 =
    // nsetp + 1 between steps. The scalar up is handed from pick() to moveToPositive(), so nothing
    // may reflect in between.
    int iz1 = 1, iz2 = 0, nsetp = 0;
    double up = 0.0;

    int& IDX(int i) const { return index[i - 1]; }

    void dual()
    {
        for (int iz = iz1; iz <= iz2; ++iz) {
            const int j = IDX(iz);
            // The first nsetp rows are solved exactly by the positive set, so the residual lies in
            // the rows below and the dual needs no others.
            w(j) = ddot(m - nsetp, A.at(nsetp + 1, j), 1, b.at(nsetp + 1), 1);
        }
    }

    // Picks the variable to free (its position in the zero set), or 0 when none qualifies.
    int pick()
    {
        const int npp1 = nsetp + 1;
        for (;;) {
            double wmax = 0.0;
            int izmax = 0;
            for (int iz = iz1; iz <= iz2; ++iz)
                if (w(IDX(iz)) > wmax) {
                    wmax = w(IDX(iz));
                    izmax = iz;
                }
            if (wmax <= 0.0)
                return 0;
            const int j = IDX(izmax);
            // Building the reflection changes just the pivot element of the column, so saving that
            // one value is enough to undo it.
            const double asave = A(npp1, j);
            h12(1, npp1, npp1 + 1, m, A.at(1, j), 1, up, nullptr, 1, 1, 0);
            const double unorm = dnrm2(nsetp, A.at(1, j), 1);
            const double t = 0.01 * std::fabs(A(npp1, j));
            // Accepts the column if 1% of its new diagonal still registers beside the norm of the
            // part above; otherwise it depends numerically on the columns already in use.
            if ((unorm + t) - unorm > 0.0) {
                dcopy(m, b.p, 1, z.p, 1);
                // The right side is transformed in z, leaving b intact in case the new variable
                // would not come out positive.
                h12(2, npp1, npp1 + 1, m, A.at(1, j), 1, up, z.p, 1, 1, 1);
                if (z(npp1) / A(npp1, j) > 0.0)
                    return izmax;
            }
            A(npp1, j) = asave;
            // Clearing the dual value takes a rejected column out of this search, so the loop ends
            // after at most one try per column.
            w(j) = 0.0;
        }
    }

    void moveToPositive(int iz)
    {
        const int j = IDX(iz);
        // z already holds the right side transformed by pick(), and it stays in place as the start
        // of the first back substitution.
        dcopy(m, z.p, 1, b.p, 1);
        IDX(iz) = IDX(iz1);
        IDX(iz1) = j;
        ++iz1;
        ++nsetp;
        const int npp1 = nsetp + 1;
        // The remaining columns must be reflected before the fill below erases the vector stored
        // under the diagonal.
        for (int jz = iz1; jz <= iz2; ++jz)
            h12(2, nsetp, npp1, m, A.at(1, j), 1, up, A.at(1, IDX(jz)), 1, static_cast<int>(A.ld), 1);
        if (nsetp < m)
            fill(m - nsetp, 0.0, A.at(npp1, j), 1);
        w(j) = 0.0;
    }

    void backSubstitute()
    {
        int jj = 0;
        // Works by columns: once z(ip + 1) is known, its column is subtracted from the entries
        // above. A(ip, jj) is the diagonal because column jj sits at position ip.
        for (int ip = nsetp; ip >= 1; --ip) {
            if (ip != nsetp)
                daxpy(ip, -z(ip + 1), A.at(1, jj), 1, z.p, 1);
            jj = IDX(ip);
            z(ip) /= A(ip, jj);
        }
    }

    // Step toward z over the positive set; the position that limits it, or 0.
    int interpolate()
    {
        double alpha = 1.0;
        int limit = 0;
        for (int ip = 1; ip <= nsetp; ++ip)
            if (z(ip) <= 0.0) {
                const int l = IDX(ip);
                // Fraction of the way from x to z at which this variable reaches zero: x = 2 and z
                // = -2 give 0.5. The smallest fraction limits the step and keeps the others from
                // turning negative.
                const double t = -x(l) / (z(ip) - x(l));
                if (t <= alpha) {
                    alpha = t;
                    limit = ip;
                }
            }
        for (int ip = 1; ip <= nsetp; ++ip) {
            const int l = IDX(ip);
            x(l) = (1.0 - alpha) * x(l) + alpha * z(ip);
        }
        return limit;
    }

    // Moves the variable at position jpos of the positive set back to the zero set.
    void moveToZero(int jpos)
    {
        const int i = IDX(jpos);
        x(i) = 0.0;
        for (int j = jpos + 1; j <= nsetp; ++j) {
            const int ii = IDX(j);
            IDX(j - 1) = ii;
            double c = 1.0, s = 0.0;
            // Dropping a column leaves one element below the diagonal in each later column. A
            // rotation of rows j - 1 and j removes it, applied to all columns and to b so that the
            // system stays equivalent.
            givens(A(j - 1, ii), A(j, ii), c, s);
            dsrot(n, A.at(j - 1, 1), static_cast<int>(A.ld), A.at(j, 1), static_cast<int>(A.ld), c, s);
            dsrot(1, b.at(j - 1), 1, b.at(j), 1, c, s);
        }
        --nsetp;
        // Both borders move back together, and the freed position at the start of the zero set
        // receives the variable.
        --iz1;
        IDX(iz1) = i;
    }

    int firstNonPositive() const
    {
        // Rounding or a tie can leave further variables at or below zero after the limiting one
        // has been moved out.
        for (int ip = 1; ip <= nsetp; ++ip)
            if (x(IDX(ip)) <= 0.0)
                return ip;
        return 0;
    }

    // Loop B; false when it ends the whole run with mode 3.
    bool innerLoop(int& iter, int& mode)
    {
        for (;;) {
            backSubstitute();
            // iter counts solves over the whole nnls() run, not per call, so the limit of 3n
            // bounds the total work.
            if (++iter > 3 * n) {
                mode = 3;
                return false;
            }
            int jpos = interpolate();
            if (jpos == 0)
                return true;
            while (jpos != 0) {
                moveToZero(jpos);
                if (nsetp <= 0) {
                    mode = 3;
                    return false;
                }
                jpos = firstNonPositive();
            }
            // z was overwritten by the last solve, so the next one has to start from the rotated
            // right side.
            dcopy(m, b.p, 1, z.p, 1);
        }
    }
};

} // namespace

void nnls(double* a, int mda, int m, int n, double* b, double* x, double& rnorm, double* w, double* z, int* index,
          int& mode)
{
    mode = 2;
    if (m <= 0 || n <= 0)
        return;
    mode = 1;
    Nnls s{Mat{a, mda}, m, n, Vec{b}, Vec{x}, Vec{w}, Vec{z}, index};
    s.iz2 = n;
    for (int i = 1; i <= n; ++i)
        s.IDX(i) = i;
    fill(n, 0.0, x, 1);
    int iter = 0;
    // Stops when no variable is left to free or each row already has a pivot; the breaks cover
    // optimality and failure.
    while (s.iz1 <= s.iz2 && s.nsetp < m) {
        s.dual();
        const int iz = s.pick();
        if (iz == 0)
            break;
        s.moveToPositive(iz);
        if (!s.innerLoop(iter, mode))
            break;
    }
    // What remains of b below the pivots is the residual. With a pivot in each row it is zero, and
    // so are the duals.
    if (s.nsetp + 1 <= m) {
        rnorm = dnrm2(m - s.nsetp, s.b.at(s.nsetp + 1), 1);
    } else {
        rnorm = 0.0;
        fill(n, 0.0, w, 1);
    }
}

// ------------------------------------------------------------------ ldp

void ldp(const double* g, int mg, int m, int n, const double* h, double* x, double& xnorm, double* w, int* index,
         int& mode)
{
    mode = 2;
    if (n <= 0)
        return;
    mode = 1;
    fill(n, 0.0, x, 1);
    xnorm = 0.0;
    if (m == 0)
        return;
    // The dual problem: the (n+1) x m matrix [G'; h'] against the right side e_{n+1}.
    const long n1 = n + 1;
    // w is divided in order into the matrix, the right side f (n + 1), z (n + 1), the dual
    // solution y (m) and its own duals (m).
    long iw = 0;
    for (long j = 0; j < m; ++j) {
        for (long i = 0; i < n; ++i)
            w[iw++] = g[j + i * mg];
        w[iw++] = h[j];
    }
    double* f = w + iw;
    fill(n, 0.0, f, 1);
    f[n] = 1.0;
    double* z = f + n1;
    double* y = z + n1;
    double* wdual = y + m;
    double rnorm = 0.0;
    nnls(w, static_cast<int>(n1), static_cast<int>(n1), m, f, y, rnorm, wdual, z, index, mode);
    if (mode != 1)
        return;
    mode = 4;
    // A zero residual means that the dual fits exactly, which happens when the constraints
    // contradict each other.
    if (rnorm <= 0.0)
        return;
    // For the single constraint x >= 2, y is 0.4, fac is 1 - 0.8 = 0.2 and x is 0.4 / 0.2 = 2,
    // with multiplier 2 as well.
    double fac = 1.0 - ddot(m, h, 1, y, 1);
    // Refuses a value too small to register beside 1, before it is used as a divisor.
    if ((1.0 + fac) - 1.0 <= 0.0)
        return;
    mode = 1;
    fac = 1.0 / fac;
    for (long j = 0; j < n; ++j)
        x[j] = fac * ddot(m, g + j * mg, 1, y, 1);
    xnorm = dnrm2(n, x, 1);
    // The scaled multipliers go to the front of w, where the callers look for them; y lies further
    // back and is not hit by the fill.
    fill(m, 0.0, w, 1);
    daxpy(m, fac, y, 1, w, 1);
}

// ------------------------------------------------------------------ lsi

void lsi(double* e, double* f, double* g, double* h, int le, int me, int lg, int mg, int n, double* x,
         double& xnorm, double* w, int* jw, int& mode)
{
    const Mat E{e, le}, G{g, lg};
    for (int i = 1; i <= n; ++i) {
        // Keeps the column address inside the matrix at i = n, where no columns are left to
        // transform.
        const int j = std::min(i + 1, n);
        double t = 0.0;
        h12(1, i, i + 1, me, E.at(1, i), 1, t, E.at(1, j), 1, le, n - i);
        h12(2, i, i + 1, me, E.at(1, i), 1, t, f, 1, 1, 1);
    }
    mode = 5;
    for (int i = 1; i <= mg; ++i) {
        for (int j = 1; j <= n; ++j) {
            // The constraints are about to be divided by this diagonal, so a negligible one ends
            // the run with mode 5, set beforehand.
            if (std::fabs(E(j, j)) < kEpmach)
                return;
            // Replaces G by G R^-1, one column at a time from earlier results in the row. Together
            // with the shift of h this restates the constraints for y = R x - f, whose length
            // ldp() minimises.
            G(i, j) = (G(i, j) - ddot(j - 1, G.at(i, 1), lg, E.at(1, j), 1)) / E(j, j);
        }
        h[i - 1] -= ddot(n, G.at(i, 1), lg, f, 1);
    }
    ldp(g, lg, mg, n, h, x, xnorm, w, jw, mode);
    if (mode != 1)
        return;
    // Undoes the change of variables: adds f back, then solves with the triangle R from the last
    // row up.
    daxpy(n, 1.0, f, 1, x, 1);
    for (int i = n; i >= 1; --i) {
        const int j = std::min(i + 1, n);
        x[i - 1] = (x[i - 1] - ddot(n - i, E.at(i, j), le, x + (j - 1), 1)) / E(i, i);
    }
    // The rows of f below the triangle cannot be influenced by x, so their norm joins the
    // residual. With me = n the count is zero and the index stays in range.
    const int j = std::min(n + 1, me);
    const double t = dnrm2(me - n, f + (j - 1), 1);
    xnorm = std::sqrt(xnorm * xnorm + t * t);
}

// ------------------------------------------------------------------ hfti

namespace {

// Column pivoting with Householder triangularisation of A, applied to B as well.
void hftiTriangularise(const Mat& A, int m, int n, double* b, int mdb, int nb, double* h, int* ip)
{
    const double factor = 0.001;
    const int ldiag = std::min(m, n);
    double hmax = 0.0;
    for (int j = 1; j <= ldiag; ++j) {
        int lmax = j;
        bool recompute = j == 1;
        if (!recompute) {
            for (int l = j; l <= n; ++l) {
                // h holds squared column lengths from the current row down, so dropping a row just
                // subtracts its square instead of summing again.
                h[l - 1] -= A(j - 1, l) * A(j - 1, l);
                if (h[l - 1] > h[lmax - 1])
                    lmax = l;
            }
            // Repeated subtraction loses digits. Once a thousandth of the largest remaining length
            // no longer registers beside hmax, the lengths are summed afresh.
            recompute = (hmax + factor * h[lmax - 1]) - hmax <= 0.0;
        }
        if (recompute) {
            lmax = j;
            for (int l = j; l <= n; ++l) {
                double sum = 0.0;
                for (int i = j; i <= m; ++i)
                    sum += A(i, l) * A(i, l);
                h[l - 1] = sum;
                if (h[l - 1] > h[lmax - 1])
                    lmax = l;
            }
            hmax = h[lmax - 1];
        }
        ip[j - 1] = lmax;
        if (lmax != j) {
            for (int i = 1; i <= m; ++i)
                std::swap(A(i, j), A(i, lmax));
            // The length of the displaced column moves with it, because h[j - 1] is about to
            // receive the Householder scalar of column j.
            h[lmax - 1] = h[j - 1];
        }
        const int next = std::min(j + 1, n);
        h12(1, j, j + 1, m, A.at(1, j), 1, h[j - 1], A.at(1, next), 1, static_cast<int>(A.ld), n - j);
        h12(2, j, j + 1, m, A.at(1, j), 1, h[j - 1], b, 1, mdb, nb);
    }
}

// Solution of one right-hand side from the factorisation of pseudo-rank k.
void hftiSolve(const Mat& A, int n, int k, int ldiag, double* bj, const double* g, const int* ip)
{
    const int kp1 = k + 1;
    // Solves the leading k x k triangle from the bottom; at i = k there is nothing to subtract and
    // the address to its right is not formed.
    for (int i = k; i >= 1; --i) {
        const double sm = i == k ? 0.0 : ddot(k - i, A.at(i, i + 1), static_cast<int>(A.ld), bj + i, 1);
        bj[i - 1] = (bj[i - 1] - sm) / A(i, i);
    }
    if (k < n) {
        // Zeros for the undetermined part give the solution of least norm once the reflections
        // from the right have been applied.
        fill(n - k, 0.0, bj + k, 1);
        for (int i = 1; i <= k; ++i) {
            double up = g[i - 1];
            h12(2, i, kp1, n, A.at(i, 1), static_cast<int>(A.ld), up, bj, 1, 1, 1);
        }
    }
    // Interchanges are undone in the reverse of the order in which they were made.
    for (int j = ldiag; j >= 1; --j)
        if (ip[j - 1] != j)
            std::swap(bj[ip[j - 1] - 1], bj[j - 1]);
}

} // namespace

void hfti(double* a, int mda, int m, int n, double* b, int mdb, int nb, double tau, int& krank, double* rnorm,
          double* h, double* g, int* ip)
{
    const Mat A{a, mda};
    const int ldiag = std::min(m, n);
    krank = 0;
    if (ldiag <= 0)
        return;
    hftiTriangularise(A, m, n, b, mdb, nb, h, ip);
    int k = ldiag;
    // The pseudo-rank is the number of leading diagonal elements above tau: with 5, 2 and 1e-9
    // against a tau of 1e-8 it is 2.
    for (int j = 1; j <= ldiag; ++j)
        if (std::fabs(A(j, j)) <= tau) {
            k = j - 1;
            break;
        }
    const Mat B{b, mdb};
    for (int jb = 1; jb <= nb; ++jb)
        rnorm[jb - 1] = dnrm2(m - k, B.at(k + 1, jb), 1);
    krank = k;
    if (k == 0) {
        for (int jb = 1; jb <= nb; ++jb)
            fill(n, 0.0, B.at(1, jb), 1);
        return;
    }
    // For a deficient rank the columns beyond k are folded into the triangle from the right. Going
    // upwards leaves finished rows undisturbed, and g keeps the scalars for hftiSolve().
    if (k < n)
        for (int i = k; i >= 1; --i)
            h12(1, i, k + 1, n, A.at(i, 1), mda, g[i - 1], a, mda, 1, i - 1);
    for (int jb = 1; jb <= nb; ++jb)
        hftiSolve(A, n, k, ldiag, B.at(1, jb), g, ip);
}

// ------------------------------------------------------------------ lsei

void lsei(double* c, double* d, double* e, double* f, double* g, double* h, int lc, int mc, int le, int me,
          int lg, int mg, int n, double* x, double& xnrm, double* w, int* jw, int& mode)
{
    mode = 2;
    if (mc > n)
        return;
    const int l = n - mc;
    const int mc1 = mc + 1;
    // w: multipliers (mc), the workspace of lsi, the mc Householder scalars of C,
    // then the reduced E', f' and G'.
    const long iw = static_cast<long>(l + 1) * (mg + 2) + 2L * mg + mc;
    const long ie = iw + mc + 1;
    const long jf = ie + static_cast<long>(me) * l;
    const long ig = jf + me;
    const Vec W{w};
    const Mat C{c, lc}, E{e, le}, G{g, lg};

    for (int i = 1; i <= mc; ++i) {
        // Keeps the row address inside C at the last equality, where no rows remain.
        const int j = std::min(i + 1, lc);
        // Reflections from the right make C lower triangular. E and G get the same ones, so all
        // three refer to the same rotated unknowns.
        h12(1, i, i + 1, n, C.at(i, 1), lc, W(iw + i), C.at(j, 1), lc, 1, mc - i);
        h12(2, i, i + 1, n, C.at(i, 1), lc, W(iw + i), e, le, 1, me);
        h12(2, i, i + 1, n, C.at(i, 1), lc, W(iw + i), g, lg, 1, mg);
    }
    mode = 6;
    for (int i = 1; i <= mc; ++i) {
        if (std::fabs(C(i, i)) < kEpmach)
            return;
        // The first mc rotated unknowns follow from the equalities alone, by forward substitution;
        // the others remain free.
        x[i - 1] = (d[i - 1] - ddot(i - 1, C.at(i, 1), lc, x, 1)) / C(i, i);
    }
    mode = 1;
    // The multiplier formula further down reads these entries even when no inequality solve has
    // filled them.
    fill(mg, 0.0, W.at(mc1), 1);

    if (mc < n) {
        // Moves the contribution of the fixed unknowns to the right side, leaving a problem in the
        // l free ones.
        for (int i = 1; i <= me; ++i)
            W(jf - 1 + i) = f[i - 1] - ddot(mc, E.at(i, 1), le, x, 1);
        for (int i = 1; i <= me; ++i)
            dcopy(l, E.at(i, mc1), le, W.at(ie - 1 + i), me);
        for (int i = 1; i <= mg; ++i)
            dcopy(l, G.at(i, mc1), lg, W.at(ig - 1 + i), mg);
        if (mg == 0) {
            mode = 7;
            int krank = 0;
            // The leading dimension for the right side covers n rows because hfti() returns the
            // solution in the place of that vector.
            hfti(W.at(ie), me, me, l, W.at(jf), std::max(le, n), 1, std::sqrt(kEpmach), krank, &xnrm, w,
                 W.at(l + 1), jw);
            dcopy(l, W.at(jf), 1, x + mc, 1);
            // A rank below l leaves mode 7 in force, although the least-norm values have already
            // been copied to x.
            if (krank != l)
                return;
            mode = 1;
        } else {
            for (int i = 1; i <= mg; ++i)
                h[i - 1] -= ddot(mc, G.at(i, 1), lg, x, 1);
            lsi(W.at(ie), W.at(jf), W.at(ig), h, me, me, mg, mg, l, x + mc, xnrm, W.at(mc1), jw, mode);
            // Without equalities x needs no rotation back and there are no equality multipliers to
            // work out, so the mode of lsi() is final.
            if (mc == 0)
                return;
            const double t = dnrm2(mc, x, 1);
            xnrm = std::sqrt(xnrm * xnrm + t * t);
            if (mode != 1)
                return;
        }
    }

    // The full solution and the multipliers of the equality rows.
    for (int i = 1; i <= me; ++i)
        f[i - 1] = ddot(n, E.at(i, 1), le, x, 1) - f[i - 1];
    if (mc == n)
        xnrm = dnrm2(me, f, 1);
    // Gradient of the least-squares objective less the share carried by the inequalities; the
    // equality multipliers must balance what is left.
    for (int i = 1; i <= mc; ++i)
        d[i - 1] = ddot(me, E.at(1, i), 1, f, 1) - ddot(mg, G.at(1, i), 1, W.at(mc1), 1);
    // Applying the reflections in reverse order takes x back to the original unknowns.
    for (int i = mc; i >= 1; --i)
        h12(2, i, i + 1, n, C.at(i, 1), lc, W(iw + i), x, 1, 1, 1);
    // The transpose of C is upper triangular, so its multipliers are found from the last one up.
    for (int i = mc; i >= 1; --i) {
        const int j = std::min(i + 1, mc);
        W(i) = (d[i - 1] - ddot(mc - i, C.at(j, i), 1, W.at(j), 1)) / C(i, i);
    }
}

// ------------------------------------------------------------------ lsq

namespace {

// E = D^1/2 L' (n x n at w) and f = -D^-1/2 L^-1 g (n values after E). With a
// relaxation variable (n2 = 1) its row and column hold only the weight l[nl-1].
void lsqObjective(int n, int n2, int nl, const double* l, const double* g, double* w)
{
    const int n1 = n + 1;
    const int n3 = n - n2;
    const Vec W{w};
    const long jf = static_cast<long>(n) * n + 1;
    long i2 = 1, i3 = 1, i4 = 1;
    // Each packed column of L becomes a row of E, which is why the target stride is n. i2 walks
    // the packed diagonal, i3 that of E, and i4 the tops of its columns.
    for (int i = 1; i <= n3; ++i) {
        const int i1 = n1 - i;
        const double diag = std::sqrt(l[i2 - 1]);
        fill(i1, 0.0, W.at(i3), 1);
        dcopy(i1 - n2, l + (i2 - 1), 1, W.at(i3), n);
        dscal(i1 - n2, diag, W.at(i3), n);
        // The packed diagonal holds D where L has an implied 1, so the scaled copy is overwritten
        // with the root itself.
        W(i3) = diag;
        // Forward substitution with the part of E already built. For B = 4 and g = 2, E is 2 and f
        // ends as -1, whose solution -0.5 equals -g / B.
        W(jf - 1 + i) = (g[i - 1] - ddot(i - 1, W.at(i4), 1, W.at(jf), 1)) / diag;
        i2 += i1 - n2;
        i3 += n1;
        i4 += n;
    }
    if (n2 == 1) {
        W(i3) = l[nl - 1];
        fill(n3, 0.0, W.at(i4), 1);
        // The relaxation has target 0, so any use of it costs in proportion to the weight squared.
        W(jf - 1 + n) = 0.0;
    }
    dscal(n, -1.0, W.at(jf), 1);
}

// The bound rows of G (m1 rows, leading dimension m1) and of h: x_i >= xl_i and
// -x_i >= -xu_i; an infinite bound leaves a zero row that never binds.
void lsqBounds(int n, int mineq, int m1, const double* xl, const double* xu, double* g, double* h)
{
    const Mat G{g, m1};
    for (int i = 1; i <= n; ++i) {
        fill(n, 0.0, G.at(mineq + i, 1), m1);
        fill(n, 0.0, G.at(mineq + n + i, 1), m1);
    }
    for (int i = 1; i <= n; ++i) {
        const bool lower = !std::isinf(xl[i - 1]);
        const bool upper = !std::isinf(xu[i - 1]);
        // With one general inequality and n = 2, rows 2 and 3 hold the lower bounds and rows 4 and
        // 5 the upper ones.
        G(mineq + i, i) = lower ? 1.0 : 0.0;
        h[mineq + i - 1] = lower ? xl[i - 1] : 0.0;
        G(mineq + n + i, i) = upper ? -1.0 : 0.0;
        h[mineq + n + i - 1] = upper ? -xu[i - 1] : 0.0;
    }
}

} // namespace

void lsq(int m, int meq, int n, int nl, int la, const double* l, const double* g, const double* a, const double* b,
         const double* xl, const double* xu, double* x, double* y, double* w, int* jw, int& mode)
{
    const int mineq = m - meq;
    const int m1 = mineq + n + n;
    // The length of l reveals a relaxation variable: nl = 4 fits n = 2, since 3 * 2 / 2 + 1 = 4,
    // while n = 3 would need 7 and so counts as augmented.
    const int n2 = (n + 1) * n / 2 + 1 == nl ? 0 : 1;
    const int n3 = n - n2;
    const Vec W{w};
    // The view needs a mutable pointer, but A is just read here.
    const Mat A{const_cast<double*>(a), la};

    lsqObjective(n, n2, nl, l, g, w);
    const long jf = static_cast<long>(n) * n + 1;
    const long ic = jf + n;
    const long id = ic + static_cast<long>(meq) * n;
    for (int i = 1; i <= meq; ++i) {
        dcopy(n, A.at(i, 1), la, W.at(ic - 1 + i), meq);
        // The rows say a s + b = 0, or >= 0 for inequalities, so the constants change sign on
        // their way to the right side.
        W(id - 1 + i) = -b[i - 1];
    }
    const long ig = id + meq;
    for (int i = 1; i <= mineq; ++i)
        dcopy(n, A.at(meq + i, 1), la, W.at(ig - 1 + i), m1);
    const long ih = ig + static_cast<long>(m1) * n;
    for (int i = 1; i <= mineq; ++i)
        W(ih - 1 + i) = -b[meq + i - 1];
    lsqBounds(n, mineq, m1, xl, xu, W.at(ig), W.at(ih));

    const long iw = ih + m1;
    double xnorm = 0.0;
    lsei(W.at(ic), W.at(id), W.at(1), W.at(jf), W.at(ig), W.at(ih), std::max(1, meq), meq, n, n, m1, m1, n, x,
         xnorm, W.at(iw), jw, mode);
    if (mode != 1)
        return;
    // lsei() leaves the multipliers in the order equalities, general inequalities, lower bounds,
    // upper bounds. Those of the relaxation's own bounds are skipped by copying n3 of each n.
    dcopy(m, W.at(iw), 1, y, 1);
    dcopy(n3, W.at(iw + m), 1, y + m, 1);
    dcopy(n3, W.at(iw + m + n), 1, y + m + n3, 1);
    // Removes small bound violations left by rounding in the solve.
    for (int i = 0; i < n; ++i) {
        if (x[i] < xl[i])
            x[i] = xl[i];
        else if (x[i] > xu[i])
            x[i] = xu[i];
    }
}

// ------------------------------------------------------------------ ldl

void ldl(int n, double* a, double* z, double sigma, double* w)
{
    if (sigma == 0.0)
        return;
    const Vec A{a}, Z{z}, Wv{w};
    double t = 1.0 / sigma;
    if (sigma < 0.0) {
        // Downdate: w holds the running values of t, computed from L^-1 z.
        dcopy(n, z, 1, w, 1);
        long ij = 1;
        for (int i = 1; i <= n; ++i) {
            const double v = Wv(i);
            // Adds up 1 / sigma + z' A^-1 z while L^-1 z is formed in w. The sum has to stay
            // negative for the downdated matrix to remain positive definite.
            t += v * v / A(ij);
            for (int j = i + 1; j <= n; ++j) {
                ++ij;
                Wv(j) -= v * A(ij);
            }
            ++ij;
        }
        // If rounding has carried the sum to zero or above, a tiny negative value replaces it,
        // which keeps the new diagonal positive.
        if (t >= 0.0)
            t = kEpmach / sigma;
        // Walks back from the last diagonal element, replacing each solved value in w by the
        // running t the main loop needs at that column.
        for (int i = 1; i <= n; ++i) {
            const int j = n + 1 - i;
            ij -= i;
            const double u = Wv(j);
            Wv(j) = t;
            t -= u * u / A(ij);
        }
    }
    long ij = 1;
    for (int i = 1; i <= n; ++i) {
        const double v = Z(i);
        const double delta = v / A(ij);
        const double tp = sigma < 0.0 ? Wv(i) : t + delta * v;
        // The ratio of successive t values scales the diagonal. With sigma = 1, z = 2 and d = 4, t
        // goes from 1 to 2, so d becomes 8, which is 4 + 1 * 2 * 2.
        const double alpha = tp / t;
        A(ij) = alpha * A(ij);
        if (i == n)
            break;
        const double beta = delta / tp;
        // Both branches give the same column in exact arithmetic; for strong growth this form
        // avoids cancellation. It needs Z(j) before the subtraction, the other branch after it.
        // Either way z is used up.
        if (alpha > 4.0) {
            const double gamma = t / tp;
            for (int j = i + 1; j <= n; ++j) {
                ++ij;
                const double u = A(ij);
                A(ij) = gamma * u + beta * Z(j);
                Z(j) -= v * u;
            }
        } else {
            for (int j = i + 1; j <= n; ++j) {
                ++ij;
                Z(j) -= v * A(ij);
                A(ij) += beta * Z(j);
            }
        }
        ++ij;
        t = tp;
    }
}

} // namespace slsqp
} // namespace Vessan
