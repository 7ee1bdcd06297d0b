#pragma once
// The step of one COBYLA iteration: the shortest step that minimises the greatest
// violation of the linearised constraints within the trust region, then, with the
// freedom left, the step that reduces the linearised objective.
#include "Components/OptLib/OptlibOptions.h"

namespace Vessan {

// a: n x (m+1), column-major; column k <= m is constraint k's gradient, column m+1
// minus the objective's. b: m+1 right-hand sides. ifull: 1 when the step reached
// the trust-region boundary. The remaining arrays are the caller's scratch.
optlib_result cobyla_trust_region_step(int n, int m, const double* a, const double* b, double rho, double* dx,
                                       int& ifull, int* iact, double* z, double* zdota, double* vmultc,
                                       double* sdirn, double* dxnew, double* vmultd);

} // namespace Vessan
