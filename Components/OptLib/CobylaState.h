#pragma once
// The problem of one COBYLA run as its main loop, its evaluation callback and its
// checkpoint file see it: the user's functions, the scaled bounds, the scale
// factors and the tolerance of every scalar constraint value.
//
// Scaled variables: y_j = x_j / scale_j. The m scalar constraint values, each to
// be >= 0, come in this order: every inequality record's values negated; every
// equality record's values, then the same values negated; then y_j - lb_j for each
// finite lower bound and ub_j - y_j for each finite upper bound, variable by variable.
#include <vector>

#include "Components/OptLib/OptlibOptions.h"
#include "Components/OptLib/OptlibStopping.h"

namespace Vessan {

struct cobyla_state
{
    optlib_func f;
    void* f_data = nullptr;
    unsigned m_orig = 0;             // inequality constraint records
    optlib_constraint* fc = nullptr; // not owned
    unsigned p = 0;                  // equality constraint records
    optlib_constraint* h = nullptr;  // not owned
    std::vector<double> xtmp;        // the point handed to the user's functions
    std::vector<double> lb;          // scaled bounds
    std::vector<double> ub;
    std::vector<double> con_tol;     // one per scalar constraint value
    std::vector<double> scale;
    optlib_stopping* stop = nullptr;
};

} // namespace Vessan
