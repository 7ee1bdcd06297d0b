// Finite-difference forces: the Hamiltonians of the geometries displaced along each
// Cartesian coordinate, measured in the state of the last VQE run.
#include "algorithms/Forces.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <stdexcept>

#include <unsupported/Eigen/CXX11/Tensor>

#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "algorithms/Zarnex.h"
#include "ansatzs/AnsatzFactory.h"
#include "geometry/OrbitalFollowing.h"
#include "utils/logger/LoggerHolder.h"

namespace Vessan {
namespace {

using Complex = std::complex<double>;

// Positions of the terms of data by key text, in order.
std::map<std::string, std::vector<std::size_t>> positionsByKey(const PauliOperator::PauliData& data)
{
    std::map<std::string, std::vector<std::size_t>> positions;
    for (std::size_t k = 0; k < data.size(); ++k)
        positions[data[k].first.second].push_back(k);
    return positions;
}

// The number tokens after the symbol of every atom of a "symbol x y z," molecule.
std::vector<double> coordinatesOf(const std::string& molecule)
{
    std::vector<double> coordinates;
    for (const std::string& atom : split(molecule, ",", 1)) {
        const std::vector<std::string> tokens = split(atom, " ", 1);
        for (std::size_t k = 1; k < tokens.size(); ++k)
            coordinates.push_back(cLocaleStrtod(tokens[k].c_str(), nullptr));
    }
    return coordinates;
}

// The largest distance (bohr) between an atom of the frame and the same atom of the
// coordinates (in the geometry's unit, toBohr converting them); infinite when the
// atom counts differ.
double frameDistance(const OrbitalFrame& frame, const std::vector<double>& coordinates, double toBohr)
{
    if (3 * frame.atoms.size() != coordinates.size())
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (std::size_t a = 0; a < frame.atoms.size(); ++a) {
        const Point& p = frame.atoms[a].position;
        for (int j = 0; j < 3; ++j)
            largest = std::max(largest, std::abs((j == 0 ? p.x : j == 1 ? p.y : p.z) - coordinates[3 * a + j] * toBohr));
    }
    return largest;
}

// Sums up to this (hartree/bohr) pass at any step: central differences of correlated
// energies near close orbitals leave a few 1e-4 at the usual steps (distorted methane
// at 0.001 angstrom: 7e-4), orbitals followed across a gap leave 0.1.
constexpr double kTranslationSumFloor = 1e-3;
// Plus this times h^2 (h in bohr): h^2 / 6 times the third derivatives of stiff bonds
// (up to about 6 hartree/bohr^3) on each of two atoms, the truncation of large steps.
constexpr double kThirdDerivativeAllowance = 2.0;

} // namespace

double translationSumTolerance(double step)
{
    return kTranslationSumFloor + kThirdDerivativeAllowance * step * step;
}

void checkTranslationSum(const std::vector<double>& gradient, double step)
{
    const double tolerance = translationSumTolerance(step);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        double sum = 0.0;
        for (std::size_t c = axis; c < gradient.size(); c += 3)
            sum += gradient[c];
        if (!(std::abs(sum) <= tolerance))
            throw std::runtime_error(fmt::format(
                "ERROR: the forces of this geometry sum to {:.5f} hartree/bohr along {}, more than the {:.5f} that "
                "central differences over this MD_delta_r allow: a translation leaves the energy unchanged, so they "
                "are not the gradient of one energy (orbitals too close for the step, or an SCF that found another "
                "state)",
                sum, "xyz"[axis], tolerance));
    }
}

PauliOperator combinePauliOperators(const PauliOperator& first, const PauliOperator& second,
                                    const std::string& operation)
{
    PauliOperator::PauliData result = first.data();
    const PauliOperator::PauliData other = second.data();
    std::vector<bool> matched(other.size(), false);
    const auto positions = positionsByKey(other);
    const double sign = operation == "-" ? -1.0 : 1.0;
    const bool combine = operation == "+" || operation == "-";
    for (auto& term : result) {
        const auto found = positions.find(term.first.second);
        if (found == positions.end())
            continue;
        for (std::size_t k : found->second) {
            if (matched[k])
                continue;
            if (combine)
                term.second = Complex(term.second.real() + sign * other[k].second.real(), term.second.imag());
            matched[k] = true;
        }
    }
    for (std::size_t k = 0; k < other.size(); ++k)
        if (!matched[k])
            result.emplace_back(other[k].first, Complex(sign * other[k].second.real(), 0.0));
    PauliOperator combined(std::move(result));
    combined.set_error_threshold(1e-6);
    return combined;
}

double Zarnex::geometryUnitInAngstrom() const { return bohr ? bohr_in_angstrom : 1.0; }

std::unique_ptr<AbstractAnsatz> Zarnex::makeRunAnsatz()
{
    // ADAPT-VQE optimised the user-defined ansatz of its chosen excitations.
    const std::string name = vqe_method == "adapt-vqe" ? "userdefine" : ansatz;
    return AnsatzFactory::makeAnsatz(name, qvec, nelec, ansatz_options);
}

void Zarnex::refreshTermValues()
{
    // The loss keeps the values of its last evaluation, which may be a shifted point
    // of a gradient or none at all (shots, groups): measure at the optimum again.
    std::unique_ptr<AbstractAnsatz> runAnsatz = makeRunAnsatz();
    const PauliHamiltonian terms = PauliOperator(term_hamiltonian).to_hamiltonian_or_throw();
    measuredExpectation(qvec, terms, optimal_para, runAnsatz.get(), false);
    term_count = static_cast<int>(term_hamiltonian.size());
}

bool Zarnex::perturbation_coordinate(const std::string& molecule, double displacement)
{
    MD_coords = coordinatesOf(molecule);
    MD_plus_geoms.clear();
    MD_minus_geoms.clear();
    // The displacement is in angstrom; a geometry in bohr moves by the same length.
    const double step = displacement / geometryUnitInAngstrom();
    const std::size_t count = static_cast<std::size_t>(std::max(MD_atom_count, 0));
    if (MD_coords.size() < 3 * count)
        fail("ERROR: the molecule \"" + molecule + "\" has fewer than three coordinates for each of its " +
             std::to_string(count) + " atoms");
    for (std::size_t c = 0; c < 3 * count; ++c) {
        std::vector<double> plus = MD_coords;
        std::vector<double> minus = MD_coords;
        plus[c] += step;
        minus[c] -= step;
        MD_plus_geoms.push_back(makeMDGeometry(plus));
        MD_minus_geoms.push_back(makeMDGeometry(minus));
    }
    return true;
}

std::string Zarnex::makeMDGeometry(const std::vector<double>& coordinates) const
{
    std::string geometry;
    const std::size_t count = static_cast<std::size_t>(std::max(MD_atom_count, 0));
    for (std::size_t a = 0; a < count && a < MD_symbols.size() && 3 * a + 2 < coordinates.size(); ++a)
        geometry += fmt::format("{} {:.15g} {:.15g} {:.15g},", MD_symbols[a], coordinates[3 * a],
                                coordinates[3 * a + 1], coordinates[3 * a + 2]);
    return geometry;
}

bool Zarnex::getMDGradient(double displacement, const std::vector<std::string>& plus,
                           const std::vector<std::string>& minus)
{
    if (plus.size() != minus.size())
        fail("ERROR: " + std::to_string(plus.size()) + " displaced geometries in one direction but " +
             std::to_string(minus.size()) + " in the other");
    // The displaced Hamiltonians would have to be reduced like the run's one.
    if (reorder && mapping == Bravyi_Kitaev && nelec % 2 == 0)
        fail("ERROR: forces are not available with the two-qubit reduction (reorder = T with mapping = BK)");
    // The displaced Hamiltonians are built in orbitals that follow those of the state's
    // own Hamiltonian: they must be this geometry's (1e-6 bohr is far below any displacement).
    const double toBohr = geometryUnitInAngstrom() / bohr_in_angstrom;
    if (!reference_orbitals || !(frameDistance(*reference_orbitals, MD_coords, toBohr) < 1e-6))
        fail("ERROR: the forces need the orbitals of the Hamiltonian of this geometry's VQE run, and there are "
             "none (a Hamiltonian read from records or given by the user has no orbitals)");
    refreshTermValues();
    MD_gradient.clear();
    const bool axesOnly = task == "MD" || task == "PES";
    for (std::size_t c = 0; c < plus.size(); ++c) {
        const int axis = static_cast<int>(c % 3);
        const bool kept = std::find(MD_gradient_axes.begin(), MD_gradient_axes.end(), axis) != MD_gradient_axes.end();
        MD_gradient.push_back(axesOnly && !kept ? 0.0 : getCoordinateDerivative(displacement, plus[c], minus[c]));
    }
    // Point charges held in place pull on the molecule as a whole: only without
    // them does a translation leave the energy unchanged.
    if (chem_method != "QMMM" || qmmm_charges.empty())
        checkTranslationSum(MD_gradient, displacement / bohr_in_angstrom);
    return true;
}

PauliOperator Zarnex::qubitHamiltonianOf(FermionOperator fermion) const
{
    // The displaced Hamiltonians follow the run's spin-orbital order.
    if (reorder)
        reorderSpinOrbitals(fermion);
    return fermion2pauli(fermion, mapping);
}

double Zarnex::getCoordinateDerivative(double displacement, const std::string& plus, const std::string& minus)
{
    FermionOperator plusFermion;
    FermionOperator minusFermion;
    AmplitudeTensor amplitudes;
    // Each displaced SCF may flip signs or turn degenerate orbitals: its Hamiltonian
    // must be in orbitals continuous with the ones the VQE state is expressed in.
    prepareMolecule(plus, plusFermion, amplitudes, reference_orbitals);
    prepareMolecule(minus, minusFermion, amplitudes, reference_orbitals);
    const PauliOperator difference =
        combinePauliOperators(qubitHamiltonianOf(plusFermion), qubitHamiltonianOf(minusFermion), "-");
    return getEnergyFromTermValues(difference) / (2.0 * displacement / bohr_in_angstrom);
}

double Zarnex::getEnergyFromTermValues(const PauliOperator& delta)
{
    const PauliOperator::PauliData terms = delta.data();
    const auto positions = positionsByKey(terms);
    std::vector<bool> matched(terms.size(), false);
    const std::size_t count = static_cast<std::size_t>(std::max(term_count, 0));
    if (term_hamiltonian.size() < count || term_values.size() < count)
        throw std::runtime_error("ERROR: " + std::to_string(term_values.size()) + " term values for " +
                                 std::to_string(count) + " Hamiltonian terms");
    double sum = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        const auto found = positions.find(term_hamiltonian[j].first.second);
        if (found == positions.end())
            continue;
        for (std::size_t k : found->second) {
            if (matched[k])
                continue;
            sum += terms[k].second.real() * term_values[j];
            matched[k] = true;
        }
    }
    PauliOperator::PauliData rest;
    for (std::size_t k = 0; k < terms.size(); ++k)
        if (!matched[k])
            rest.emplace_back(terms[k].first, Complex(terms[k].second.real(), 0.0));
    if (rest.empty())
        return sum;
    std::unique_ptr<AbstractAnsatz> runAnsatz = makeRunAnsatz();
    const PauliHamiltonian measured = PauliOperator(std::move(rest)).to_hamiltonian_or_throw();
    return measuredExpectation(qvec, measured, optimal_para, runAnsatz.get(), true) + sum;
}

} // namespace Vessan
