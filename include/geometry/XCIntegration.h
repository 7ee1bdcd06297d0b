#pragma once
// Grid contractions of the Kohn-Sham code: densities from a density matrix and
// potential matrices from functional derivatives, as blocked matrix products
// over the stored basis-function values.
#include <cstddef>

#include <Eigen/Dense>

constexpr Eigen::Index kGridTileRows = 128;

// Basis-function values and gradients on the grid, in tiles of kGridTileRows
// points: tile b holds points [b R, b R + R) as four column-major R x nao
// matrices one after the other (value, d/dx, d/dy, d/dz). A tile is one
// contiguous stretch of memory, so each pass over the grid streams it once.
struct GridOrbitals
{
    const double* tiles;
    Eigen::Index np;
    Eigen::Index nao;
};

std::size_t gridOrbitalTilesSize(Eigen::Index np, Eigen::Index nao);

// Values and gradients of every basis function at every point into tiles
// (gridOrbitalTilesSize doubles); rows past np in the last tile are zero.
void evaluateGridOrbitals(const double* coords, Eigen::Index np, const int* atm, const int* bas, int nbas,
                          const double* env, bool cartesian, double* tiles);

// phi(g, mu) and d_k phi(g, mu) (k = 0, 1, 2 for x, y, z) of a tiled array.
double gridOrbitalValue(const GridOrbitals& ao, Eigen::Index g, Eigen::Index mu);
double gridOrbitalGradient(const GridOrbitals& ao, Eigen::Index g, Eigen::Index mu, int k);

// rho_g = sum_mn phi_gm D_mn phi_gn; drho (np x 3, column-major) its gradient
// 2 sum_mn dphi_gm D_mn phi_gn (D symmetric); sigma = |drho|^2; with tau not null,
// tau_g = 1/2 sum_k sum_mn dkphi_gm D_mn dkphi_gn.
void densityOnGrid(const GridOrbitals& ao, const Eigen::MatrixXd& D, double* rho, double* drho, double* sigma,
                   double* tau);

// The same for D = scale C C^T (C: nao x nocc), at the cost of nocc instead of nao
// columns in the first product.
void orbitalDensityOnGrid(const GridOrbitals& ao, const Eigen::MatrixXd& C, double scale, double* rho, double* drho,
                          double* sigma, double* tau);

// V_mn = sum_g w vrho phi_gm phi_gn
//      + (vsigma) 2 (M_mn + M_nm), M_mn = sum_g w vsigma (drho . dphi_gm) phi_gn
//      + (vtau) 1/2 sum_g w vtau dphi_gm . dphi_gn.
// vsigma and vtau may be null (term left out).
Eigen::MatrixXd xcPotentialMatrix(const GridOrbitals& ao, const double* weights, const double* vrho,
                                  const double* vsigma, const double* drho, const double* vtau);

// sum_g w_g rho_g e_g.
double gridEnergy(Eigen::Index np, const double* weights, const double* rho, const double* e);

