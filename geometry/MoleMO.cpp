// Integrals in the molecular-orbital basis and MP2.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "geometry/Mole.h"
#include "geometry/Stopwatch.h"
#include "utils/logger/LoggerHolder.h"

namespace {

using RowMap = Eigen::Map<Eigen::MatrixXd>;
using ConstMap = Eigen::Map<const Eigen::MatrixXd>;

// out(p, x) = sum_mu C(mu, p) in(mu, x) for `count` columns x.
void transformFirstIndex(const double* in, double* out, const Eigen::MatrixXd& C, Eigen::Index count)
{
    const Eigen::Index nao = C.rows(), nmo = C.cols();
    // noalias() writes straight into out, so the two buffers must not overlap; transformERI
    // alternates between two for this reason.
    RowMap(out, nmo, count).noalias() = C.transpose() * ConstMap(in, nao, count);
}

// Per slab of `rows` x nao: out_slab = in_slab * C, for `slabs` slabs.
void transformInnerIndex(const double* in, double* out, const Eigen::MatrixXd& C, Eigen::Index rows,
                         Eigen::Index slabs)
{
    // Each slab reads and writes its own stretch of the buffers, so the slabs can run in parallel;
    // a handful of them is done serially.
    const Eigen::Index nao = C.rows(), nmo = C.cols();
#pragma omp parallel for schedule(static) if (slabs > 8)
    for (Eigen::Index s = 0; s < slabs; ++s)
        RowMap(out + s * rows * nmo, rows, nmo).noalias() = ConstMap(in + s * rows * nao, rows, nao) * C;
}

} // namespace

void Mole::transformERI(ERITensor& eri, const Eigen::MatrixXd& C)
{
    // Four quarter transforms, each a matrix product over one index of the
    // column-major tensor; the stored tensor and one temporary take turns.
    const Eigen::Index nao = C.rows(), nmo = C.cols();
    // Checked up front because the maps below work on raw pointers and know nothing of the
    // tensor's real size.
    const auto& d = eri.dimensions();
    if (d[0] != nao || d[1] != nao || d[2] != nao || d[3] != nao)
        throw std::invalid_argument("transformERI: the tensor and the coefficients differ in size");
    // Sized for the largest intermediate it receives, the first. For nao = 3 and nmo = 2 the steps
    // hold 54, 36, 24 and 16 values. The tensor's own storage serves as the other buffer, which
    // needs nmo to be no larger than nao.
    std::vector<double> t(static_cast<std::size_t>(nmo * nao * nao * nao));
    double* a = eri.data();
    transformFirstIndex(a, t.data(), C, nao * nao * nao);          // (p, nu, lambda, sigma)
    transformInnerIndex(t.data(), a, C, nmo, nao * nao);           // (p, q, lambda, sigma)
    transformInnerIndex(a, t.data(), C, nmo * nmo, nao);           // (p, q, r, sigma)
    RowMap(a, nmo * nmo * nmo, nmo).noalias() = ConstMap(t.data(), nmo * nmo * nmo, nao) * C; // (p, q, r, s)
    // With fewer orbitals than functions the result fills only the front of the old storage, nmo^4
    // values without gaps, and is copied into a tensor of the right shape.
    if (nmo != nao) {
        ERITensor result(nmo, nmo, nmo, nmo);
        std::copy(a, a + result.size(), result.data());
        eri = std::move(result);
    }
}

// Reuses the packed integrals if they match the present basis size and computes them from the
// libcint tables otherwise. data() empties the packed form, so integrals of an earlier geometry
// are not picked up here.
ERITensor Mole::aoTwoElectronIntegrals() const
{
    if (!packed_eri.empty() && packed_eri.nao == nao)
        return unpackERI(packed_eri);
    if (pure)
        return getERISph(atm.data(), natom, bas.data(), nbas, env.data());
    return getERICart(atm.data(), natom, bas.data(), nbas, env.data());
}

// Replaces A and eri by their orbital-basis values. A must be in the atomic-orbital basis on
// entry, and so must eri if it is filled; a second call would transform them twice.
void Mole::ao2mo()
{
    const auto start = Stopwatch::Clock::now();
    if (eri.size() == 0 && mo_coeff.size() > 0)
        eri = aoTwoElectronIntegrals();
    Eigen::MatrixXd h = mo_coeff.transpose() * A * mo_coeff;
    A = h;
    transformERI(eri, mo_coeff);
    CHEM_LOG_INFO("Mole::ao2mo", "\t1-e and 2-e integral transform takes      {:.2f} seconds",
                  Stopwatch::secondsSince(start));
}

// Computes the closed-shell MP2 amplitudes for occupied orbitals [first, nocc) and virtual ones
// [nocc, end). The tensor passed in, which hides the member of the same name, must hold orbital
// integrals. The amplitudes are returned, while the energy is only logged.
ERITensor Mole::mp2(const ERITensor& eri, int first, int end)
{
    // Both the orbital energies and the tensor are indexed up to end, so the shorter one sets the
    // limit.
    const int orbitals = std::min<int>(static_cast<int>(mo_energy.size()), static_cast<int>(eri.dimension(0)));
    checkWindow(first, end, orbitals, "MP2");
    // With nocc = 5, first = 1 and end = 7 the amplitudes have the shape 4 x 4 x 2 x 2, and their
    // indices count from the start of each range.
    const int no = nocc - first, nv = end - nocc;
    ERITensor t2(no, no, nv, nv);
    // A new tensor is not initialised, and pairs skipped for a zero denominator would otherwise
    // keep arbitrary values.
    t2.setZero();
    const Eigen::VectorXd& e = mo_energy;
    double energy = 0.0;
    for (int b = nocc; b < end; ++b) {
        for (int j = first; j < nocc; ++j) {
            for (int a = nocc; a < end; ++a) {
                for (int i = first; i < nocc; ++i) {
                    const double denominator = e(i) + e(j) - e(a) - e(b);
                    if (denominator == 0.0) {
                        CHEM_LOG_WARN("Mole::mp2", "\tMP2 pair ({}, {}) -> ({}, {}) has a zero denominator and is skipped",
                                      i, j, a, b);
                        continue;
                    }
                    const double x = eri(i, a, j, b) / denominator;
                    t2(i - first, j - first, a - nocc, b - nocc) = x;
                    // Twice the direct minus the exchange integral, times the amplitude: this sums
                    // over the spins of a closed shell.
                    energy += (2 * eri(i, a, j, b) - eri(i, b, j, a)) * x;
                }
            }
        }
    }
    CHEM_LOG_INFO("Mole::mp2", "\tMP2 Correlation  energy (a.u) is :          {:22.15f}  ", energy);
    CHEM_LOG_INFO("Mole::mp2", "\tMP2 energy (a.u) is :                       {:22.15f}  ", energy + Ehf);
    return t2;
}

// Requires 0 <= first <= nocc <= end <= orbitals. Equality is allowed, so a window may have no
// occupied or no virtual orbitals; mp2 then sums nothing and gets a correlation energy of zero.
void Mole::checkWindow(int first, int end, int orbitals, const char* what) const
{
    if (first < 0 || first > nocc || nocc > end || end > orbitals)
        throw std::runtime_error(std::string("ERROR: the ") + what + " window [" + std::to_string(first) + ", " +
                                 std::to_string(end) + ") does not fit the " + std::to_string(orbitals) +
                                 " orbitals with " + std::to_string(nocc) + " occupied");
}
