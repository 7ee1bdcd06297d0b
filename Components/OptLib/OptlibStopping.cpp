/*
 * Decides when a run should end, by comparing its values, points, counters and clock with the
 * limits in the stop record. The tests only read the record, so an algorithm may call them in
 * whatever order suits its priorities. A zero tolerance or limit switches its test off, except
 * that a problem without variables passes the x tests at once.
 */
#include "Components/OptLib/OptlibStopping.h"

#include <chrono>
#include <cmath>
#include <cstdarg>

#include "Components/OptLib/OptlibOptions.h"

namespace Vessan {

int optlib_stop_ftol(const optlib_stopping* stop, double f, double oldf)
{
    // Without a usable earlier value there is no change to measure.
    if (optlib_isinf(oldf) || std::isnan(oldf))
        return 0;
    // The relative test uses the mean of both magnitudes: for 100 and 100.5 with ftol_rel 0.01 the
    // change 0.5 is below 1.0025. The separate equality test covers two zeros, where the strict
    // comparison 0 < 0 fails.
    const double change = std::fabs(f - oldf);
    return stop->ftol_abs > change || change < (std::fabs(f) + std::fabs(oldf)) * stop->ftol_rel * 0.5 ||
           (stop->ftol_rel > 0 && f == oldf);
}

int optlib_stop_x(const optlib_stopping* stop, const double* x, const double* oldx)
{
    double change = 0.0;
    double size = 0.0;
    bool allBelow = true;
    for (unsigned i = 0; i < stop->n; ++i) {
        const double d = std::fabs(x[i] - oldx[i]);
        change += d;
        size += std::fabs(x[i]);
        // Written as a negation so that a NaN difference counts as not below. One entry outside
        // its tolerance defeats the absolute test, while the relative test uses sums over the
        // whole vector.
        if (!(d < stop->xtol_abs[i]))
            allBelow = false;
    }
    return stop->n == 0 || change < stop->xtol_rel * size || allBelow;
}

int optlib_stop_dx(const optlib_stopping* stop, const double* x, const double* dx)
{
    double change = 0.0;
    double size = 0.0;
    bool allBelow = true;
    for (unsigned i = 0; i < stop->n; ++i) {
        // Here dx already holds the step, so no earlier point is subtracted.
        const double d = std::fabs(dx[i]);
        change += d;
        size += std::fabs(x[i]);
        if (!(d < stop->xtol_abs[i]))
            allBelow = false;
    }
    return stop->n == 0 || change < stop->xtol_rel * size || allBelow;
}

int optlib_stop_evals(const optlib_stopping* stop)
{
    return stop->maxeval > 0 && *stop->nevals_p >= stop->maxeval;
}

int optlib_stop_iters(const optlib_stopping* stop)
{
    return stop->maxiter > 0 && *stop->niters_p >= stop->maxiter;
}

int optlib_stop_time(const optlib_stopping* stop)
{
    // Both times must come from optlib_seconds, whose origin is private to the process.
    return stop->maxtime > 0 && optlib_seconds() - stop->start >= stop->maxtime;
}

int optlib_stop_forced(const optlib_stopping* stop)
{
    return stop->force_stop && *stop->force_stop != 0;
}

void optlib_stop_msg(const optlib_stopping* stop, const char* format, ...)
{
    if (!stop->stop_msg)
        return;
    va_list args;
    va_start(args, format);
    *stop->stop_msg = optlib_vformat(format, args);
    va_end(args);
    if (stop->has_stop_msg)
        *stop->has_stop_msg = true;
}

double optlib_seconds()
{
    using Clock = std::chrono::steady_clock;
    // The origin is fixed on the first call. A steady clock keeps maxtime unaffected by changes to
    // the system time.
    static const Clock::time_point origin = Clock::now();
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

bool optlib_isinf(double x)
{
    return std::isinf(x);
}

bool optlib_isfinite(double x)
{
    return std::isfinite(x);
}

bool optlib_istiny(double x)
{
    return x == 0.0 || std::fpclassify(x) == FP_SUBNORMAL;
}

} // namespace Vessan
