// Restricted Hartree-Fock: integrals, the SCF loop with damping and CDIIS, and
// its steps (Fock matrix, energy, DIIS), each with its inputs and outputs in its signature.
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <utility>
#include <stdexcept>
#include <vector>

#include "geometry/Mole.h"
#include "geometry/SCFSetup.h"
#include "geometry/Stopwatch.h"
#include "utils/logger/LoggerHolder.h"

namespace {

// Watches the damped iterations for progress too slow to wait for: a density
// change that sets no new low for kStallCycles iterations (a two-cycle keeps it
// flat for ever), or one that falls so slowly that, at its rate over the last
// kRateWindow iterations, reaching the DIIS threshold would take more than
// kFewCycles more (damping that creeps).
class DampingWatch
{
public:
    enum class Verdict { Progress, Stalled, Creeping };

    explicit DampingWatch(double target) : m_target(target) {}

    Verdict judge(double rms)
    {
        if (rms < kProgress * m_best) {
            m_best = rms;
            m_since = 0;
        } else {
            ++m_since;
        }
        m_window[m_count % m_window.size()] = rms;
        ++m_count;
        if (m_since >= kStallCycles)
            return Verdict::Stalled;
        return creeping(rms) ? Verdict::Creeping : Verdict::Progress;
    }

    // Iterations still needed at the last measured rate.
    double predictedCycles(double rms) const
    {
        const double rate = lastRate();
        return rate >= 1.0 ? std::numeric_limits<double>::infinity() : std::log(rms / m_target) / -std::log(rate);
    }

private:
    // A steady slow fall: every recent step shrinks the change, none by much (a
    // rise, as in the first iterations from a guess, is no creep).
    bool creeping(double rms) const
    {
        if (m_count < m_window.size() || !(m_target > 0.0))
            return false;
        for (std::size_t k = 0; k < kRateWindow; ++k) {
            const double ratio = m_window[(m_count - k - 1) % m_window.size()] /
                                 m_window[(m_count - k - 2 + m_window.size()) % m_window.size()];
            if (!(ratio > kSlowRate && ratio < 1.0))
                return false;
        }
        return predictedCycles(rms) > kFewCycles;
    }

    // Geometric mean of the last kRateWindow ratios of successive density changes.
    double lastRate() const
    {
        const double newest = m_window[(m_count - 1) % m_window.size()];
        const double oldest = m_window[m_count % m_window.size()];
        return std::pow(newest / oldest, 1.0 / kRateWindow);
    }

    static constexpr int kStallCycles = 8;
    static constexpr double kProgress = 0.99;
    static constexpr std::size_t kRateWindow = 4;
    // Plain damping with the default weight falls by 0.5-0.65 per iteration.
    static constexpr double kSlowRate = 0.75;
    // A handful more damped iterations keep the usual schedule at little cost.
    static constexpr double kFewCycles = 5.0;
    double m_target;
    double m_best = std::numeric_limits<double>::infinity();
    int m_since = 0;
    std::array<double, kRateWindow + 1> m_window{};
    std::size_t m_count = 0;
};

bool dampingTooSlow(DampingWatch& watch, double rms, int iteration)
{
    switch (watch.judge(rms)) {
    case DampingWatch::Verdict::Stalled:
        CHEM_LOG_INFO("Mole::scf", "\tdamping stopped making progress at iteration {}: DIIS from here on", iteration);
        return true;
    case DampingWatch::Verdict::Creeping:
        CHEM_LOG_INFO("Mole::scf",
                      "\tdamping would need about {:.0f} more iterations at iteration {}: DIIS from here on",
                      watch.predictedCycles(rms), iteration);
        return true;
    default:
        return false;
    }
}

} // namespace

AOIntegrals buildAOIntegrals(const int* atm, int natom, const int* bas, int nbas, const double* env, bool pure)
{
    AOIntegrals ints;
    try {
        if (pure) {
            ints.overlap = getOverlapMatrixSph(atm, natom, bas, nbas, env);
            ints.kinetic = getKineticMatrixSph(atm, natom, bas, nbas, env);
            ints.nuclear = getNuclearMatrixSph(atm, natom, bas, nbas, env);
            ints.eri = getERIPackedSph(atm, natom, bas, nbas, env);
        } else {
            ints.overlap = getOverlapMatrixCart(atm, natom, bas, nbas, env);
            ints.kinetic = getKineticMatrixCart(atm, natom, bas, nbas, env);
            ints.nuclear = getNuclearMatrixCart(atm, natom, bas, nbas, env);
            ints.eri = getERIPackedCart(atm, natom, bas, nbas, env);
        }
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("ERROR: The system is too big to compute");
    }
    return ints;
}

bool Mole::ks_scf(double /*conv_tol*/, int /*max_cycle*/)
{
    return false;
}

bool Mole::run_scf(double conv_tol, int max_cycle)
{
    return HF(max_cycle, conv_tol);
}

void Mole::setXCFunctional(std::string /*exchange*/, std::string /*correlation*/) {}

ERITensor Mole::get_t2()
{
    return ERITensor(0, 0, 0, 0);
}

void checkSCFThreshold(double conv_tol)
{
    // A threshold of 0 or less is never met, so the SCF would run to any cycle limit.
    if (!(conv_tol > 0.0) || !std::isfinite(conv_tol)) {
        std::ostringstream text;
        text << "ERROR: the SCF convergence threshold must be a positive finite number, not " << conv_tol;
        throw std::invalid_argument(text.str());
    }
}

bool Mole::HF(int max_cycle, double conv_tol)
{
    const auto start = Stopwatch::Clock::now();
    checkSCFThreshold(conv_tol);
    checkClosedShell();
    // A full tensor left from an earlier run (atomic or molecular orbitals) is stale now.
    eri = ERITensor();
    AOIntegrals ints = buildAOIntegrals(atm.data(), natom, bas.data(), nbas, env.data(), pure);
    overlap = std::move(ints.overlap);
    A = ints.nuclear + ints.kinetic;
    packed_eri = std::move(ints.eri);
    if (qmmm) {
        setQMMMGrids();
        addQMMMNuclearEnergy();
        addQMMMPotential(A);
    }
    CHEM_LOG_INFO("Mole::HF", "\t2-e electronic integration for {:4d} basis functions takes {:10.2f} seconds", nao,
                  Stopwatch::secondsSince(start));
    if (!scf(A, overlap, packed_eri, conv_tol, max_cycle) && !scfWithEarlyDiis(conv_tol, max_cycle))
        throw std::runtime_error("scf fails!");
    Ehf = E_elec + Enuc;
    CHEM_LOG_INFO("Mole::HF", "\tHartree-Fock energy = {:18.10f}", Ehf);
    std::ostringstream energies;
    energies << "\n\torbital energies: \n" << mo_energy << "\n";
    CHEM_LOG_TEXT("Mole::HF", energies.str());
    nmo = static_cast<int>(mo_coeff.cols());
    CHEM_LOG_INFO("Mole::HF", "mo.shape= ({}, {})", nao, nmo);
    nsocc = spin - 1;
    ndocc = (nelec - nsocc) / 2;
    nocc = nsocc + ndocc;
    nvir = nmo - nocc;
    return true;
}

bool Mole::scfWithEarlyDiis(double conv_tol, int max_cycle)
{
    // Damping alone can carry the density away from a solution whose frontier
    // orbitals are nearly degenerate (stretched bonds): one more run then
    // extrapolates from the first iteration on.
    if (diis == "none" || diis_n <= 0)
        return false;
    CHEM_LOG_WARN("Mole::HF", "\tSCF not converged in {} cycles; trying again with DIIS from the first iteration",
                  max_cycle);
    SCFSettings settings = scfSettings();
    settings.diis_thre = std::numeric_limits<double>::infinity();
    const Eigen::MatrixXd D = initialGuess(A, overlap, guess, chk_file).density;
    return keepSCFResult(runSCF(A, overlap, packed_eri, D, E_elec, settings, conv_tol, max_cycle));
}

void Mole::checkClosedShell() const
{
    // Only closed shells: an open shell would silently get the energy of other electrons.
    if (nelec < 0)
        throw std::runtime_error(std::to_string(charge) + " > " + std::to_string(nelec + charge) + "\n" +
                                 "The charge is bigger than the electrons number");
    if (nelec % 2 != 0)
        throw std::runtime_error("ERROR: open-shell molecules are not supported: restricted Hartree-Fock needs an "
                                 "even number of electrons, this molecule has " + std::to_string(nelec));
    if (spin != 1)
        throw std::runtime_error("ERROR: spin multiplicity " + std::to_string(spin) +
                                 " is not supported: restricted Hartree-Fock needs a closed-shell singlet (spin = 1)");
    if (nelec > 2 * nao)
        throw std::runtime_error("ERROR: " + std::to_string(nelec) + " electrons do not fit in the " +
                                 std::to_string(nao) + " orbitals of the basis");
}

bool Mole::scf(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const PackedERI& eri, double conv_tol,
               int max_cycle)
{
    const Eigen::MatrixXd D = initialGuess(H, S, guess, chk_file).density;
    return keepSCFResult(runSCF(H, S, eri, D, E_elec, scfSettings(), conv_tol, max_cycle));
}

bool Mole::scf(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const ERITensor& eri, double conv_tol,
               int max_cycle)
{
    return scf(H, S, packERI(eri), conv_tol, max_cycle);
}

SCFSettings Mole::scfSettings() const
{
    SCFSettings settings;
    settings.occupied = nelec / 2;
    settings.mix = mix_scf;
    // A history of no entries cannot extrapolate: a non-positive size means damping only.
    settings.diis = diis != "none" && diis_n > 0;
    settings.diis_space = diis_n;
    settings.diis_thre = diis_thre;
    settings.print_out = print_out;
    settings.Enuc = Enuc;
    return settings;
}

bool Mole::keepSCFResult(const SCFResult& result)
{
    mo_coeff = result.mo_coeff;
    mo_energy = result.mo_energy;
    E_elec = result.E_elec;
    if (result.converged)
        scf_iters = result.iterations;
    return result.converged;
}

SCFResult Mole::runSCF(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const ERITensor& eri, Eigen::MatrixXd D,
                       double E_start, const SCFSettings& settings, double conv_tol, int max_cycle)
{
    return runSCF(H, S, packERI(eri), std::move(D), E_start, settings, conv_tol, max_cycle);
}

SCFResult Mole::runSCF(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const PackedERI& eri, Eigen::MatrixXd D,
                       double E_start, const SCFSettings& settings, double conv_tol, int max_cycle)
{
    const double mix = settings.mix;
    JKWorkspace work = makeJKWorkspace(eri.nao);
    SCFResult result;
    result.E_elec = E_start;
    std::vector<DIISEntry> history;
    double diis_thre = settings.diis_thre;
    DampingWatch watch(diis_thre);
    if (settings.print_out)
        CHEM_LOG_INFO("Mole::scf", " Iter        E_elec           E              E_dif          RMS(D)      Time(s)");
    for (int i = 1;;) {
        const auto iterationStart = Stopwatch::Clock::now();
        const double E_old = result.E_elec;
        const Eigen::MatrixXd D_old = D;
        Eigen::MatrixXd F = makeFock(H, D_old, eri, work);
        Eigen::MatrixXd err = diisError(F, D_old, S);
        result.mo_energy = eig(F, S, result.mo_coeff);
        D = closedShellDensity(result.mo_coeff, settings.occupied);
        result.E_elec = electronicEnergy(H, F, D);
        const double E_elec = result.E_elec;
        const double E_dif = E_elec - E_old;
        const double rms = (D - D_old).norm();
        const double time = Stopwatch::secondsSince(iterationStart);
        if (settings.print_out) {
            CHEM_LOG_INFO("Mole::scf", "E_elec = {}", E_elec);
            if (!settings.diis)
                CHEM_LOG_INFO("Mole::scf", " {:3d} {:16.8f} {:16.8f} {:14.8f} {:14.8f} {:10.5f}", i, E_elec,
                              E_elec + settings.Enuc, E_dif, rms, time);
        }
        // Both tests: a small energy step alone also happens far from the minimum
        // (stretched bonds, near-degenerate orbitals).
        if (conv_tol > std::abs(E_dif) && conv_tol > std::abs(rms)) {
            result.converged = true;
            result.iterations = i;
            // E_elec above pairs the previous density's Fock matrix with the new
            // density; the energy reported is that of the orbitals returned.
            result.E_elec = electronicEnergy(H, makeFock(H, D, eri, work), D);
            return result;
        }
        if (!settings.diis) {
            D = (1 - mix) * D_old + mix * D;
        } else {
            diisAppend(i, E_elec, F, D, err, history, settings.diis_space);
            if (std::abs(rms) >= diis_thre && dampingTooSlow(watch, rms, i))
                diis_thre = std::numeric_limits<double>::infinity();
            if (std::abs(rms) < diis_thre) {
                if (settings.print_out)
                    CHEM_LOG_INFO("Mole::scf", " {:3d} {:16.8f} {:16.8f} {:14.8f} {:14.8f} {:10.5f} CDIIS", i,
                                  E_elec, E_elec + settings.Enuc, E_dif, rms, time);
                F = diisExtrapolate(history);
                eig(F, S, result.mo_coeff);
                D = closedShellDensity(result.mo_coeff, settings.occupied);
            } else {
                D = (1 - mix) * D_old + mix * D;
            }
        }
        ++i;
        if (i >= max_cycle)
            return result;
    }
}

Eigen::MatrixXd Mole::makeFock(const Eigen::MatrixXd& H, const Eigen::MatrixXd& D, const PackedERI& eri,
                               JKWorkspace& work)
{
    Eigen::MatrixXd J, K;
    coulombExchange(eri, D, work, J, &K);
    // J and K of the one-spin density D: the Coulomb term of both spins is 2 J.
    return H + 2.0 * J - K;
}

Eigen::MatrixXd Mole::makeFock(const Eigen::MatrixXd& H, const Eigen::MatrixXd& D, const ERITensor& eri)
{
    const PackedERI packed = packERI(eri);
    JKWorkspace work = makeJKWorkspace(packed.nao);
    return makeFock(H, D, packed, work);
}

double Mole::electronicEnergy(const Eigen::MatrixXd& H, const Eigen::MatrixXd& F, const Eigen::MatrixXd& D)
{
    // E = 1/2 sum (H + F) P over the total density P = 2 D: D counts each doubly
    // occupied orbital once, so the 1/2 and the 2 cancel.
    return ((H + F).cwiseProduct(D)).sum();
}

Eigen::MatrixXd Mole::diisError(const Eigen::MatrixXd& F, const Eigen::MatrixXd& D, const Eigen::MatrixXd& S)
{
    return (F * D) * S - (S * D) * F;
}

void Mole::diisAppend(int iteration, double energy, Eigen::MatrixXd F, Eigen::MatrixXd D, Eigen::MatrixXd error,
                      std::vector<DIISEntry>& history, int space)
{
    history.push_back(DIISEntry{iteration, std::move(F), std::move(D), energy, std::move(error)});
    if (space >= 0 && history.size() > static_cast<std::size_t>(space))
        history.erase(history.begin());
}

Eigen::MatrixXd Mole::diisExtrapolate(const std::vector<DIISEntry>& history)
{
    const auto m = static_cast<Eigen::Index>(history.size());
    if (m == 0)
        return Eigen::MatrixXd();
    Eigen::MatrixXd B = Eigen::MatrixXd::Zero(m + 1, m + 1);
    for (Eigen::Index i = 0; i < m; ++i) {
        for (Eigen::Index j = 0; j < m; ++j)
            B(i, j) = history[i].error.cwiseProduct(history[j].error).sum();
        B(i, m) = B(m, i) = -1.0;
    }
    // Near convergence the error products fall below the LU's rank threshold
    // against the -1 border, which then drops them and returns an arbitrary old
    // Fock matrix. Scaling them to unit size leaves the coefficients unchanged.
    const double largest = B.topLeftCorner(m, m).cwiseAbs().maxCoeff();
    if (largest > 0.0)
        B.topLeftCorner(m, m) /= largest;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(m + 1);
    rhs(m) = -1.0;
    const Eigen::VectorXd c = B.fullPivLu().solve(rhs);
    Eigen::MatrixXd F = Eigen::MatrixXd::Zero(history[0].fock.rows(), history[0].fock.cols());
    for (Eigen::Index i = 0; i < m; ++i)
        F += c(i) * history[i].fock;
    return F;
}
