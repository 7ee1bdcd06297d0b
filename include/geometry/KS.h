#pragma once
// Restricted closed-shell Kohn-Sham DFT: a numerical grid, basis-function
// values on it, one exchange and one correlation functional from libxc, and an
// SCF with linear density mixing. Atomic units throughout.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "geometry/Mole.h"
#include "geometry/XCIntegration.h"

class KS : public Mole
{
public:
    KS(const std::string& geometry, const std::string& basis, int charge, int spin, bool bohr, bool pure,
       int grid_level, int becke_iterations, std::string unused, std::string coord_type);

    // The Kohn-Sham SCF: true when converged, false when it ran out of cycles.
    bool ks_scf(double conv_tol, int max_cycle) override;
    bool run_scf(double conv_tol, int max_cycle) override;
    // Looks both names up in libxc; an unknown name throws "<name> Not Found!!!!".
    void setXCFunctional(std::string exchange, std::string correlation) override;
    // The energy breakdown; the total is labelled converged only when it is.
    void print_energies(bool converged);

    // Steps of the SCF, each usable alone once the grid is set up.
    void setupGrid();
    void buildMolecularGrid(int level, int iterations);
    void sizeOrbitalBuffers();
    void buildIntegrals();
    void buildFock();
    void computeDensity();
    // After D = (1 - lambda) D_old + lambda D_new with D_new = 2 C_occ C_occ^T: the grid
    // arrays of D_old mixed with those of D_new, which come from the orbitals alone.
    void mixGridDensity(double lambda);
    void computeEnergies();

    static int getXCFamily(int number);
    // One libxc evaluation on every grid point into the shared output arrays.
    void evalXC(int number, bool with_potential);
    double getXCEnergy(int number);
    Eigen::MatrixXd getXCMatrix(int number);
    // Both functionals' potential matrix in one pass over the grid: the sum of
    // getXCMatrix(exchange) and getXCMatrix(correlation).
    Eigen::MatrixXd getXCMatrixSum(int exchange, int correlation);

    GridOrbitals gridOrbitals() const;

    std::string x_func_name;
    std::string c_func_name;
    int x_func_id = -1;
    int c_func_id = -1;
    int x_family = 0;
    int c_family = 0;
    int grid_level;
    int becke_iterations;
    int ngrids = 0;
    std::vector<double> grid_weights;
    std::vector<double> grid_coords; // x, y, z per point
    // Basis-function values and gradients at the points, in the tiles of GridOrbitals.
    std::unique_ptr<double[]> ao_tiles;
    std::size_t ao_tiles_size = 0;
    Eigen::MatrixXd J;
    JKWorkspace jk_work; // sized by buildIntegrals
    Eigen::MatrixXd Vxc; // exchange plus correlation potential matrix
    Eigen::MatrixXd rho_gradient; // ngrids x 3
    Eigen::MatrixXd T;
    Eigen::MatrixXd V;
    Eigen::MatrixXd F;
    Eigen::MatrixXd D; // occupation 2
    double kinetic_energy = 0.0;
    double external_energy = 0.0;
    double hartree_energy = 0.0;
    double exchange_energy = 0.0;
    double correlation_energy = 0.0;
    double nuclear_energy = 0.0;
    double total_energy = 0.0;
    std::vector<double> rho;
    std::vector<double> sigma;
    std::vector<double> lapl;
    std::vector<double> tau;
    std::vector<double> exc;
    std::vector<double> vrho;
    std::vector<double> vsigma;
    std::vector<double> vlapl;
    std::vector<double> vtau;
    // Summed derivatives of both functionals for the one-pass potential matrix.
    std::vector<double> vrho_sum;
    std::vector<double> vsigma_sum;
    std::vector<double> vtau_sum;
    // Density arrays change with every computeDensity; energies of evaluations
    // on the current density are kept by functional number.
    std::uint64_t density_version = 0;
    bool grid_density_current = false; // the grid arrays already hold the density of D
    std::vector<double> rho_new;
    std::vector<double> sigma_new;
    std::vector<double> tau_new;
    Eigen::MatrixXd rho_gradient_new;
    std::map<int, std::pair<std::uint64_t, double>> xc_energy_cache;
    int deriv = 1;
    int ncomp = 4;
    int grid_nao = 0;
    bool meta_gga = false;

private:
    void checkCanRun() const;
    Eigen::MatrixXd initialDensity();
    void storeOrbitalCounts();
};

// lambda of a decaying mix after the counter reached i.
double decayingMixFactor(double mix, double floor, double decay, int i);
// lambda halved (down to floor) when the density change dD did not fall below dD_prev.
double oscillationMixFactor(double lambda, double floor, double dD, double dD_prev);
