#pragma once
// The checkpoint file of an SLSQP run: the whole working storage, the iteration's
// state and the driver's pending request, so that a restored run evaluates the same
// points in the same order as the run that wrote it.
#include <string>

#include "Components/OptLib/SlsqpIteration.h"

namespace Vessan {

// The driver's scalars that the file carries besides the arrays and the state.
struct SlsqpPending
{
    int iter = 0;      // the iteration's own counter
    int want_grad = 1; // gradients wanted at the next evaluation
    int mode = 0;      // the iteration's latest request
    int prev_mode = 0; // the request that led to the latest evaluation
    double fcur = 0.0; // objective at the current point
    double fprev = 0.0; // objective at the previous iterate
};

// Writes the file through a temporary file renamed over the old one; false when
// it could not be written.
bool slsqp_save_break_point(const std::string& path, slsqp_state state, const double* work, const double* w,
                            const int* jw, int nevals, int niters, int len_work, int len_w, int len_jw,
                            const SlsqpPending& pending);

// Reads a file written by a run of the same problem (n variables and the same
// array lengths). Only a file that fits whole is taken: otherwise nothing is
// changed, the reason is returned in reason and the result is false. The state's
// x0 reference is left as it was.
bool slsqp_load_break_point(const std::string& path, unsigned n, slsqp_state* state, double* work, double* w,
                            int* jw, int* nevals, int* niters, int len_work, int len_w, int len_jw,
                            SlsqpPending* pending, std::string& reason);

} // namespace Vessan
