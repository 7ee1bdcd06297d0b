#pragma once
// Constrained minimisation by linear approximations (derivative-free), with its
// checkpoint file rewritten before every evaluation.
#include <string>
#include <vector>

#include "Components/OptLib/CobylaState.h"
#include "Components/OptLib/OptlibOptions.h"
#include "Components/OptLib/OptlibStopping.h"

namespace Vessan {

// dx: the n initial steps; lb, ub and x in the caller's variables.
optlib_result cobyla_minimize(unsigned n, optlib_func f, void* f_data, unsigned m, optlib_constraint* fc, unsigned p,
                              optlib_constraint* h, const double* lb, const double* ub, double* x, double* minf,
                              optlib_stopping* stop, const double* dx, bool restore, std::string path);

// Stores F(x) in *f and the m constraint values (each to be >= 0) in con; a
// non-zero return asks the loop to stop.
using cobyla_function = int (*)(int n, int m, const double* x, double* f, double* con, cobyla_state* state);

// The main loop over scaled variables with m inequality constraints c_k(x) >= 0.
optlib_result cobyla(int n, int m, double* x, double* minf, double rhobeg, double rhoend, optlib_stopping* stop,
                     const double* lb, const double* ub, int iprint, cobyla_function calcfc, cobyla_state* state,
                     bool restore, std::string path);

// The evaluation callback: clamps the point into the bounds for the user's
// functions and lays out the constraint values.
int cobyla_evaluate(int n, int m, const double* x, double* f, double* con, cobyla_state* state);

// Scale factors that make the initial steps equal: all 1 when they already are.
std::vector<double> compute_rescaling(unsigned n, const double* dx);
std::vector<double> rescaled_copy(unsigned n, const double* scale, const double* x);
void reorder_bounds(unsigned n, double* lb, double* ub);
void rescale(unsigned n, const double* scale, const double* x, double* xs);
void unscale(unsigned n, const double* scale, const double* x, double* xs);

} // namespace Vessan
