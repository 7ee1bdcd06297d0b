#pragma once
// Sequential least-squares quadratic programming over the library's options.
#include <string>

#include "Components/OptLib/OptlibOptions.h"
#include "Components/OptLib/OptlibStopping.h"

namespace Vessan {

optlib_result slsqp_minimize(unsigned n, optlib_func f, void* f_data, unsigned m, optlib_constraint* fc, unsigned p,
                             optlib_constraint* h, const double* lb, const double* ub, double* x, double* minf,
                             optlib_stopping* stop, bool restore, std::string path);

} // namespace Vessan
