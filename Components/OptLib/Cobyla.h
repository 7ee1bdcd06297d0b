#pragma once
// Constrained minimisation by linear approximations (derivative-free), with its
// checkpoint file rewritten before every evaluation.
#include <string>

#include "Components/OptLib/OptlibOptions.h"
#include "Components/OptLib/OptlibStopping.h"

namespace Vessan {

// dx: the n initial steps; lb, ub and x in the caller's variables.
optlib_result cobyla_minimize(unsigned n, optlib_func f, void* f_data, unsigned m, optlib_constraint* fc, unsigned p,
                              optlib_constraint* h, const double* lb, const double* ub, double* x, double* minf,
                              optlib_stopping* stop, const double* dx, bool restore, std::string path);

} // namespace Vessan
