#pragma once
// Generally contracted shells rebuilt from a basis written as segmented shells.
#include <vector>

// A libcint shell table over its own copy of env.
struct ShellTable
{
    std::vector<int> bas;
    std::vector<double> env;
    int nbas = 0;
};

// Consecutive shells of one atom with one angular momentum whose exponents are
// one set, or one contained in the other, become one shell with all their
// contracted functions (missing primitives get zero coefficients), so libcint
// computes each primitive integral once for all of them. The functions, their
// values and their order are those of the input table.
ShellTable mergeSharedPrimitives(const int* atm, int natm, const int* bas, int nbas, const double* env);
