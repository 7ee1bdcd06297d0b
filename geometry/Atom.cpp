#include "geometry/Atom.h"

#include <stdexcept>
#include <vector>

#include "Core/Utilities/Tools/NumberText.h"
#include "geometry/ElementTables.h"

Atom::Atom(const std::string& spec, const Point& position) : position(position)
{
    setSymbol(spec);
}

namespace {

double isotopeEntry(const std::vector<double>& row, int position, const std::string& spec)
{
    if (position < 0 || position >= static_cast<int>(row.size()))
        throw std::out_of_range("no isotope data for " + spec);
    return row[static_cast<std::size_t>(position)];
}

} // namespace

void Atom::setSymbol(const std::string& spec)
{
    const auto dash = spec.find('-');
    if (dash == std::string::npos) {
        const int z = Vessan::checkedAt(atomic_numbers, spec);
        symbol = spec;
        Z = z;
        neutrons = z;
        mass = Vessan::checkedAt(atomic_masses, spec)[0];
        radius = Vessan::checkedAt(atomic_radii, spec)[0];
        return;
    }
    const std::string name = spec.substr(0, dash);
    const int z = Vessan::checkedAt(atomic_numbers, name);
    const int massNumber = Vessan::textToInt(spec.substr(dash + 1));
    const int position = isotopePosition(name, z, massNumber);
    // Both rows are checked before anything is stored.
    const double newMass = isotopeEntry(Vessan::checkedAt(atomic_masses, name), position, spec);
    const double newRadius = isotopeEntry(Vessan::checkedAt(atomic_radii, name), position, spec);
    symbol = name;
    Z = z;
    neutrons = massNumber - z;
    mass = newMass;
    radius = newRadius;
}
