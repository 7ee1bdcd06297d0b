#pragma once
// One-electron integrals selected by name over ranges of shells: the 1/|r - C|
// operator and its gradient, and the potential of point charges on a grid.
#include <memory>
#include <string>

#include "geometry/LibcintApi.h"

struct IntegralOptimizerDeleter
{
    void operator()(CINTOpt* opt) const;
};
using IntegralOptimizer = std::unique_ptr<CINTOpt, IntegralOptimizerDeleter>;

// ao_loc[0] = 0, ao_loc[s+1] = ao_loc[s] + functions of shell s (spherical counts
// when the name contains "_sph"); ao_loc has nbas + 1 entries.
void makeAOLoc(int* ao_loc, const int* bas, int nbas, const std::string& name);

// libcint's optimizer for "int1e_rinv" and "int1e_iprinv", none for "int1e_grids_*";
// any other name throws std::runtime_error.
IntegralOptimizer makeIntegralOptimizer(int* atm, int natm, int* bas, int nbas, double* env,
                                        const std::string& name);

// Largest work cache (in doubles) the integral asks for over the slice's first
// `ncenter` shell ranges.
int maxCacheSize(CintIntegralFunction integral, const int* shls_slice, int ncenter, int* atm, int natm, int* bas,
                 int nbas, double* env);

// Fills comp column-major naoi x naoj blocks for the shell slice (ish0, ish1, jsh0, jsh1).
// hermi 0 computes every pair; 1 or 3 mirrors the upper triangle; any other non-zero
// value mirrors it negated (a square slice is required for non-zero hermi).
void fillInt1eMatrix(CintIntegralFunction integral, double* out, int comp, int hermi, const int* shls_slice,
                     const int* ao_loc, CINTOpt* opt, int* atm, int natm, int* bas, int nbas, double* env);

// M(k, j) = M(j, k) below the diagonal for hermi 1 or 3, -M(j, k) otherwise.
void fillLowerTriangle(int n, double* mat, int hermi);

// Like fillInt1eMatrix with env[CINT_NGRIDS] points, the point index fastest, in
// blocks of 312 points.
void fillInt1eGrids(CintIntegralFunction integral, double* out, int comp, int hermi, const int* shls_slice,
                    const int* ao_loc, CINTOpt* opt, int* atm, int natm, int* bas, int nbas, double* env);
