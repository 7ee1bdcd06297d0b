#pragma once
// The options record of the optimisation library: one problem (objective, bounds,
// constraints) with its tolerances and limits, and after a run its counters and
// message. A C-style interface: every outcome is a result code, nothing throws.
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

namespace Vessan {

enum optlib_result : int
{
    OPTLIB_FAILURE = -1,
    OPTLIB_INVALID_ARGS = -2,
    OPTLIB_OUT_OF_MEMORY = -3,
    OPTLIB_ROUNDOFF_LIMITED = -4,
    OPTLIB_FORCED_STOP = -5,
    OPTLIB_SUCCESS = 1,
    OPTLIB_STOPVAL_REACHED = 2,
    OPTLIB_FTOL_REACHED = 3,
    OPTLIB_XTOL_REACHED = 4,
    OPTLIB_MAXEVAL_REACHED = 5,
    OPTLIB_MAXTIME_REACHED = 6,
    OPTLIB_MAXITER_REACHED = 7
};

// "OPTLIB_XTOL_REACHED" for 4, ...; an empty text for a number without a name.
const char* optlib_result_name(int result);

using optlib_algorithm = unsigned;
constexpr optlib_algorithm OPTLIB_ALGORITHM_LBFGS = 0;  // limited-memory BFGS with simple bounds
constexpr optlib_algorithm OPTLIB_ALGORITHM_COBYLA = 1; // linear approximations, derivative-free
constexpr optlib_algorithm OPTLIB_ALGORITHM_SLSQP = 2;  // sequential least squares

// Objective and scalar constraint: (n, x, grad or null, data, iteration, evaluation) -> value.
using optlib_func = std::function<double(unsigned, const double*, double*, void*, int, int)>;
// Vector constraint: (m, result, n, x, grad (m*n values) or null, data).
using optlib_mfunc = std::function<void(unsigned, double*, unsigned, const double*, double*, void*)>;

// Inequality c(x) <= 0 or equality c(x) = 0, each component allowed a violation of tol.
struct optlib_constraint
{
    unsigned m = 0;
    optlib_func f;
    optlib_mfunc mf;
    void* data = nullptr;
    std::vector<double> tol; // m values, each >= 0
};

struct optlib_opt
{
    optlib_algorithm algorithm = 0;
    unsigned n = 0;
    optlib_func f;
    void* f_data = nullptr;
    std::vector<double> lb;
    std::vector<double> ub;
    unsigned m = 0;                       // inequality constraints: the size of fc
    std::vector<optlib_constraint> fc;
    unsigned p = 0;                       // equality constraints: the size of h
    std::vector<optlib_constraint> h;
    double stopval = 0.0;
    double ftol_rel = 0.0;
    double ftol_abs = 0.0;
    double xtol_rel = 0.0;
    std::vector<double> xtol_abs;
    int maxeval = 0;
    int numevals = 0;
    double maxtime = 0.0;
    int maxiter = 0;
    int numiters = 0;
    int force_stop = 0;
    std::vector<double> dx;               // COBYLA's initial steps; empty when not set
    bool has_errmsg = false;
    std::string errmsg;
    optlib_opt* reduced = nullptr;        // the copy without fixed variables, during a COBYLA run
};

optlib_opt* optlib_create(optlib_algorithm algorithm, unsigned n);
optlib_opt* optlib_copy(const optlib_opt* opt);
void optlib_destroy(optlib_opt* opt);

optlib_result optlib_set_min_objective(optlib_opt* opt, optlib_func f, void* f_data);
optlib_result optlib_set_lower_bounds(optlib_opt* opt, const double* lb);
optlib_result optlib_set_upper_bounds(optlib_opt* opt, const double* ub);
optlib_result optlib_set_xtol_abs1(optlib_opt* opt, double tol);
optlib_result optlib_set_xtol_rel(optlib_opt* opt, double tol);
optlib_result optlib_set_ftol_rel(optlib_opt* opt, double tol);
optlib_result optlib_set_maxeval(optlib_opt* opt, int maxeval);
optlib_result optlib_set_maxiter(optlib_opt* opt, int maxiter);
optlib_result optlib_add_inequality_constraint(optlib_opt* opt, optlib_func fc, void* data, double tol);
optlib_result optlib_add_equality_constraint(optlib_opt* opt, optlib_func h, void* data, double tol);
optlib_result optlib_set_force_stop(optlib_opt* opt, int value);
optlib_result optlib_set_default_initial_step(optlib_opt* opt, const double* x);

unsigned optlib_get_dimension(const optlib_opt* opt);
const char* optlib_get_errmsg(const optlib_opt* opt); // null when there is none
int optlib_get_numevals(const optlib_opt* opt);
int optlib_get_numiters(const optlib_opt* opt);

// printf-style; the text replaces the record's message and is returned.
const char* optlib_set_errmsg(optlib_opt* opt, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// printf-style formatting into a text (the message buffer of the record and of the stop record).
std::string optlib_vformat(const char* format, va_list args);

unsigned optlib_count_constraints(unsigned count, const optlib_constraint* list);
unsigned optlib_max_constraint_dim(unsigned count, const optlib_constraint* list);
void optlib_eval_constraint(double* result, double* grad, const optlib_constraint* c, unsigned n, const double* x);

} // namespace Vessan
