#pragma once
// The three arrays libcint reads for a molecule: atoms, shells and the
// numbers they point to.
#include <vector>

#include "geometry/Atom.h"
#include "geometry/BasisSet.h"

struct LibcintArrays
{
    std::vector<int> atm; // CINT_ATM_SLOTS per atom
    std::vector<int> bas; // CINT_BAS_SLOTS per shell
    std::vector<double> env;

    int natm() const;
    int nbas() const;
};

// Every set's shells on every atom (set after set, atom after atom, in file
// order); point nuclei at the atoms' positions (bohr). Each element's
// exponents and coefficients are stored once per set in env, after the
// reserved slots and x, y, z, zeta of each atom.
LibcintArrays buildLibcintArrays(const std::vector<Atom>& atoms, const std::vector<const BasisSet*>& sets);
