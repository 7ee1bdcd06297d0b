/*
 * Supplies the molecule tests with reference arrays, fixed geometries, ready-made molecules, a
 * throwaway basis directory and two small exact solvers for fermion operators. makeMole looks a
 * geometry up by name and builds a neutral molecule from it, with the coordinates in Angstrom. The
 * scratch directory redirects the global execute path for as long as it lives. Both solvers write
 * determinants as bit masks, one bit per mode, and share one routine that applies a term and
 * tracks its sign.
 */
#include "MoleculeTestSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../fixtures/DataEnvironment.h"

namespace {

// The variable exists so that the call runs during static initialisation, before the tests start.
// GoogleTest takes ownership of the object, so it is not deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DataEnvironment);

} // namespace

std::map<std::string, RefArray> readReference(const std::string& caseName)
{
    return readFixtureArrays(std::string(ZARNEX_TEST_FIXTURES_DIR) + "molecule_" + caseName + ".txt");
}

std::string testGeometry(const std::string& molecule)
{
    static const std::map<std::string, std::string> geometries = {
        {"h2", "H 0 0 0, H 0 0 0.74"},
        {"lih", "Li 0 0 0, H 0 0 1.595"},
        {"h2o", "O 0 0 0.1173, H 0 0.7572 -0.4692, H 0 -0.7572 -0.4692"},
        {"n2", "N 0 0 0, N 0 0 1.0977"},
    };
    // at() throws std::out_of_range for a name that is not in the table.
    return geometries.at(molecule);
}

const std::vector<MoleculeCase> kMoleculeCases = {
    {"h2_sto3g", "h2", "STO-3G"},   {"lih_sto3g", "lih", "STO-3G"}, {"h2o_sto3g", "h2o", "STO-3G"},
    {"n2_sto3g", "n2", "STO-3G"},   {"h2_631gs", "h2", "6-31G*"},   {"lih_631gs", "lih", "6-31G*"},
    {"h2o_631gs", "h2o", "6-31G*"}, {"n2_631gs", "n2", "6-31G*"},
};

std::string moleculeCaseName(const ::testing::TestParamInfo<MoleculeCase>& info)
{
    // The reference name doubles as the test name, so it must be unique in the table and made of
    // letters, digits and underscores.
    return info.param.reference;
}

Mole makeMole(const std::string& molecule, const std::string& basis, bool pure)
{
    return Mole(testGeometry(molecule), basis, 0, 1, false, pure, "", "rectangular");
}

// The old path is saved before anything changes, and the global is redirected as the last step, so
// an exception on the way leaves it as it was.
ScratchBasisDir::ScratchBasisDir() : m_previous(Vessan::currentExecutePath)
{
    // mkdtemp overwrites the X's in place and returns a pointer into this array, hence a writable
    // local and the copy into m_path below.
    char pattern[] = "/tmp/zarnex_basis_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        throw std::runtime_error("mkdtemp failed");
    m_path = std::string(dir) + "/";
    std::filesystem::create_directories(m_path + "basis");
    Vessan::currentExecutePath = m_path;
}

// Restores the path first and then deletes the files. The error_code overload is used because a
// destructor must not throw. Nested objects have to end in reverse order, or an outdated path
// would be put back.
ScratchBasisDir::~ScratchBasisDir()
{
    Vessan::currentExecutePath = m_previous;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ScratchBasisDir::write(const std::string& file, const std::string& text) const
{
    std::ofstream out(m_path + "basis/" + file, std::ios::binary);
    out << text;
}

namespace {

// Applies the term's ladder operators right to left; false when the result vanishes.
bool applyTerm(const std::vector<Vessan::OrbitalAct>& acts, std::uint64_t& det, double& sign)
{
    for (auto it = acts.rbegin(); it != acts.rend(); ++it) {
        const std::uint64_t bit = std::uint64_t(1) << it->first;
        const bool occupied = (det & bit) != 0;
        // The second member is true for a creator. Creating in an occupied mode or annihilating in
        // an empty one gives zero; det and sign may then be half changed, so callers drop them.
        if (occupied == it->second)
            return false;
        // Each occupied mode below the one acted on contributes a factor of -1. Annihilating mode
        // 2 in 0111 passes two of them, so the sign stays and 0011 remains.
        if (__builtin_popcountll(det & (bit - 1)) % 2)
            sign = -sign;
        det ^= bit;
    }
    return true;
}

} // namespace

// Builds the operator's matrix over the determinants with the given number of electrons and
// diagonalises it in full. Four modes with two electrons give 6 of the 16 bit masks. The lookup
// table has 2^modes entries, so this suits small cases only.
double lowestInSector(const Vessan::FermionOperator& op, int modes, int electrons)
{
    std::vector<std::uint64_t> dets;
    std::vector<int> index(std::size_t(1) << modes, -1);
    for (std::uint64_t d = 0; d < (std::uint64_t(1) << modes); ++d) {
        if (__builtin_popcountll(d) == electrons) {
            index[d] = static_cast<int>(dets.size());
            dets.push_back(d);
        }
    }
    const auto n = static_cast<Eigen::Index>(dets.size());
    Eigen::MatrixXd H = Eigen::MatrixXd::Zero(n, n);
    for (const auto& term : op.data()) {
        const auto& acts = term.first.first;
        bool inside = true;
        for (const auto& act : acts)
            inside = inside && act.first < static_cast<std::size_t>(modes);
        // Such a term would produce masks beyond the lookup table, so it is reported as a failure
        // and left out of the matrix.
        if (!inside) {
            ADD_FAILURE() << "term " << term.first.second << " acts outside the " << modes << " modes";
            continue;
        }
        for (Eigen::Index col = 0; col < n; ++col) {
            std::uint64_t det = dets[static_cast<std::size_t>(col)];
            double sign = 1.0;
            if (!applyTerm(acts, det, sign))
                continue;
            // Terms must conserve the number of electrons: a mask outside the sector has index -1,
            // which is no valid row. Only the real part of the coefficient enters.
            H(index[det], col) += sign * term.second.real();
        }
    }
    // The eigensolver reads one triangle of the matrix, so a lack of symmetry would otherwise go
    // unnoticed. Its eigenvalues come in increasing order, which makes the first one the lowest.
    EXPECT_LT((H - H.transpose()).cwiseAbs().maxCoeff(), 1e-10) << "the sector matrix is not symmetric";
    return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(H).eigenvalues()(0);
}

// Expectation value of the operator in one determinant: a term counts only if it leads back to the
// same mask, so no matrix is needed.
double determinantEnergy(const Vessan::FermionOperator& op, std::uint64_t det)
{
    double energy = 0.0;
    for (const auto& term : op.data()) {
        std::uint64_t result = det;
        double sign = 1.0;
        if (applyTerm(term.first.first, result, sign) && result == det)
            energy += sign * term.second.real();
    }
    return energy;
}
