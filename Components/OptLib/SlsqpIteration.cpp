/*
 * Advances a sequential quadratic programming run by one request per call, with the matrix B held
 * as packed L D L' factors. A start or an accepted step leads to a quadratic subproblem whose
 * solution s is the search direction; trial points x0 + s are then shortened until a merit
 * function, the objective plus weighted violations, falls enough. The multipliers in r and the
 * Lagrangian gradient in v are needed again when B is updated, so the caller must keep the arrays
 * intact between calls. The scalars h1 to h4 change meaning from phase to phase.
 */
#include "Components/OptLib/SlsqpIteration.h"

#include <algorithm>
#include <cmath>

#include "Components/OptLib/SlsqpLeastSquares.h"
#include "Components/OptLib/SlsqpVector.h"

namespace Vessan {
namespace {

using slsqp::daxpy;
using slsqp::dcopy;
using slsqp::ddot;
using slsqp::dnrm2;
using slsqp::dscal;

// One call of the iteration. The state is worked on in a copy that is written back
// on return, except by the two refusals of the exact line search.
struct SqpCall
{
    int m, meq, la, n;
    double* x;
    const double* xl;
    const double* xu;
    double f;
    const double* c;
    double* g;
    double* a;
    double& acc;
    int& iter;
    int& mode;
    double *r, *l, *x0, *mu, *s, *u, *v, *w;
    int* iw;
    slsqp_state st;
    bool save = true;

    double& A(int j, int i) const { return a[(j - 1) + static_cast<long>(i - 1) * la]; }

    // max(-c_j, c_j) for an equality row, max(-c_j, 0) for an inequality row.
    double violation(int j) const { return std::max(-c[j - 1], j <= meq ? c[j - 1] : 0.0); }

    double weightedViolation() const
    {
        double sum = 0.0;
        for (int j = 1; j <= m; ++j)
            sum += mu[j - 1] * violation(j);
        return sum;
    }

    double totalViolation() const
    {
        double sum = 0.0;
        for (int j = 1; j <= m; ++j)
            sum += violation(j);
        return sum;
    }

    void start()
    {
        // iter arrives holding the iteration limit and serves as the counter from here on, so the
        // limit has to be saved first.
        st.itermx = iter;
        // A negative acc asks for the exact line search; the sign is read before it is stripped
        // for the later tests.
        st.iexact = acc < 0.0 ? 1 : 0;
        acc = std::fabs(acc);
        st.tol = 10.0 * acc;
        iter = 0;
        st.ireset = 0;
        st.n1 = n + 1;
        st.n2 = st.n1 * n / 2;
        st.n3 = st.n2 + 1;
        std::fill(s, s + n, 0.0);
        std::fill(mu, mu + m, 0.0);
    }

    // B = identity; false (with the relaxed test done) after more than five resets.
    bool resetB()
    {
        // start() uses up the first of the five, so four remain for directions that fail to
        // descend.
        if (++st.ireset > 5) {
            relaxedConvergence();
            return false;
        }
        std::fill(l, l + st.n2, 0.0);
        // Walks the diagonal of the packed columns, each one shorter than the last: for n = 3 the
        // entries 1, 4 and 6.
        for (int i = 1, j = 1; i <= n; ++i) {
            l[j - 1] = 1.0;
            j += st.n1 - i;
        }
        return true;
    }

    // The quadratic subproblem, augmented by a relaxation variable when its
    // linearisation is inconsistent; false when it failed (mode set).
    bool searchDirection()
    {
        // The subproblem's unknown is the step, so the bounds on x are shifted by the current
        // point.
        for (int i = 0; i < n; ++i) {
            u[i] = xl[i] - x[i];
            v[i] = xu[i] - x[i];
        }
        st.h4 = 1.0;
        slsqp::lsq(m, meq, n, st.n3, la, l, g, a, c, u, v, s, r, w, iw, mode);
        // With as many equalities as variables, a singular equality matrix is handled like an
        // inconsistent linearisation.
        if (mode == 6 && n == meq)
            mode = 4;
        if (mode == 4)
            return augmentedDirection();
        return mode == 1;
    }

    bool augmentedDirection()
    {
        // The added column makes s = 0 with relaxation 1 satisfy each constraint row: an equality
        // gives -c + c = 0, an inequality max(-c, 0) + c >= 0.
        const int n1 = st.n1;
        for (int j = 1; j <= m; ++j)
            A(j, n1) = j <= meq ? -c[j - 1] : std::max(-c[j - 1], 0.0);
        std::fill(s, s + n, 0.0);
        st.h3 = 0.0;
        g[n1 - 1] = 0.0;
        // This weight pulls the relaxation towards zero. It grows tenfold after each inconsistent
        // result, from 100 to 1e7 on the sixth and last attempt.
        l[st.n3 - 1] = 100.0;
        s[n1 - 1] = 1.0;
        u[n1 - 1] = 0.0;
        v[n1 - 1] = 1.0;
        st.incons = 0;
        for (;;) {
            slsqp::lsq(m, meq, n1, st.n3, la, l, g, a, c, u, v, s, r, w, iw, mode);
            st.h4 = 1.0 - s[n1 - 1];
            if (mode != 4)
                return mode == 1;
            l[st.n3 - 1] *= 10.0;
            if (++st.incons > 5)
                return false;
        }
    }

    // Lagrangian gradient, penalty weights and the convergence test; true when converged.
    bool multipliers()
    {
        // Stays in v until update() subtracts it from the gradient at the accepted point.
        for (int i = 1; i <= n; ++i)
            v[i - 1] = g[i - 1] - ddot(m, &A(1, i), 1, r, 1);
        st.f0 = f;
        dcopy(n, x, 1, x0, 1);
        st.gs = ddot(n, g, 1, s, 1);
        st.h1 = std::fabs(st.gs);
        st.h2 = 0.0;
        for (int j = 1; j <= m; ++j) {
            st.h2 += violation(j);
            const double rj = std::fabs(r[j - 1]);
            // A weight rises at once but at most halves: 0 with |r| = 3 becomes 3, while 4 with
            // |r| = 1 becomes 2.5.
            mu[j - 1] = std::max(rj, (mu[j - 1] + rj) / 2.0);
            st.h1 += rj * std::fabs(c[j - 1]);
        }
        mode = 0;
        return st.h1 < acc && st.h2 < acc;
    }

    // Merit at x0 and the directional derivative; false when s is not a descent direction.
    bool descent()
    {
        st.h1 = weightedViolation();
        st.t0 = f + st.h1;
        // h4 is 1 for a plain step and less when relaxed, so the penalty is credited with just the
        // part of the violation the step removes.
        st.h3 = st.gs - st.h1 * st.h4;
        mode = 8;
        return st.h3 < 0.0;
    }

    void trialPoint()
    {
        ++st.line;
        // s and h3 are scaled in place, so alpha is relative to the previous trial: two factors of
        // 0.5 leave a quarter of the full step.
        st.h3 *= st.alpha;
        dscal(n, st.alpha, s, 1);
        dcopy(n, x0, 1, x, 1);
        daxpy(n, 1.0, s, 1, x, 1);
        for (int i = 0; i < n; ++i) {
            if (x[i] < xl[i])
                x[i] = xl[i];
            else if (x[i] > xu[i])
                x[i] = xu[i];
        }
        mode = st.line == 1 ? -2 : 1;
    }

    // From a new (or reset) B to the first trial point, or to the end of the run.
    void iterate()
    {
        for (;;) {
            ++iter;
            mode = 9;
            if (iter > st.itermx && st.itermx > 0)
                return;
            if (!searchDirection())
                return;
            if (multipliers())
                return;
            // A reset goes round the loop again and therefore costs an iteration too.
            if (!descent()) {
                if (!resetB())
                    return;
                continue;
            }
            st.line = 0;
            st.alpha = 1.0;
            if (st.iexact == 1) {
                mode = 9;
                save = false;
                return;
            }
            trialPoint();
            return;
        }
    }

    void meritAtTrialPoint()
    {
        st.t = f + weightedViolation();
        st.h1 = st.t - st.t0;
        if (st.iexact == 1) {
            mode = 9;
            save = false;
            return;
        }
        if (std::isfinite(st.h1)) {
            // h3 is negative, so a tenth of the predicted decrease is demanded; from the eleventh
            // trial point on, any finite merit is accepted.
            if (st.h1 <= st.h3 / 10.0 || st.line > 10) {
                acceptedStep();
                return;
            }
            // Minimiser of the parabola through the known slope and values: h3 = -1 and h1 = 1
            // give 0.25. The floor of 0.1 prevents a collapse of the step.
            st.alpha = std::max(st.h3 / (2.0 * (st.h3 - st.h1)), 0.1);
        } else {
            // A merit that is not finite cannot be interpolated, so the factor is halved instead:
            // 0.5, 0.25, 0.125, then 0.1.
            st.alpha = std::max(0.5 * st.alpha, 0.1);
        }
        trialPoint();
    }

    void acceptedStep()
    {
        st.h3 = totalViolation();
        const bool small = std::fabs(f - st.f0) < acc || dnrm2(n, s, 1) < acc;
        mode = small && st.h3 < acc ? 0 : -1;
    }

    void relaxedConvergence()
    {
        const bool small = std::fabs(f - st.f0) < st.tol || dnrm2(n, s, 1) < st.tol;
        mode = small && st.h3 < st.tol ? 0 : 8;
    }

    // Damped BFGS update of L D L' with the change of the Lagrangian gradient.
    void update()
    {
        // Must precede multiplyB(), which overwrites the old gradient in v.
        for (int i = 1; i <= n; ++i)
            u[i - 1] = g[i - 1] - ddot(m, &A(1, i), 1, r, 1) - v[i - 1];
        multiplyB();
        st.h1 = ddot(n, s, 1, u, 1);
        st.h2 = ddot(n, s, 1, v, 1);
        st.h3 = 0.2 * st.h2;
        // Damping keeps s'u positive, and with it B positive definite. For h2 = 10 and h1 = -6, h4
        // is 0.5 and the blended u gives s'u = 2, the required fifth of h2.
        if (st.h1 < st.h3) {
            st.h4 = (st.h2 - st.h3) / (st.h2 - st.h1);
            st.h1 = st.h3;
            dscal(n, st.h4, u, 1);
            daxpy(n, 1.0 - st.h4, v, 1, u, 1);
        }
        // The positive update goes first and leaves its scratch argument v untouched; v is then
        // the vector of the second one, where u may be overwritten.
        slsqp::ldl(n, l, u, 1.0 / st.h1, v);
        slsqp::ldl(n, l, v, -1.0 / st.h2, u);
    }

    // v = L D L' s from the packed factors.
    void multiplyB()
    {
        const int n1 = st.n1;
        for (int i = 1, k = 0; i <= n; ++i) {
            double sum = 0.0;
            ++k;
            for (int j = i + 1; j <= n; ++j) {
                ++k;
                sum += l[k - 1] * s[j - 1];
            }
            v[i - 1] = s[i - 1] + sum;
        }
        for (int i = 1, k = 1; i <= n; ++i) {
            v[i - 1] *= l[k - 1];
            k += n1 - i;
        }
        // Runs from the last row up because row i needs the entries above it before L has been
        // applied to them.
        for (int i = n; i >= 1; --i) {
            double sum = 0.0;
            for (int j = 1, k = i; j <= i - 1; ++j) {
                sum += l[k - 1] * v[j - 1];
                k += n - j;
            }
            v[i - 1] += sum;
        }
    }

    void run()
    {
        if (mode == 0) {
            start();
            if (resetB())
                iterate();
        } else if (mode == -1) {
            update();
            iterate();
        } else {
            meritAtTrialPoint();
        }
    }
};

} // namespace

void slsqpb(int m, int meq, int la, int n, double* x, const double* xl, const double* xu, double f, const double* c,
            double* g, double* a, double& acc, int& iter, int& mode, double* r, double* l, double* x0, double* mu,
            double* s, double* u, double* v, double* w, int* iw, slsqp_state& state)
{
    SqpCall call{m, meq, la, n, x, xl, xu, f, c, g, a, acc, iter, mode, r, l, x0, mu, s, u, v, w, iw, state};
    call.run();
    if (call.save) {
        // The x0 member of the state is carried along unused here; the step works on the x0
        // argument.
        double* keep = state.x0;
        state = call.st;
        state.x0 = keep;
    }
}

} // namespace Vessan
