// Integrals by name about a centre, and QM/MM point charges.
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "Core/Foundation/Constants.h"
#include "geometry/Mole.h"
#include "geometry/NamedIntegrals.h"

namespace {

using Vessan::kBohrRadius;

void checkChargePositions(const std::vector<double>& charges, const std::vector<double>& positions)
{
    // Three coordinates belong to each charge, so two charges need six values; two empty vectors
    // pass.
    if (positions.size() != 3 * charges.size())
        throw std::runtime_error(std::string("ERROR: the length of qmmm_charges and ") +
                                 "qmmm_charge_positions do not match!");
}

} // namespace

void Mole::setQMMMCharges(std::vector<double> charges, std::vector<double> positions)
{
    // The check runs before any member changes, so a mismatch leaves the earlier charges in place.
    checkChargePositions(charges, positions);
    // The positions always arrive in angstrom, so every call converts them.
    for (auto& value : positions)
        value /= kBohrRadius;
    qmmm = true;
    qmmm_charges = std::move(charges);
    qmmm_charge_positions = std::move(positions);
    qmmm_in_bohr = true;
}

// Hands the charges to libcint as grid points. This has to run before addQMMMPotential, whose
// integrals read the points from env.
void Mole::setQMMMGrids()
{
    checkChargePositions(qmmm_charges, qmmm_charge_positions);
    const std::size_t m = qmmm_charges.size();
    // Copying just the first nenv entries drops the points of an earlier call, so repeated calls
    // replace them instead of piling them up. nenv itself stays unchanged.
    std::vector<double> grown(env.begin(), env.begin() + nenv);
    grown.insert(grown.end(), qmmm_charge_positions.begin(), qmmm_charge_positions.begin() + 3 * m);
    // libcint finds the points through these two slots: their number, and the offset in env where
    // their coordinates start. With two charges the coordinates fill env[nenv] to env[nenv + 5].
    grown[CINT_NGRIDS] = static_cast<double>(m);
    grown[CINT_PTR_GRIDS] = nenv;
    env = std::move(grown);
}

void Mole::addQMMMNuclearEnergy()
{
    checkChargePositions(qmmm_charges, qmmm_charge_positions);
    const auto charges = getAtomCharges();
    // Starting from the bare nuclear repulsion and assigning Enuc at the end means that a second
    // call does not count the charges twice.
    double energy = nuclearRepulsion();
    for (std::size_t a = 0; a < size(); ++a) {
        const Point& r = (*this)[a].position;
        for (std::size_t c = 0; c < qmmm_charges.size(); ++c) {
            const double dx = r.x - qmmm_charge_positions[3 * c];
            const double dy = r.y - qmmm_charge_positions[3 * c + 1];
            const double dz = r.z - qmmm_charge_positions[3 * c + 2];
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Throws before the division could blow up, and before Enuc is touched.
            if (d < 1e-8)
                throw std::runtime_error("The charge is too close to the atom");
            energy += charges[a] * qmmm_charges[c] / d;
        }
    }
    Enuc = energy;
}

// Subtracts the attraction of the electrons to the point charges from H in place, so each call on
// the same H subtracts it again. H needs one row and column per basis function.
void Mole::addQMMMPotential(Eigen::MatrixXd& H)
{
    const std::string name = pure ? "int1e_grids_sph" : "int1e_grids_cart";
    CintIntegralFunction integral = pure ? int1e_grids_sph : int1e_grids_cart;
    // Entry k is the first basis function of shell k; the extra last entry is the total number of
    // functions.
    std::vector<int> aoLoc(static_cast<std::size_t>(nbas) + 1);
    makeAOLoc(aoLoc.data(), bas.data(), nbas, name);
    const std::int64_t n = aoLoc[nbas];
    const std::int64_t m = static_cast<std::int64_t>(qmmm_charges.size());
    if (m == 0)
        return;
    std::vector<double> buffer(static_cast<std::size_t>(n * n * m), 0.0);
    auto opt = makeIntegralOptimizer(atm.data(), natom, bas.data(), nbas, env.data(), name);
    const int slice[4] = {0, nbas, 0, nbas};
    fillInt1eGrids(integral, buffer.data(), 1, 1, slice, aoLoc.data(), opt.get(), atm.data(), natom, bas.data(),
                   nbas, env.data());
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = 0; i < n; ++i) {
            // The charge index runs fastest in the buffer, then i, then j. With m = 2 and n = 3,
            // the pair i = 1, j = 2 starts at 2 * (1 + 3 * 2) = 14 and takes entries 14 and 15.
            const double* values = &buffer[static_cast<std::size_t>(m * (i + n * j))];
            double v = 0.0;
            for (std::int64_t c = 0; c < m; ++c)
                v += qmmm_charges[static_cast<std::size_t>(c)] * values[c];
            // The integrals are of 1/distance and an electron has charge -1, so a positive point
            // charge lowers the matrix element.
            H(i, j) -= v;
        }
    }
}

// Integrals of 1/|r - centre| or their gradient form, over spherical functions whatever pure says.
// The centre is used as given, without unit conversion, and stays in env after the call.
Eigen::MatrixXd Mole::get_int1e_rinv(std::vector<double> centre, std::string name)
{
    if (centre.size() < 3)
        throw std::invalid_argument("ERROR: the centre needs three coordinates");
    env[CINT_PTR_RINV_ORIG] = centre[0];
    env[CINT_PTR_RINV_ORIG + 1] = centre[1];
    env[CINT_PTR_RINV_ORIG + 2] = centre[2];
    int comp = 0;
    CintIntegralFunction integral = nullptr;
    if (name == "int1e_rinv") {
        comp = 1;
        integral = int1e_rinv_sph;
    } else if (name == "int1e_iprinv") {
        comp = 3;
        integral = int1e_iprinv_sph;
    } else {
        throw std::runtime_error("ERROR: invalid intor name " + name);
    }
    std::vector<int> aoLoc(static_cast<std::size_t>(nbas) + 1);
    makeAOLoc(aoLoc.data(), bas.data(), nbas, name + "_sph");
    const std::int64_t n = aoLoc[nbas];
    std::vector<double> buffer(static_cast<std::size_t>(comp * n * n), 0.0);
    auto opt = makeIntegralOptimizer(atm.data(), natom, bas.data(), nbas, env.data(), name);
    const int slice[4] = {0, nbas, 0, nbas};
    fillInt1eMatrix(integral, buffer.data(), comp, 0, slice, aoLoc.data(), opt.get(), atm.data(), natom,
                    bas.data(), nbas, env.data());
    Eigen::MatrixXd result(comp * n, n);
    // The components are stacked as blocks of n rows, and the buffer's fast index i becomes the
    // column. With n = 2, buffer entry 5 (k = 1, i = 1, j = 0) lands in row 2, column 1.
    for (int k = 0; k < comp; ++k)
        for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t i = 0; i < n; ++i)
                result(k * n + j, i) = buffer[static_cast<std::size_t>(k * n * n + i + n * j)];
    return result;
}
