// The Kohn-Sham SCF: integrals once, then Fock build, diagonalisation, energies
// and linear mixing of the density until the energy or the density settles.
#include "geometry/KS.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "geometry/SCFSetup.h"
#include "utils/logger/LoggerHolder.h"

namespace {

const char* const kScf = "KS::ks_scf";
const char* const kPrint = "KS::print_energies";
// The smallest share of mix_scf an oscillating SCF is damped down to.
constexpr double kMixFloor = 1.0 / 32.0;

// Frobenius norm of the change; 0 for empty matrices.
double densityChange(const Eigen::MatrixXd& D, const Eigen::MatrixXd& D_old)
{
    return D.size() == 0 ? 0.0 : (D - D_old).norm();
}

// sum_ij A_ij B_ij
double trace(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B)
{
    return A.cwiseProduct(B).sum();
}

} // namespace

double decayingMixFactor(double mix, double floor, double decay, int i)
{
    return floor + (mix - floor) * std::exp(-i / decay);
}

double oscillationMixFactor(double lambda, double floor, double dD, double dD_prev)
{
    // A density change that grows means the mixed step overshoots: a damped
    // iteration that would converge never does this, so only such runs change.
    if (dD_prev > 0.0 && dD >= dD_prev)
        return std::max(0.5 * lambda, floor);
    return lambda;
}

KS::KS(const std::string& geometry, const std::string& basis, int charge, int spin, bool bohr, bool pure,
       int grid_level, int becke_iterations, std::string unused, std::string coord_type)
    : Mole(geometry, basis, charge, spin, bohr, pure, std::move(unused), std::move(coord_type)),
      grid_level(grid_level), becke_iterations(becke_iterations)
{
}

bool KS::run_scf(double conv_tol, int max_cycle)
{
    return ks_scf(conv_tol, max_cycle);
}

void KS::checkCanRun() const
{
    if (x_func_name.empty() || c_func_name.empty() || x_func_id < 0 || c_func_id < 0)
        throw std::runtime_error("ERROR: set the exchange and correlation functionals (setXCFunctional) before "
                                 "the Kohn-Sham SCF");
    if (nelec % 2 != 0 || spin != 1)
        throw std::runtime_error("ERROR: the Kohn-Sham SCF is restricted and closed-shell: it needs an even "
                                 "electron count and spin multiplicity 1 (electrons " + std::to_string(nelec) +
                                 ", multiplicity " + std::to_string(spin) + ")");
}

void KS::buildIntegrals()
{
    AOIntegrals ints = buildAOIntegrals(atm.data(), natom, bas.data(), nbas, env.data(), pure);
    overlap = std::move(ints.overlap);
    T = std::move(ints.kinetic);
    V = std::move(ints.nuclear);
    packed_eri = std::move(ints.eri);
    A = T + V;
    eri = ERITensor();
    jk_work = makeJKWorkspace(nao);
}

// init_guess gives one spin for "core" and "read" and both for the atomic
// guess; the Kohn-Sham density counts both spins.
Eigen::MatrixXd KS::initialDensity()
{
    Eigen::MatrixXd guessDensity = init_guess(A, overlap, guess, chk_file);
    if (guess == "core" || guess == "read")
        guessDensity *= 2.0;
    return guessDensity;
}

void KS::buildFock()
{
    coulombExchange(packed_eri, D, jk_work, J, nullptr);
    if (!grid_density_current)
        computeDensity();
    grid_density_current = false;
    Vxc = getXCMatrixSum(x_func_id, c_func_id);
    F = J + Vxc + A;
}

void KS::computeEnergies()
{
    kinetic_energy = trace(D, T);
    external_energy = trace(D, V);
    hartree_energy = 0.5 * trace(D, J); // J of the Fock build, D of the diagonalisation
    exchange_energy = getXCEnergy(x_func_id);
    correlation_energy = getXCEnergy(c_func_id);
    nuclear_energy = Enuc;
    total_energy = kinetic_energy + external_energy + hartree_energy + exchange_energy + correlation_energy +
                   nuclear_energy;
    Ehf = total_energy;
    E_elec = total_energy - Enuc;
}

void KS::storeOrbitalCounts()
{
    nmo = static_cast<int>(mo_coeff.cols());
    nsocc = 0;
    ndocc = nelec / 2;
    nocc = ndocc;
    nvir = nmo - nocc;
}

bool KS::ks_scf(double conv_tol, int max_cycle)
{
    checkSCFThreshold(conv_tol);
    checkCanRun();
    setupGrid();
    buildIntegrals();
    int i = 1;
    double lambda = mix_scf;
    double dD_prev = 0.0;
    D = initialDensity();
    if (print_out)
        CHEM_LOG_INFO(kScf, " Iter        E              E_dif          RMS(D)      Time(s)");
    for (;;) {
        const double E_prev = Ehf;
        const Eigen::MatrixXd D_old = D;
        buildFock();
        mo_energy = eig(F, overlap, mo_coeff);
        D = 2.0 * makeDensity(mo_coeff);
        computeEnergies();
        const double dE = Ehf - E_prev;
        const double dD = densityChange(D, D_old);
        if (print_out)
            CHEM_LOG_INFO(kScf, "iter = {} E_elec = {}", i, Ehf);
        // Both the energy and the density must have settled: under linear mixing
        // the energy can stop changing while the orbitals still move.
        if (conv_tol > std::abs(dE) && conv_tol > dD) {
            scf_iters = i;
            storeOrbitalCounts();
            print_energies(true);
            return true;
        }
        ++i;
        if (mixing_decay) {
            lambda = decayingMixFactor(mix_scf, mixing_decay_lambda, mixing_decay_half, i);
            if (print_out)
                CHEM_LOG_INFO(kScf, "lambda = {}", lambda);
        } else {
            lambda = oscillationMixFactor(lambda, kMixFloor * mix_scf, dD, dD_prev);
        }
        dD_prev = dD;
        D = (1.0 - lambda) * D_old + lambda * D;
        mixGridDensity(lambda); // the grid density is linear in D
        if (i >= max_cycle) {
            scf_iters = max_cycle;
            storeOrbitalCounts();
            print_energies(false);
            CHEM_LOG_WARN(kScf, "NOT converged!!!!");
            return false;
        }
    }
}

void KS::print_energies(bool converged)
{
    CHEM_LOG_INFO(kPrint, "iters                      : {}", scf_iters);
    CHEM_LOG_INFO(kPrint, "Kinetic energy             : {}", kinetic_energy);
    CHEM_LOG_INFO(kPrint, "External potential energy  : {}", external_energy);
    CHEM_LOG_INFO(kPrint, "Hartree energy             : {}", hartree_energy);
    CHEM_LOG_INFO(kPrint, "Exchange energy            : {}", exchange_energy);
    CHEM_LOG_INFO(kPrint, "Correlation energy         : {}", correlation_energy);
    CHEM_LOG_INFO(kPrint, "Nuclear repulsion energy   : {}", nuclear_energy);
    // An energy that is no solution must not read as one.
    if (converged)
        CHEM_LOG_INFO(kPrint, "Final converged energy     : {}", total_energy);
    else
        CHEM_LOG_INFO(kPrint, "Last energy, not converged : {}", total_energy);
}
