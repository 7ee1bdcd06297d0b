/*
 * Checks a problem record and runs the algorithm it names, after taking the fixed variables, those
 * with equal bounds, out of a COBYLA problem. For that, optlib_optimize runs a copy of the record
 * over the free variables, whose functions rebuild the full point in a shared buffer before they
 * call the user's. The point x is packed in place before the run and unpacked after it, and the
 * counters and the message go back to the caller's record. optlib_optimize_ makes the checks,
 * resets the counters and builds the stopping record, which points into the problem record.
 */
#include "Components/OptLib/OptlibOptimize.h"

#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Components/OptLib/Cobyla.h"
#include "Components/OptLib/Lbfgs.h"
#include "Components/OptLib/OptlibStopping.h"
#include "Components/OptLib/Slsqp.h"

namespace Vessan {
namespace {

// What every function of a reduced copy shares: the full problem's bounds and one
// work array that holds the full point.
struct ElimShared
{
    unsigned n = 0;
    std::vector<double> lb;
    std::vector<double> ub;
    // Overwritten by each wrapped call, so two functions of one copy must not run at the same
    // time.
    std::vector<double> x;
};

// An exact comparison, as in countFree, elim_shrink and elim_expand. The four have to agree, or
// packed points and arrays would differ in length.
bool isFree(const ElimShared& shared, unsigned i)
{
    return shared.lb[i] != shared.ub[i];
}

// The reduced point holds the free values without gaps: with bounds [0, 1], [2, 2] and [0, 1],
// {0.3, 0.7} becomes {0.3, 2, 0.7}.
void fillFullPoint(ElimShared& shared, const double* reduced)
{
    unsigned k = 0;
    for (unsigned i = 0; i < shared.n; ++i)
        shared.x[i] = isFree(shared, i) ? reduced[k++] : shared.lb[i];
}

// The objective or a scalar constraint seen through the free variables only.
optlib_func elim_func(std::shared_ptr<ElimShared> shared, optlib_func f)
{
    return [shared, f](unsigned, const double* x, double* grad, void* data, int iteration, int evaluation) {
        fillFullPoint(*shared, x);
        if (!grad)
            return f(shared->n, shared->x.data(), nullptr, data, iteration, evaluation);
        // The user's function writes n derivatives while grad takes the free ones only, so they
        // pass through a scratch array.
        std::vector<double> full(shared->n, 0.0);
        const double value = f(shared->n, shared->x.data(), full.data(), data, iteration, evaluation);
        unsigned k = 0;
        for (unsigned i = 0; i < shared->n; ++i)
            if (isFree(*shared, i))
                grad[k++] = full[i];
        return value;
    };
}

optlib_mfunc elim_mfunc(std::shared_ptr<ElimShared> shared, optlib_mfunc mf)
{
    return [shared, mf](unsigned m, double* result, unsigned, const double* x, double* grad, void* data) {
        fillFullPoint(*shared, x);
        if (!grad) {
            mf(m, result, shared->n, shared->x.data(), nullptr, data);
            return;
        }
        std::vector<double> full(static_cast<std::size_t>(m) * shared->n, 0.0);
        mf(m, result, shared->n, shared->x.data(), full.data(), data);
        // k runs on across the rows: with m = 2, n = 3 and the middle variable fixed, entries 0,
        // 2, 3 and 5 of full become grad[0] to grad[3].
        std::size_t k = 0;
        for (unsigned row = 0; row < m; ++row)
            for (unsigned i = 0; i < shared->n; ++i)
                if (isFree(*shared, i))
                    grad[k++] = full[static_cast<std::size_t>(row) * shared->n + i];
    };
}

void shrinkArray(unsigned n, std::vector<double>& values, const double* lb, const double* ub, unsigned kept)
{
    // An array that was not set stays empty; for dx, runCobyla tells from the size that default
    // steps are needed.
    if (values.empty())
        return;
    elim_shrink(n, values.data(), lb, ub);
    values.resize(kept);
}

void wrapConstraints(std::vector<optlib_constraint>& list, const std::shared_ptr<ElimShared>& shared)
{
    for (optlib_constraint& c : list) {
        if (c.f)
            c.f = elim_func(shared, c.f);
        else
            c.mf = elim_mfunc(shared, c.mf);
    }
}

// A copy of the record whose variables are the free ones, in their order; null on failure.
optlib_opt* elim_create(const optlib_opt* opt, unsigned kept)
{
    optlib_opt* copy = optlib_copy(opt);
    if (!copy)
        return nullptr;
    try {
        auto shared = std::make_shared<ElimShared>();
        shared->n = opt->n;
        shared->lb = opt->lb;
        shared->ub = opt->ub;
        shared->x.assign(opt->n, 0.0);
        // The tests read the shared bounds, because copy->lb and copy->ub are themselves packed
        // below and would change under them.
        const double* lb = shared->lb.data();
        const double* ub = shared->ub.data();
        copy->n = kept;
        shrinkArray(opt->n, copy->lb, lb, ub, kept);
        shrinkArray(opt->n, copy->ub, lb, ub, kept);
        shrinkArray(opt->n, copy->xtol_abs, lb, ub, kept);
        shrinkArray(opt->n, copy->dx, lb, ub, kept);
        copy->f = elim_func(shared, opt->f);
        wrapConstraints(copy->fc, shared);
        wrapConstraints(copy->h, shared);
        return copy;
    } catch (const std::bad_alloc&) {
        optlib_destroy(copy);
        return nullptr;
    }
}

unsigned countFree(const optlib_opt* opt)
{
    unsigned kept = 0;
    for (unsigned i = 0; i < opt->n; ++i)
        if (opt->lb[i] != opt->ub[i])
            ++kept;
    return kept;
}

optlib_stopping makeStopRecord(optlib_opt* opt)
{
    optlib_stopping stop;
    stop.n = opt->n;
    stop.minf_max = opt->stopval;
    stop.ftol_rel = opt->ftol_rel;
    stop.ftol_abs = opt->ftol_abs;
    stop.xtol_rel = opt->xtol_rel;
    stop.xtol_abs = opt->xtol_abs.data();
    // The counters are reached through pointers into opt, as are the stop flag and the message
    // below, so opt has to outlive this record.
    stop.nevals_p = &opt->numevals;
    stop.niters_p = &opt->numiters;
    stop.maxeval = opt->maxeval;
    stop.maxiter = opt->maxiter;
    stop.maxtime = opt->maxtime;
    stop.start = optlib_seconds();
    stop.force_stop = &opt->force_stop;
    stop.stop_msg = &opt->errmsg;
    stop.has_stop_msg = &opt->has_errmsg;
    return stop;
}

std::string checkpointPath(std::string path, optlib_algorithm algorithm)
{
    return path.empty() ? std::string(optlib_default_checkpoint(algorithm)) : path;
}

optlib_result runCobyla(optlib_opt* opt, double* x, double* minf, optlib_stopping& stop, std::string path,
                        bool restore)
{
    const bool filled = opt->dx.size() != opt->n;
    if (filled && optlib_set_default_initial_step(opt, x) != OPTLIB_SUCCESS) {
        optlib_set_errmsg(opt, "failed to allocate initial step");
        return OPTLIB_OUT_OF_MEMORY;
    }
    const optlib_result result =
        cobyla_minimize(opt->n, opt->f, opt->f_data, opt->m, opt->fc.data(), opt->p, opt->h.data(), opt->lb.data(),
                        opt->ub.data(), x, minf, &stop, opt->dx.data(), restore,
                        checkpointPath(std::move(path), OPTLIB_ALGORITHM_COBYLA));
    // The default steps were made with this run's x; once they are cleared, the next run makes its
    // own.
    if (filled)
        opt->dx.clear();
    return result;
}

} // namespace

// Gives the name used when the path is empty. It depends on the algorithm alone, so two runs of
// one algorithm without a path get the same name.
const char* optlib_default_checkpoint(optlib_algorithm algorithm)
{
    switch (algorithm) {
    case OPTLIB_ALGORITHM_LBFGS: return "lbfgsb_break_point.json";
    case OPTLIB_ALGORITHM_COBYLA: return "cobyla_break_point.json";
    case OPTLIB_ALGORITHM_SLSQP: return "slsqp_break_point.json";
    default: return "";
    }
}

void elim_shrink(unsigned n, double* dst, const double* lb, const double* ub)
{
    if (!dst)
        return;
    unsigned k = 0;
    // k never passes i, so an entry is read before it can be overwritten: {5, 6, 7} with the
    // middle one fixed becomes {5, 7, 7}, the last entry being a leftover.
    for (unsigned i = 0; i < n; ++i)
        if (lb[i] != ub[i])
            dst[k++] = dst[i];
}

void elim_expand(unsigned n, double* x, const double* lb, const double* ub)
{
    if (!x || n == 0)
        return;
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i)
        if (lb[i] != ub[i])
            ++k;
    // Going from the end, {5, 7, 7} gives x[2] = x[1] = 7 first and then x[1] = lb[1]. Going
    // forwards would overwrite x[1] before it is moved.
    for (unsigned i = n; i-- > 0;)
        x[i] = lb[i] != ub[i] ? x[--k] : lb[i];
}

optlib_result optlib_optimize(optlib_opt* opt, double* x, double* minf, bool restore, std::string path)
{
    if (!opt || !minf || !opt->f) {
        if (opt)
            optlib_set_errmsg(opt, "NULL args to optlib_optimize");
        return OPTLIB_INVALID_ARGS;
    }
    const unsigned kept = countFree(opt);
    // Other algorithms get the record with its fixed variables still in it.
    if (kept == opt->n || opt->algorithm != OPTLIB_ALGORITHM_COBYLA)
        return optlib_optimize_(opt, x, minf, std::move(path), restore);

    optlib_opt* copy = elim_create(opt, kept);
    if (!copy) {
        optlib_set_errmsg(opt, "failure allocating elim_opt");
        return OPTLIB_OUT_OF_MEMORY;
    }
    // The full bounds outlive the copy's run: x is expanded with them afterwards.
    const std::vector<double> lb = opt->lb;
    const std::vector<double> ub = opt->ub;
    // From here on the first kept entries of x are the packed point. What the caller had in a
    // fixed variable is dropped, and elim_expand later puts its bound there.
    elim_shrink(opt->n, x, lb.data(), ub.data());
    opt->reduced = copy;
    // The caller reads the counters and the message on its own record, also after
    // an exception from the user's functions.
    struct Release
    {
        optlib_opt* opt;
        optlib_opt* copy;
        const std::vector<double>& lb;
        const std::vector<double>& ub;
        double* x;
        ~Release()
        {
            // The counters and the message are taken before the copy is destroyed, and reduced is
            // reset so that it does not point at a dead record.
            opt->numevals = copy->numevals;
            opt->numiters = copy->numiters;
            if (copy->has_errmsg) {
                opt->errmsg = copy->errmsg;
                opt->has_errmsg = true;
            }
            opt->reduced = nullptr;
            optlib_destroy(copy);
            elim_expand(opt->n, x, lb.data(), ub.data());
        }
    } release{opt, copy, lb, ub, x};
    const optlib_result result = optlib_optimize_(copy, x, minf, std::move(path), restore);
    return result;
}

optlib_result optlib_optimize_(optlib_opt* opt, double* x, double* minf, std::string path, bool restore)
{
    if (!opt || !x || !minf || !opt->f) {
        if (opt)
            optlib_set_errmsg(opt, "NULL args to optlib_optimize_");
        return OPTLIB_INVALID_ARGS;
    }
    // Clears a stop left over from before this call, which would otherwise still be set when the
    // algorithm starts.
    optlib_set_force_stop(opt, 0);
    opt->reduced = nullptr;
    // Also reached when every variable of a COBYLA problem is fixed: the result is then one
    // evaluation, for which elim_func fills in the bounds.
    if (opt->n == 0) {
        *minf = opt->f(0, x, nullptr, opt->f_data, opt->numiters, opt->numevals);
        return OPTLIB_SUCCESS;
    }
    *minf = std::numeric_limits<double>::infinity();
    // A start outside its bounds is refused, not moved inside, and *minf stays infinite.
    for (unsigned i = 0; i < opt->n; ++i)
        if (opt->lb[i] > opt->ub[i] || opt->lb[i] > x[i] || x[i] > opt->ub[i]) {
            optlib_set_errmsg(opt, "bounds %d fail %g <= %g <= %g", static_cast<int>(i), opt->lb[i], x[i],
                              opt->ub[i]);
            return OPTLIB_INVALID_ARGS;
        }
    opt->numevals = 0;
    opt->numiters = 0;
    optlib_stopping stop = makeStopRecord(opt);
    switch (opt->algorithm) {
    case OPTLIB_ALGORITHM_LBFGS:
        return lbfgs_minimize(opt->n, opt->f, opt->f_data, opt->lb.data(), opt->ub.data(), x, minf, &stop, 0,
                              restore, checkpointPath(std::move(path), OPTLIB_ALGORITHM_LBFGS));
    case OPTLIB_ALGORITHM_COBYLA:
        return runCobyla(opt, x, minf, stop, std::move(path), restore);
    case OPTLIB_ALGORITHM_SLSQP:
        // The SLSQP algorithm is built in its own files (Slsqp.h).
        return slsqp_minimize(opt->n, opt->f, opt->f_data, opt->m, opt->fc.data(), opt->p, opt->h.data(),
                              opt->lb.data(), opt->ub.data(), x, minf, &stop, restore,
                              checkpointPath(std::move(path), OPTLIB_ALGORITHM_SLSQP));
    default:
        return OPTLIB_INVALID_ARGS;
    }
}

} // namespace Vessan
