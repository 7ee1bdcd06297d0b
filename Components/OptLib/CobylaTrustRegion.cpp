/*
 * Finds a step dx of length at most about rho for a linear model. Stage one reduces the greatest
 * violation of a_k.dx >= b_k; stage two uses the freedom left to increase the product of dx with
 * column m + 1, the objective, without giving that violation up. Each method of TrustRegion does
 * one piece of work and returns the name of the next, and run() dispatches on it. They share an
 * active set: iact lists it, z holds matching orthogonal directions, and vmultc its multipliers.
 */
#include "Components/OptLib/CobylaTrustRegion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Vessan {
namespace {

// The published routine's single-precision constants, as doubles.
const double kTiny32 = static_cast<double>(1e-6f);
// The float value is slightly above 0.1, so it is not interchangeable with the plain 0.1 used in
// zDotDxnew.
const double kTenth32 = static_cast<double>(0.1f);
const double kFifth32 = static_cast<double>(0.2f);

// A sum is rounding noise unless sabs < sabs + c1|s| < sabs + c2|s|.
double roundedSum(double sum, double sumabs, double c1, double c2)
{
    // With sumabs = 1, a sum of 1e-17 disappears in the addition and 0 is returned; a sum of 0.5
    // gives 1 < 1.05 < 1.1 and is kept.
    const double acca = sumabs + c1 * std::fabs(sum);
    const double accb = sumabs + c2 * std::fabs(sum);
    return (sumabs >= acca || acca >= accb) ? 0.0 : sum;
}

// The routine's state over one call; indices are 1-based as in the method's text.
struct TrustRegion
{
    TrustRegion(int n_, int m_, const double* a, const double* b, double rho_, double* dx, int& ifull_, int* iact,
                double* z, double* zdota, double* vmultc, double* sdirn, double* dxnew, double* vmultd)
        : n(n_), m(m_), a_(a), b_(b), rho(rho_), dx_(dx), ifull(ifull_), iact_(iact), z_(z), zdota_(zdota),
          vmultc_(vmultc), sdirn_(sdirn), dxnew_(dxnew), vmultd_(vmultd)
    {
    }

    int n, m;
    // Gradients by column, n values each: one for each constraint and then the objective in column
    // m + 1.
    const double* a_;
    const double* b_;
    double rho;
    double* dx_;
    // Set to 1 at the start and to 0 only when stage two ends before the step has reached the
    // trust-region boundary.
    int& ifull;
    // An ordering of the constraint numbers: the first nact entries are active, the others up to
    // mcon are not. Positions in this list, not constraint numbers, index vmultc and vmultd.
    int* iact_;
    // An n by n matrix with orthonormal columns. Column k is orthogonal to the gradients of the
    // active constraints before position k, and the columns after nact are orthogonal to all
    // active gradients.
    double* z_;
    // Product of column k of z with the gradient of the k-th active constraint. It is used as a
    // divisor, so it must not be zero for an active position.
    double* zdota_;
    // Two meanings by position: a multiplier up to nact, and after that the residual resmax - b +
    // a.dx. Both are kept >= 0.
    double* vmultc_;
    double* sdirn_;
    // The trial step, but also scratch space that add() and trialMultipliers() reduce gradient by
    // gradient.
    double* dxnew_;
    double* vmultd_;

    // mcon is m in stage one and m + 1 in stage two. icon is the list position to add or remove
    // next, and kk is the number of the constraint being added.
    int mcon = 0, nact = 0, icon = 0, icount = 0, nactx = 0, kk = 0;
    // stpful is the step length that reaches the trust-region boundary; resold keeps the violation
    // from before the trial step, for the interpolation in takeStep().
    double resmax = 0, optold = 0, ratio = 0, step = 0, stpful = 0, resold = 0;

    // With n = 3, a(2, 3) is element 1 + 2 * 3 = 7.
    double a(int i, int k) const { return a_[(i - 1) + static_cast<std::size_t>(k - 1) * n]; }
    double b(int k) const { return b_[k - 1]; }
    double& dx(int i) { return dx_[i - 1]; }
    int& iact(int k) { return iact_[k - 1]; }
    double& z(int i, int k) { return z_[(i - 1) + static_cast<std::size_t>(k - 1) * n]; }
    double& zdota(int k) { return zdota_[k - 1]; }
    double& vmultc(int k) { return vmultc_[k - 1]; }
    double& sdirn(int i) { return sdirn_[i - 1]; }
    double& dxnew(int i) { return dxnew_[i - 1]; }
    double& vmultd(int k) { return vmultd_[k - 1]; }

    bool stageTwo() const { return mcon > m; }

    // Dot product of column k of z with dxnew, zero when it is rounding noise.
    double zDotDxnew(int k)
    {
        double sum = 0.0, sumabs = 0.0;
        for (int i = 1; i <= n; ++i) {
            const double t = z(i, k) * dxnew(i);
            sum += t;
            sumabs += std::fabs(t);
        }
        return roundedSum(sum, sumabs, 0.1, 0.2);
    }

    double zDotA(int k, int column)
    {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i)
            sum += z(i, k) * a(i, column);
        return sum;
    }

    // Rotates columns k and kp of z so that the gradient of constraint column is
    // carried by column k (zdota of both updated).
    void rotate(int k, int kp, int column)
    {
        const double sp = zDotA(k, column);
        // With sp = 4 and zdota(kp) = 3, t is 5 and the weights are 0.6 and 0.8. Column k then has
        // product 0.6 * 3 + 0.8 * 4 = 5 with the gradient, and column kp has none.
        const double t = std::sqrt(sp * sp + zdota(kp) * zdota(kp));
        const double alpha = zdota(kp) / t;
        const double beta = sp / t;
        zdota(kp) = alpha * zdota(k);
        zdota(k) = t;
        for (int i = 1; i <= n; ++i) {
            const double zk = alpha * z(i, kp) + beta * z(i, k);
            z(i, kp) = alpha * z(i, k) - beta * z(i, kp);
            z(i, k) = zk;
        }
    }

    enum Next { STAGE_START, ITERATION, ADD, DELETE, UPDATE_LIST, STAGE_TWO_DIRECTION, STEP, SWITCH, END_STAGE,
                DONE_SUCCESS, DONE_ROUNDOFF };

    // At dx = 0 the violation of constraint k is b(k). For b = -1, 2, 0.5 this gives resmax = 2,
    // icon = 2 and residuals 3, 0, 1.5. With no positive b, or no constraints, stage one has
    // nothing to do and is skipped.
    Next initialise()
    {
        ifull = 1;
        mcon = m;
        nact = 0;
        resmax = 0.0;
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j)
                z(i, j) = 0.0;
            z(i, i) = 1.0;
            dx(i) = 0.0;
        }
        if (m >= 1) {
            for (int k = 1; k <= m; ++k)
                if (b(k) > resmax) {
                    resmax = b(k);
                    icon = k;
                }
            for (int k = 1; k <= m; ++k) {
                iact(k) = k;
                vmultc(k) = resmax - b(k);
            }
        }
        if (resmax == 0.0)
            return SWITCH;
        for (int i = 1; i <= n; ++i)
            sdirn(i) = 0.0;
        return STAGE_START;
    }

    Next iteration()
    {
        double optnew = resmax;
        if (stageTwo()) {
            optnew = 0.0;
            for (int i = 1; i <= n; ++i)
                optnew -= dx(i) * a(i, mcon);
        }
        // Progress means a better value or a larger active set, and either one resets the
        // countdown to 3. The third iteration in a row without progress ends the stage, which
        // prevents endless cycling among active sets.
        if (icount == 0 || optnew < optold) {
            optold = optnew;
            nactx = nact;
            icount = 3;
        } else if (nact > nactx) {
            nactx = nact;
            icount = 3;
        } else if (--icount == 0) {
            return END_STAGE;
        }
        // A blocking position inside the active list is a multiplier that reached zero, so that
        // constraint leaves; a position behind the list is a residual that reached zero, so that
        // constraint joins.
        return icon <= nact ? DELETE : ADD;
    }

    Next add()
    {
        kk = iact(icon);
        for (int i = 1; i <= n; ++i)
            dxnew(i) = a(i, kk);
        double tot = 0.0;
        // Rotates the spare columns pairwise from the last one down, until the part of the new
        // gradient outside the active set is carried by column nact + 1 alone. Products of 3 and
        // then 4 leave tot = 5.
        for (int k = n; k > nact; --k) {
            const double sp = zDotDxnew(k);
            if (tot == 0.0) {
                tot = sp;
                continue;
            }
            const int kp = k + 1;
            const double t = std::sqrt(sp * sp + tot * tot);
            const double alpha = sp / t;
            const double beta = tot / t;
            tot = t;
            for (int i = 1; i <= n; ++i) {
                const double zk = alpha * z(i, k) + beta * z(i, kp);
                z(i, kp) = alpha * z(i, kp) - beta * z(i, k);
                z(i, k) = zk;
            }
        }
        // The gradient is independent of the active ones. The entry at the new position moves to
        // icon, matching the exchange updateList() makes in iact, and the new multiplier starts at
        // 0.
        if (tot != 0.0) {
            ++nact;
            zdota(nact) = tot;
            vmultc(icon) = vmultc(nact);
            vmultc(nact) = 0.0;
            return UPDATE_LIST;
        }
        // The new gradient is a combination of the active ones: one of them gives way.
        ratio = -1.0;
        // Goes backwards through the active set to express the new gradient by the active ones,
        // with the coefficients left in vmultd. Each gradient found is subtracted before the next
        // coefficient is taken.
        for (int k = nact; k >= 1; --k) {
            double sum = 0.0, sumabs = 0.0;
            for (int i = 1; i <= n; ++i) {
                const double t = z(i, k) * dxnew(i);
                sum += t;
                sumabs += std::fabs(t);
            }
            const double acca = sumabs + 0.1 * std::fabs(sum);
            const double accb = sumabs + 0.2 * std::fabs(sum);
            if (!(sumabs < acca && acca < accb)) {
                vmultd(k) = 0.0;
                continue;
            }
            const double t = sum / zdota(k);
            // ratio is the largest shift that keeps these multipliers from going negative:
            // multipliers 2 and 3 with coefficients 1 and 3 allow 2 and 1, so it becomes 1. The
            // objective is left out of the choice.
            if (t > 0 && iact(k) <= m) {
                const double r = vmultc(k) / t;
                if (ratio < 0 || r < ratio)
                    ratio = r;
            }
            if (k >= 2) {
                const int kw = iact(k);
                for (int i = 1; i <= n; ++i)
                    dxnew(i) -= t * a(i, kw);
            }
            vmultd(k) = t;
        }
        if (ratio < 0)
            return END_STAGE;
        for (int k = 1; k <= nact; ++k)
            vmultc(k) = std::max(0.0, vmultc(k) - ratio * vmultd(k));
        // The new gradient takes the last active position, so its product with that column is
        // needed. Zero could not serve as a divisor later and ends the stage.
        const double t = zDotA(nact, kk);
        if (t == 0.0)
            return END_STAGE;
        zdota(nact) = t;
        vmultc(icon) = 0.0;
        vmultc(nact) = ratio;
        return UPDATE_LIST;
    }

    Next updateList()
    {
        iact(icon) = iact(nact);
        iact(nact) = kk;
        if (stageTwo() && kk != mcon) {
            // The objective stays last in the active list.
            const int k = nact - 1;
            // Exchanges the last two active entries. The rotation has to come first, because z and
            // zdota depend on the order of the list.
            rotate(k, nact, kk);
            iact(nact) = iact(k);
            iact(k) = kk;
            std::swap(vmultc(k), vmultc(nact));
        }
        if (stageTwo())
            return STAGE_TWO_DIRECTION;
        const int last = iact(nact);
        double sum = 0.0;
        for (int i = 1; i <= n; ++i)
            sum += sdirn(i) * a(i, last);
        // Gives sdirn a product of 1 with the new gradient: from a sum of 0 and zdota = 2, t is
        // -0.5 and half of the column is added. The column is orthogonal to the earlier active
        // gradients, so their products stay as they were.
        const double t = (sum - 1.0) / zdota(nact);
        for (int i = 1; i <= n; ++i)
            sdirn(i) -= t * z(i, nact);
        return STEP;
    }

    // Moves the leaving constraint to the end of the active list, one rotation per neighbour, and
    // then shortens the list. Removing the first of 4, 7, 2 gives the order 7, 2, 4 with nact = 2,
    // so 4 stays listed as inactive.
    Next remove()
    {
        if (icon < nact) {
            const int isave = iact(icon);
            const double vsave = vmultc(icon);
            for (int k = icon; k < nact; ++k) {
                const int kp = k + 1;
                const int kw = iact(kp);
                rotate(k, kp, kw);
                iact(k) = kw;
                vmultc(k) = vmultc(kp);
            }
            iact(nact) = isave;
            vmultc(nact) = vsave;
        }
        --nact;
        if (stageTwo())
            return STAGE_TWO_DIRECTION;
        // Takes out of sdirn its part along the column just freed, which leaves its products with
        // the remaining active gradients unchanged.
        double t = 0.0;
        for (int i = 1; i <= n; ++i)
            t += sdirn(i) * z(i, nact + 1);
        for (int i = 1; i <= n; ++i)
            sdirn(i) -= t * z(i, nact + 1);
        return STEP;
    }

    Next stageTwoDirection()
    {
        if (nact < 1)
            return END_STAGE;
        // The column is orthogonal to the active gradients before the last one, so moving along it
        // keeps their residuals while the product with the last gradient grows by 1 per unit of
        // step.
        const double t = 1.0 / zdota(nact);
        for (int i = 1; i <= n; ++i)
            sdirn(i) = t * z(i, nact);
        return STEP;
    }

    Next takeStep()
    {
        double dd = rho * rho, sd = 0.0, ss = 0.0;
        for (int i = 1; i <= n; ++i) {
            if (std::fabs(dx(i)) >= rho * kTiny32)
                dd -= dx(i) * dx(i);
            sd += dx(i) * sdirn(i);
            ss += sdirn(i) * sdirn(i);
        }
        if (dd <= 0)
            return END_STAGE;
        // Solves |dx + step * sdirn| = rho for the positive step. With rho = 5, dx = (3, 0) and
        // sdirn = (1, 0), dd is 16 and sd is 3, so the step is 16 / (5 + 3) = 2. Dividing by the
        // sum avoids subtracting two nearly equal numbers when sd is positive.
        double t = std::sqrt(ss * dd);
        if (std::fabs(sd) >= t * kTiny32)
            t = std::sqrt(ss * dd + sd * sd);
        stpful = dd / (t + sd);
        step = stpful;
        // The stage one direction lowers the active violations by 1 per unit of step, so a step of
        // resmax removes them. A violation too small to count beside the step sends the work on to
        // stage two.
        if (!stageTwo()) {
            const double acca = step + 0.1 * resmax;
            const double accb = step + 0.2 * resmax;
            if (step >= acca || acca >= accb)
                return SWITCH;
            step = std::min(step, resmax);
        }
        // A zero direction makes the divisor above zero and the step infinite.
        if (std::isinf(step))
            return DONE_ROUNDOFF;
        trialMultipliers();
        ratio = 1.0;
        icon = 0;
        // Finds the fraction of the trial step at which the first multiplier or residual reaches
        // zero. A change from 1 to -3 gives 1 / 4, since 0.75 * 1 + 0.25 * -3 = 0. icon remembers
        // its position, and 0 means nothing blocks.
        for (int k = 1; k <= mcon; ++k)
            if (vmultd(k) < 0) {
                const double t2 = vmultc(k) / (vmultc(k) - vmultd(k));
                if (t2 < ratio) {
                    ratio = t2;
                    icon = k;
                }
            }
        const double keep = 1.0 - ratio;
        for (int i = 1; i <= n; ++i)
            dx(i) = keep * dx(i) + ratio * dxnew(i);
        for (int k = 1; k <= mcon; ++k)
            vmultc(k) = std::max(0.0, keep * vmultc(k) + ratio * vmultd(k));
        if (!stageTwo())
            resmax = resold + ratio * (resmax - resold);
        // A blocked step changes the active set and goes on. An unblocked one is finished if it
        // reached the boundary; otherwise stage one has removed the violation and stage two
        // follows.
        if (icon > 0)
            return ITERATION;
        return step == stpful ? DONE_SUCCESS : SWITCH;
    }

    // Multipliers and residuals at the trial step dx + step*sdirn.
    void trialMultipliers()
    {
        for (int i = 1; i <= n; ++i)
            dxnew(i) = dx(i) + step * sdirn(i);
        if (!stageTwo()) {
            resold = resmax;
            resmax = 0.0;
            for (int k = 1; k <= nact; ++k) {
                const int kw = iact(k);
                double t = b(kw);
                for (int i = 1; i <= n; ++i)
                    t -= a(i, kw) * dxnew(i);
                resmax = std::max(resmax, t);
            }
        }
        // Back substitution for the multipliers, starting from the last active constraint. It uses
        // up dxnew, which is why the trial step is built again below.
        for (int k = nact; k >= 1; --k) {
            vmultd(k) = zDotDxnew(k) / zdota(k);
            if (k >= 2) {
                const int kw = iact(k);
                for (int i = 1; i <= n; ++i)
                    dxnew(i) -= vmultd(k) * a(i, kw);
            }
        }
        // The last active multiplier is held at zero or above in stage two, so it cannot be chosen
        // as the blocking entry.
        if (stageTwo())
            vmultd(nact) = std::max(0.0, vmultd(nact));
        for (int i = 1; i <= n; ++i)
            dxnew(i) = dx(i) + step * sdirn(i);
        // Inactive constraints get their residual against the trial resmax; a negative one would
        // be violated by more than that.
        for (int k = nact + 1; k <= mcon; ++k) {
            const int kw = iact(k);
            double sum = resmax - b(kw);
            double sumabs = resmax + std::fabs(b(kw));
            for (int i = 1; i <= n; ++i) {
                const double t = a(i, kw) * dxnew(i);
                sum += t;
                sumabs += std::fabs(t);
            }
            vmultd(k) = roundedSum(sum, sumabs, kTenth32, kFifth32);
        }
    }

    // Keeps dx, z and the active set reached so far, and names the objective as the next entry to
    // add.
    Next switchToStageTwo()
    {
        mcon = m + 1;
        icon = mcon;
        iact(mcon) = mcon;
        vmultc(mcon) = 0.0;
        return STAGE_START;
    }

    optlib_result run()
    {
        Next next = initialise();
        for (;;) {
            switch (next) {
            case STAGE_START:
                // With icount at 0, iteration() takes its first value as the reference whatever
                // optold holds.
                optold = 0.0;
                icount = 0;
                next = ITERATION;
                break;
            case ITERATION: next = iteration(); break;
            case ADD: next = add(); break;
            case DELETE: next = remove(); break;
            case UPDATE_LIST: next = updateList(); break;
            case STAGE_TWO_DIRECTION: next = stageTwoDirection(); break;
            case STEP: next = takeStep(); break;
            case SWITCH: next = switchToStageTwo(); break;
            case END_STAGE:
                // Being stuck in stage one is no end: stage two still starts from the step
                // reached.
                if (!stageTwo()) {
                    next = SWITCH;
                    break;
                }
                ifull = 0;
                return OPTLIB_SUCCESS;
            case DONE_SUCCESS: return OPTLIB_SUCCESS;
            case DONE_ROUNDOFF: return OPTLIB_ROUNDOFF_LIMITED;
            }
        }
    }
};

} // namespace

// The region object holds only pointers into the caller's arrays, so dx and ifull carry the result
// back. By the indices used, iact, vmultc and vmultd need m + 1 entries, z needs n * n, and zdota,
// sdirn and dxnew need n.
optlib_result cobyla_trust_region_step(int n, int m, const double* a, const double* b, double rho, double* dx,
                                       int& ifull, int* iact, double* z, double* zdota, double* vmultc,
                                       double* sdirn, double* dxnew, double* vmultd)
{
    TrustRegion region(n, m, a, b, rho, dx, ifull, iact, z, zdota, vmultc, sdirn, dxnew, vmultd);
    return region.run();
}

} // namespace Vessan
