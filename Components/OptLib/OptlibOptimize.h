#pragma once
// The entry of the optimisation library: checks a problem, removes COBYLA's fixed
// variables, builds the stop record, chooses the checkpoint file and runs the
// record's algorithm.
#include <string>

#include "Components/OptLib/OptlibOptions.h"

namespace Vessan {

// restore: read the checkpoint at path (empty: the algorithm's default file) first.
optlib_result optlib_optimize(optlib_opt* opt, double* x, double* minf, bool restore, std::string path);
// The same on one record, without removing fixed variables.
optlib_result optlib_optimize_(optlib_opt* opt, double* x, double* minf, std::string path, bool restore);

// The default checkpoint file of an algorithm, relative to the working directory.
const char* optlib_default_checkpoint(optlib_algorithm algorithm);

// Fixed-variable removal: the free entries of an n-array moved to its front, and back.
void elim_shrink(unsigned n, double* dst, const double* lb, const double* ub);
void elim_expand(unsigned n, double* x, const double* lb, const double* ub);

} // namespace Vessan
