/*
 * Turns a list of atoms and one or more basis sets into the flat tables that libcint reads:
 * integer rows for atoms and shells, plus one array of doubles they point into. Atom rows and
 * coordinates are laid down first; each set then appends its exponents and coefficients once per
 * element, and its shell rows once per atom. The integer rows hold offsets into the double array,
 * so that array may grow while it is being built, but its contents must not be reordered
 * afterwards.
 */
#include "geometry/LibcintArrays.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "geometry/LibcintApi.h"

namespace {

constexpr int kAtomSlots = 4; // x, y, z, zeta in env

using ShellRow = std::array<int, CINT_BAS_SLOTS>;

// The set's shell rows per element (slot 0, the atom, filled per atom), their
// exponents and coefficients appended to env.
std::unordered_map<std::string, std::vector<ShellRow>> storeShells(const BasisSet& set, std::vector<double>& env)
{
    std::unordered_map<std::string, std::vector<ShellRow>> rows;
    for (const auto& element : set.shells) {
        auto& elementRows = rows[element.first];
        for (const auto& shell : element.second) {
            // Taken before the insert, so it is where this shell's numbers will begin. With
            // env.size() at 28 and nprim 3, the exponents sit at 28 to 30 and the coefficients
            // start at 31.
            const int offset = static_cast<int>(env.size());
            ShellRow row{};
            row[CINT_ANG_OF] = shell.l;
            row[CINT_NPRIM_OF] = shell.nprim;
            row[CINT_NCTR_OF] = shell.nctr;
            row[CINT_PTR_EXP] = offset;
            row[CINT_PTR_COEFF] = offset + shell.nprim;
            elementRows.push_back(row);
            env.insert(env.end(), shell.exp_coef.data(), shell.exp_coef.data() + shell.exp_coef.size());
        }
    }
    return rows;
}

} // namespace

int LibcintArrays::natm() const
{
    return static_cast<int>(atm.size()) / CINT_ATM_SLOTS;
}

int LibcintArrays::nbas() const
{
    return static_cast<int>(bas.size()) / CINT_BAS_SLOTS;
}

LibcintArrays buildLibcintArrays(const std::vector<Atom>& atoms, const std::vector<const BasisSet*>& sets)
{
    LibcintArrays arrays;
    const int natm = static_cast<int>(atoms.size());
    arrays.atm.assign(static_cast<std::size_t>(CINT_ATM_SLOTS) * natm, 0);
    // The entries before CINT_PTR_ENV_START belong to libcint's own global parameters and stay
    // zero here.
    arrays.env.assign(static_cast<std::size_t>(CINT_PTR_ENV_START + kAtomSlots * natm), 0.0);
    for (int i = 0; i < natm; ++i) {
        const int coord = CINT_PTR_ENV_START + kAtomSlots * i;
        int* row = &arrays.atm[static_cast<std::size_t>(CINT_ATM_SLOTS) * i];
        row[CINT_CHARGE_OF] = atoms[i].Z;
        row[CINT_PTR_COORD] = coord;
        row[CINT_NUC_MOD_OF] = 1; // point nucleus
        row[CINT_PTR_ZETA] = coord + 3;
        arrays.env[coord] = atoms[i].position.x;
        arrays.env[coord + 1] = atoms[i].position.y;
        arrays.env[coord + 2] = atoms[i].position.z;
    }
    for (const BasisSet* set : sets) {
        const auto rows = storeShells(*set, arrays.env);
        for (int i = 0; i < natm; ++i) {
            const auto found = rows.find(atoms[i].symbol);
            if (found == rows.end())
                continue; // an element the set does not cover has no functions
            // Copied by value: the stored row is shared by the atoms of an element, and only the
            // copy gets an atom index. Rows end up grouped by set, then by atom; Mole::sadOverlap
            // relies on that grouping.
            for (ShellRow row : found->second) {
                row[CINT_ATOM_OF] = i;
                arrays.bas.insert(arrays.bas.end(), row.begin(), row.end());
            }
        }
    }
    return arrays;
}
