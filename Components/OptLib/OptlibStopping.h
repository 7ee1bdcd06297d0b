#pragma once
// The stop record every algorithm of the optimisation library receives: limits,
// tolerances, the run's counters and the place for its stop message; with the
// stop tests, the run clock and small numeric predicates the algorithms share.
#include <string>

namespace Vessan {

struct optlib_stopping
{
    unsigned n = 0;
    double minf_max = 0.0;
    double ftol_rel = 0.0;
    double ftol_abs = 0.0;
    double xtol_rel = 0.0;
    const double* xtol_abs = nullptr; // n values
    int* nevals_p = nullptr;          // the options record's numevals
    int* niters_p = nullptr;          // the options record's numiters
    int maxeval = 0;
    int maxiter = 0;
    double maxtime = 0.0;
    double start = 0.0;               // optlib_seconds() when the record was built
    int* force_stop = nullptr;
    std::string* stop_msg = nullptr;  // the options record's message
    bool* has_stop_msg = nullptr;     // set when a message is written
};

// Each returns 1 to stop and 0 to go on.
int optlib_stop_ftol(const optlib_stopping* stop, double f, double oldf);
int optlib_stop_x(const optlib_stopping* stop, const double* x, const double* oldx);
int optlib_stop_dx(const optlib_stopping* stop, const double* x, const double* dx);
int optlib_stop_evals(const optlib_stopping* stop);
int optlib_stop_iters(const optlib_stopping* stop);
int optlib_stop_time(const optlib_stopping* stop);
int optlib_stop_forced(const optlib_stopping* stop);

// printf-style message into the options record; nothing when there is no place for it.
void optlib_stop_msg(const optlib_stopping* stop, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Wall-clock seconds since the first call in the process.
double optlib_seconds();

bool optlib_isinf(double x);
bool optlib_isfinite(double x);
bool optlib_istiny(double x); // zero or subnormal

} // namespace Vessan
