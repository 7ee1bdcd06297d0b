#pragma once
// The numerical procedures of the limited-memory variable-metric method with
// simple bounds: vector operations over the free variables, the two loops of the
// limited-memory recursion, the active set, the termination tests and the line
// search. All work in place on the arrays they are given and allocate nothing.
//
// Bound types, one int per variable: 0 free, 1 lower bound only, 2 upper bound
// only, 3 both, 4 both (last activated at the upper one), 5 fixed; negative while
// the bound is active. A variable is free when its type is >= 0.
#include "Components/OptLib/OptlibStopping.h"

namespace Vessan {

// Bound types (the values of ix).
constexpr int kLbfgsFree = 0;
constexpr int kLbfgsLowerOnly = 1;
constexpr int kLbfgsUpperOnly = 2;
constexpr int kLbfgsBoth = 3;
constexpr int kLbfgsBothLastUpper = 4;
constexpr int kLbfgsFixed = 5;

// Outcomes of the line search (its `iters` argument); lbfgs_interpolate's errors
// come back negated.
constexpr int kSearchNoStep = 0;    // the step fell below its minimum, or there was no room to move
constexpr int kSearchFirst = 2;     // before the first search of a run
constexpr int kSearchAccepted = 4;  // sufficient decrease and curvature
constexpr int kSearchAtLimit = 7;   // the step reached its bound, or f its floor
constexpr int kSearchTooManyReductions = -1;
constexpr int kSearchUphill = -2;   // the direction does not descend

// Why a run ended (LbfgsTestState::code); kStopNone while it goes on.
constexpr int kStopNone = 0;
constexpr int kStopXtol = 1;
constexpr int kStopFtol = 2;
constexpr int kStopValue = 3;        // f reached the stopping value
constexpr int kStopGradient = 4;     // the projected gradient vanished
constexpr int kStopIterations = 11;  // the method's own iteration count
constexpr int kStopEvaluations = 12; // the stopping criteria's evaluation limit
// This run's evaluations reached their limit, or the criteria's iteration limit was
// reached: both are reported as the iteration limit.
constexpr int kStopCountLimit = 13;
constexpr int kStopTime = 100;
constexpr int kStopForced = -999;
// A search that failed after a restart ends the run with its outcome minus this
// offset; a restart that cannot descend, with kStopNoDescent.
constexpr int kStopSearchOffset = 5;
constexpr int kStopNoDescent = -10;

double lbfgs_free_dot(unsigned n, const double* x, const double* y, const int* ix);
void lbfgs_free_negate(unsigned n, const double* x, double* y, const int* ix);
void lbfgs_free_axpy(unsigned n, double a, const double* x, const double* y, double* z, const int* ix);
void lbfgs_scale(unsigned n, double a, const double* x, double* y);
void lbfgs_copy(unsigned n, const double* x, double* y);
void lbfgs_difference(unsigned n, const double* x, const double* y, double* z);
void lbfgs_unmark_active(unsigned n, int* ix);

// Pairs i = 1..k (newest first) are the n values at offset (i-1)*n of xo and go.
void lbfgs_two_loop_backward(unsigned n, int k, const double* xo, const double* go, const double* uo, double* vo,
                             double* s, const int* ix);
void lbfgs_two_loop_forward(unsigned n, int k, const double* xo, const double* go, const double* uo,
                            const double* vo, double* s, const int* ix);
void lbfgs_shift_pairs(unsigned n, int k, double* xo, double* go, double* uo);

void lbfgs_project(unsigned n, double* x, const double* xl, const double* xu, const int* ix);
// Returns the number of bounds that became active.
int lbfgs_mark_active(unsigned n, double* x, const double* xl, const double* xu, int* ix);
void lbfgs_gradient_norms(unsigned n, const int* ix, const double* g, double& gmax, double& umax, int& iold);
// Returns true when more than one bound was released (a restart is then due).
bool lbfgs_release_active(unsigned n, int* ix, const double* g, double umax, double gmax, double rmax, int& iold);

// The line search's memory, kept between its calls and across searches.
struct LbfgsLineSearch
{
    double rl = 0, fl = 0, pl = 0;
    double ru = 0, fu = 0, pu = 0;
    double rp = 0, fp = 0, pp = 0;
    double ro = 0;
    int mode = 0;
    int kind = 4;
    int request = 0;
    int reductions = 0;
};

struct LbfgsStepState
{
    double fo = 0, po = 0, rmax = 0, dmax = 0;
};

void lbfgs_prepare_step(unsigned n, const double* x, const double* g, double* s, double f, double p,
                        const double* xl, const double* xu, const int* ix, double* xo, double* go,
                        LbfgsLineSearch& search, LbfgsStepState& step);
void lbfgs_update_differences(unsigned n, const double* x, const double* g, double r, double& p, int* ix,
                              double* xo, double* go, LbfgsStepState& step);

// What the termination tests read and change.
struct LbfgsTestState
{
    int code = 0;
    int restart_mark = 0;
    bool restart = false;
    int xtest = 0;
    int xrepeats = 0;
    int frepeats = 0;
};

void lbfgs_tests(unsigned n, double f, double& fo, double gmax, double umax, double tolg, int& nit, int nfg,
                 int max_iter, int max_eval, int iters, const optlib_stopping* stop, LbfgsTestState& test);

// Reverse communication: set search.request to 0 before a new search; while it
// returns with search.request = 1, evaluate f and p = g.s at step r and call again.
void lbfgs_line_search(LbfgsLineSearch& search, double& r, double f, double fo, double p, double po, double fmin,
                       double rmin, double rmax, int nit, int restart_mark, int& iters);

// Returns an error (2: pl >= 0, 3: empty bracket) or 0; r receives the new trial step.
int lbfgs_interpolate(double rl, double ru, double fl, double fu, double pl, double pu, double& r, int mode,
                      int kind);

} // namespace Vessan
