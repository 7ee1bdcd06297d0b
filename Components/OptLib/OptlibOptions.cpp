/*
 * Builds and edits the record that describes one optimisation problem and formats the message kept
 * in it. A caller creates a record, sets objective, bounds, tolerances and limits, then adds
 * constraints; the setters answer a null record with OPTLIB_INVALID_ARGS. Both bound setters share
 * setBounds and snapBounds, and both constraint adders share acceptsConstraints and addConstraint.
 * The default steps are computed from bounds, x tolerances and a start point, so they must be
 * requested after those are final. The helpers at the end work on plain constraint lists and need
 * no record.
 */
#include "Components/OptLib/OptlibOptions.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "Components/OptLib/OptlibStopping.h"

namespace Vessan {
namespace {

const double kOptionsInf = std::numeric_limits<double>::infinity();

// Allocation failures become result codes: the library throws nothing of its own.
template <typename Action>
optlib_result guarded(Action action)
{
    // Only std::bad_alloc becomes a code; another exception from the action would pass through.
    try {
        return action();
    } catch (const std::bad_alloc&) {
        return OPTLIB_OUT_OF_MEMORY;
    }
}

// A gap of zero or subnormal width between the bounds collapses onto the bound not just set.
void snapBounds(unsigned n, std::vector<double>& moved, const std::vector<double>& kept, bool lowerMoved)
{
    for (unsigned i = 0; i < n; ++i) {
        const double lower = lowerMoved ? moved[i] : kept[i];
        const double upper = lowerMoved ? kept[i] : moved[i];
        // Equal or crossed bounds are left as they are. Copying the kept value makes both bounds
        // exactly equal: a gap of 1e-310 is subnormal and collapses, a gap of 1e-300 is a normal
        // number and stays.
        if (lower < upper && optlib_istiny(upper - lower))
            moved[i] = kept[i];
    }
}

optlib_result setBounds(optlib_opt* opt, const double* values, bool lower)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    // Without variables a null array is acceptable, because nothing would be read from it.
    if (opt->n == 0)
        return OPTLIB_SUCCESS;
    if (!values)
        return OPTLIB_INVALID_ARGS;
    // The array being set is the one that may be adjusted; the opposite bound is only read.
    // Setting the lower bound therefore never changes the upper one, and the reverse.
    std::vector<double>& moved = lower ? opt->lb : opt->ub;
    moved.assign(values, values + opt->n);
    snapBounds(opt->n, moved, lower ? opt->ub : opt->lb, lower);
    return OPTLIB_SUCCESS;
}

optlib_result addConstraint(optlib_opt* opt, unsigned& count, std::vector<optlib_constraint>& list, unsigned fm,
                            optlib_func fc, optlib_mfunc mfc, void* data, const double* tol)
{
    // Exactly one of the two callbacks must be set, and a scalar callback can fill only one row,
    // so it requires fm == 1.
    if (static_cast<bool>(fc) == static_cast<bool>(mfc) || (fc && fm != 1))
        return OPTLIB_INVALID_ARGS;
    // A null tol stands for zero tolerances. The checks come before the record is touched, so a
    // refused constraint leaves the lists as they were.
    for (unsigned i = 0; tol && i < fm; ++i)
        if (tol[i] < 0) {
            optlib_set_errmsg(opt, "negative constraint tolerance");
            return OPTLIB_INVALID_ARGS;
        }
    return guarded([&]() {
        optlib_constraint c;
        c.m = fm;
        c.f = std::move(fc);
        c.mf = std::move(mfc);
        c.data = data;
        c.tol.assign(fm, 0.0);
        for (unsigned i = 0; tol && i < fm; ++i)
            c.tol[i] = tol[i];
        // The count is updated after the push, so a failed allocation leaves count and list in
        // agreement.
        list.push_back(std::move(c));
        count = static_cast<unsigned>(list.size());
        return OPTLIB_SUCCESS;
    });
}

bool acceptsConstraints(optlib_opt* opt)
{
    // This is an allow-list: L-BFGS and unknown algorithm numbers are refused, with a message in
    // the record.
    if (opt->algorithm == OPTLIB_ALGORITHM_COBYLA || opt->algorithm == OPTLIB_ALGORITHM_SLSQP)
        return true;
    optlib_set_errmsg(opt, "invalid algorithm for constraints");
    return false;
}

// One variable's default COBYLA step from its bounds, start value and absolute
// x tolerance.
double initialStep(double l, double u, double x, double xtolAbs)
{
    // Starts with a quarter of the bound interval, then shortens it if a bound is nearer than
    // that. With l = 0, u = 10 and x = 1 the quarter is 2.5; the lower bound is only 1 away, so
    // the step becomes 0.75 and stays inside the bounds.
    double step = kOptionsInf;
    if (!optlib_isinf(l) && !optlib_isinf(u) && u > l && optlib_isfinite((u - l) * 0.25))
        step = (u - l) * 0.25;
    if (optlib_isfinite(u) && u > x && u - x < step)
        step = (u - x) * 0.75;
    if (optlib_isfinite(l) && x > l && x - l < step)
        step = (x - l) * 0.75;
    // Reached when neither the interval nor a bound strictly beyond x gave a step, as when x lies
    // on or outside its bound. With l = 0, no upper bound and x = -2 the result is (-2 - 0) * 1.1
    // = -2.2, so a step can be negative. A start exactly on the bound gives 0 and falls to the
    // next tests.
    if (optlib_isinf(step)) {
        if (optlib_isfinite(u) && std::fabs(u - x) < std::fabs(step))
            step = (u - x) * 1.1;
        if (optlib_isfinite(l) && std::fabs(x - l) < std::fabs(step))
            step = (x - l) * 1.1;
    }
    // The size of x itself serves as the scale when the bounds give none; the last test replaces
    // it by 1 if it is unusable too.
    if (optlib_isinf(step) || optlib_istiny(step))
        step = x;
    // A start value below the variable's own x tolerance is zero at the precision
    // asked for: a step of that size would freeze the variable (the steps set the
    // scale of every variable).
    if (optlib_isinf(step) || step == 0.0 || std::fabs(step) < xtolAbs)
        step = 1.0;
    return step;
}

} // namespace

const char* optlib_result_name(int result)
{
    switch (result) {
    case OPTLIB_FAILURE: return "OPTLIB_FAILURE";
    case OPTLIB_INVALID_ARGS: return "OPTLIB_INVALID_ARGS";
    case OPTLIB_OUT_OF_MEMORY: return "OPTLIB_OUT_OF_MEMORY";
    case OPTLIB_ROUNDOFF_LIMITED: return "OPTLIB_ROUNDOFF_LIMITED";
    case OPTLIB_FORCED_STOP: return "OPTLIB_FORCED_STOP";
    case OPTLIB_SUCCESS: return "OPTLIB_SUCCESS";
    case OPTLIB_STOPVAL_REACHED: return "OPTLIB_STOPVAL_REACHED";
    case OPTLIB_FTOL_REACHED: return "OPTLIB_FTOL_REACHED";
    case OPTLIB_XTOL_REACHED: return "OPTLIB_XTOL_REACHED";
    case OPTLIB_MAXEVAL_REACHED: return "OPTLIB_MAXEVAL_REACHED";
    case OPTLIB_MAXTIME_REACHED: return "OPTLIB_MAXTIME_REACHED";
    case OPTLIB_MAXITER_REACHED: return "OPTLIB_MAXITER_REACHED";
    default: return "";
    }
}

optlib_opt* optlib_create(optlib_algorithm algorithm, unsigned n)
{
    try {
        auto* opt = new optlib_opt;
        opt->algorithm = algorithm;
        opt->n = n;
        // Every record gets its arrays, whatever its algorithm number, so that no
        // later step can index past them.
        opt->lb.assign(n, -kOptionsInf);
        // Infinite bounds mean unbounded, so a caller needs to set only the sides that matter.
        opt->ub.assign(n, kOptionsInf);
        opt->xtol_abs.assign(n, 0.0);
        // No objective value lies below minus infinity, so the stop value has no effect until it
        // is changed.
        opt->stopval = -kOptionsInf;
        return opt;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

optlib_opt* optlib_copy(const optlib_opt* opt)
{
    if (!opt)
        return nullptr;
    try {
        // The vectors and callbacks are duplicated, but f_data and the data pointers of the
        // constraints still refer to the caller's objects, which must outlive both records.
        auto* copy = new optlib_opt(*opt);
        copy->has_errmsg = false;
        copy->errmsg.clear();
        // The reduced record belongs to a run of the source; keeping the pointer would let a
        // forced stop on the copy reach into that run.
        copy->reduced = nullptr;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void optlib_destroy(optlib_opt* opt)
{
    delete opt;
}

optlib_result optlib_set_min_objective(optlib_opt* opt, optlib_func f, void* f_data)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    opt->f = std::move(f);
    opt->f_data = f_data;
    return OPTLIB_SUCCESS;
}

optlib_result optlib_set_lower_bounds(optlib_opt* opt, const double* lb)
{
    return setBounds(opt, lb, true);
}

optlib_result optlib_set_upper_bounds(optlib_opt* opt, const double* ub)
{
    return setBounds(opt, ub, false);
}

optlib_result optlib_set_xtol_abs1(optlib_opt* opt, double tol)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    opt->xtol_abs.assign(opt->n, tol);
    return OPTLIB_SUCCESS;
}

optlib_result optlib_set_xtol_rel(optlib_opt* opt, double tol)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    opt->xtol_rel = tol;
    return OPTLIB_SUCCESS;
}

optlib_result optlib_set_ftol_rel(optlib_opt* opt, double tol)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    opt->ftol_rel = tol;
    return OPTLIB_SUCCESS;
}

optlib_result optlib_set_maxeval(optlib_opt* opt, int maxeval)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    opt->maxeval = maxeval;
    return OPTLIB_SUCCESS;
}

optlib_result optlib_set_maxiter(optlib_opt* opt, int maxiter)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    opt->maxiter = maxiter;
    return OPTLIB_SUCCESS;
}

optlib_result optlib_add_inequality_constraint(optlib_opt* opt, optlib_func fc, void* data, double tol)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    if (!acceptsConstraints(opt))
        return OPTLIB_INVALID_ARGS;
    // The scalar tolerance is passed as an array of one, matching the single row.
    return addConstraint(opt, opt->m, opt->fc, 1, std::move(fc), optlib_mfunc(), data, &tol);
}

optlib_result optlib_add_equality_constraint(optlib_opt* opt, optlib_func h, void* data, double tol)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    if (!acceptsConstraints(opt))
        return OPTLIB_INVALID_ARGS;
    // Components are counted, not list entries, and their total may not exceed n. With n = 2 the
    // first two scalar equalities are accepted and the third fails because 2 + 1 > 2.
    if (optlib_count_constraints(opt->p, opt->h.data()) + 1 > opt->n) {
        optlib_set_errmsg(opt, "too many equality constraints");
        return OPTLIB_INVALID_ARGS;
    }
    return addConstraint(opt, opt->p, opt->h, 1, std::move(h), optlib_mfunc(), data, &tol);
}

optlib_result optlib_set_force_stop(optlib_opt* opt, int value)
{
    if (!opt)
        return OPTLIB_INVALID_ARGS;
    // During a COBYLA run the value must also reach the reduced copy, since that is the record
    // being worked on.
    opt->force_stop = value;
    if (opt->reduced)
        opt->reduced->force_stop = value;
    return OPTLIB_SUCCESS;
}

optlib_result optlib_set_default_initial_step(optlib_opt* opt, const double* x)
{
    if (!opt || !x)
        return OPTLIB_INVALID_ARGS;
    return guarded([&]() {
        // The 1.0 is only a placeholder: the loop below overwrites each entry. A vector that
        // already has n entries is reused.
        if (opt->dx.size() != opt->n)
            opt->dx.assign(opt->n, 1.0);
        for (unsigned i = 0; i < opt->n; ++i)
            opt->dx[i] = initialStep(opt->lb[i], opt->ub[i], x[i], opt->xtol_abs[i]);
        return OPTLIB_SUCCESS;
    });
}

unsigned optlib_get_dimension(const optlib_opt* opt)
{
    return opt ? opt->n : 0;
}

const char* optlib_get_errmsg(const optlib_opt* opt)
{
    return opt && opt->has_errmsg ? opt->errmsg.c_str() : nullptr;
}

int optlib_get_numevals(const optlib_opt* opt)
{
    return opt ? opt->numevals : 0;
}

int optlib_get_numiters(const optlib_opt* opt)
{
    return opt ? opt->numiters : 0;
}

std::string optlib_vformat(const char* format, va_list args)
{
    // The first buffer is a guess; the loop enlarges it until the text fits.
    std::string text(std::char_traits<char>::length(format) + 128, '\0');
    for (;;) {
        va_list copy;
        // vsnprintf uses up the list it is given, so each attempt needs a fresh copy.
        va_copy(copy, args);
        const int needed = std::vsnprintf(&text[0], text.size(), format, copy);
        va_end(copy);
        // The strict comparison leaves room for the terminating null, which the resize then cuts
        // off.
        if (needed >= 0 && static_cast<std::size_t>(needed) < text.size()) {
            text.resize(static_cast<std::size_t>(needed));
            return text;
        }
        // A non-negative result is the exact length, so the next pass fits. For "%s" with 200
        // characters the buffer starts at 2 + 128 = 130 and grows to 201. A negative result gives
        // no length, so the buffer grows by half.
        text.resize(needed >= 0 ? static_cast<std::size_t>(needed) + 1 : text.size() + text.size() / 2);
    }
}

const char* optlib_set_errmsg(optlib_opt* opt, const char* format, ...)
{
    if (!opt)
        return nullptr;
    va_list args;
    va_start(args, format);
    opt->errmsg = optlib_vformat(format, args);
    va_end(args);
    opt->has_errmsg = true;
    // The pointer refers to the record's own string and is valid only until the message changes or
    // the record is destroyed.
    return opt->errmsg.c_str();
}

unsigned optlib_count_constraints(unsigned count, const optlib_constraint* list)
{
    unsigned total = 0;
    // Sums rows, so two entries with m = 1 and m = 3 count as 4; the function below would return 3
    // for them.
    for (unsigned i = 0; i < count; ++i)
        total += list[i].m;
    return total;
}

unsigned optlib_max_constraint_dim(unsigned count, const optlib_constraint* list)
{
    unsigned largest = 0;
    for (unsigned i = 0; i < count; ++i)
        if (list[i].m > largest)
            largest = list[i].m;
    return largest;
}

void optlib_eval_constraint(double* result, double* grad, const optlib_constraint* c, unsigned n, const double* x)
{
    // A scalar constraint shares the objective's signature but receives 0 for iteration and
    // evaluation, so it can't rely on those two arguments.
    if (c->f)
        result[0] = c->f(n, x, grad, c->data, 0, 0);
    else
        c->mf(c->m, result, n, x, grad, c->data);
}

} // namespace Vessan
