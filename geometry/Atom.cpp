/*
 * Turns an atom label such as "C", "C-13" or "D" into symbol, atomic number, neutron count, mass
 * and radius taken from the element tables, and computes the angle between two position vectors.
 * The constructor stores the position and leaves the rest to setSymbol, which can also be called
 * later to change the element and does not touch the position. Unknown elements and missing
 * isotopes end in std::invalid_argument.
 */
#include "geometry/Atom.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "Core/Utilities/Tools/NumberText.h"
#include "geometry/ElementTables.h"

Atom::Atom(const std::string& text, const Point& position) : position(position)
{
    setSymbol(text);
}

double Point::angleTo(const Point& other) const
{
    const double dot = x * other.x + y * other.y + z * other.z;
    const double lengths = std::sqrt(x * x + y * y + z * z) * std::sqrt(other.x * other.x + other.y * other.y +
                                                                       other.z * other.z);
    double cosine = dot / lengths;
    // Rounding can push the quotient just past 1 or -1, where acos returns NaN; values within 1e-8
    // are therefore set to the exact limit, giving 0 or pi radians.
    if (std::fabs(cosine - 1.0) < 1e-8)
        cosine = 1.0;
    else if (std::fabs(cosine + 1.0) < 1e-8)
        cosine = -1.0;
    return std::acos(cosine);
}

namespace {

double isotopeEntry(const std::vector<double>& row, int position, const std::string& text)
{
    // The negative case is tested before the cast, which would turn -1 into a huge index.
    if (position < 0 || position >= static_cast<int>(row.size()))
        throw std::invalid_argument("no isotope data for the atom \"" + text + "\"");
    return row[static_cast<std::size_t>(position)];
}

int atomicNumber(const std::string& name, const std::string& text)
{
    const auto found = atomic_numbers.find(name);
    if (found == atomic_numbers.end())
        throw std::invalid_argument("unknown element \"" + name + "\"" +
                                    (name == text ? std::string() : " in the atom \"" + text + "\""));
    return found->second;
}

// Deuterium and tritium are hydrogen of mass number 2 and 3.
std::string isotopeLabel(const std::string& text)
{
    if (text == "D")
        return "H-2";
    if (text == "T")
        return "H-3";
    return text;
}

} // namespace

void Atom::setSymbol(const std::string& given)
{
    const std::string text = isotopeLabel(given);
    const auto dash = text.find('-');
    if (dash == std::string::npos) {
        const int z = atomicNumber(text, given);
        symbol = text;
        Z = z;
        neutrons = z;
        mass = Vessan::checkedAt(atomic_masses, text)[0];
        radius = Vessan::checkedAt(atomic_radii, text)[0];
        return;
    }
    // "D" arrives here as "H-2": name "H", mass number 2, so neutrons = 2 - 1 = 1.
    const std::string name = text.substr(0, dash);
    const int z = atomicNumber(name, given);
    const int massNumber = Vessan::textToInt(text.substr(dash + 1));
    const int position = isotopePosition(name, z, massNumber);
    // Both rows are checked before anything is stored.
    const double newMass = isotopeEntry(Vessan::checkedAt(atomic_masses, name), position, given);
    const double newRadius = isotopeEntry(Vessan::checkedAt(atomic_radii, name), position, given);
    symbol = name;
    Z = z;
    neutrons = massNumber - z;
    mass = newMass;
    radius = newRadius;
}
