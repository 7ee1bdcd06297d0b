// The CCSD solver: Hartree-Fock, the integral blocks, the amplitude iterations
// with DIIS, and the initial UCC parameters from the doubles amplitudes.
#include "geometry/CCSD.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <omp.h>

#include "Core/Utilities/Tools/OmpThreadCount.h"
#include "geometry/CCParameters.h"
#include "geometry/Stopwatch.h"
#include "utils/logger/LoggerHolder.h"

namespace {

// t2 += R2 / D2, the step also written to `step`.
void takeStep(const Tensor4& R2, const Tensor4& D2, Tensor4& t2, double* step)
{
    // The tensors must share one shape, and so one storage order, for this flat loop to pair their
    // elements; step needs room for t2.size() values.
    const Eigen::Index size = t2.size();
    const double* r = R2.data();
    const double* d = D2.data();
    double* t = t2.data();
#pragma omp parallel for schedule(static) if (size > (1 << 16))
    for (Eigen::Index x = 0; x < size; ++x) {
        step[x] = r[x] / d[x];
        t[x] += step[x];
    }
}

double dot(const Eigen::VectorXd& x, const Eigen::VectorXd& y)
{
    // Above 65536 elements each thread sums its own part, so the last digits can depend on the
    // thread count.
    const Eigen::Index size = x.size();
    double sum = 0.0;
#pragma omp parallel for reduction(+ : sum) schedule(static) if (size > (1 << 16))
    for (Eigen::Index k = 0; k < size; ++k)
        sum += x(k) * y(k);
    return sum;
}

// Bounds the amplitude iterations only; the limits passed to run_scf go to Hartree-Fock.
constexpr int kMaxCycle = 1000;
// Compared with the energy change between two cycles, not with the size of the residuals.
constexpr double kTolerance = 1e-8;

// The OpenMP thread count for the length of a scope. CCSD of a small molecule runs
// on one thread: its many short parallel regions would cost more than they save.
// Eigen's own products stay single-threaded meanwhile: the large ones are shared out
// by rows or columns (DenseProducts.h).
class ThreadLimit
{
public:
    explicit ThreadLimit(int threads) : m_threads(threads) { Eigen::setNbThreads(1); }
    ~ThreadLimit() { Eigen::setNbThreads(0); } // back to following OpenMP
    // The destructor of a copy would lift Eigen's limit while the original scope is still running.
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    Vessan::OmpThreadCount m_threads;
};

// About 5e7 operations of one iteration per thread.
int threadsFor(int nocc, int nvir)
{
    // Held as doubles because v^4 alone no longer fits an int from v = 216 on.
    const double o = nocc, v = nvir;
    const double work = 14.0 * o * o * o * v * v * v + 0.5 * o * o * v * v * v * v;
    // For nocc = 10 and nvir = 50 the work is 1.75e9 + 3.125e8 = 2.06e9, which asks for 41 threads
    // before the cap. A small case such as 5 and 19 comes to 1.4e7, truncates to 0 and is raised
    // to 1.
    return std::clamp(static_cast<int>(work / 5e7), 1, omp_get_max_threads());
}

} // namespace

CCSD::CCSD(const std::string& geometry, const std::string& basis, int charge, int spin, bool bohr, bool pure,
           std::string unused, std::string coord_type)
    : Mole(geometry, basis, charge, spin, bohr, pure, std::move(unused), std::move(coord_type))
{
}

void CCSD::checkClosedShell() const
{
    // Here spin is the multiplicity, 2S + 1, so a singlet has the value 1. The amplitude equations
    // assume doubly occupied orbitals and would give wrong energies for anything else.
    if (nelec % 2 != 0 || spin != 1)
        throw std::runtime_error("ERROR: CCSD is built for closed shells only (an even electron count and spin "
                                 "multiplicity 1); this molecule has " +
                                 std::to_string(nelec) + " electrons and multiplicity " + std::to_string(spin));
}

bool CCSD::run_scf(double conv_tol, int max_cycle)
{
    checkClosedShell();
    if (!HF(max_cycle, conv_tol))
        return false;
    const auto start = Stopwatch::Clock::now();
    // These locals hide the members nmo and nvir, which stay as they are here.
    const int nmo = static_cast<int>(mo_energy.size());
    const int nvir = nmo - nocc;
    bool converged = false;
    {
        // The inner braces end the thread limit and free the integral blocks before the results
        // are logged.
        const ThreadLimit threads(threadsFor(nocc, nvir));
        // The blocks are made from a full atomic-orbital tensor, released once they
        // are: the molecule's integrals stay as Hartree-Fock left them (packed), and
        // ao2mo (its Hamiltonian) unpacks them again when asked.
        ERITensor ao = aoTwoElectronIntegrals();
        Eigen::MatrixXd F = calc_fock(A, ao, mo_coeff, nocc);
        // F is moved into the blocks, so from here on the Fock matrix is read as ints.fock.
        const CCIntegrals ints = calc_integrals(ao, mo_coeff, std::move(F), nocc);
        // Assigning an empty tensor frees the full one before the iterations allocate their own
        // large intermediates.
        ao = ERITensor();
        CHEM_LOG_INFO("CCSD::run_scf", "MO.shape= ({}, {}, {}, {})", nmo, nmo, nmo, nmo);
        const Tensor4 D2 = calc_D2(ints.fock, nocc, nvir);
        const Eigen::MatrixXd D1 = calc_D1(ints.fock, nocc, nvir);
        converged = ccsd_iter(ints, D1, D2, kMaxCycle, kTolerance);
    }
    if (!converged)
        return false;
    CHEM_LOG_INFO("CCSD::run_scf", "\tCCSD Correlation energy = {:18.10f}", Ecorr);
    CHEM_LOG_INFO("CCSD::run_scf", "\tCCSD energy = {:18.10f}", Ehf + Ecorr);
    CHEM_LOG_INFO("CCSD::run_scf", "\tCCSD Iterations takes {:10.6f} seconds", Stopwatch::secondsSince(start));
    return true;
}

bool CCSD::ccsd_iter(const CCIntegrals& ints, const Eigen::MatrixXd& D1, const Tensor4& D2, int max_cycle,
                     double tol)
{
    // Singles start at zero and doubles at their second-order (MP2) values. With Ecorr at 0, the
    // first dE is the whole first energy.
    Eigen::MatrixXd t1 = Eigen::MatrixXd::Zero(ints.nocc, ints.nvir);
    Tensor4 t2 = calc_t2_mp2(D2, ints);
    Ecorr = 0.0;
    DiisHistory history;
    CHEM_LOG_INFO("CCSD::ccsd_iter", " Iter        E_ccsd           E_dif      Time(s)");
    for (int k = 1; k <= max_cycle; ++k) {
        const auto iterationStart = Stopwatch::Clock::now();
        const double E_old = Ecorr;
        const CCFockIntermediates f = calc_F_intermediates(t1, t2, ints);
        // Both residuals must come from the same old amplitudes, so t1 may change only after R2 is
        // formed. They keep the diagonal Fock terms, which is why R/D is a correction to the
        // amplitudes and not their new value.
        const Eigen::MatrixXd R1 = calc_R1(t1, t2, ints, f);
        const Tensor4 R2 = calc_R2(t1, t2, ints, f);
        // The steps R/D, added to the amplitudes and kept as the error vector [dt1; dt2].
        const Eigen::MatrixXd dt1 = R1.cwiseQuotient(D1);
        t1 += dt1;
        Eigen::VectorXd error(dt1.size() + R2.size());
        error.head(dt1.size()) = flatten_matrix(dt1);
        takeStep(R2, D2, t2, error.data() + dt1.size());
        const double E = calc_energy(t1, t2, ints);
        Ecorr = E;
        const double dE = E - E_old;
        // Tested before the DIIS step, so the stored T1 and T2 are exactly the amplitudes that
        // gave Ecorr. Without convergence T1 and T2 are not assigned, while Ecorr keeps the energy
        // of the last cycle.
        if (std::abs(dE) < tol) {
            CHEM_LOG_INFO("CCSD::ccsd_iter", "CCSD Iterations have converged!");
            T1 = t1;
            T2 = t2;
            return true;
        }
        if (k == max_cycle) {
            CHEM_LOG_INFO("CCSD::ccsd_iter", "Maximum number of iterations exceeded.");
            return false;
        }
        // The history pairs the amplitudes after the step with the step itself as their error. The
        // next cycle then starts from the extrapolated mixture, not from the plain update.
        diis_push(history, t1, t2, std::move(error));
        const Eigen::VectorXd c = diis_coefficients(history);
        t2 = diis_t2(history, c);
        t1 = diis_t1(history, c);
        CHEM_LOG_INFO("CCSD::ccsd_iter", " {:3d} {:16.8f} {:14.8f} {:10.5f}", k, Ecorr, dE,
                      Stopwatch::secondsSince(iterationStart));
    }
    // Reached only when max_cycle is below 1, since the last cycle returns inside the loop.
    return false;
}

ERITensor CCSD::get_t2()
{
    return T2;
}

std::vector<double> CCSD::get_CCSD_energy() const
{
    return {Ehf + Ecorr, Ecorr};
}

std::vector<double> CCSD::get_init_para(std::string level, bool restricted)
{
    // Kept so that a failed check can put back these three values after applyActiveSpace; on
    // success the active-space values remain.
    const int nelec0 = nelec, nmo0 = nmo, nvir0 = nvir;
    const int orbitals = static_cast<int>(mo_energy.size());
    applyActiveSpace();
    const int activeOcc = (nelec + 1) / 2;
    // With nocc = 5 and, after the call, nelec = 4 and nmo = 4, there are 2 active occupied and 2
    // active virtual orbitals, frozen is 3, and the window is [3, 7) of the full orbital list.
    const int activeVir = nmo - activeOcc;
    // The active block of T2: its occupied orbitals follow the frozen ones.
    const int frozen = nocc - activeOcc;
    if (frozen < 0 || frozen + nmo > orbitals) {
        const std::string message = "ERROR: the active orbitals [" + std::to_string(frozen) + ", " +
                                    std::to_string(frozen + nmo) + ") with " + std::to_string(nelec) +
                                    " electrons do not fit the " + std::to_string(orbitals) + " molecular orbitals";
        nelec = nelec0;
        nmo = nmo0;
        nvir = nvir0;
        throw std::runtime_error(message);
    }
    const int count = getCCParaNum(level, activeOcc, activeVir, restricted);
    // Where T2 does not cover the window, amplitude() supplies 0 and the parameter starts from
    // zero.
    return getParaFromAmplitudes(activeAmplitudes(T2, frozen, activeOcc, activeVir), activeOcc, activeVir, count,
                                 restricted);
}

// ---------------------------------------------------------------- DIIS

Eigen::VectorXd CCSD::flatten_matrix(const Eigen::MatrixXd& m)
{
    // The Map is only a view; returning a VectorXd copies the elements in column-major order, with
    // the occupied index fastest for t1.
    return Eigen::Map<const Eigen::VectorXd>(m.data(), m.size());
}

Eigen::VectorXd CCSD::flatten_tensor(const Tensor4& t)
{
    return Eigen::Map<const Eigen::VectorXd>(t.data(), t.size());
}

void CCSD::diis_push(DiisHistory& history, const Eigen::MatrixXd& t1, const Tensor4& t2, Eigen::VectorXd error)
{
    // Row and column k of history.dots belong to entries[k]. The old products are reused, so a
    // push costs n + 1 dot products instead of a full rebuild.
    auto& entries = history.entries;
    const auto n = static_cast<Eigen::Index>(entries.size());
    Eigen::MatrixXd dots(n + 1, n + 1);
    dots.topLeftCorner(n, n) = history.dots;
    for (Eigen::Index k = 0; k < n; ++k)
        dots(k, n) = dots(n, k) = dot(entries[static_cast<std::size_t>(k)].error, error);
    // Must come before error is moved into the new entry.
    dots(n, n) = dot(error, error);
    entries.push_back(DiisEntry{t1, t2, std::move(error)});
    // Dropping the oldest entry has to remove its first row and column too. At this point n equals
    // kDiisSpace, so the kept corner again matches the entries.
    if (entries.size() > kDiisSpace) {
        entries.erase(entries.begin());
        history.dots = dots.bottomRightCorner(n, n);
    } else {
        history.dots = std::move(dots);
    }
}

Eigen::VectorXd CCSD::diis_coefficients(const DiisHistory& history)
{
    // Finds the weights c that minimise the norm of the combined error under sum c = 1, by solving
    // the linear system with a Lagrange multiplier as its last unknown. For two orthogonal errors
    // with squared norms 4 and 1 the weights are 0.2 and 0.8.
    const auto n = static_cast<Eigen::Index>(history.entries.size());
    Eigen::MatrixXd B = Eigen::MatrixXd::Zero(n + 1, n + 1);
    B.topLeftCorner(n, n) = history.dots;
    // Scaled by the largest |B(k,l)|; all-zero errors (nothing left to correct) stay unscaled.
    const double largest = n == 0 ? 0.0 : B.topLeftCorner(n, n).cwiseAbs().maxCoeff();
    // Near convergence the products become tiny beside the border of -1 and could be taken for
    // zero when the rank is judged. Scaling them changes only the multiplier, not the weights.
    if (largest > 0.0 && std::isfinite(largest))
        B.topLeftCorner(n, n) /= largest;
    B.col(n).head(n).setConstant(-1.0);
    B.row(n).head(n).setConstant(-1.0);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(n + 1);
    // The last row reads -sum c = -1, which fixes the sum of the weights at 1.
    rhs(n) = -1.0;
    // Full pivoting still yields a solution when errors are linearly dependent and B is singular.
    // The multiplier is cut off by head(n).
    return B.fullPivLu().solve(rhs).head(n);
}

Tensor4 CCSD::diis_t2(const DiisHistory& history, const Eigen::VectorXd& c)
{
    // Needs a non-empty history and one weight per entry, in the same order. Summing over the
    // entries inside the element loop avoids a temporary tensor for each of them.
    const auto& entries = history.entries;
    Tensor4 t2(entries.front().t2.dimensions());
    const Eigen::Index size = t2.size(), n = c.size();
    double* out = t2.data();
#pragma omp parallel for schedule(static) if (size > (1 << 16))
    for (Eigen::Index x = 0; x < size; ++x) {
        double sum = 0.0;
        for (Eigen::Index k = 0; k < n; ++k)
            sum += c(k) * entries[static_cast<std::size_t>(k)].t2.data()[x];
        out[x] = sum;
    }
    return t2;
}

Eigen::MatrixXd CCSD::diis_t1(const DiisHistory& history, const Eigen::VectorXd& c)
{
    // Uses the same weights as diis_t2, because the error vector covers singles and doubles
    // together and both must be mixed alike.
    const auto& entries = history.entries;
    Eigen::MatrixXd t1 = entries.front().t1 * c(0);
    for (std::size_t k = 1; k < entries.size(); ++k)
        t1 += entries[k].t1 * c(static_cast<Eigen::Index>(k));
    return t1;
}
