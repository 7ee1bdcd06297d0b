/*
 * Holds the set-up of a molecule: it parses a comma-separated geometry, converts it to bohr,
 * derives electron counts, mass and nuclear repulsion, loads the basis and fills the libcint
 * tables. The constructor and setgeom both read atoms and then call data(), which does all the
 * deriving and can be run again on new atoms. The molecule is itself the vector of its atoms, so
 * size(), indexing and loops over *this refer to atoms. setgeom works on a snapshot and puts it
 * back if anything throws.
 */
#include "geometry/Mole.h"

#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "Core/Foundation/Constants.h"
#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "geometry/LibcintApi.h"
#include "geometry/LibcintArrays.h"
#include "utils/logger/LoggerHolder.h"

namespace {

using Vessan::kBohrRadius;
constexpr double kCoincidence = 1e-8; // bohr

// Token 0 is the element symbol, so the coordinates start at 1. Callers check for exactly four
// tokens first, since the indexing here is unchecked.
Point readPoint(const std::vector<std::string>& tokens)
{
    return Point(Vessan::textToDouble(tokens[1]), Vessan::textToDouble(tokens[2]), Vessan::textToDouble(tokens[3]));
}

} // namespace

// m_inputInBohr keeps the unit of the input text, because data() sets bohr to true once the
// coordinates are converted and setgeom needs the original unit again. Parsing errors leave here
// as std::runtime_error with their message kept; errors from data() pass through unchanged.
Mole::Mole(const std::string& geometry, const std::string& basis, int charge, int spin, bool bohr, bool pure,
           std::string /*unused*/, std::string coord_type)
    : charge(charge), spin(spin), coord_type(std::move(coord_type)), bohr(bohr), basis(basis), pure(pure),
      m_inputInBohr(bohr)
{
    try {
        parseGeometry(geometry);
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
    data();
}

std::pair<std::string, Point> atomText(const std::string& text)
{
    const auto tokens = splitString(text, " ");
    if (tokens.size() != 4)
        throw std::runtime_error("bad molecule string");
    return {tokens[0], readPoint(tokens)};
}

// Appends to the atoms already present, so it expects an empty molecule, as in the constructor.
void Mole::parseGeometry(const std::string& geometry)
{
    for (const auto& piece : splitString(geometry, ",")) {
        const auto atom = atomText(piece);
        push_back(Atom(atom.first, atom.second));
    }
}

namespace {

// What a set-up (Mole::data) replaces: a failed set-up puts it back, so the
// atoms and the libcint tables always describe the same molecule.
struct SetUpState
{
    std::vector<Atom> atoms;
    bool bohr;
    bool qmmm_in_bohr;
    int natom, nelec, nelem, nbas, npf, nao, nenv;
    double Enuc, mass;
    std::string symb;
    std::unordered_map<std::string, int> element_counts;
    BasisSet basis_set;
    std::vector<int> atm, bas;
    std::vector<double> env;

    // Must run before the atoms are cleared, as it copies the present values. The packed integrals
    // are not part of the snapshot: data() drops them only after the basis and the libcint tables
    // have been built.
    explicit SetUpState(const Mole& m)
        : atoms(m), bohr(m.bohr), qmmm_in_bohr(m.qmmm_in_bohr), natom(m.natom), nelec(m.nelec), nelem(m.nelem),
          nbas(m.nbas), npf(m.npf), nao(m.nao), nenv(m.nenv), Enuc(m.Enuc), mass(m.mass), symb(m.symb),
          element_counts(m.element_counts), basis_set(m.basis_set), atm(m.atm), bas(m.bas), env(m.env)
    {
    }

    // Moves the saved containers out, so a snapshot can be restored only once.
    void restore(Mole& m)
    {
        // The cast picks the vector's own assignment, which replaces the atoms and leaves the
        // other members alone.
        static_cast<std::vector<Atom>&>(m) = std::move(atoms);
        m.bohr = bohr;
        m.qmmm_in_bohr = qmmm_in_bohr;
        m.natom = natom;
        m.nelec = nelec;
        m.nelem = nelem;
        m.nbas = nbas;
        m.npf = npf;
        m.nao = nao;
        m.nenv = nenv;
        m.Enuc = Enuc;
        m.mass = mass;
        m.symb = std::move(symb);
        m.element_counts = std::move(element_counts);
        m.basis_set = std::move(basis_set);
        m.atm = std::move(atm);
        m.bas = std::move(bas);
        m.env = std::move(env);
    }
};

} // namespace

// Replaces all atoms and derives everything again, keeping the charge, the spin and the basis
// name. If parsing or data() throws, the former molecule is put back and the same exception goes
// on to the caller.
void Mole::setgeom(std::string geometry)
{
    SetUpState before(*this);
    try {
        clear();
        for (const auto& piece : Vessan::split(geometry, ",", 1)) {
            const auto tokens = Vessan::split(piece, " ", 1);
            if (tokens.size() != 4) {
                VESSAN_LOCATION("Mole::setgeom", "bad molecule string");
                throw std::runtime_error("\"bad molecule string\"");
            }
            push_back(Atom(tokens[0], readPoint(tokens)));
        }
        // An earlier data() left bohr true. Without this reset, new coordinates given in the input
        // unit would be taken as bohr and never converted.
        bohr = m_inputInBohr;
        data();
    } catch (...) {
        before.restore(*this);
        throw;
    }
}

// Sums Z_i Z_j / d over each pair once (j > i). The result is in hartree only if the positions are
// in bohr, so data() converts them first. Two atoms with Z = 1 at 1.4 bohr give about 0.714. The
// atom numbers in the error message count from 1.
double Mole::nuclearRepulsion() const
{
    double energy = 0.0;
    for (std::size_t i = 0; i < size(); ++i) {
        for (std::size_t j = i + 1; j < size(); ++j) {
            const Point& a = (*this)[i].position;
            const Point& b = (*this)[j].position;
            const double d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
            if (d < kCoincidence)
                throw std::runtime_error("ERROR: atoms " + std::to_string(i + 1) + " and " + std::to_string(j + 1) +
                                         " are at the same position");
            energy += ((*this)[i].Z * (*this)[j].Z) / d;
        }
    }
    return energy;
}

// The order of the elements follows the hash map and is not fixed, and a count of 1 is written
// out: water may come out as H2O1 or O1H2.
std::string makeFormula(const std::unordered_map<std::string, int>& element_counts)
{
    std::string formula;
    for (const auto& entry : element_counts)
        formula += entry.first + std::to_string(entry.second);
    return formula;
}

// The order of the steps matters: the repulsion needs converted coordinates, the basis loader
// needs the element counts, and the libcint tables need both the atoms and the loaded basis.
void Mole::data()
{
    // libcint has nothing to work on without atoms.
    if (empty())
        throw std::runtime_error("ERROR: the molecule has no atoms");
    natom = static_cast<int>(size());
    // Setting bohr here makes the conversion happen once; a second call on the same atoms must not
    // divide again.
    if (!bohr) {
        qmmm_in_bohr = false;
        bohr = true;
        for (auto& atom : *this) {
            atom.position.x /= kBohrRadius;
            atom.position.y /= kBohrRadius;
            atom.position.z /= kBohrRadius;
        }
    }
    Enuc = nuclearRepulsion();
    CHEM_LOG_INFO("Mole::data", "\tNuclear repulsion energy = {}", Enuc);

    // Cleared first, or a repeated call would add the new atoms to the old counts.
    element_counts.clear();
    double massSum = 0.0;
    int zSum = 0;
    for (int i = 0; i < natom; ++i) {
        const Atom& atom = (*this)[i];
        massSum += atom.mass;
        zSum += atom.Z;
        ++element_counts[atom.symbol];
    }
    mass = massSum;
    // A positive charge removes electrons: ten protons with charge 1 leave nine. Zero electrons
    // are accepted below, a negative number is not.
    nelec = zSum - charge;
    nelem = static_cast<int>(element_counts.size());
    symb = makeFormula(element_counts);
    if (nelec < 0)
        throw std::runtime_error(std::to_string(charge) + " > " + std::to_string(zSum) + "\n" +
                                 "The charge is bigger than the electrons number");
    CHEM_LOG_INFO("Mole::data", "\tnatom: {}     nelec: {}", natom, nelec);
    CHEM_LOG_INFO("Mole::data", "\tnelem: {}      symb: {}", nelem, symb);

    // Starting from a fresh object keeps shells of a previous geometry's elements out of the new
    // basis.
    BasisSet newBasis;
    newBasis.name = basis;
    newBasis.pure = pure;
    basis_set = newBasis;
    loadBasisSet(basis_set, element_counts);

    LibcintArrays arrays = buildLibcintArrays(*this, {&basis_set});
    atm = std::move(arrays.atm);
    env = std::move(arrays.env);
    bas = std::move(arrays.bas);
    nenv = static_cast<int>(env.size());
    nbas = static_cast<int>(bas.size()) / CINT_BAS_SLOTS;
    // npf counts spherical primitives whatever pure says, while nao follows pure: a contracted d
    // function adds 5 to nao when pure and 6 when Cartesian.
    npf = CINTtot_pgto_spheric(bas.data(), nbas);
    nao = pure ? CINTtot_cgto_spheric(bas.data(), nbas) : CINTtot_cgto_cart(bas.data(), nbas);
    // Integrals of the previous atoms or basis would be read as this molecule's.
    packed_eri = PackedERI();
    CHEM_LOG_INFO("Mole::data", "\tnpf: {}       nsh: {}      nao: {}", npf, nbas, nao);
    std::cout << basis_set;
    std::cout << std::endl;
}

// Keeps nelec + charge, the sum of the nuclear charges, unchanged: with 10 electrons and charge 0,
// setting charge 1 leaves 9. Nothing else is derived again.
void Mole::setCharge(int q)
{
    nelec += charge - q;
    charge = q;
}

void Mole::setDIIS(std::string kind, int n, double threshold)
{
    diis = std::move(kind);
    diis_n = n;
    diis_thre = threshold;
}

// Flattens the four-index integrals into a matrix of pair rows and pair columns. The full tensor
// wins if it is filled; the packed form is expanded only when the tensor is empty. After ao2mo()
// the tensor holds orbital integrals, so the same call then returns those. With n = 2, (10|01)
// lands in row 2, column 1.
Eigen::MatrixXd Mole::getDoubleIntegrals() const
{
    if (eri.size() == 0 && !packed_eri.empty()) {
        // (ij|kl) at row i n + j, column k n + l.
        const Eigen::Index n = packed_eri.nao;
        Eigen::MatrixXd m(n * n, n * n);
        for (Eigen::Index l = 0; l < n; ++l)
            for (Eigen::Index k = 0; k < n; ++k)
                for (Eigen::Index j = 0; j < n; ++j)
                    for (Eigen::Index i = 0; i < n; ++i)
                        m(i * n + j, k * n + l) =
                            packed_eri.values[static_cast<std::size_t>(packedIndex(aoPairIndex(i, j), aoPairIndex(k, l)))];
        return m;
    }
    const auto& d = eri.dimensions();
    const Eigen::Index d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3];
    Eigen::MatrixXd m(d0 * d1, d2 * d3);
    for (Eigen::Index l = 0; l < d3; ++l)
        for (Eigen::Index k = 0; k < d2; ++k)
            for (Eigen::Index j = 0; j < d1; ++j)
                for (Eigen::Index i = 0; i < d0; ++i)
                    m(i * d1 + j, k * d3 + l) = eri(i, j, k, l);
    return m;
}

// One row per atom, in atom order; the values are in bohr once data() has run.
Eigen::MatrixXd Mole::getAtomCoords() const
{
    const auto count = static_cast<Eigen::Index>(size());
    Eigen::MatrixXd coords(count, 3);
    for (Eigen::Index i = 0; i < count; ++i) {
        const Point& p = (*this)[i].position;
        coords.row(i) << p.x, p.y, p.z;
    }
    return coords;
}

std::vector<int> Mole::getAtomCharges() const
{
    std::vector<int> charges;
    for (const auto& atom : *this)
        charges.push_back(atom.Z);
    return charges;
}
