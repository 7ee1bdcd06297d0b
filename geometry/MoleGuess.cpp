// Initial densities of the SCF: core Hamiltonian, chk file, zero, atomic superposition.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "geometry/ElementTables.h"
#include "geometry/LibcintApi.h"
#include "geometry/Mole.h"

namespace {

const char* const kMinimalBasis = "sto-3g";

BasisSet minimalBasis(bool pure, const std::unordered_map<std::string, int>& element_counts)
{
    BasisSet minimal;
    minimal.name = kMinimalBasis;
    minimal.pure = pure;
    loadBasisSet(minimal, element_counts);
    return minimal;
}

int minimalFunctionCount(const std::vector<Shell>& shells, bool pure)
{
    int count = 0;
    for (const auto& shell : shells)
        count += shell.nctr * (pure ? 2 * shell.l + 1 : (shell.l + 1) * (shell.l + 2) / 2);
    return count;
}

std::string chkHeader(int nao)
{
    char header[96];
    std::snprintf(header, sizeof(header), "Alpha MO coefficients                      R   N=%12d", nao * nao);
    return header;
}

// env of the guess arrays: the reserved slots, then x, y, z per atom.
int guessEnvStart(int natm)
{
    return CINT_PTR_ENV_START + 3 * natm;
}

} // namespace

Eigen::MatrixXd Mole::init_guess(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, std::string guess_name,
                                 std::string chk)
{
    if (guess_name == "core") {
        eig(H, S, mo_coeff);
        return makeDensity(mo_coeff);
    }
    if (guess_name == "read") {
        mo_coeff = readChkFile(chk, nao);
        std::cout << "\n\tMolecular orbital:\n" << mo_coeff << std::endl;
        return makeDensity(mo_coeff);
    }
    const Eigen::MatrixXd zero = Eigen::MatrixXd::Zero(H.rows(), H.cols());
    if (guess_name == "zero")
        return zero;
    // "SAD", and any name we do not know, start from atomic densities where the
    // occupation table covers every atom.
    for (int z : getAtomCharges())
        if (z > 20)
            return zero;
    return sadGuess(S);
}

Eigen::MatrixXd Mole::sadOverlap()
{
    const BasisSet minimal = minimalBasis(pure, element_counts);
    const BasisSet* sets[2] = {&basis_set, &minimal};
    const int natm = static_cast<int>(size());
    int length = guessEnvStart(natm);
    for (const BasisSet* set : sets)
        for (const auto& atom : *this)
            for (const auto& shell : set->shells.at(atom.symbol))
                length += shell.nprim * (1 + shell.nctr);
    std::vector<double> localEnv(static_cast<std::size_t>(length), 0.0);
    std::vector<int> localAtm(static_cast<std::size_t>(CINT_ATM_SLOTS) * natm, 0);
    std::vector<int> localBas;
    for (int a = 0; a < natm; ++a) {
        const Point& p = (*this)[a].position;
        localEnv[CINT_PTR_ENV_START + 3 * a] = p.x;
        localEnv[CINT_PTR_ENV_START + 3 * a + 1] = p.y;
        localEnv[CINT_PTR_ENV_START + 3 * a + 2] = p.z;
        localAtm[CINT_ATM_SLOTS * a + CINT_CHARGE_OF] = (*this)[a].Z;
        localAtm[CINT_ATM_SLOTS * a + CINT_PTR_COORD] = CINT_PTR_ENV_START + 3 * a;
    }
    int offset = guessEnvStart(natm);
    for (const BasisSet* set : sets) {
        for (int a = 0; a < natm; ++a) {
            for (const auto& shell : set->shells.at((*this)[a].symbol)) {
                localBas.insert(localBas.end(), {a, shell.l, shell.nprim, shell.nctr, 0, offset, offset + shell.nprim, 0});
                std::copy(shell.exp_coef.data(), shell.exp_coef.data() + shell.exp_coef.size(),
                          localEnv.begin() + offset);
                offset += shell.nprim * (1 + shell.nctr);
            }
        }
    }
    const int shells = static_cast<int>(localBas.size()) / CINT_BAS_SLOTS;
    return pure ? getOverlapMatrixSph(localAtm.data(), natm, localBas.data(), shells, localEnv.data())
                : getOverlapMatrixCart(localAtm.data(), natm, localBas.data(), shells, localEnv.data());
}

Eigen::MatrixXd Mole::sadGuess(const Eigen::MatrixXd& S)
{
    const Eigen::Index n = S.rows();
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(n, n);
    const Eigen::MatrixXd Sc = sadOverlap();
    const Eigen::Index nmin = Sc.rows() - n;
    const Eigen::MatrixXd S12 = Sc.block(0, n, n, nmin);
    const Eigen::MatrixXd Sinv = S.partialPivLu().inverse();
    const BasisSet minimal = minimalBasis(pure, element_counts);
    for (int spinIndex = 0; spinIndex < 2; ++spinIndex) {
        std::vector<Eigen::Index> columns;
        Eigen::Index start = 0;
        for (const auto& atom : *this) {
            const int functions = minimalFunctionCount(minimal.shells.at(atom.symbol), pure);
            const auto occupation = sad_occupations.find(atom.symbol);
            // A symbol without free-atom occupations (the dummy "X") adds no density.
            const int k = occupation == sad_occupations.end() ? 0 : occupation->second[spinIndex];
            if (k > functions)
                throw std::runtime_error("ERROR: the " + std::string(kMinimalBasis) + " basis has too few functions for " +
                                         atom.symbol + " in the SAD guess");
            for (int f = 0; f < k; ++f)
                columns.push_back(start + f);
            start += functions;
        }
        if (columns.empty())
            continue;
        Eigen::MatrixXd P(n, static_cast<Eigen::Index>(columns.size()));
        for (std::size_t c = 0; c < columns.size(); ++c)
            P.col(static_cast<Eigen::Index>(c)) = S12.col(columns[c]);
        const Eigen::MatrixXd C = Sinv * P;
        D += C * C.transpose();
    }
    return D;
}

Eigen::MatrixXd Mole::readChkFile(std::string name, int ncols) const
{
    Eigen::MatrixXd M = Eigen::MatrixXd::Zero(nao, ncols);
    std::ifstream file(name);
    if (!file.good())
        throw std::runtime_error("bad chk file!!!");
    const std::string header = chkHeader(nao);
    std::string line;
    bool found = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == header) {
            found = true;
            break;
        }
    }
    if (!found)
        throw std::runtime_error("ERROR: NOT FOUND " + header);
    file.imbue(std::locale::classic());
    for (int d = 0; d < ncols; ++d) {
        for (int i = 0; i < nao; ++i) {
            if (!(file >> M(i, d)))
                throw std::runtime_error("ERROR: chk file " + name + " holds fewer than " +
                                         std::to_string(static_cast<long long>(nao) * ncols) + " MO coefficients");
        }
    }
    return M;
}
