#pragma once
// Values and gradients of the molecule's contracted Gaussians at points, read
// from the libcint arrays in libcint's own cartesian or real-spherical
// convention, so that grid values and analytic integrals describe one basis.
//
// Per shell, function mu0 + k * ncomp + m is contraction k, component m.
// Components: cartesian x^a y^b z^c with a from l down, then b from l - a down;
// spherical m = -l .. l (d: xy, yz, 3z^2-r^2, xz, x^2-y^2). s and p functions
// carry libcint's factors 1/(2 sqrt(pi)) and sqrt(3/(4 pi)).
#include <cstddef>

constexpr int kMaxGridAngularMomentum = 3;

// Functions of all shells; throws std::runtime_error for l above 3.
int gridOrbitalCount(const int* bas, int nbas, bool cartesian);

// One primitive c exp(-alpha r^2) P_m(r) added for every component m of a shell
// at the position r (relative to the shell's atom): values at out[m * h], their
// gradients at out[m * h + 1 .. 3], h = 4 with gradient, 1 without.
void evalCartesianGTO(const double* r, int l, double alpha, double coef, bool with_gradient, double* out);
void evalSphericalGTO(const double* r, int l, double alpha, double coef, bool with_gradient, double* out);

// Adds every function's value (deriv 0: 1 component) or value and gradient
// (deriv 1: 4 components) at every point to out[(g * nao + mu) * comps + c].
void evaluateOrbitals(const double* coords, int np, const int* atm, const int* bas, int nbas, const double* env,
                      int deriv, bool cartesian, double* out);

// Points [first, first + count) of coords (x, y, z each): values and gradients
// written (not added) to column-major point-by-function arrays with leading
// dimension ld, point first + r at row r (dx, dy, dz may be null for values only).
void evaluateOrbitalBlock(const double* coords, std::ptrdiff_t first, int count, const int* atm, const int* bas,
                          int nbas, const double* env, bool cartesian, double* values, double* dx, double* dy,
                          double* dz, std::ptrdiff_t ld);
