// Molecular dynamics on the VQE energy surface: velocity Verlet in atomic units
// with finite-difference forces, a trajectory and a topology file.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "algorithms/Zarnex.h"
#include "algorithms/ZarnexIO.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/ChemUtils.h"

namespace Vessan {
namespace {

// One entry of the mass table that massOf searches; masses stay in atomic mass units here and are
// converted to electron masses by getAtomParameters.
struct AtomMass {
    const char* symbol;
    double amu;
};

// The table ends at Ar, and hydrogen's isotopes have entries of their own, so an isotope is chosen
// by writing D or T as the symbol. An element must be added here before a molecule containing it
// can be run.
const AtomMass kMasses[] = {
    {"H", 1.007825},     {"D", 2.01410178},  {"T", 3.0160492},    {"He", 4.002602},  {"Li", 6.941},
    {"Be", 9.012182},    {"B", 10.811},      {"C", 12.0107},      {"N", 14.0067},    {"O", 15.9994},
    {"F", 18.9984032},   {"Ne", 20.1797},    {"Na", 22.98976928}, {"Mg", 24.305},    {"Al", 26.9815386},
    {"Si", 28.0855},     {"P", 30.973762},   {"S", 32.065},       {"Cl", 35.453},    {"Ar", 39.948},
};

// Atomic mass units of an exact symbol; an unknown symbol raises, naming it.
double massOf(const std::string& symbol)
{
    // The comparison is case-sensitive: "he" or "HE" does not find "He" and ends in the error
    // below.
    for (const AtomMass& entry : kMasses)
        if (symbol == entry.symbol)
            return entry.amu;
    std::string known;
    for (const AtomMass& entry : kMasses)
        known += (known.empty() ? "" : " ") + std::string(entry.symbol);
    throw std::runtime_error("ERROR: no atomic mass for the element \"" + symbol +
                             "\" in the molecular-dynamics mass table (" + known + ")");
}

// One atom at one step, atomic units: time, position, velocity, force, then the
// potential, kinetic and total energies of the whole molecule.
struct MDAtomState {
    double time = 0.0;
    std::array<double, 3> x{};
    std::array<double, 3> v{};
    // Minus the energy gradient at x, so it must be refreshed whenever x changes.
    std::array<double, 3> f{};
    // The three energies belong to the molecule, so the states of one step carry the same values.
    double potential = 0.0;
    double kinetic = 0.0;
    double total = 0.0;
};

// Sums m v^2 / 2 over the atoms and axes. Masses must be in electron masses and velocities in
// atomic units for the result to add to the potential energy; masses needs at least as many
// entries as states.
double kineticEnergy(const std::vector<MDAtomState>& states, const std::vector<double>& masses)
{
    double k = 0.0;
    for (std::size_t a = 0; a < states.size(); ++a)
        for (double v : states[a].v)
            k += 0.5 * masses[a] * v * v;
    return k;
}

// Copies the molecule's energies into each atom's state, since each trajectory row prints them
// beside that atom's own data.
void setEnergies(std::vector<MDAtomState>& states, double potential, double kinetic)
{
    for (MDAtomState& state : states) {
        state.potential = potential;
        state.kinetic = kinetic;
        state.total = kinetic + potential;
    }
}

// Formats one comma-separated row and converts on the way out: time to femtoseconds, positions to
// angstrom, velocities to angstrom per femtosecond. Forces and energies stay in atomic units.
std::string trajectoryLine(const MDAtomState& s, double fsPerTime, double bohrInAngstrom)
{
    // The same factor by which getAtomParameters divides the user's velocities, so the starting
    // velocities are printed in the unit they were given in.
    const double velocity = bohrInAngstrom / fsPerTime;
    return fmt::format("{:.4f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.8f},{:.8f},{:.8f},{:.10f},{:.10f},{:.10f}\n",
                       s.time * fsPerTime, s.x[0] * bohrInAngstrom, s.x[1] * bohrInAngstrom,
                       s.x[2] * bohrInAngstrom, s.v[0] * velocity, s.v[1] * velocity, s.v[2] * velocity, s.f[0],
                       s.f[1], s.f[2], s.potential, s.kinetic, s.total);
}

// The steady clock never jumps backwards, so a difference of two readings is a true duration; a
// single reading has no meaning as a date.
std::int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Splits the molecule at commas and each atom at spaces: "H 0 0 0.74" gives the symbol H and three
// coordinates. Coordinates keep the geometry's unit and are not counted here; velocity_Verlet
// checks that there are enough. Velocities become atomic units, and an unknown symbol raises
// through massOf.
bool Zarnex::getAtomParameters(const std::string& molecule, const std::string& velocities)
{
    int atoms = 0;
    for (const std::string& atom : split(molecule, ",", 1)) {
        const std::vector<std::string> tokens = split(atom, " ", 1);
        if (tokens.empty())
            continue;
        MD_symbols.push_back(tokens[0]);
        for (std::size_t k = 1; k < tokens.size(); ++k)
            MD_coords.push_back(cLocaleStrtod(tokens[k].c_str(), nullptr));
        ++atoms;
    }
    MD_atom_count = atoms;
    const std::size_t wanted = 3 * static_cast<std::size_t>(atoms);
    if (!velocities.empty()) {
        const std::vector<std::string> tokens = split(velocities, " ", 1);
        // Two atoms need exactly six velocities; any other count is refused, and runMD turns the
        // false into a failure.
        if (tokens.size() != wanted)
            return false;
        for (const std::string& token : tokens)
            MD_init_velocities.push_back(cLocaleStrtod(token.c_str(), nullptr) /
                                         (bohr_in_angstrom / fs_per_atomic_time));
    } else {
        // Without given velocities the atoms start at rest.
        MD_init_velocities.insert(MD_init_velocities.end(), wanted, 0.0);
    }
    const std::size_t first = MD_symbols.size() - static_cast<std::size_t>(atoms);
    for (std::size_t a = first; a < MD_symbols.size(); ++a)
        MD_masses.push_back(massOf(MD_symbols[a]) / electron_mass_amu);
    return true;
}

// Records the finished step, the step total and their ratio, for example 5 of 10 as 0.5. The path
// is the same for each step.
void Zarnex::writeMDProgress(int step)
{
    // A run of no step is complete after its starting state.
    progress = MD_step_number == 0 ? 1.0f
                                   : static_cast<float>(static_cast<double>(step) / static_cast<double>(MD_step_number));
    const std::string path = utf8ToAnsi(makeIndexedPath(datadir, "progress_", 1, ".dat"));
    TavrenCollection record(path);
    record = {"cur_iters", "total_num", "progress"};
    record.appendValues("cur_iters", step, MD_step_number, progress);
    storeRecord(record, path);
}

// Evaluates one geometry: first the energy at the geometry itself, then the gradient from
// geometries shifted by MD_delta_r. velocity_Verlet reads MD_gradient after this call, so it must
// run before forces are taken for a new geometry.
double Zarnex::mdEnergyAndForces(const std::string& geometry)
{
    // The qubits go back to the machine however the step ends.
    struct QubitRelease {
        Zarnex& driver;
        ~QubitRelease() { driver.releaseQubits(); }
    } release{*this};
    const double energy = use_init_para(geometry, 0);
    // The gradient is attempted only if the shifted geometries could be made; a failure of either
    // gives the same message.
    if (!perturbation_coordinate(geometry, MD_delta_r) ||
        !getMDGradient(MD_delta_r, MD_plus_geoms, MD_minus_geoms))
        fail("perturbation_coordinate fails");
    return energy;
}

// Integrates the motion from step 0 to MD_step_number. Step 0 only records the start, using the
// energy and gradient runMD has already computed; each later step moves the atoms, evaluates the
// new geometry once and then updates the velocities. Ten steps of two atoms give 22 rows.
// MD_step_size must already be in atomic units.
bool Zarnex::velocity_Verlet(std::vector<double> coordinates, std::vector<double> velocities)
{
    const double dt = MD_step_size;
    const std::size_t atoms = static_cast<std::size_t>(std::max(MD_atom_count, 0));
    if (coordinates.size() < 3 * atoms || velocities.size() < 3 * atoms || MD_masses.size() < atoms)
        fail("ERROR: the MD state needs three coordinates, three velocities and a mass for each of the " +
             std::to_string(atoms) + " atoms");
    // Coordinates are in the geometry's unit; positions in bohr.
    const double toBohr = geometryUnitInAngstrom() / bohr_in_angstrom;
    std::vector<MDAtomState> previous(atoms);
    std::vector<MDAtomState> current(atoms);
    std::string trajectory;
    for (int i = 0; i <= MD_step_number; ++i) {
        if (i == 0) {
            for (std::size_t a = 0; a < atoms; ++a)
                for (int j = 0; j < 3; ++j) {
                    previous[a].x[j] = coordinates[3 * a + j] * toBohr;
                    previous[a].v[j] = velocities[3 * a + j];
                    // The force is the negative gradient; atom a's components sit at 3a, 3a+1 and
                    // 3a+2, as in the coordinates.
                    previous[a].f[j] = -MD_gradient.at(3 * a + j);
                }
            setEnergies(previous, energies.at(0), kineticEnergy(previous, MD_masses));
            for (const MDAtomState& state : previous)
                trajectory += trajectoryLine(state, fs_per_atomic_time, bohr_in_angstrom);
        } else {
            std::vector<double> moved(3 * atoms);
            for (std::size_t a = 0; a < atoms; ++a) {
                // Multiplying by the step index keeps rounding errors from building up as they
                // would in a running sum.
                current[a].time = i * dt;
                for (int j = 0; j < 3; ++j) {
                    // Positions need only the previous step's velocity and force. With x = 1, v =
                    // 0.1, f = 0.2, m = 2 and dt = 1 the new x is 1 + 0.1 + 0.05 = 1.15.
                    current[a].x[j] = previous[a].x[j] + dt * previous[a].v[j] +
                                      previous[a].f[j] / MD_masses[a] * 0.5 * dt * dt;
                    moved[3 * a + j] = current[a].x[j] / toBohr;
                }
            }
            // All atoms must have moved before the energy is evaluated, because each force depends
            // on the whole geometry. The driver's first geometry is replaced, so it follows the
            // motion.
            geoms.at(0) = makeMDGeometry(moved);
            energies.at(0) = mdEnergyAndForces(geoms[0]);
            for (std::size_t a = 0; a < atoms; ++a)
                for (int j = 0; j < 3; ++j) {
                    current[a].f[j] = -MD_gradient.at(3 * a + j);
                    // The velocity uses the mean of the old and new force, so it has to wait for
                    // the new gradient. Continuing the numbers above with a new force of 0.1: 0.1
                    // + 0.3 * 0.5 / 2 = 0.175.
                    current[a].v[j] =
                        previous[a].v[j] + (previous[a].f[j] + current[a].f[j]) * 0.5 / MD_masses[a] * dt;
                }
            setEnergies(current, energies[0], kineticEnergy(current, MD_masses));
            // The old state is needed until the velocities are done, so it is replaced only here.
            previous = current;
            for (const MDAtomState& state : current)
                trajectory += trajectoryLine(state, fs_per_atomic_time, bohr_in_angstrom);
        }
        writeMDProgress(i);
    }
    std::string reason;
    // The rows are collected in memory and written once after the last step; a step that raises
    // leaves this file unwritten.
    if (!writeTextFile(datadir + "/" + MD_save_trajectory, trajectory, &reason))
        fail("ERROR: the trajectory file cannot be written: " + reason);
    writeTextBlock(report, "MD_trajectory", trajectory, "\n");
    return true;
}

void Zarnex::warnMDSettings()
{
    if (MD_step_number < 0)
        addGeometryWarning(0, "WARNING: MD_step_number = " + std::to_string(MD_step_number) +
                                  " is negative: no MD step is run and the trajectory is empty");
    // Plus and minus swap places: the central differences stay the same.
    if (MD_delta_r < 0)
        addGeometryWarning(0, fmt::format("WARNING: MD_delta_r = {} is negative: the forces are the same central "
                                          "differences as with MD_delta_r = {}",
                                          MD_delta_r, -MD_delta_r));
}

// Runs the whole task: checks the settings, prepares the machine, parses the molecule, evaluates
// the starting point, integrates, then writes the outputs. The order matters, since
// velocity_Verlet relies on the masses, the converted time step, energies[0] and MD_gradient set
// up before it.
bool Zarnex::runMD()
{
    const std::int64_t start = steadyNow();
    if (geoms.empty())
        fail("ERROR: no geometry is given: the MD task needs geoms = { ... } with one molecule");
    if (!hamiltonian.empty())
        fail("ERROR: the MD task moves the atoms of a molecule: it cannot run on a user-defined hamiltonian");
    if (chip_mode != "none")
        fail("ERROR: chip_mode is only for the energy task!!!");
    const std::string missing = unbuiltCapability();
    if (!missing.empty())
        fail(missing);
    initMachine();
    // Cleared before warnMDSettings, which adds the warnings that are written at the end.
    geometry_warning.clear();
    warnMDSettings();
    // The step is given in femtoseconds; the integration needs atomic time.
    MD_step_size = MD_step_size / fs_per_atomic_time;
    if (!getAtomParameters(geoms[0], MD_velocity))
        fail("getAtomParameters fails");
    energies.resize(1, 0.0);
    energies[0] = mdEnergyAndForces(geoms[0]);
    // Three blocks, each opened by "@": the atom count, the symbols in input order, then charge
    // and spin. None of these changes during the motion.
    const std::string topology = fmt::format("@\n{}\n\n@\n", MD_atom_count) + [this] {
        std::string symbols;
        for (std::size_t a = 0; a < static_cast<std::size_t>(MD_atom_count) && a < MD_symbols.size(); ++a)
            symbols += MD_symbols[a] + " ";
        return symbols;
    }() + fmt::format("\n\n@\ncharge = {}, spin = {}\n", charge, spin);
    if (!velocity_Verlet(MD_coords, MD_init_velocities))
        fail("velocity_Verlet fails");
    std::cout << "MD total time: " << static_cast<double>(steadyNow() - start) / 1e9 << "s" << std::endl;
    std::string reason;
    if (!writeTextFile(datadir + "/" + MD_save_topology, topology, &reason))
        fail("ERROR: the topology file cannot be written: " + reason);
    writeTextBlock(report, "MD_topology", topology, "\n");
    write_output();
    if (!geometry_warning.empty())
        writeWarningFile(geometry_warning, 1);
    // The run's status comes last, once everything it reports on is written.
    writeErrorLog(records_failed ? "ERROR: some records or the report could not be written (see the log)" : "", 0);
    return true;
}

} // namespace Vessan
