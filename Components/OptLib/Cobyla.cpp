/*
 * Minimizes a function of n variables under m constraints, whose values should be at least zero,
 * without using derivatives: it keeps a simplex of n + 1 points, fits linear models through their
 * values and moves to where the models predict a better point. cobyla() checks the sizes, builds a
 * CobylaLoop, calls start() and then run(), which follows the state each method returns until a
 * finishing state. Function values enter in pass(), which also writes the checkpoint and tests the
 * stops; select() then rebuilds the models, and trust() or repair() picks the next point. The
 * methods share sim, its inverse simi and the values in datmat, so a change to one must be carried
 * into the others before select() runs.
 */
#include "Components/OptLib/Cobyla.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
#include <vector>

#include "Components/OptLib/CobylaCheckpoint.h"
#include "Components/OptLib/CobylaTrustRegion.h"
#include "Components/OptLib/OptlibCheckpoint.h"

namespace Vessan {
namespace {

// Marks "no value yet": the first minf to compare against, and the value reported when a run stops
// before any evaluation.
const double kCobylaInf = std::numeric_limits<double>::infinity();

// One run of the main loop. Indices are 1-based as in the method's text;
// matrices are column-major in the one workspace array w.
struct CobylaLoop
{
    CobylaLoop(int n_, int m_, double* x_, optlib_stopping* stop_, const double* lb_, const double* ub_,
               int iprint_, cobyla_function calcfc_, cobyla_state* state_, std::string path_)
        : n(n_), m(m_), x_(x_), stop(stop_), lb_(lb_), ub_(ub_), iprint(iprint_), calcfc(calcfc_), state(state_),
          path(std::move(path_)), w(cobyla_workspace_size(n_, m_), 0.0), iact(static_cast<std::size_t>(m_) + 1, 0)
    {
        // The parts of the workspace, in the checkpoint's order.
        std::size_t at = 0;
        const std::size_t nn = static_cast<std::size_t>(n), mm = static_cast<std::size_t>(m);
        con_ = &w[at], at += mm + 2;
        sim_ = &w[at], at += nn * (nn + 1);
        simi_ = &w[at], at += nn * nn;
        datmat_ = &w[at], at += (mm + 2) * (nn + 1);
        a_ = &w[at], at += nn * (mm + 1);
        vsig_ = &w[at], at += nn;
        veta_ = &w[at], at += nn;
        sigbar_ = &w[at], at += nn;
        dx_ = &w[at], at += nn;
        z_ = &w[at], at += nn * nn;
        zdota_ = &w[at], at += nn;
        vmultc_ = &w[at], at += mm + 1;
        sdirn_ = &w[at], at += nn;
        dxnew_ = &w[at], at += nn;
        vmultd_ = &w[at];
    }

    int n, m;
    double* x_;
    optlib_stopping* stop;
    const double* lb_;
    const double* ub_;
    int iprint;
    cobyla_function calcfc;
    cobyla_state* state;
    std::string path;
    std::vector<double> w; // zero-filled: nothing unset reaches a checkpoint
    std::vector<int> iact;
    // Pointers into w. A copied CobylaLoop would still point into the source's w, so the object
    // must stay where it was built, and w must not be resized.
    double *con_, *sim_, *simi_, *datmat_, *a_, *vsig_, *veta_, *sigbar_, *dx_;
    double *z_, *zdota_, *vmultc_, *sdirn_, *dxnew_, *vmultd_;

    CobylaScalars sc; // iflag, ibrnch, parsig, minf, rhobeg, rhoend, rho, parmu
    // Column of sim and datmat that the next evaluated point fills. n + 1 stands for the optimal
    // vertex, and 0 in repair() and assess() means that no vertex has been chosen.
    int jdrop = 0;
    // Reductions the linear models predict for the trial step: prerem in the merit, prerec in the
    // largest constraint violation. trust() sets them and assess() compares them with what was
    // reached.
    double prerem = 0.0, prerec = 0.0;
    // Written by the trust region step. While it is 0, trust() may give up a short step
    // unevaluated; when it is 1, converge() uses the last evaluated point instead of the optimal
    // vertex.
    int ifull = 0;
    std::uint32_t generator = 0;
    double f = 0.0, resmax = 0.0;
    // Longest edge allowed from the optimal vertex, 2.1 * rho; acceptability() sets it and
    // repair() reads it.
    double pareta = 0.0;
    bool evaluated = false; // the optimal vertex holds values
    bool writeWarned = false;

    double& x(int i) { return x_[i - 1]; }
    double lb(int i) const { return lb_[i - 1]; }
    double ub(int i) const { return ub_[i - 1]; }
    double& con(int k) { return con_[k - 1]; }
    // Columns 1 to n hold each vertex as a displacement from the optimal vertex; column n + 1
    // holds the optimal vertex itself in full coordinates.
    double& sim(int i, int j) { return sim_[(i - 1) + static_cast<std::size_t>(j - 1) * n]; }
    // Inverse of the first n columns of sim: row j belongs to vertex j. It is updated along with
    // sim, not recomputed, and select() measures the drift.
    double& simi(int i, int j) { return simi_[(i - 1) + static_cast<std::size_t>(j - 1) * n]; }
    // Column j holds the values at vertex j: rows 1 to m the constraints, row m + 1 the objective,
    // row m + 2 the largest violation.
    double& datmat(int k, int j) { return datmat_[(k - 1) + static_cast<std::size_t>(j - 1) * (m + 2)]; }
    double& a(int i, int k) { return a_[(i - 1) + static_cast<std::size_t>(k - 1) * n]; }
    double& vsig(int j) { return vsig_[j - 1]; }
    double& veta(int j) { return veta_[j - 1]; }
    double& sigbar(int j) { return sigbar_[j - 1]; }
    double& dx(int i) { return dx_[i - 1]; }

    int evals() const { return *stop->nevals_p; }
    // Objective plus parmu times the largest violation. With parmu 2, a point with objective 3 and
    // violation 0.5 scores 4 and loses to a feasible point scoring 3.5.
    double merit(int j) { return datmat(m + 1, j) + sc.parmu * datmat(m + 2, j); }

    // The states of run(). FINISH_VERTEX first copies the optimal vertex into x, f and resmax,
    // then falls to FINISH_CURRENT, which reports whatever these hold.
    enum Next { PASS, SELECT, TRUST, REPAIR, ASSESS, CONVERGE, FINISH_VERTEX, FINISH_CURRENT };

    // ------------------------------------------------------------ messages

    void progressLine(int nfvals, double fx, double maxcv)
    {
        std::fprintf(stderr, "cobyla: NFVALS = %4d, F =%13.6E, MAXCV =%13.6E\n", nfvals, fx, maxcv);
        std::fprintf(stderr, "cobyla: X =");
        for (int i = 1; i <= n; ++i) {
            if (i <= 4) {
                std::fprintf(stderr, i > 1 ? "  %13.6E" : "%13.6E", x(i));
                continue;
            }
            // The first four coordinates share the line of "X ="; after them a new line starts at
            // i = 5, 9, 13 and so on.
            if ((i - 1) % 4 == 0)
                std::fprintf(stderr, "\ncobyla:  ");
            std::fprintf(stderr, "%15.6E", x(i));
        }
        std::fprintf(stderr, "\n");
    }

    // ------------------------------------------------------------ start

    void initialSimplex()
    {
        // The simplex starts with one step along each axis, so sim is diagonal and its inverse is
        // just the reciprocals.
        for (int i = 1; i <= n; ++i) {
            sim(i, n + 1) = x(i);
            for (int j = 1; j <= n; ++j) {
                sim(i, j) = 0.0;
                simi(i, j) = 0.0;
            }
            double s = sc.rho;
            if (x(i) + sc.rho > ub(i)) {
                // A step up that would pass the upper bound is turned down when there is room
                // below: x = 0.9 in [0, 1] with rho 0.5 gives s = -0.5, since 1.4 is too large and
                // 0.4 fits.
                if (x(i) - sc.rho >= lb(i))
                    s = -sc.rho;
                else if (ub(i) - x(i) > x(i) - lb(i))
                    s = 0.5 * (ub(i) - x(i));
                else
                    s = 0.5 * (x(i) - lb(i));
            }
            sim(i, i) = s;
            simi(i, i) = 1.0 / s;
        }
    }

    void start(double rhobeg, double rhoend, bool restore)
    {
        sc.minf = kCobylaInf;
        sc.rho = rhobeg;
        sc.rhobeg = rhobeg;
        sc.rhoend = rhoend;
        sc.parmu = 0.0;
        if (iprint >= 2)
            std::fprintf(stderr, "cobyla: the initial value of RHO is %12.6E and PARMU is set to zero.\n", sc.rho);
        initialSimplex();
        // The first evaluation is of the start point, which is the optimal vertex until a better
        // one is found.
        jdrop = n + 1;
        sc.ibrnch = 0;
        // The seed depends on the sizes alone, so runs that start with equal n and m draw the same
        // factors.
        generator = static_cast<std::uint32_t>(n + m);
        if (!restore)
            return;
        // The fresh state set above is already complete, so a run without a readable checkpoint
        // simply begins from the start point.
        if (!optlib_checkpoint_readable(path)) {
            optlib_report_missing_restore();
            return;
        }
        // A file written before the first evaluation holds no vertex values yet.
        evaluated = cobyla_load_break_point(path, state, stop->nevals_p, stop->niters_p, x_, w.data(), iact.data(),
                                            n, m, sc) &&
                    *stop->nevals_p > 0;
    }

    // ------------------------------------------------------------ pass

    Next pass(optlib_result& result)
    {
        ++*stop->niters_p;
        // Saved before the evaluation, so the counts and values in the file cover finished
        // evaluations. A failed write does not end the run, and the warning appears once.
        if (!cobyla_save_break_point(path, state, evals(), *stop->niters_p, x_, w.data(), iact.data(), n, m, sc) &&
            !writeWarned) {
            std::cerr << "Cannot write the checkpoint file " << path << std::endl;
            writeWarned = true;
        }
        if (optlib_stop_forced(stop)) {
            result = OPTLIB_FORCED_STOP;
            return FINISH_VERTEX;
        }
        if (evals() > 0 || *stop->niters_p > 0) {
            if (optlib_stop_evals(stop))
                result = OPTLIB_MAXEVAL_REACHED;
            else if (optlib_stop_iters(stop))
                result = OPTLIB_MAXITER_REACHED;
            else if (optlib_stop_time(stop))
                result = OPTLIB_MAXTIME_REACHED;
            if (result != OPTLIB_SUCCESS)
                return FINISH_VERTEX;
        }
        // Counted after the stop tests, so a run stopped by a limit does not include a point it
        // never evaluated.
        ++*stop->nevals_p;
        // A nonzero return ends the run at the optimal vertex; the values of the interrupted call
        // are not stored in datmat.
        if (calcfc(n, m, x_, &f, con_, state) != 0) {
            if (iprint >= 1)
                std::fprintf(stderr, "cobyla: user requested end of minimization.\n");
            result = OPTLIB_FORCED_STOP;
            return FINISH_VERTEX;
        }
        // A constraint is violated by as much as its value lies below zero. resmax takes the raw
        // violation, while feasible allows each constraint its own tolerance: a value of -0.001
        // with tolerance 0.01 counts as feasible but still gives resmax 0.001.
        resmax = 0.0;
        bool feasible = true;
        for (int k = 1; k <= m; ++k) {
            resmax = std::max(resmax, -con(k));
            if (-con(k) > state->con_tol[static_cast<std::size_t>(k - 1)])
                feasible = false;
        }
        // The point just evaluated is the answer here, so it is reported as it stands and not
        // replaced by the optimal vertex.
        if (f < stop->minf_max && feasible) {
            result = OPTLIB_STOPVAL_REACHED;
            return FINISH_CURRENT;
        }
        // At iprint 2 this shows evaluation number 1 alone; at iprint 3 it shows each one.
        if (evals() == iprint - 1 || iprint == 3)
            progressLine(evals(), f, resmax);
        con(m + 1) = f;
        con(m + 2) = resmax;
        // With ibrnch 1 the point is a trial step and has no column yet: its values wait in con
        // until assess() decides which vertex it replaces. Otherwise jdrop already names the
        // column.
        if (sc.ibrnch == 1)
            return ASSESS;
        for (int k = 1; k <= m + 2; ++k)
            datmat(k, jdrop) = con(k);
        evaluated = true;
        // The first n + 1 evaluations build the simplex. A later one that arrives with ibrnch 0
        // comes from repair(), and the next step after it should be a trust region step.
        if (evals() > n + 1) {
            sc.ibrnch = 1;
            return SELECT;
        }
        return buildSimplex();
    }

    // Settles the vertex just evaluated and moves on to the next axis. For n = 2 the evaluations
    // are the start point, then a step along axis 1, then one along axis 2; after the third,
    // evals() <= n fails and select() takes over.
    Next buildSimplex()
    {
        if (jdrop <= n) {
            // The old optimum stays, also on a tie, and x goes back to it along this axis so that
            // the next step starts from the optimal vertex.
            if (datmat(m + 1, n + 1) <= f) {
                x(jdrop) = sim(jdrop, n + 1);
            } else {
                // The new point becomes the optimal vertex, so the old one and the earlier
                // vertices now lie -d away along this axis. Only row jdrop of sim changes, and the
                // matching row of simi follows from the column sums: after a first step d = 0.5,
                // sim(1, 1) becomes -0.5 and simi(1, 1) goes from 2 to -2.
                const double d = x(jdrop) - sim(jdrop, n + 1);
                sim(jdrop, n + 1) = x(jdrop);
                for (int k = 1; k <= m + 2; ++k) {
                    datmat(k, jdrop) = datmat(k, n + 1);
                    datmat(k, n + 1) = con(k);
                }
                for (int k = 1; k <= jdrop; ++k) {
                    sim(jdrop, k) = -d;
                    double t = 0.0;
                    for (int i = k; i <= jdrop; ++i)
                        t -= simi(i, k);
                    simi(jdrop, k) = t;
                }
            }
        }
        if (evals() <= n) {
            jdrop = evals();
            x(jdrop) += sim(jdrop, jdrop);
            return PASS;
        }
        sc.ibrnch = 1;
        return SELECT;
    }

    // ------------------------------------------------------------ select

    // A vertex better than the optimal one: lower merit, or equal merit without
    // penalty and a smaller violation.
    bool better(int j, int best)
    {
        const double phi = merit(j), phiBest = merit(best);
        return phi < phiBest || (phi == phiBest && sc.parmu == 0.0 && datmat(m + 2, j) < datmat(m + 2, best));
    }

    // Moves the best vertex into column n + 1, checks the inverse, then refits the models and
    // measures the simplex. A poor shape leads to repair() only while ibrnch is 0; with ibrnch 1 a
    // trust region step is tried first.
    Next select(optlib_result& result)
    {
        int nbest = n + 1;
        for (int j = 1; j <= n; ++j)
            if (better(j, nbest))
                nbest = j;
        if (nbest <= n)
            swapInOptimal(nbest);
        // simi has collected the rounding of many updates. Once simi * sim is off the identity by
        // more than 0.1 in some entry, the gradients built from it are no longer usable.
        if (inverseError() > 0.1) {
            if (iprint >= 1)
                std::fprintf(stderr, "cobyla: rounding errors are becoming damaging.\n");
            result = OPTLIB_ROUNDOFF_LIMITED;
            return FINISH_VERTEX;
        }
        linearApproximations();
        acceptability();
        return (sc.ibrnch == 1 || sc.iflag == 1) ? TRUST : REPAIR;
    }

    // Moves the origin of the displacements to vertex nbest, whose column then describes the old
    // optimum. With n = 1, optimum 3 and displacement 2, the optimum becomes 5, the displacement
    // -2, and simi goes from 0.5 to -0.5. In the inverse only row nbest changes, to minus the sum
    // of all rows, so the sum has to be finished before the row is written.
    void swapInOptimal(int nbest)
    {
        for (int k = 1; k <= m + 2; ++k)
            std::swap(datmat(k, nbest), datmat(k, n + 1));
        for (int i = 1; i <= n; ++i) {
            const double t = sim(i, nbest);
            sim(i, nbest) = 0.0;
            sim(i, n + 1) += t;
            double s = 0.0;
            for (int k = 1; k <= n; ++k) {
                sim(i, k) -= t;
                s -= simi(k, i);
            }
            simi(nbest, i) = s;
        }
    }

    // Largest entry, in absolute value, of simi * sim minus the identity.
    double inverseError()
    {
        double error = 0.0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                double t = i == j ? -1.0 : 0.0;
                for (int k = 1; k <= n; ++k)
                    if (sim(k, j) != 0.0)
                        t += simi(i, k) * sim(k, j);
                error = std::max(error, std::fabs(t));
            }
        return error;
    }

    // Fits a linear function through the n + 1 vertices for each constraint and the objective: the
    // differences from the optimal vertex times simi give the gradient. con receives the negated
    // values at the optimum, and the objective's gradient is stored negated in column m + 1, as
    // the trust region step and the predictions in trust() and repair() expect.
    void linearApproximations()
    {
        double* s = z_; // the step scratch serves here
        for (int k = 1; k <= m + 1; ++k) {
            con(k) = -datmat(k, n + 1);
            for (int j = 1; j <= n; ++j)
                s[j - 1] = datmat(k, j) + con(k);
            for (int i = 1; i <= n; ++i) {
                double t = 0.0;
                for (int j = 1; j <= n; ++j)
                    t += s[j - 1] * simi(j, i);
                a(i, k) = k == m + 1 ? -t : t;
            }
        }
    }

    // Tests whether the simplex is fit for linear models. vsig(j) is the distance of vertex j from
    // the face opposite to it and must reach 0.25 * rho; veta(j) is its distance from the optimal
    // vertex and may not exceed 2.1 * rho. With rho 1, displacements (1, 0) and (1, 0.1) give
    // vsig(2) = 0.1, too flat, so iflag becomes 0.
    void acceptability()
    {
        sc.iflag = 1;
        sc.parsig = 0.25 * sc.rho;
        pareta = 2.1 * sc.rho;
        for (int j = 1; j <= n; ++j) {
            double rows = 0.0, cols = 0.0;
            for (int i = 1; i <= n; ++i) {
                rows += simi(j, i) * simi(j, i);
                cols += sim(i, j) * sim(i, j);
            }
            vsig(j) = 1.0 / std::sqrt(rows);
            veta(j) = std::sqrt(cols);
            if (vsig(j) < sc.parsig || veta(j) > pareta)
                sc.iflag = 0;
        }
    }

    // ------------------------------------------------------------ repair

    // Row jdrop of simi made the inverse of the new column jdrop of sim (dx).
    void updateInverse()
    {
        // t is the factor by which the simplex volume changes. Row jdrop is scaled first because
        // the other rows subtract multiples of the scaled row, which makes their products with dx
        // zero.
        double t = 0.0;
        for (int i = 1; i <= n; ++i)
            t += simi(jdrop, i) * dx(i);
        for (int i = 1; i <= n; ++i)
            simi(jdrop, i) /= t;
        for (int j = 1; j <= n; ++j) {
            if (j == jdrop)
                continue;
            double tj = 0.0;
            for (int i = 1; i <= n; ++i)
                tj += simi(j, i) * dx(i);
            for (int i = 1; i <= n; ++i)
                simi(j, i) -= tj * simi(jdrop, i);
        }
    }

    // The product wraps modulo 2^32, and the result lies between 0.01 and 1. A generator value of
    // 3 becomes 3310558080 and gives about 0.773.
    double randomFactor()
    {
        generator = generator * 1103515245u + 12345u;
        return 0.01 + static_cast<double>(generator) * 0.99 / 4294967295.0;
    }

    // Holds a step from the optimal vertex inside the bounds.
    double boundedStep(int i, double step)
    {
        // Turns the step round where it would leave the bounds and halves it when neither
        // direction fits. In [0, 1] from v = 0.5, a step of 0.8 becomes -0.8, fits neither way,
        // and is halved to -0.4, which leads to 0.1.
        const double v = sim(i, n + 1);
        for (;;) {
            if (v + step > ub(i))
                step = -step;
            if (!(v + step < lb(i)))
                return step;
            if (v - step <= ub(i))
                return -step;
            step *= 0.5;
        }
    }

    // Replaces one vertex to improve the shape of the simplex, not to lower the objective. ibrnch
    // is still 0, so pass() stores the new values in column jdrop.
    Next repair()
    {
        jdrop = 0;
        // A vertex that is too far away goes first, the farthest of them; only if there is none is
        // the one nearest to its opposite face taken.
        double threshold = pareta;
        for (int j = 1; j <= n; ++j)
            if (veta(j) > threshold) {
                jdrop = j;
                threshold = veta(j);
            }
        if (jdrop == 0)
            for (int j = 1; j <= n; ++j)
                if (vsig(j) < threshold) {
                    jdrop = j;
                    threshold = vsig(j);
                }
        if (jdrop == 0)
            jdrop = 1; // every vsig is NaN: the run is past saving, keep indices valid
        // Row jdrop of simi is perpendicular to the opposite face and has length 1 / vsig(jdrop),
        // so dx gets length 0.5 * rho before the random factors shorten it.
        const double t = 0.5 * sc.rho * vsig(jdrop);
        for (int i = 1; i <= n; ++i)
            dx(i) = t * simi(jdrop, i);
        double cvmaxp = 0.0, cvmaxm = 0.0, sum = 0.0;
        for (int k = 1; k <= m + 1; ++k) {
            sum = 0.0;
            for (int i = 1; i <= n; ++i)
                sum += a(i, k) * dx(i);
            if (k <= m) {
                cvmaxp = std::max(cvmaxp, -sum - datmat(k, n + 1));
                cvmaxm = std::max(cvmaxm, sum - datmat(k, n + 1));
            }
        }
        // sum now belongs to the objective, the last k, and is the decrease predicted for +dx. The
        // step is reversed when the models give -dx the lower merit: with parmu 1, violations 3
        // against 1 and sum 0.5, 2 > 1 picks -dx.
        const double sign = sc.parmu * (cvmaxp - cvmaxm) > 2.0 * sum ? -1.0 : 1.0;
        for (int i = 1; i <= n; ++i) {
            dx(i) = (sign * dx(i)) * randomFactor();
            dx(i) = boundedStep(i, dx(i));
            sim(i, jdrop) = dx(i);
        }
        updateInverse();
        for (int j = 1; j <= n; ++j)
            x(j) = sim(j, n + 1) + dx(j);
        return PASS;
    }

    // ------------------------------------------------------------ trust region

    Next trust(optlib_result& result)
    {
        const optlib_result step = cobyla_trust_region_step(n, m, a_, con_, sc.rho, dx_, ifull, iact.data(), z_,
                                                            zdota_, vmultc_, sdirn_, dxnew_, vmultd_);
        if (step != OPTLIB_SUCCESS) {
            result = step;
            return FINISH_VERTEX;
        }
        double length = 0.0;
        for (int i = 1; i <= n; ++i) {
            const double v = sim(i, n + 1);
            if (v + dx(i) > ub(i))
                dx(i) = ub(i) - v;
            if (v + dx(i) < lb(i))
                dx(i) = lb(i) - v;
            length += dx(i) * dx(i);
        }
        // A step shorter than half of rho says little at this radius, so no evaluation is spent on
        // it. At rho 1 a squared length of 0.2 goes to converge().
        if (ifull == 0 && length < 0.25 * sc.rho * sc.rho) {
            sc.ibrnch = 1;
            return CONVERGE;
        }
        // Zeroed so that the last pass of the loop leaves in sum the predicted change of the
        // objective; for k <= m, sum is the predicted violation of constraint k.
        con(m + 1) = 0.0;
        double resnew = 0.0, sum = 0.0;
        for (int k = 1; k <= m + 1; ++k) {
            sum = con(k);
            for (int i = 1; i <= n; ++i)
                sum -= a(i, k) * dx(i);
            if (k <= m)
                resnew = std::max(resnew, sum);
        }
        prerec = datmat(m + 2, n + 1) - resnew;
        // barmu is the smallest weight at which the step does not raise the predicted merit. With
        // sum 3 and prerec 2 it is 1.5; a parmu below 2.25 becomes 3, and prerem is 3 * 2 - 3 = 3.
        const double barmu = prerec > 0 ? sum / prerec : 0.0;
        if (sc.parmu < 1.5 * barmu) {
            sc.parmu = 2.0 * barmu;
            if (iprint >= 2)
                std::fprintf(stderr, "cobyla: increase in PARMU to %12.6E\n", sc.parmu);
            // A larger parmu can change which vertex is best. The models and the step start from
            // the optimal vertex, so they are then rebuilt before anything is evaluated.
            for (int j = 1; j <= n; ++j)
                if (better(j, n + 1))
                    return SELECT;
        }
        prerem = sc.parmu * prerec - sum;
        for (int i = 1; i <= n; ++i)
            x(i) = sim(i, n + 1) + dx(i);
        sc.ibrnch = 1;
        return PASS;
    }

    // ------------------------------------------------------------ assess

    Next assess()
    {
        double trured = merit(n + 1) - (f + sc.parmu * resmax);
        // Without a penalty and with equal objectives the merits tie, so the violations decide
        // instead.
        if (sc.parmu == 0.0 && f == datmat(m + 1, n + 1)) {
            prerem = prerec;
            trured = datmat(m + 2, n + 1) - resmax;
        }
        // Replacing vertex j multiplies the volume by |t|. If the merit did not improve, a vertex
        // is chosen here only when the volume grows; if it did, the largest nonzero |t| is enough.
        double ratio = trured <= 0 ? 1.0 : 0.0;
        jdrop = 0;
        for (int j = 1; j <= n; ++j) {
            double t = 0.0;
            for (int i = 1; i <= n; ++i)
                t += simi(j, i) * dx(i);
            t = std::fabs(t);
            if (t > ratio) {
                jdrop = j;
                ratio = t;
            }
            sigbar(j) = t * vsig(j);
        }
        // A vertex more than 1.1 * rho away is preferred for removal, the farthest first, as long
        // as the new point keeps enough distance from the opposite face. After an improvement,
        // distances are taken from the new point, since it is about to become the optimum.
        double edgmax = 1.1 * sc.rho;
        int l = 0;
        for (int j = 1; j <= n; ++j) {
            if (!(sigbar(j) >= sc.parsig || sigbar(j) >= vsig(j)))
                continue;
            double e = veta(j);
            if (trured > 0) {
                e = 0.0;
                for (int i = 1; i <= n; ++i)
                    e += (dx(i) - sim(i, j)) * (dx(i) - sim(i, j));
                e = std::sqrt(e);
            }
            if (e > edgmax) {
                l = j;
                edgmax = e;
            }
        }
        if (l > 0)
            jdrop = l;
        // No vertex is worth replacing, so the trial point is dropped and the simplex stays as it
        // was.
        if (jdrop == 0)
            return CONVERGE;
        for (int i = 1; i <= n; ++i)
            sim(i, jdrop) = dx(i);
        updateInverse();
        for (int k = 1; k <= m + 2; ++k)
            datmat(k, jdrop) = con(k);
        // A tenth of the predicted reduction is enough to go on at this radius. If the result is
        // also within 10% of the prediction and the shape was acceptable, rho doubles: with prerem
        // 1, a trured of 0.95 turns rho 0.5 into 1.
        if (trured > 0 && trured >= 0.1 * prerem) {
            if (0.9 * prerem <= trured && trured <= 1.1 * prerem && sc.iflag != 0)
                sc.rho *= 2.0;
            return SELECT;
        }
        return CONVERGE;
    }

    // ------------------------------------------------------------ convergence

    Next converge(optlib_result& result)
    {
        // Poor progress may be the fault of a badly shaped simplex. ibrnch 0 lets select() send it
        // to repair() before the radius is reduced or the run ends.
        if (sc.iflag == 0) {
            sc.ibrnch = 0;
            return SELECT;
        }
        const double fbest = ifull == 1 ? f : datmat(m + 1, n + 1);
        if (fbest < sc.minf && optlib_stop_ftol(stop, fbest, sc.minf)) {
            result = OPTLIB_FTOL_REACHED;
            return FINISH_VERTEX;
        }
        sc.minf = fbest;
        if (sc.rho > sc.rhoend) {
            reduceRadius();
            return SELECT;
        }
        result = sc.rhoend > 0 ? OPTLIB_XTOL_REACHED : OPTLIB_ROUNDOFF_LIMITED;
        if (iprint >= 1)
            std::fprintf(stderr, "cobyla: normal return.\n");
        return ifull == 1 ? FINISH_CURRENT : FINISH_VERTEX;
    }

    // Halves rho, and settles on rhoend once within 1.5 times of it: with rhoend 0.1, a rho of
    // 0.28 becomes 0.14 and then 0.1, while 0.4 becomes 0.2. It then lowers parmu if the values at
    // the vertices no longer call for so much weight.
    void reduceRadius()
    {
        sc.rho *= 0.5;
        if (sc.rho <= 1.5 * sc.rhoend)
            sc.rho = sc.rhoend;
        if (sc.parmu > 0) {
            double denom = 0.0, cmin = 0.0, cmax = 0.0;
            for (int k = 1; k <= m + 1; ++k) {
                cmin = datmat(k, n + 1);
                cmax = cmin;
                for (int i = 1; i <= n; ++i) {
                    cmin = std::min(cmin, datmat(k, i));
                    cmax = std::max(cmax, datmat(k, i));
                }
                // denom becomes the smallest spread among the constraints whose values vary enough
                // across the vertices. After the loop cmin and cmax belong to the objective, so an
                // objective from 1 to 3 with denom 4 limits parmu to 0.5; with no such constraint
                // it drops to zero.
                if (k <= m && cmin < 0.5 * cmax) {
                    const double t = std::max(cmax, 0.0) - cmin;
                    denom = denom <= 0 ? t : std::min(denom, t);
                }
            }
            if (denom == 0.0)
                sc.parmu = 0.0;
            else if (cmax - cmin < sc.parmu * denom)
                sc.parmu = (cmax - cmin) / denom;
        }
        if (iprint >= 2) {
            std::fprintf(stderr, "cobyla: reduction in RHO to %12.6E and PARMU =%13.6E\n", sc.rho, sc.parmu);
            if (iprint == 2) {
                // The optimal vertex's values with its first four coordinates, then the current point's.
                std::vector<double> shown(x_, x_ + n);
                // progressLine() prints from x, so the optimal vertex is put there for the call
                // and the current point is restored afterwards.
                for (int i = 1; i <= std::min(n, 4); ++i)
                    x(i) = sim(i, n + 1);
                progressLine(evals(), datmat(m + 1, n + 1), datmat(m + 2, n + 1));
                std::copy(shown.begin(), shown.end(), x_);
            }
        }
    }

    // ------------------------------------------------------------ run

    optlib_result run(double* minf)
    {
        optlib_result result = OPTLIB_SUCCESS;
        Next next = PASS;
        for (;;) {
            switch (next) {
            case PASS: next = pass(result); break;
            case SELECT: next = select(result); break;
            case TRUST: next = trust(result); break;
            case REPAIR: next = repair(); break;
            case ASSESS: next = assess(); break;
            case CONVERGE: next = converge(result); break;
            case FINISH_VERTEX:
                // Until a column of datmat has been filled there is nothing to copy from the
                // optimal vertex, and x is left alone.
                if (evaluated) {
                    for (int i = 1; i <= n; ++i)
                        x(i) = sim(i, n + 1);
                    f = datmat(m + 1, n + 1);
                    resmax = datmat(m + 2, n + 1);
                } else {
                    // Stopped before any evaluation: the start point, with no value.
                    f = kCobylaInf;
                    resmax = 0.0;
                }
                next = FINISH_CURRENT;
                break;
            case FINISH_CURRENT:
                *minf = f;
                if (iprint >= 1)
                    progressLine(evals(), f, resmax);
                return result;
            }
        }
    }
};

} // namespace

optlib_result cobyla(int n, int m, double* x, double* minf, double rhobeg, double rhoend, optlib_stopping* stop,
                     const double* lb, const double* ub, int iprint, cobyla_function calcfc, cobyla_state* state,
                     bool restore, std::string path)
{
    *stop->nevals_p = 0;
    // With no variables the call succeeds at once: calcfc is not called and *minf is not written.
    if (n == 0) {
        if (iprint >= 1)
            std::fprintf(stderr, "cobyla: N==0.\n");
        return OPTLIB_SUCCESS;
    }
    if (n < 0 || m < 0) {
        if (iprint >= 1)
            std::fprintf(stderr, "cobyla: N<0 or M<0.\n");
        return OPTLIB_INVALID_ARGS;
    }
    std::unique_ptr<CobylaLoop> loop;
    // The workspace is allocated in the constructor, so a size too large for memory ends as a
    // result code before calcfc has been called.
    try {
        loop.reset(new CobylaLoop(n, m, x, stop, lb, ub, iprint, calcfc, state, std::move(path)));
    } catch (const std::bad_alloc&) {
        if (iprint >= 1)
            std::fprintf(stderr, "cobyla: memory allocation error.\n");
        return OPTLIB_OUT_OF_MEMORY;
    }
    // Has to come before run(), whose first state stores its values in column jdrop and relies on
    // the simplex and radius set here.
    loop->start(rhobeg, rhoend, restore);
    return loop->run(minf);
}

} // namespace Vessan
