// The grid of one Kohn-Sham SCF: points and weights, basis-function values and
// gradients stored once, and the per-point density arrays of every iteration.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "geometry/GTOValues.h"
#include "geometry/KS.h"
#include "geometry/MolecularGrid.h"

namespace {

// Uses assign because resize would keep old values when the size has not changed.
void resizeZero(std::vector<double>& v, std::size_t n)
{
    v.assign(n, 0.0);
}

} // namespace

void KS::buildMolecularGrid(int level, int iterations)
{
    std::vector<std::string> symbols;
    std::vector<double> positions;
    for (const Atom& atom : *this) {
        symbols.push_back(atom.symbol);
        positions.insert(positions.end(), {atom.position.x, atom.position.y, atom.position.z});
    }
    // The constructor already settles the number of points, so the output arrays can be sized
    // before build fills them. Positions are flat x, y, z triples in the same order as the
    // symbols: 2 atoms give 6 numbers.
    MolecularGrid grid(static_cast<int>(size()), level, std::move(symbols), std::move(positions), iterations);
    ngrids = grid.totalPoints;
    grid_coords.assign(3 * static_cast<std::size_t>(ngrids), 0.0);
    grid_weights.assign(static_cast<std::size_t>(ngrids), 0.0);
    grid.build(grid_coords.data(), grid_weights.data());
}

void KS::sizeOrbitalBuffers()
{
    deriv = 1;
    // One value and three first derivatives per basis function.
    ncomp = 4;
    // The literal has to match kMGGA, since evalXC refuses a meta-GGA when this flag is false.
    meta_gga = x_family == 4 || c_family == 4;
    grid_nao = gridOrbitalCount(bas.data(), nbas, !pure);
    if (grid_nao != nao)
        throw std::logic_error("ERROR: the grid counts " + std::to_string(grid_nao) + " basis functions, the integrals " +
                               std::to_string(nao));
    // Every entry is written by the evaluation: no zero fill.
    ao_tiles.reset();
    // The old tiles are already freed here, so a second setup never holds both blocks at once.
    ao_tiles_size = gridOrbitalTilesSize(ngrids, grid_nao);
    ao_tiles.reset(new double[ao_tiles_size]);
}

// The order matters: the points set the tile size, the tiles must exist before the orbitals are
// evaluated, and meta_gga decides which arrays are filled at the end.
void KS::setupGrid()
{
    buildMolecularGrid(grid_level, becke_iterations);
    sizeOrbitalBuffers();
    evaluateGridOrbitals(grid_coords.data(), ngrids, atm.data(), bas.data(), nbas, env.data(), !pure,
                         ao_tiles.get());
    const std::size_t n = static_cast<std::size_t>(ngrids);
    resizeZero(rho, n);
    resizeZero(exc, n);
    resizeZero(vrho, n);
    resizeZero(sigma, n);
    resizeZero(vsigma, n);
    resizeZero(vrho_sum, n);
    resizeZero(vsigma_sum, n);
    rho_gradient = Eigen::MatrixXd::Zero(ngrids, 3);
    resizeZero(rho_new, n);
    resizeZero(sigma_new, n);
    rho_gradient_new = Eigen::MatrixXd::Zero(ngrids, 3);
    tau_new.clear();
    grid_density_current = false;
    lapl.clear();
    tau.clear();
    vlapl.clear();
    vtau.clear();
    vtau_sum.clear();
    // Setting up a grid does not advance density_version, so an energy from the previous grid
    // could otherwise pass as current.
    xc_energy_cache.clear();
    if (meta_gga) {
        resizeZero(vtau_sum, n);
        resizeZero(tau_new, n);
        resizeZero(lapl, n);
        resizeZero(tau, n);
        resizeZero(vlapl, n);
        resizeZero(vtau, n);
    }
}

// A view into ao_tiles, invalid once sizeOrbitalBuffers replaces them.
GridOrbitals KS::gridOrbitals() const
{
    return GridOrbitals{ao_tiles.get(), ngrids, grid_nao};
}

// Advancing the version makes cached energies of the previous density stale.
void KS::computeDensity()
{
    ++density_version;
    densityOnGrid(gridOrbitals(), D, rho.data(), rho_gradient.data(), sigma.data(), meta_gga ? tau.data() : nullptr);
}

// Applies the mixing of D directly to the grid values, so buildFock can skip computeDensity once.
// It needs the same lambda as D and the orbitals of the latest diagonalisation. With lambda =
// 0.25, rho 0.8 and rho_new 1.2 give 0.6 + 0.3 = 0.9.
void KS::mixGridDensity(double lambda)
{
    const Eigen::Index occupied = std::min<Eigen::Index>(nelec / 2, mo_coeff.cols());
    const Eigen::MatrixXd C = mo_coeff.leftCols(occupied);
    orbitalDensityOnGrid(gridOrbitals(), C, 2.0, rho_new.data(), rho_gradient_new.data(), sigma_new.data(),
                         meta_gga ? tau_new.data() : nullptr);
    const std::size_t n = static_cast<std::size_t>(ngrids);
    for (std::size_t g = 0; g < n; ++g)
        rho[g] = (1.0 - lambda) * rho[g] + lambda * rho_new[g];
    rho_gradient = (1.0 - lambda) * rho_gradient + lambda * rho_gradient_new;
    // Sigma is quadratic in the density and cannot be mixed itself: gradients 1 and -1 at lambda =
    // 0.5 give gradient 0 and sigma 0, while mixing sigma would give 1.
    for (std::size_t g = 0; g < n; ++g)
        sigma[g] = rho_gradient.row(static_cast<Eigen::Index>(g)).squaredNorm();
    if (meta_gga)
        for (std::size_t g = 0; g < n; ++g)
            tau[g] = (1.0 - lambda) * tau[g] + lambda * tau_new[g];
    ++density_version;
    grid_density_current = true;
}
