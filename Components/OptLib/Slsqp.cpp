/*
 * Minimises a function under bounds and constraints by sequential quadratic programming, with the
 * iteration asking for evaluations through a mode number. The loop in run evaluates the current
 * point, lets check record the best point and test for stopping, calls slsqpb through iterate, and
 * has actOnMode turn the returned mode into the next step. The pending record carries mode, values
 * and gradient wishes between these steps and is saved with the work arrays after each iteration,
 * so a restart can continue there. Memory must be allocated first, then the fresh start values
 * set, and only then a checkpoint read.
 */
#include "Components/OptLib/Slsqp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "Components/OptLib/OptlibCheckpoint.h"
#include "Components/OptLib/SlsqpCheckpoint.h"
#include "Components/OptLib/SlsqpIteration.h"

namespace Vessan {
namespace {

constexpr double kSlsqpInf = std::numeric_limits<double>::infinity();

// Sizes of one problem: M constraint rows (the MEQ equality rows first), LA the
// leading dimension of the Jacobian, cdim the largest constraint record.
struct SlsqpSizes
{
    long long n = 0, M = 0, MEQ = 0, LA = 1, n1 = 1, cdim = 0, mineq = 0;
    long long len_w = 0, len_work = 0, len_jw = 0;
};

// The working array the iteration demands for these sizes.
long long iterationWorkspace(long long n, long long M, long long MEQ)
{
    // For n = 2, one inequality and no equality: n1 = 3, mineq = 7, and the terms add up to 40 +
    // 36 + 14 + 30 + 0 + 3 + 2 + 6 + 12 + 1 = 144.
    const long long n1 = n + 1;
    const long long mineq = M - MEQ + 2 * n1;
    return (3 * n1 + M) * (n1 + 1) + (n1 - MEQ + 1) * (mineq + 2) + 2 * mineq + (n1 + mineq) * (n1 - MEQ) +
           2 * MEQ + n1 * n / 2 + 2 * M + 3 * n + 4 * n1 + 1;
}

SlsqpSizes slsqpSizes(unsigned n, unsigned m, const optlib_constraint* fc, unsigned p, const optlib_constraint* h)
{
    // M and MEQ count rows, not constraint records. Sizes are held as long long so that allocate
    // can compare them with the int range before they are narrowed.
    SlsqpSizes z;
    z.n = n;
    z.MEQ = optlib_count_constraints(p, h);
    z.M = optlib_count_constraints(m, fc) + z.MEQ;
    z.LA = std::max(z.M, 1LL);
    z.n1 = z.n + 1;
    z.cdim = std::max(optlib_max_constraint_dim(m, fc), optlib_max_constraint_dim(p, h));
    z.mineq = z.M - z.MEQ + 2 * z.n1;
    z.len_jw = z.mineq;
    z.len_w = iterationWorkspace(z.n, z.M, z.MEQ);
    z.len_work = z.LA * z.n1 + z.M + z.n1 + 2 * z.n + z.cdim * z.n;
    return z;
}

enum class Next
{
    Evaluate, // values (and gradients when wanted) at xcur
    Check,    // the best point, the change test and the stop tests, then the iteration
    Finish
};

// Holds one run. The section pointers lead into m_store, so that vector must not be resized after
// allocate, and a copied object would still point into the original. Objective and path are held
// by reference and must outlive the run.
class SlsqpRun
{
public:
    SlsqpRun(unsigned n, optlib_func& f, void* f_data, unsigned m, const optlib_constraint* fc, unsigned p,
             const optlib_constraint* h, const double* lb, const double* ub, double* x, double* minf,
             optlib_stopping* stop, const std::string& path)
        : m_f(f), m_fData(f_data), m_m(m), m_fc(fc), m_p(p), m_h(h), m_lb(lb), m_ub(ub), m_x(x), m_minf(minf),
          m_stop(stop), m_path(path), m_z(slsqpSizes(n, m, fc, p, h))
    {
    }

    // False when the sizes do not fit the counters of the file or memory is short.
    bool allocate();
    void startFresh();
    bool restore();
    optlib_result run(bool restored);

private:
    Next evaluate();
    bool constraintRows(unsigned count, const optlib_constraint* list, bool equality, double* cgrad, int& row);
    bool check();
    void iterate();
    Next actOnMode();
    optlib_result relaxedResult();
    optlib_result finish();

    // Column-major storage: with LA = 3, row 1 of column 2 is m_A[1 + 2 * 3] = m_A[7].
    double& jacobian(long long row, long long column) { return m_A[row + column * m_z.LA]; }
    int n() const { return static_cast<int>(m_z.n); }

    optlib_func& m_f;
    void* m_fData;
    unsigned m_m;
    const optlib_constraint* m_fc;
    unsigned m_p;
    const optlib_constraint* m_h;
    const double* m_lb;
    const double* m_ub;
    double* m_x;
    double* m_minf;
    optlib_stopping* m_stop;
    const std::string& m_path;
    SlsqpSizes m_z;

    // work: A, c, g, xcur, xprev, constraint gradients; then w; then a little slack
    // (see allocate). jw: the subproblem's integer scratch.
    std::vector<double> m_store;
    std::vector<int> m_jw;
    double *m_A = nullptr, *m_c = nullptr, *m_g = nullptr, *m_xcur = nullptr, *m_xprev = nullptr;
    double* m_cgrad = nullptr;
    double* m_w = nullptr;
    double *m_mu = nullptr, *m_l = nullptr, *m_x0 = nullptr, *m_r = nullptr, *m_s = nullptr, *m_u = nullptr,
           *m_v = nullptr, *m_scratch = nullptr;

    // The control state that goes into the checkpoint, unlike the feasibility fields below.
    SlsqpPending m_pending;
    double m_acc = 0.0;
    int m_feasibleCur = 0;
    double m_infeasibilityCur = kSlsqpInf;
    // Describes the best point, while the Cur fields describe the latest one. It starts at 0 so
    // that the first finite value can be taken even if it violates a constraint.
    int m_feasible = 0;
    double m_infeasibility = kSlsqpInf;
    optlib_result m_ret = OPTLIB_SUCCESS;
    slsqp_state m_state;
    bool m_writeWarned = false;
};

bool SlsqpRun::allocate()
{
    // These lengths are later cast to int for the checkpoint calls, so oversized problems are
    // turned away before that.
    if (m_z.len_work + m_z.len_w >= INT_MAX / 2 || m_z.len_jw >= INT_MAX / 2)
        return false;
    // The augmented subproblem of a problem without constraint rows would use two
    // doubles beyond len_w (its multiplier areas are sized for LA = 1 rows, len_w
    // for M = 0); they are scratch and never part of the checkpoint.
    const long long slack = 2 * (m_z.LA - m_z.M);
    try {
        m_store.assign(static_cast<std::size_t>(m_z.len_work + m_z.len_w + slack), 0.0);
        m_jw.assign(static_cast<std::size_t>(m_z.len_jw), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The offsets must match the terms of len_work. For n = 2, one row and cdim = 1 the sections
    // start at 0, 3, 4, 7, 9 and 11, and the gradients end at 13 = len_work. The checkpoint takes
    // these blocks as a whole, so a changed order would give an existing file another meaning.
    const long long n = m_z.n, n1 = m_z.n1;
    m_A = m_store.data();
    m_c = m_A + m_z.LA * n1;
    m_g = m_c + m_z.M;
    m_xcur = m_g + n1;
    m_xprev = m_xcur + n;
    m_cgrad = m_xprev + n;
    // The sections of w follow the same rule against len_w; whatever remains after v is scratch
    // for the subproblem.
    m_w = m_store.data() + m_z.len_work;
    m_mu = m_w;
    m_l = m_mu + m_z.LA;
    m_x0 = m_l + n1 * n / 2 + 1;
    m_r = m_x0 + n;
    m_s = m_r + 2 * n + m_z.LA;
    m_u = m_s + n1;
    m_v = m_u + n1;
    m_scratch = m_v + n1;
    return true;
}

void SlsqpRun::startFresh()
{
    // This also runs ahead of a restore, so a run whose checkpoint file is missing can go on from
    // the caller's x.
    std::copy(m_x, m_x + n(), m_xcur);
    std::copy(m_x, m_x + n(), m_xprev);
    *m_minf = kSlsqpInf;
    // The infinite previous value keeps the change tests in check from firing before there is an
    // accepted iterate to compare with.
    m_pending = SlsqpPending{0, 1, 0, 0, kSlsqpInf, kSlsqpInf};
}

bool SlsqpRun::restore()
{
    if (!optlib_checkpoint_readable(m_path)) {
        optlib_report_missing_restore();
        return false;
    }
    std::string reason;
    // The state's x0 must refer to this run's w, so it is set before the state is handed to the
    // loader.
    m_state.x0 = m_x0;
    if (!slsqp_load_break_point(m_path, static_cast<unsigned>(m_z.n), &m_state, m_A, m_w, m_jw.data(),
                                m_stop->nevals_p, m_stop->niters_p, static_cast<int>(m_z.len_work),
                                static_cast<int>(m_z.len_w), static_cast<int>(m_z.len_jw), &m_pending, reason)) {
        optlib_report_refused_restore(m_path, reason);
        return false;
    }
    return true;
}

Next SlsqpRun::evaluate()
{
    double* grad = m_pending.want_grad ? m_g : nullptr;
    double* cgrad = m_pending.want_grad ? m_cgrad : nullptr;
    // Starts as feasible with no violation; constraintRows can only worsen both.
    m_feasibleCur = 1;
    m_infeasibilityCur = 0.0;
    // The counters are passed before the increment, so in a fresh run that starts from zero the
    // first call sees evaluation 0.
    m_pending.fcur = m_f(static_cast<unsigned>(n()), m_xcur, grad, m_fData, *m_stop->niters_p, *m_stop->nevals_p);
    ++*m_stop->nevals_p;
    // The flag is tested after the callback, which may itself have set it. The infinite value
    // makes finish fall back to the previous iterate if no best point exists.
    if (optlib_stop_forced(m_stop)) {
        m_pending.fcur = kSlsqpInf;
        m_ret = OPTLIB_FORCED_STOP;
        return Next::Finish;
    }
    // Constraints are skipped where the objective has no usable value.
    if (!optlib_isfinite(m_pending.fcur))
        return Next::Check;
    // Cleared only after a finite value, so a gradient wish survives an unusable point. The local
    // cgrad was chosen earlier and isn't affected.
    m_pending.want_grad = 0;
    int row = 0;
    // Equalities go first because the iteration takes the first MEQ rows as such; row runs on from
    // one call to the other.
    if (!constraintRows(m_p, m_h, true, cgrad, row) || !constraintRows(m_m, m_fc, false, cgrad, row))
        return Next::Finish;
    return Next::Check;
}

// Equality rows as returned; inequality rows c <= 0 turned into -c >= 0 for the iteration.
bool SlsqpRun::constraintRows(unsigned count, const optlib_constraint* list, bool equality, double* cgrad,
                              int& row)
{
    for (unsigned k = 0; k < count; ++k) {
        const optlib_constraint& con = list[k];
        optlib_eval_constraint(m_c + row, cgrad, &con, static_cast<unsigned>(n()), m_xcur);
        if (optlib_stop_forced(m_stop)) {
            m_ret = OPTLIB_FORCED_STOP;
            return false;
        }
        for (unsigned component = 0; component < con.m; ++component, ++row) {
            const double value = m_c[row];
            const double tol = con.tol[component];
            const double sign = equality ? 1.0 : -1.0;
            // Tracks the largest raw violation, without subtracting the tolerance: an equality
            // value of -0.3 counts as 0.3, an inequality value of -2 leaves the maximum alone.
            m_infeasibilityCur = std::max(m_infeasibilityCur, equality ? std::fabs(value) : value);
            // The negated comparison makes a NaN value infeasible.
            if (!((equality ? std::fabs(value) : value) <= tol))
                m_feasibleCur = 0;
            // The callback delivers n gradient values per component in a row; they are spread over
            // the columns of the Jacobian with the same sign as the value.
            if (cgrad)
                for (int j = 0; j < n(); ++j)
                    jacobian(row, j) = sign * cgrad[static_cast<long long>(component) * n() + j];
            m_c[row] = sign * value;
        }
    }
    return true;
}

// The best point, the change test at an accepted iterate and the stop tests; false to finish.
bool SlsqpRun::check()
{
    const double fcur = m_pending.fcur;
    // Must be kept before iterate overwrites mode, because actOnMode compares the two.
    m_pending.prev_mode = m_pending.mode;
    // A feasible best point yields only to a lower feasible one. While the best is infeasible, a
    // lower value or a smaller violation wins: f = 6 with violation 0.1 replaces f = 5 with
    // violation 0.2, but a feasible 6 isn't replaced by an infeasible 4.
    if (optlib_isfinite(fcur) &&
        ((fcur < *m_minf && (m_feasibleCur || !m_feasible)) ||
         (fcur >= *m_minf && !m_feasible && m_infeasibilityCur < m_infeasibility))) {
        *m_minf = fcur;
        m_feasible = m_feasibleCur;
        m_infeasibility = m_infeasibilityCur;
        std::copy(m_xcur, m_xcur + n(), m_x);
    }
    // Only mode -1 marks an accepted iterate. Comparing line-search trials could mistake a short
    // trial step for convergence.
    if (m_pending.mode == -1) {
        if (!optlib_isinf(m_pending.fprev)) {
            if (optlib_stop_ftol(m_stop, fcur, m_pending.fprev))
                m_ret = OPTLIB_FTOL_REACHED;
            else if (optlib_stop_x(m_stop, m_xcur, m_xprev))
                m_ret = OPTLIB_XTOL_REACHED;
        }
        m_pending.fprev = fcur;
        std::copy(m_xcur, m_xcur + n(), m_xprev);
    }
    // These tests come last and overwrite a tolerance result, so a run that converges on its final
    // permitted evaluation reports OPTLIB_MAXEVAL_REACHED.
    if (optlib_stop_evals(m_stop))
        m_ret = OPTLIB_MAXEVAL_REACHED;
    else if (optlib_stop_iters(m_stop))
        m_ret = OPTLIB_MAXITER_REACHED;
    else if (optlib_stop_time(m_stop))
        m_ret = OPTLIB_MAXTIME_REACHED;
    else if (m_feasible && m_stop->minf_max > *m_minf)
        m_ret = OPTLIB_STOPVAL_REACHED;
    return m_ret == OPTLIB_SUCCESS;
}

// One call of the SQP iteration, counted, then the checkpoint.
void SlsqpRun::iterate()
{
    const long long il = iterationWorkspace(m_z.n, m_z.M, m_z.MEQ);
    const long long im = std::max(m_z.mineq, m_z.n1 - m_z.MEQ);
    if (m_z.len_w < il || m_z.len_jw < im) {
        // The sizes are packed into the mode as thousands and remainder, each at least 10: 144 and
        // 7 give 144010. Such a number reaches the default branch of actOnMode.
        m_pending.mode = static_cast<int>(std::min(std::max(il, 10LL) * 1000 + std::max(im, 10LL), 
                                                   static_cast<long long>(INT_MAX)));
    } else {
        slsqpb(static_cast<int>(m_z.M), static_cast<int>(m_z.MEQ), static_cast<int>(m_z.LA), n(), m_xcur, m_lb,
               m_ub, m_pending.fcur, m_c, m_g, m_A, m_acc, m_pending.iter, m_pending.mode, m_r, m_l, m_x0, m_mu,
               m_s, m_u, m_v, m_scratch, m_jw.data(), m_state);
    }
    // Set again after the iteration, since both the save below and relaxedResult use it.
    m_state.x0 = m_x0;
    ++*m_stop->niters_p;
    // The saved mode is a request not yet answered, which is what a restored run acts on first. A
    // failed write costs only the checkpoint: the run goes on and warns once.
    if (!slsqp_save_break_point(m_path, m_state, m_A, m_w, m_jw.data(), *m_stop->nevals_p, *m_stop->niters_p,
                                static_cast<int>(m_z.len_work), static_cast<int>(m_z.len_w),
                                static_cast<int>(m_z.len_jw), m_pending) &&
        !m_writeWarned) {
        std::cerr << "Cannot write the checkpoint file " << m_path << std::endl;
        m_writeWarned = true;
    }
}

Next SlsqpRun::actOnMode()
{
    switch (m_pending.mode) {
    case -2:
        m_pending.want_grad = 1;
        return Next::Evaluate;
    // Going straight to Check avoids a second evaluation of the same point, yet the change tests
    // still see mode -1.
    case -1:
        // The first trial point was evaluated with its gradients already.
        if (m_pending.prev_mode == -2 && m_pending.want_grad == 0)
            return Next::Check;
        m_pending.want_grad = 1;
        return Next::Evaluate;
    // Asks for values; gradients are computed only if an earlier wish is still pending.
    case 1:
        return Next::Evaluate;
    // m_ret is still OPTLIB_SUCCESS here, because check ends the loop on any other result.
    case 0:
        return Next::Finish;
    case 8:
        m_ret = relaxedResult();
        return Next::Finish;
    case 5:
    case 6:
    case 7:
        m_ret = OPTLIB_ROUNDOFF_LIMITED;
        return Next::Finish;
    case 3:
    case 4:
    case 9:
        optlib_stop_msg(m_stop, "bug: more than iter SQP iterations");
        m_ret = OPTLIB_FAILURE;
        return Next::Finish;
    default:
        optlib_stop_msg(m_stop, "bug: workspace is too small");
        m_ret = OPTLIB_INVALID_ARGS;
        return Next::Finish;
    }
}

// After repeated resets of B: the change tests with tolerances ten times larger.
optlib_result SlsqpRun::relaxedResult()
{
    // An infeasible point can't be reported as converged, however small the last change was.
    if (!m_feasibleCur)
        return OPTLIB_ROUNDOFF_LIMITED;
    // The stop record belongs to the caller, so the tolerances are put back before returning. The
    // absolute x tolerances aren't enlarged.
    const double ftolRel = m_stop->ftol_rel, ftolAbs = m_stop->ftol_abs, xtolRel = m_stop->xtol_rel;
    m_stop->ftol_rel *= 10.0;
    m_stop->ftol_abs *= 10.0;
    m_stop->xtol_rel *= 10.0;
    optlib_result result = OPTLIB_ROUNDOFF_LIMITED;
    // Compares with the f0 and x0 kept by the iteration, not with fprev and xprev.
    if (optlib_stop_ftol(m_stop, m_pending.fcur, m_state.f0))
        result = OPTLIB_FTOL_REACHED;
    else if (optlib_stop_x(m_stop, m_xcur, m_state.x0))
        result = OPTLIB_XTOL_REACHED;
    m_stop->ftol_rel = ftolRel;
    m_stop->ftol_abs = ftolAbs;
    m_stop->xtol_rel = xtolRel;
    return result;
}

optlib_result SlsqpRun::finish()
{
    // An infinite minimum means check accepted no point. The latest point is then returned, or the
    // previous iterate if the latest value is infinite, so x and minf belong together.
    if (optlib_isinf(*m_minf)) {
        const bool unusable = optlib_isinf(m_pending.fcur);
        *m_minf = unusable ? m_pending.fprev : m_pending.fcur;
        const double* from = unusable ? m_xprev : m_xcur;
        std::copy(from, from + n(), m_x);
    }
    return m_ret;
}

optlib_result SlsqpRun::run(bool restored)
{
    // A restored run acts on the request pending in the file; no evaluation comes first.
    Next next = restored ? actOnMode() : Next::Evaluate;
    while (next != Next::Finish) {
        if (next == Next::Evaluate && evaluate() == Next::Finish)
            break;
        // A false result has already stored its reason in m_ret, and no further iteration or
        // checkpoint follows.
        if (!check())
            break;
        iterate();
        next = actOnMode();
    }
    return finish();
}

} // namespace

optlib_result slsqp_minimize(unsigned n, optlib_func f, void* f_data, unsigned m, optlib_constraint* fc, unsigned p,
                             optlib_constraint* h, const double* lb, const double* ub, double* x, double* minf,
                             optlib_stopping* stop, bool restore, std::string path)
{
    // The run refers to the parameters f and path of this call, which live until it returns.
    SlsqpRun run(n, f, f_data, m, fc, p, h, lb, ub, x, minf, stop, path);
    if (!run.allocate())
        return OPTLIB_OUT_OF_MEMORY;
    run.startFresh();
    const bool restored = restore && run.restore();
    return run.run(restored);
}

} // namespace Vessan
