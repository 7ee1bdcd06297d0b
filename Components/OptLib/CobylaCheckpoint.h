#pragma once
// COBYLA's checkpoint file: the whole workspace, the point about to be evaluated,
// the problem record's arrays and the loop's restorable scalars.
#include <string>
#include <vector>

#include "Components/OptLib/CobylaState.h"

namespace Vessan {

struct CobylaScalars
{
    int iflag = 0;
    int ibrnch = 0;
    double parsig = 0.0;
    double minf = 0.0;
    double rhobeg = 0.0;
    double rhoend = 0.0;
    double rho = 0.0;
    double parmu = 0.0;
};

// Workspace length for n variables and m constraint values.
std::size_t cobyla_workspace_size(int n, int m);

// False when the file cannot be written.
bool cobyla_save_break_point(std::string path, const cobyla_state* state, int nevals, int niters, const double* x,
                             const double* w, const int* iact, int n, int m, const CobylaScalars& scalars);

// The scale factors of the run that wrote the file, into scale; false (scale
// untouched) when the file holds none that fit. The workspace holds scaled
// variables, so a continuation keeps these whatever point it is started from.
bool cobyla_saved_scales(const std::string& path, std::vector<double>& scale);

// Reads a file written for this very problem (n, m, constraint record counts,
// bounds); a file that does not fit changes nothing, is reported on standard
// output and gives false.
bool cobyla_load_break_point(std::string path, cobyla_state* state, int* nevals, int* niters, double* x, double* w,
                             int* iact, int n, int m, CobylaScalars& scalars);

} // namespace Vessan
