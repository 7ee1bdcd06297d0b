// Initial densities of the SCF: core Hamiltonian, chk file, zero, atomic superposition.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "geometry/ElementTables.h"
#include "geometry/LibcintArrays.h"
#include "geometry/Mole.h"

namespace {

const char* const kMinimalBasis = "sto-3g";

// Takes the same pure flag as the main basis, because one overlap call in sadOverlap handles both
// sets and has to treat their shells alike.
BasisSet minimalBasis(bool pure, const std::unordered_map<std::string, int>& element_counts)
{
    BasisSet minimal;
    minimal.name = kMinimalBasis;
    minimal.pure = pure;
    loadBasisSet(minimal, element_counts);
    return minimal;
}

// A shell has 2l + 1 spherical or (l + 1)(l + 2)/2 Cartesian functions per contraction: for l = 2
// that is 5 or 6. sadGuess uses the count to find where each atom's functions begin.
int minimalFunctionCount(const std::vector<Shell>& shells, bool pure)
{
    int count = 0;
    for (const auto& shell : shells)
        count += shell.nctr * (pure ? 2 * shell.l + 1 : (shell.l + 1) * (shell.l + 2) / 2);
    return count;
}

// readChkFile compares whole lines with this text, so the spacing and the width of 12 are part of
// the format. N is the square of nao: for nao = 7 the line ends in 49, padded on the left.
std::string chkHeader(int nao)
{
    char header[96];
    std::snprintf(header, sizeof(header), "Alpha MO coefficients                      R   N=%12d", nao * nao);
    return header;
}

} // namespace

// Fills orbitals only for "core" and "read", where the density is made from them. The other names
// give a density alone and leave orbitals empty, so callers must not use them then.
InitialGuess Mole::initialGuess(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, const std::string& guess_name,
                                const std::string& chk)
{
    InitialGuess guess;
    if (guess_name == "core" || guess_name == "read") {
        if (guess_name == "core") {
            eig(H, S, guess.orbitals);
        } else {
            guess.orbitals = readChkFile(chk, nao);
            std::cout << "\n\tMolecular orbital:\n" << guess.orbitals << std::endl;
        }
        guess.density = makeDensity(guess.orbitals);
        return guess;
    }
    // The fallback for every remaining path: it is returned as it is for "zero" and for molecules
    // with an atom beyond Z = 20.
    guess.density = Eigen::MatrixXd::Zero(H.rows(), H.cols());
    if (guess_name == "zero")
        return guess;
    // "SAD", and any name we do not know, start from atomic densities where the
    // occupation table covers every atom.
    for (int z : getAtomCharges())
        if (z > 20)
            return guess;
    // Reached only if every atom has Z of 20 or less. A single heavier atom leaves the density of
    // the whole molecule at zero, not just its own part.
    guess.density = sadGuess(S);
    return guess;
}

// Stores the orbitals in mo_coeff for the two guesses that have them; for the others mo_coeff
// keeps its former value.
Eigen::MatrixXd Mole::init_guess(const Eigen::MatrixXd& H, const Eigen::MatrixXd& S, std::string guess_name,
                                 std::string chk)
{
    InitialGuess guess = initialGuess(H, S, guess_name, chk);
    if (guess_name == "core" || guess_name == "read")
        mo_coeff = std::move(guess.orbitals);
    // A member of a local object is not moved implicitly on return, so without std::move the
    // matrix would be copied.
    return std::move(guess.density);
}

Eigen::MatrixXd Mole::sadOverlap()
{
    // The overlap of the basis and the minimal basis together: the rows of the
    // basis first, then those of the minimal basis.
    const BasisSet minimal = minimalBasis(pure, element_counts);
    const LibcintArrays a = buildLibcintArrays(*this, {&basis_set, &minimal});
    return pure ? getOverlapMatrixSph(a.atm.data(), a.natm(), a.bas.data(), a.nbas(), a.env.data())
                : getOverlapMatrixCart(a.atm.data(), a.natm(), a.bas.data(), a.nbas(), a.env.data());
}

// Projects the occupied minimal-basis functions of each free atom onto the molecule's basis, C =
// S^-1 S12 P, and sums C C^T over both spins. Each chosen function counts as one electron of that
// spin. S must be the overlap of basis_set, as its size n marks where the minimal basis begins.
Eigen::MatrixXd Mole::sadGuess(const Eigen::MatrixXd& S)
{
    const Eigen::Index n = S.rows();
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(n, n);
    const Eigen::MatrixXd Sc = sadOverlap();
    const Eigen::Index nmin = Sc.rows() - n;
    // The upper right block: basis functions as rows, minimal functions as columns. With n = 13
    // and a joint overlap of size 20, S12 is 13 x 7.
    const Eigen::MatrixXd S12 = Sc.block(0, n, n, nmin);
    const Eigen::MatrixXd Sinv = S.partialPivLu().inverse();
    const BasisSet minimal = minimalBasis(pure, element_counts);
    for (int spinIndex = 0; spinIndex < 2; ++spinIndex) {
        std::vector<Eigen::Index> columns;
        Eigen::Index start = 0;
        for (const auto& atom : *this) {
            // at() throws if the minimal basis has no entry for the symbol, even when the atom
            // would add no density.
            const int functions = minimalFunctionCount(minimal.shells.at(atom.symbol), pure);
            const auto occupation = sad_occupations.find(atom.symbol);
            // A symbol without free-atom occupations (the dummy "X") adds no density.
            const int k = occupation == sad_occupations.end() ? 0 : occupation->second[spinIndex];
            // More occupied functions than the atom owns would pick columns belonging to the next
            // atom.
            if (k > functions)
                throw std::runtime_error("ERROR: the " + std::string(kMinimalBasis) + " basis has too few functions for " +
                                         atom.symbol + " in the SAD guess");
            for (int f = 0; f < k; ++f)
                columns.push_back(start + f);
            // Advances for atoms without occupation too, so that the column numbers stay in step
            // with S12. If the first atom has 5 functions, the second starts at column 5.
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

// Reads ncols orbitals of nao coefficients each, one orbital after another, from the numbers that
// follow the header line. It needs the file to come from a basis of the same size, because nao is
// part of the header.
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
        // Files with CRLF line ends keep the '\r' after getline and would never equal the header.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == header) {
            found = true;
            break;
        }
    }
    if (!found)
        throw std::runtime_error("ERROR: NOT FOUND " + header);
    // A stream starts with the global locale, which may expect a decimal comma; the classic one
    // reads a point. Extraction skips line breaks, so the number of values per line does not
    // matter.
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
