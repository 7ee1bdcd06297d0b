/*
 * Supplies the vector operations, active-set handling, stop tests and line search from which the
 * L-BFGS iteration is built. The routines keep no state of their own; it all lives in the caller's
 * arrays and structures. A variable's entry in ix carries its bound type in the magnitude and its
 * status in the sign: negative means held, and the products over free variables leave it out. The
 * line search never calls the function itself but returns with request = 1 and expects to be
 * called again with the value and slope at step r.
 */
#include "Components/OptLib/LbfgsProcedures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Vessan {
namespace {

bool hasLower(int t)
{
    return t == kLbfgsLowerOnly || t == kLbfgsBoth || t == kLbfgsBothLastUpper;
}

bool hasUpper(int t)
{
    return t == kLbfgsUpperOnly || t == kLbfgsBoth || t == kLbfgsBothLastUpper;
}

// Relies on lbfgs_mark_active, which records the side in the type of a variable with two bounds:
// -kLbfgsBoth is the lower one, -kLbfgsBothLastUpper the upper.
bool atLowerBound(int type)
{
    return type == -kLbfgsLowerOnly || type == -kLbfgsBoth;
}

bool atUpperBound(int type)
{
    return type == -kLbfgsUpperOnly || type == -kLbfgsBothLastUpper;
}

} // namespace

double lbfgs_free_dot(unsigned n, const double* x, const double* y, const int* ix)
{
    double sum = 0.0;
    for (unsigned i = 0; i < n; ++i)
        if (ix[i] >= 0)
            sum += x[i] * y[i];
    return sum;
}

// Held variables get 0 rather than keeping an old entry, so the direction does not move them.
void lbfgs_free_negate(unsigned n, const double* x, double* y, const int* ix)
{
    for (unsigned i = 0; i < n; ++i)
        y[i] = ix[i] >= 0 ? -x[i] : 0.0;
}

// Entries of held variables in z stay as they are. z may be the same array as y, which both loops
// of the recursion use.
void lbfgs_free_axpy(unsigned n, double a, const double* x, const double* y, double* z, const int* ix)
{
    for (unsigned i = 0; i < n; ++i)
        if (ix[i] >= 0)
            z[i] = y[i] + a * x[i];
}

void lbfgs_scale(unsigned n, double a, const double* x, double* y)
{
    for (unsigned i = 0; i < n; ++i)
        y[i] = a * x[i];
}

void lbfgs_copy(unsigned n, const double* x, double* y)
{
    for (unsigned i = 0; i < n; ++i)
        y[i] = x[i];
}

void lbfgs_difference(unsigned n, const double* x, const double* y, double* z)
{
    for (unsigned i = 0; i < n; ++i)
        z[i] = x[i] - y[i];
}

void lbfgs_unmark_active(unsigned n, int* ix)
{
    for (unsigned i = 0; i < n; ++i)
        ix[i] = std::abs(ix[i]);
}

// Runs from the newest pair, column 0, to the oldest. The factors left in vo are needed by
// lbfgs_two_loop_forward, which goes the other way, so vo must not change in between.
void lbfgs_two_loop_backward(unsigned n, int k, const double* xo, const double* go, const double* uo, double* vo,
                             double* s, const int* ix)
{
    for (int i = 0; i < k; ++i) {
        const std::size_t offset = static_cast<std::size_t>(i) * n;
        vo[i] = uo[i] * lbfgs_free_dot(n, s, xo + offset, ix);
        lbfgs_free_axpy(n, -vo[i], go + offset, s, s, ix);
    }
}

void lbfgs_two_loop_forward(unsigned n, int k, const double* xo, const double* go, const double* uo,
                            const double* vo, double* s, const int* ix)
{
    for (int i = k - 1; i >= 0; --i) {
        const std::size_t offset = static_cast<std::size_t>(i) * n;
        const double t = vo[i] - uo[i] * lbfgs_free_dot(n, s, go + offset, ix);
        lbfgs_free_axpy(n, t, xo + offset, s, s, ix);
    }
}

void lbfgs_shift_pairs(unsigned n, int k, double* xo, double* go, double* uo)
{
    // Goes from the high end down, since the other order would overwrite a column before passing
    // it on. With k = 3, column 1 moves to 2 and then 0 to 1; column 0 keeps its old contents.
    for (int i = k - 1; i >= 1; --i) {
        const std::size_t to = static_cast<std::size_t>(i) * n;
        const std::size_t from = to - n;
        lbfgs_copy(n, xo + from, xo + to);
        lbfgs_copy(n, go + from, go + to);
        uo[i] = uo[i - 1];
    }
}

void lbfgs_project(unsigned n, double* x, const double* xl, const double* xu, const int* ix)
{
    // An infinite bound gives NaN thresholds here, so it is never reached.
    for (unsigned i = 0; i < n; ++i) {
        // The snapping distance grows with bounds larger than 1 in size: 1e-8 at a bound of 0.5,
        // 1e-5 at 1000.
        const int t = std::abs(ix[i]);
        if (hasLower(t) && x[i] <= xl[i] + 1e-8 * std::max(std::fabs(xl[i]), 1.0))
            x[i] = xl[i];
        if (hasUpper(t) && x[i] >= xu[i] - 1e-8 * std::max(std::fabs(xu[i]), 1.0))
            x[i] = xu[i];
    }
}

int lbfgs_mark_active(unsigned n, double* x, const double* xl, const double* xu, int* ix)
{
    int inew = 0;
    for (unsigned i = 0; i < n; ++i) {
        const int t = std::abs(ix[i]);
        const bool wasFree = ix[i] > 0;
        if (t >= kLbfgsFixed) {
            ix[i] = -t;
        } else if (hasLower(t) && x[i] <= xl[i]) {
            x[i] = xl[i];
            ix[i] = t == kLbfgsBothLastUpper ? -kLbfgsBoth : -t;
            inew += wasFree ? 1 : 0;
        } else if (hasUpper(t) && x[i] >= xu[i]) {
            x[i] = xu[i];
            ix[i] = t == kLbfgsBoth ? -kLbfgsBothLastUpper : -t;
            inew += wasFree ? 1 : 0;
        }
    }
    return inew;
}

// gmax covers the free variables. umax covers held ones whose gradient says that leaving the bound
// would lower the value: at a lower bound g = -3 counts as 3, while g = 3 does not count. iold
// becomes the 1-based index of the variable behind umax, or 0.
void lbfgs_gradient_norms(unsigned n, const int* ix, const double* g, double& gmax, double& umax, int& iold)
{
    gmax = 0.0;
    umax = 0.0;
    iold = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (ix[i] >= 0) {
            gmax = std::max(gmax, std::fabs(g[i]));
        } else if (ix[i] > -kLbfgsFixed) {
            if ((atLowerBound(ix[i]) && umax + g[i] < 0) || (atUpperBound(ix[i]) && umax - g[i] < 0)) {
                iold = static_cast<int>(i) + 1;
                umax = std::fabs(g[i]);
            }
        }
    }
}

// Acts only when the held variables promise more than the free ones, and then frees all whose
// gradient points off the bound, not just the largest. iold turns from an index into a count here.
// A single release returns false, so the stored pairs stay in use.
bool lbfgs_release_active(unsigned n, int* ix, const double* g, double umax, double gmax, double rmax, int& iold)
{
    if (!(rmax > 0 && umax > gmax))
        return false;
    iold = 0;
    for (unsigned i = 0; i < n; ++i) {
        if ((atLowerBound(ix[i]) && g[i] < 0) || (atUpperBound(ix[i]) && g[i] > 0)) {
            ix[i] = std::min(std::abs(ix[i]), kLbfgsBoth);
            ++iold;
        }
    }
    return iold > 1;
}

void lbfgs_prepare_step(unsigned n, const double* x, const double* g, double* s, double f, double p,
                        const double* xl, const double* xu, const int* ix, double* xo, double* go,
                        LbfgsLineSearch& search, LbfgsStepState& step)
{
    // The previous starting value must move to fp before fo takes the new one.
    search.fp = step.fo;
    search.ro = 0.0;
    step.fo = f;
    step.po = p;
    lbfgs_copy(n, x, xo);
    lbfgs_copy(n, g, go);
    // Cuts rmax to the first bound met along s, so no trial step crosses one: x = 1, xl = 0 and s
    // = -2 give (0 - 1) / -2 = 0.5.
    for (unsigned i = 0; i < n; ++i) {
        if (ix[i] < 0) {
            s[i] = 0.0;
            continue;
        }
        if (hasLower(ix[i]) && s[i] < -1e-120)
            step.rmax = std::min(step.rmax, (xl[i] - x[i]) / s[i]);
        if (hasUpper(ix[i]) && s[i] > 1e-120)
            step.rmax = std::min(step.rmax, (xu[i] - x[i]) / s[i]);
    }
}

// Turns column 0 in place from start point and gradient into their differences, which makes it the
// newest pair. The slopes were taken along s while the step is r * s, hence the factor r.
void lbfgs_update_differences(unsigned n, const double* x, const double* g, double r, double& p, int* ix,
                              double* xo, double* go, LbfgsStepState& step)
{
    lbfgs_difference(n, x, xo, xo);
    lbfgs_difference(n, g, go, go);
    step.po *= r;
    p *= r;
    step.dmax = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        if (ix[i] < 0) {
            xo[i] = 0.0;
            go[i] = 0.0;
        } else {
            step.dmax = std::max(step.dmax, std::fabs(xo[i]) / std::max(std::fabs(x[i]), 1.0));
        }
    }
}

void lbfgs_tests(unsigned n, double f, double& fo, double gmax, double umax, double tolg, int& nit, int nfg,
                 int max_iter, int max_eval, int iters, const optlib_stopping* stop, LbfgsTestState& test)
{
    if (test.code < 0)
        return;
    if (iters != kSearchNoStep) {
        // No earlier value exists at the first test, so one is made up above f: f = 4 gives 4 +
        // min(2, 0.4) = 4.4.
        if (nit <= 0)
            fo = f + std::min(std::sqrt(std::fabs(f)), std::fabs(f) / 10);
        if (optlib_stop_forced(stop)) {
            test.code = kStopForced;
            return;
        }
        if (f <= stop->minf_max) {
            test.code = kStopValue;
            return;
        }
        if (gmax <= tolg && umax <= tolg) {
            test.code = kStopGradient;
            return;
        }
        if (nit <= 0) {
            test.xrepeats = 0;
            test.frepeats = 0;
        }
        // The code is provisional and stands only when the test holds twice in a row. Otherwise
        // the limit checks at the end replace it, with kStopNone if no limit is reached.
        if (test.xtest) {
            test.code = kStopXtol;
            if (++test.xrepeats >= 2)
                return;
        } else {
            test.xrepeats = 0;
        }
        if (optlib_stop_ftol(stop, f, fo)) {
            test.code = kStopFtol;
            if (++test.frepeats >= 2)
                return;
        } else {
            test.frepeats = 0;
        }
    }
    if (nit >= max_iter) {
        test.code = kStopIterations;
    } else if (optlib_stop_evals(stop)) {
        test.code = kStopEvaluations;
    } else if (nfg >= max_eval) {
        test.code = kStopCountLimit;
    } else {
        test.code = kStopNone;
        if (n > 0 && static_cast<long long>(nit) - test.restart_mark >= 999LL * n)
            test.restart = true;
        ++nit;
    }
}

// Proposes the next step from the values and slopes at rl and ru: beyond ru in mode 1, between the
// two in mode 2, while mode 0 leaves r alone. It returns 2 if the slope at rl is not downhill and
// 3 for an empty interval; newTrial negates these into iters.
int lbfgs_interpolate(double rl, double ru, double fl, double fu, double pl, double pu, double& r, int mode,
                      int kind)
{
    if (mode <= 0)
        return 0;
    if (pl >= 0)
        return 2;
    if (ru <= rl)
        return 3;
    // a is the actual change over the one predicted by the slope at rl. For 2r^2 - r on [0, 1], fu
    // - fl = 1, pl = -1 and pu = 3 give a = -1 and b = -3; the cubic then has c = 0, d = 2, den =
    // 4 and r = 0.25, the true minimum.
    const double a = (fu - fl) / (pl * (ru - rl));
    const double b = pu / pl;
    // Falls from the cubic to the two quadratics until den suits the mode, and ends with plain
    // expansion or halving. If fu and pu are both NaN no test on den holds, so that last case is
    // reached.
    for (int k = kind; k >= 1; --k) {
        double den = 0.0;
        if (k == 4) {
            const double c = b - 2.0 * a + 1.0;
            const double d = b - 3.0 * a + 2.0;
            const double dis = d * d - 3.0 * c;
            if (dis < 0)
                continue;
            den = d + std::sqrt(dis);
        } else if (k == 3) {
            den = 1.0 - b;
        } else if (k == 2) {
            den = 2.0 * (1.0 - a);
        } else {
            r = mode == 1 ? 4.0 * ru : (rl + ru) / 2.0;
            return 0;
        }
        if (mode == 1 && den > 0 && den < 1) {
            r = rl + (ru - rl) / den;
            r = std::max(r, 1.1 * ru);
            r = std::min(r, 1000.0 * ru);
            return 0;
        }
        if (mode == 2 && den > 1) {
            r = rl + (ru - rl) / den;
            // Keeps the trial away from both ends so that the interval shrinks noticeably each
            // time.
            r = std::max(r, rl == 0 ? rl + 0.01 * (ru - rl) : rl + 0.1 * (ru - rl));
            r = std::min(r, rl + 0.9 * (ru - rl));
            return 0;
        }
    }
    return 0;
}

namespace {

// Picks the next trial step and asks the caller to evaluate it, or ends the search.
void newTrial(LbfgsLineSearch& search, double& r, double rmax, int& iters)
{
    const int error =
        lbfgs_interpolate(search.rl, search.ru, search.fl, search.fu, search.pl, search.pu, r, search.mode,
                          search.kind);
    if (error > 0) {
        iters = -error;
        search.request = 0;
        return;
    }
    // Counts down while expanding and up while narrowing; lbfgs_line_search gives up when the
    // magnitude reaches 10.
    if (search.mode == 1) {
        --search.reductions;
        r = std::min(r, rmax);
    } else if (search.mode == 2) {
        ++search.reductions;
    }
    search.request = 1;
}

} // namespace

void lbfgs_line_search(LbfgsLineSearch& search, double& r, double f, double fo, double p, double po, double fmin,
                       double rmin, double rmax, int nit, int restart_mark, int& iters)
{
    // A request of 0 opens a new search. The first trial is step 1 moved into [rmin, rmax], and
    // mode 0 makes newTrial pass it on unchanged.
    if (search.request == 0) {
        iters = kSearchNoStep;
        if (po >= 0) {
            r = 0.0;
            iters = kSearchUphill;
            return;
        }
        if (rmax <= 0) {
            iters = kSearchNoStep;
            return;
        }
        search.rp = 0.0;
        search.fp = fo;
        search.pp = po;
        r = std::min(std::max(1.0, rmin), rmax);
        search.mode = 0;
        search.ru = 0.0;
        search.fu = fo;
        search.pu = po;
        newTrial(search, r, rmax, iters);
        return;
    }
    search.request = 0;
    if (iters != kSearchNoStep)
        return;
    if (f <= fmin) {
        iters = kSearchAtLimit;
        return;
    }
    const bool tooSmall = r <= rmin && nit != restart_mark;
    const bool tooLarge = r >= rmax;
    // po is negative here, so the first clause demands a real drop: po = -10 and r = 1 need f <=
    // fo - 0.001. The other two accept a flatter slope with a tiny change in value, where rounding
    // would hide that drop.
    const bool decrease = f - fo <= 1e-4 * r * po ||
                          (std::fabs(p) <= 0.01 * std::fabs(po) && fo - f >= 1e-11 * std::fabs(fo)) ||
                          (std::fabs(p) <= 0.5 * std::fabs(po) && std::fabs(fo - f) <= 2e-13 * std::fabs(fo));
    // The slope must have eased to 0.8 of its start, so po = -10 asks for p >= -8. In mode 2 the
    // decrease alone is enough.
    const bool curvature = p >= 0.8 * po || search.mode == 2;
    if (tooSmall && !decrease) {
        iters = kSearchNoStep;
        return;
    }
    if (tooLarge && decrease && !curvature) {
        iters = kSearchAtLimit;
        return;
    }
    if (decrease && curvature) {
        iters = kSearchAccepted;
        return;
    }
    if (std::abs(search.reductions) >= 10) {
        iters = kSearchTooManyReductions;
        return;
    }
    search.rp = r;
    search.fp = f;
    search.pp = p;
    search.mode = std::max(search.mode, 1);
    // A huge value would distort the fitted curves, so kind 1 goes straight to expansion or
    // halving.
    search.kind = f >= 1e20 ? 1 : 4;
    // While expanding, the old upper end becomes the lower and the trial the upper, so the first
    // trial gives [0, r]. A trial without enough decrease closes the bracket and resets the count
    // for the narrowing.
    if (search.mode == 1) {
        search.rl = search.ru;
        search.fl = search.fu;
        search.pl = search.pu;
        search.ru = r;
        search.fu = f;
        search.pu = p;
        if (!decrease) {
            search.reductions = 0;
            search.mode = 2;
        }
    } else if (!decrease) {
        search.ru = r;
        search.fu = f;
        search.pu = p;
    } else {
        search.rl = r;
        search.fl = f;
        search.pl = p;
    }
    newTrial(search, r, rmax, iters);
}

} // namespace Vessan
