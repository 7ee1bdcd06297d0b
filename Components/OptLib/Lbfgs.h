#pragma once
// Limited-memory variable-metric minimisation under simple bounds, with its
// checkpoint file rewritten after every iteration.
#include <string>

#include "Components/OptLib/OptlibOptions.h"
#include "Components/OptLib/OptlibStopping.h"

namespace Vessan {

// mf: number of stored pairs, 0 for automatic.
optlib_result lbfgs_minimize(unsigned n, optlib_func f, void* f_data, const double* lb, const double* ub, double* x,
                             double* minf, optlib_stopping* stop, int mf, bool restore, std::string path);

} // namespace Vessan
