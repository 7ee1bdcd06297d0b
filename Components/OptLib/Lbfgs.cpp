/*
 * Minimises a function of n variables inside a box by limited-memory quasi-Newton steps, and can
 * resume from a checkpoint. lbfgs_minimize allocates the work array and hands it by reference to
 * an LbfgsRun, the state that the helpers share. lbfgs_iterate either restores that state or
 * evaluates the projected start point, then alternates iterate and endIteration until one of them
 * returns false. Within an iteration the stop tests come first, then a direction, a line search
 * along it, the new pair of differences and the new active set. The outcome travels in
 * run.test.code, which resultOf turns into the public result.
 */
#include "Components/OptLib/Lbfgs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <vector>

#include "Components/OptLib/LbfgsProcedures.h"
#include "Components/OptLib/OptlibCheckpoint.h"

namespace Vessan {
namespace {

// Negated, it is the line search's lower limit on the value, so no finite value ends a search
// there.
const double kLbfgsInf = std::numeric_limits<double>::infinity();
// The automatic memory: pairs up to about this many numbers in each pair array.
constexpr unsigned kAutoMemoryNumbers = 1310720u;
// The floor for large n: 200000 variables would get 1310720 / 200000 = 6 pairs and take 10
// instead.
constexpr int kLeastMemory = 10;
// A direction is taken when p + kDescentSlope |g| |s| <= 0; the search's steps lie
// within [kStepFloor, kStepCeiling] |g| / |s|.
constexpr double kDescentSlope = 1e-4;
constexpr double kStepFloor = 1e-10;
constexpr double kStepCeiling = 1e10;
// The restart mark before any restart, per variable (so far below any iteration count).
constexpr int kNoRestartYet = -999;

// The work array and its parts: xl, xu, g, s (n each), xo, go (max(n, n*mf) each),
// uo, vo (max(n, mf) each).
struct LbfgsWork
{
    // A pair array keeps at least n numbers, even with mf = 0, because column 0 of xo and go also
    // holds the start point and gradient of the current line search. With n = 3 and mf = 5 the
    // array has 4 * 3 + 2 * 15 + 2 * 5 = 52 numbers.
    LbfgsWork(unsigned n_, int mf_)
        : n(n_), mf(mf_), pairLength(std::max<std::size_t>(n_, static_cast<std::size_t>(n_) * mf_)),
          scalarLength(std::max<std::size_t>(n_, static_cast<std::size_t>(mf_))),
          data(4 * static_cast<std::size_t>(n_) + 2 * pairLength + 2 * scalarLength, 0.0)
    {
    }

    // The parts lie end to end, each accessor building on the one before. Reordering them would
    // also change the checkpoint's layout and break the restore, which skips the first 2n numbers
    // as the bounds.
    double* xl() { return data.data(); }
    double* xu() { return xl() + n; }
    double* g() { return xu() + n; }
    double* s() { return g() + n; }
    double* xo() { return s() + n; }
    double* go() { return xo() + pairLength; }
    double* uo() { return go() + pairLength; }
    double* vo() { return uo() + scalarLength; }

    unsigned n;
    int mf;
    std::size_t pairLength;
    std::size_t scalarLength;
    // Sized from pairLength and scalarLength, so it must stay declared after both: members are
    // initialised in declaration order.
    std::vector<double> data;
};

struct LbfgsCounters
{
    int nres = 0, ndec = 0, nin = 0, nit = 0, nfg = 0, nfh = 0;
};

// Everything one run of the iteration works on.
struct LbfgsRun
{
    LbfgsRun(unsigned n_, optlib_func f_, void* f_data_, optlib_stopping* stop_, double* x_, double* minf_,
             LbfgsWork& work_, std::vector<int>& ix_, std::string path_)
        : n(n_), f(std::move(f_)), f_data(f_data_), stop(stop_), x(x_), minf(minf_), work(work_), ix(ix_),
          path(std::move(path_)), max_iter(stop_->maxiter > 0 ? stop_->maxiter : INT_MAX),
          max_eval(stop_->maxeval > 0 ? stop_->maxeval : INT_MAX)
    {
    }

    unsigned n;
    optlib_func f;
    void* f_data;
    optlib_stopping* stop;
    double* x;
    double* minf;
    // Held by reference, as ix is, so both must outlive the run.
    LbfgsWork& work;
    std::vector<int>& ix;
    std::string path;
    double tolg = 1e-8; // gradient tolerance
    double xmax = 1e16; // largest step length
    // Limits of zero or less become INT_MAX in the constructor, so plain comparisons treat them as
    // unlimited.
    int max_iter;
    int max_eval;

    LbfgsCounters counters;
    LbfgsTestState test;
    LbfgsLineSearch search;
    LbfgsStepState step;
    double fx = 0.0;
    double p = 0.0;
    double rmin = 0.0;
    double r = 0.0;
    int iters = kSearchFirst; // the last line search's outcome
    int inew = 0;
    int iold = 0;
    bool writeWarned = false;
    // Kept between iterations: the text is megabytes under the automatic memory size.
    CheckpointWriter checkpoint;
};

// Divides the number budget by n. A new pair costs at least one evaluation, so more pairs than
// maxeval could not be filled: n = 1000 gives 1310 pairs, and maxeval = 50 lowers that to 50.
int autoMemory(unsigned n, int maxeval)
{
    int mf = std::max(n ? static_cast<int>(kAutoMemoryNumbers / n) : kLeastMemory, kLeastMemory);
    if (maxeval != 0 && maxeval <= mf)
        mf = std::max(maxeval, 1);
    return mf;
}

// Overwrites the gradient in the work array and *minf with the latest trial, even a worse one;
// iterate puts both back after a failed search. The callback gets the two counts as they stood
// before this call.
void evaluate(LbfgsRun& run)
{
    run.fx = run.f(run.n, run.x, run.work.g(), run.f_data, *run.stop->niters_p, *run.stop->nevals_p);
    ++*run.stop->nevals_p;
    ++run.counters.nfg;
    *run.minf = run.fx;
}

// ---------------------------------------------------------------- checkpoint

void lbfgs_save_break_point(LbfgsRun& run)
{
    CheckpointWriter& out = run.checkpoint;
    out.clear();
    out.integer("nf", run.n);
    out.integer("mf", run.work.mf);
    out.integer("nevals_p", *run.stop->nevals_p);
    out.integer("niters_p", *run.stop->niters_p);
    // One block with the bounds, the gradient, the stored pairs and their scalars, so a restored
    // run can go on without evaluating first.
    out.numbers("work", run.work.data.data(), run.work.data.size());
    out.numbers("x", run.x, run.n);
    out.number("f", run.fx);
    out.integer("iters", run.iters);
    out.integer("inew", run.inew);
    out.integer("iold", run.iold);
    const LbfgsCounters& c = run.counters;
    out.number("nres", c.nres);
    out.number("ndec", c.ndec);
    out.number("nin", c.nin);
    out.number("nit", c.nit);
    out.number("nfg", c.nfg);
    out.number("nfh", c.nfh);
    // A failed write does not end the run. The write is tried again after the next iteration, but
    // the warning is printed once.
    if (!optlib_write_checkpoint(run.path, out.text()) && !run.writeWarned) {
        std::cerr << "Cannot write the checkpoint file " << run.path << std::endl;
        run.writeWarned = true;
    }
}

bool checkBounds(CheckpointReader& in, const double* read, const double* run, unsigned n, const char* what)
{
    for (unsigned i = 0; i < n; ++i)
        if (!optlib_same_bound(read[i], run[i]))
            return in.refuse(std::string("its ") + what + " bounds differ from this run's");
    return true;
}

bool readCounter(CheckpointReader& in, const char* key, int& value)
{
    long long read = 0;
    if (!in.integer(key, 0, INT_MAX, read))
        return false;
    value = static_cast<int>(read);
    return true;
}

// Reads a checkpoint of this very problem (same n, same memory size, same bounds)
// into the run; a file that does not fit changes nothing and is refused.
bool lbfgs_load_break_point(LbfgsRun& run)
{
    CheckpointReader in;
    in.parse(run.path);
    long long nf = 0, mf = 0, iters = 0, inew = 0, iold = 0;
    if (in.integer("nf", 0, UINT_MAX, nf) && nf != run.n)
        in.refuse("it was written for " + std::to_string(nf) + " variables, this run has " + std::to_string(run.n));
    if (in.integer("mf", 0, INT_MAX, mf) && mf != run.work.mf)
        in.refuse("its memory size is " + std::to_string(mf) + ", this run's is " + std::to_string(run.work.mf));
    // The values go to locals and reach the run only after the last check, so after a refusal
    // lbfgs_iterate can still make a fresh start from the caller's x.
    std::vector<double> work(run.work.data.size());
    std::vector<double> x(run.n);
    double fx = 0.0;
    LbfgsCounters counters;
    int nevals = 0, niters = 0;
    in.numbers("work", work.size(), work.data());
    in.numbers("x", run.n, x.data());
    in.number("f", fx);
    in.integer("iters", INT_MIN, INT_MAX, iters);
    in.integer("inew", 0, INT_MAX, inew);
    in.integer("iold", 0, INT_MAX, iold);
    readCounter(in, "nevals_p", nevals);
    readCounter(in, "niters_p", niters);
    readCounter(in, "nres", counters.nres);
    readCounter(in, "ndec", counters.ndec);
    readCounter(in, "nin", counters.nin);
    readCounter(in, "nit", counters.nit);
    readCounter(in, "nfg", counters.nfg);
    readCounter(in, "nfh", counters.nfh);
    // The bounds are compared only after a complete read, since the locals start as zeros.
    if (in.good()) {
        checkBounds(in, work.data(), run.work.xl(), run.n, "lower");
        checkBounds(in, work.data() + run.n, run.work.xu(), run.n, "upper");
    }
    // The negated test also refuses a NaN coordinate, for which both comparisons are false.
    for (unsigned i = 0; in.good() && i < run.n; ++i)
        if (!(x[i] >= run.work.xl()[i] && x[i] <= run.work.xu()[i]))
            in.refuse("its point lies outside this run's bounds");
    if (!in.good()) {
        optlib_report_refused_restore(run.path, in.reason());
        return false;
    }
    // The bounds stay the run's own: the file may hold null for infinite ones.
    std::copy(work.begin() + 2 * run.n, work.end(), run.work.data.begin() + 2 * run.n);
    std::copy(x.begin(), x.end(), run.x);
    run.fx = fx;
    *run.minf = fx;
    run.iters = static_cast<int>(iters);
    run.inew = static_cast<int>(inew);
    run.iold = static_cast<int>(iold);
    run.counters = counters;
    *run.stop->nevals_p = nevals;
    *run.stop->niters_p = niters;
    return true;
}

// ---------------------------------------------------------------- iteration

// Fresh start: fixed variables marked, the point projected, one evaluation.
void freshStart(LbfgsRun& run)
{
    LbfgsWork& w = run.work;
    // Crossed bounds count as fixed at the lower one: xl = 2 and xu = 1 give xu = 2. Only the work
    // array's copy changes, not the caller's ub.
    for (unsigned i = 0; i < run.n; ++i)
        if (w.xu()[i] <= w.xl()[i]) {
            w.xu()[i] = w.xl()[i];
            run.ix[i] = kLbfgsFixed;
        }
    lbfgs_project(run.n, run.x, w.xl(), w.xu(), run.ix.data());
    run.inew = lbfgs_mark_active(run.n, run.x, w.xl(), w.xu(), run.ix.data());
    evaluate(run);
}

// The search direction: the limited-memory recursion, or steepest descent on a
// restart. Returns false when the run has to end (its code is set).
bool chooseDirection(LbfgsRun& run, double gnorm, double& snorm)
{
    LbfgsWork& w = run.work;
    const unsigned n = run.n;
    int* ix = run.ix.data();
    // A rejected direction sets restart and goes round again with steepest descent. An iteration
    // gets one such restart: if restart_mark already equals nit, steepest descent has been tried
    // and the second request sets a stop code.
    for (;;) {
        if (!run.test.restart) {
            // The pairs stored since the last restart, at most mf: a mark of 4 and nit = 7 give 3.
            // The subtraction is done in long long because the initial mark can lie near -INT_MAX.
            int k = static_cast<int>(std::min<long long>(static_cast<long long>(run.counters.nit) -
                                                              run.test.restart_mark,
                                                          w.mf));
            const double b = k > 0 ? lbfgs_free_dot(n, w.xo(), w.go(), ix) : 0.0;
            // A pair without positive curvature over the free variables cannot be relied on for a
            // descent direction, so the memory is given up. With mf = 0 each iteration takes this
            // branch.
            if (k <= 0 || b <= 0) {
                run.test.restart = true;
            } else {
                // Column 0 is the newest pair. Its reciprocal is computed only now, over the
                // variables that are free at present.
                w.uo()[0] = 1.0 / b;
                lbfgs_free_negate(n, w.g(), w.s(), ix);
                lbfgs_two_loop_backward(n, k, w.xo(), w.go(), w.uo(), w.vo(), w.s(), ix);
                const double a = lbfgs_free_dot(n, w.go(), w.go(), ix);
                // The scaling between the two loops stands for the initial inverse Hessian: in one
                // variable, xo = 2 and go = 4 give 8 / 16 = 0.5, the reciprocal of the curvature 4
                // / 2.
                if (a > 0)
                    lbfgs_scale(n, b / a, w.s(), w.s());
                lbfgs_two_loop_forward(n, k, w.xo(), w.go(), w.uo(), w.vo(), w.s(), ix);
                snorm = std::sqrt(lbfgs_free_dot(n, w.s(), w.s(), ix));
                // Moves the pairs up by one so that lbfgs_prepare_step can overwrite column 0;
                // both loops must be done with them by then. Once k has reached mf the oldest pair
                // drops out.
                k = std::min(k + 1, w.mf);
                lbfgs_shift_pairs(n, k, w.xo(), w.go(), w.uo());
            }
        }
        if (run.test.restart) {
            lbfgs_free_negate(n, w.g(), w.s(), ix);
            snorm = gnorm;
            if (run.test.restart_mark < run.counters.nit) {
                ++run.counters.nres;
                run.test.restart_mark = run.counters.nit;
            } else {
                run.test.code = run.iters < 0 ? run.iters - kStopSearchOffset : kStopNoDescent;
            }
        }
        // Steepest descent gives p = -gnorm * gnorm and snorm = gnorm, so it passes the descent
        // test below for any positive finite norm.
        run.p = lbfgs_free_dot(n, w.g(), w.s(), ix);
        if (snorm <= 0) {
            run.test.restart = true;
        } else if (run.p + kDescentSlope * gnorm * snorm <= 0) {
            run.test.restart = false;
            run.search.reductions = 0;
            run.rmin = kStepFloor * gnorm / snorm;
            run.step.rmax = std::min(kStepCeiling * gnorm / snorm, run.xmax / snorm);
        } else {
            run.test.restart = true;
        }
        if (run.test.code != kStopNone)
            return false;
        if (optlib_stop_time(run.stop)) {
            run.test.code = kStopTime;
            return false;
        }
        if (!run.test.restart)
            return true;
    }
}

// Drives lbfgs_line_search, which returns with request = 1 when it wants the value and slope at
// step r, and with 0 when it is done and iters holds the outcome. Each trial point is built from
// the start point in xo, so rounding does not pile up over the trials. No stop limit is tested in
// this loop, so a search may run past the evaluation or time limit.
void lineSearch(LbfgsRun& run)
{
    LbfgsWork& w = run.work;
    int* ix = run.ix.data();
    run.search.request = 0;
    for (;;) {
        lbfgs_line_search(run.search, run.r, run.fx, run.step.fo, run.p, run.step.po, -kLbfgsInf, run.rmin,
                          run.step.rmax, run.counters.nit, run.test.restart_mark, run.iters);
        if (run.search.request == 0)
            return;
        lbfgs_free_axpy(run.n, run.r, w.s(), w.xo(), run.x, ix);
        // Puts coordinates that rounding left just beside or beyond a bound exactly on it before
        // the function sees them.
        lbfgs_project(run.n, run.x, w.xl(), w.xu(), ix);
        evaluate(run);
        run.p = lbfgs_free_dot(run.n, w.g(), w.s(), ix);
    }
}

// One iteration from its tests to its bookkeeping. Returns false when the run ends.
bool iterate(LbfgsRun& run)
{
    LbfgsWork& w = run.work;
    const unsigned n = run.n;
    int* ix = run.ix.data();
    double gmax = 0.0, umax = 0.0;
    lbfgs_gradient_norms(n, ix, w.g(), gmax, umax, run.iold);
    lbfgs_tests(n, run.fx, run.step.fo, gmax, umax, run.tolg, run.counters.nit, run.counters.nfg, run.max_iter,
                run.max_eval, run.iters, run.stop, run.test);
    if (run.test.code != kStopNone)
        return false;
    if (optlib_stop_time(run.stop)) {
        run.test.code = kStopTime;
        return false;
    }
    // rmax is still the previous iteration's here. Zero means that a bound blocked that step at
    // once; nothing is released then, so a variable just marked active is not freed again straight
    // away.
    if (run.step.rmax > 0 && lbfgs_release_active(n, ix, w.g(), umax, gmax, run.step.rmax, run.iold))
        run.test.restart = true;
    for (;;) {
        const double gnorm = std::sqrt(lbfgs_free_dot(n, w.g(), w.g(), ix));
        double snorm = 0.0;
        if (!chooseDirection(run, gnorm, snorm))
            return false;
        lbfgs_prepare_step(n, run.x, w.g(), w.s(), run.fx, run.p, w.xl(), w.xu(), ix, w.xo(), w.go(), run.search,
                           run.step);
        // A free variable already sits on the bound it is heading for. The search is skipped and
        // the marking below makes that variable active.
        if (run.step.rmax == 0)
            break;
        lineSearch(run);
        if (run.iters > kSearchNoStep) {
            lbfgs_update_differences(n, run.x, w.g(), run.r, run.p, ix, w.xo(), w.go(), run.step);
            // Column 0 of xo holds the step taken only after the update above, so the test must
            // follow it.
            run.test.xtest = optlib_stop_dx(run.stop, run.x, w.xo());
            break;
        }
        // A failed search: back to its start point and try steepest descent.
        run.fx = run.step.fo;
        *run.minf = run.fx;
        run.p = run.step.po;
        // Column 0 still holds the search's start point and gradient, because the differences are
        // formed only after a successful search.
        lbfgs_copy(n, w.xo(), run.x);
        lbfgs_copy(n, w.go(), w.g());
        run.test.restart = true;
    }
    // With the marks cleared first, inew counts all variables now at a bound rather than the
    // newcomers alone; fixed ones are left out.
    lbfgs_unmark_active(n, ix);
    run.inew = lbfgs_mark_active(n, run.x, w.xl(), w.xu(), ix);
    return true;
}

// End of an iteration: count it and write the checkpoint. False on the iteration limit.
bool endIteration(LbfgsRun& run)
{
    // Counted before the write, and written before the limit is tested, so the file holds the last
    // finished iteration even when the limit ends the run.
    ++*run.stop->niters_p;
    lbfgs_save_break_point(run);
    if (optlib_stop_iters(run.stop)) {
        run.test.code = kStopCountLimit;
        return false;
    }
    return true;
}

void startState(LbfgsRun& run)
{
    run.counters = LbfgsCounters();
    run.test = LbfgsTestState();
    // For n up to the cap, nit - restart_mark starts at the 999 * n that makes lbfgs_tests ask for
    // a restart, so the first direction is steepest descent. The mark is not in the checkpoint, so
    // a restored run begins the same way. The cap keeps the product within int.
    run.test.restart_mark = kNoRestartYet * static_cast<int>(std::min<unsigned>(run.n, INT_MAX / -kNoRestartYet));
    run.step.fo = -kLbfgsInf;
    // Must be positive, or the first iteration could not release variables that start on a bound.
    run.step.rmax = 1e120;
    run.step.dmax = 1e120;
    run.iters = kSearchFirst;
    run.inew = 0;
    run.iold = 0;
}

void lbfgs_iterate(LbfgsRun& run, bool restore)
{
    startState(run);
    bool restored = false;
    if (restore) {
        if (!optlib_checkpoint_readable(run.path))
            optlib_report_missing_restore();
        else
            restored = lbfgs_load_break_point(run);
    }
    if (!restored) {
        freshStart(run);
        if (optlib_stop_time(run.stop)) {
            run.test.code = kStopTime;
            return;
        }
        // The starting evaluation counts as an iteration and already leaves a checkpoint.
        if (!endIteration(run))
            return;
    }
    while (iterate(run) && endIteration(run)) {
    }
}

optlib_result resultOf(int code)
{
    switch (code) {
    case kStopXtol: return OPTLIB_XTOL_REACHED;
    case kStopFtol: return OPTLIB_FTOL_REACHED;
    case kStopValue: return OPTLIB_STOPVAL_REACHED;
    case kStopGradient: return OPTLIB_SUCCESS;
    case kStopEvaluations: return OPTLIB_MAXEVAL_REACHED;
    case kStopCountLimit: return OPTLIB_MAXITER_REACHED;
    case kStopTime: return OPTLIB_MAXTIME_REACHED;
    case kStopForced: return OPTLIB_FORCED_STOP;
    // Codes without a case, such as those of a failed line search, end here and get their wording
    // from failureReason.
    default: return OPTLIB_FAILURE;
    }
}

// The stops that reach no tolerance, in words.
const char* failureReason(int code)
{
    if (code == 11)
        return "L-BFGS-B stopped: the iteration limit was reached";
    // Negative codes: the line search failed from a restart (also along the gradient).
    return "L-BFGS-B stopped: the line search could not lower the value any more (no further progress at the "
           "precision of the values and gradients)";
}

} // namespace

optlib_result lbfgs_minimize(unsigned n, optlib_func f, void* f_data, const double* lb, const double* ub, double* x,
                             double* minf, optlib_stopping* stop, int mf, bool restore, std::string path)
{
    if (mf <= 0)
        mf = autoMemory(n, stop->maxeval);
    std::vector<int> ix;
    std::unique_ptr<LbfgsWork> work;
    try {
        // Infinite bounds need no type of their own: a finite x never reaches them, and the step
        // length to one comes out as infinity.
        ix.assign(n, kLbfgsBoth);
        try {
            work.reset(new LbfgsWork(n, mf));
        } catch (const std::bad_alloc&) {
            // Without memory for the pairs, mf = 0 keeps a single column and the run uses steepest
            // descent throughout.
            work.reset(new LbfgsWork(n, 0));
        }
    } catch (const std::bad_alloc&) {
        return OPTLIB_OUT_OF_MEMORY;
    }
    std::copy(lb, lb + n, work->xl());
    std::copy(ub, ub + n, work->xu());
    // Zero tolerances take the method's defaults, for this run's stop tests only.
    if (stop->xtol_rel <= 0)
        stop->xtol_rel = 1e-16;
    if (stop->ftol_rel <= 0)
        stop->ftol_rel = 1e-14;
    LbfgsRun run(n, std::move(f), f_data, stop, x, minf, *work, ix, std::move(path));
    lbfgs_iterate(run, restore);
    const optlib_result result = resultOf(run.test.code);
    if (result == OPTLIB_FAILURE)
        optlib_stop_msg(stop, "%s", failureReason(run.test.code));
    return result;
}

} // namespace Vessan
