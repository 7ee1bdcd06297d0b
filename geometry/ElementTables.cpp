/*
 * Builds constant lookup tables for elements and basis-set words. One literal array holds symbol,
 * mass and radius, and small builders turn it into maps and a symbol array during static
 * initialisation. The array is constant-initialised, so it is ready before the builders read it;
 * initialisers in other translation units have no such promise about the finished tables and must
 * not read them. The tables cover different ranges, so a symbol in one may be absent from another.
 */
#include "geometry/ElementTables.h"

namespace {

struct ElementRow
{
    const char* symbol;
    double mass;
    double radius;
};

// Rows 0 to 109 are in order of atomic number ("X" first); "Ds" and "Rg" close
// the list with masses and radii only.
const ElementRow kElements[] = {
    {"X", 0.0, 0.0},
    {"H", 1.00794, 0.3},
    {"He", 4.002602, 1.16},
    {"Li", 6.941, 1.23},
    {"Be", 9.012182, 0.89},
    {"B", 10.81, 0.88},
    {"C", 12.011, 0.77},
    {"N", 14.00674, 0.7},
    {"O", 15.9994, 0.66},
    {"F", 18.9984032, 0.58},
    {"Ne", 20.1797, 0.55},
    {"Na", 22.989768, 1.4},
    {"Mg", 24.305, 1.36},
    {"Al", 26.981539, 1.25},
    {"Si", 28.0855, 1.17},
    {"P", 30.973762, 1.1},
    {"S", 32.066, 1.11},
    {"Cl", 35.4527, 0.99},
    {"Ar", 39.948, 1.58},
    {"K", 39.0983, 2.03},
    {"Ca", 40.078, 1.74},
    {"Sc", 44.95591, 1.44},
    {"Ti", 47.88, 1.32},
    {"V", 50.9415, 1.2},
    {"Cr", 51.9961, 1.13},
    {"Mn", 54.93805, 1.17},
    {"Fe", 55.847, 1.16},
    {"Co", 58.9332, 1.16},
    {"Ni", 58.6934, 1.15},
    {"Cu", 63.546, 1.17},
    {"Zn", 65.38, 1.25},
    {"Ga", 69.723, 1.25},
    {"Ge", 72.61, 1.22},
    {"As", 74.92159, 1.21},
    {"Se", 78.96, 1.17},
    {"Br", 79.904, 1.14},
    {"Kr", 83.8, 1.89},
    {"Rb", 85.4678, 2.25},
    {"Sr", 87.62, 1.92},
    {"Y", 88.90585, 1.62},
    {"Zr", 91.224, 1.45},
    {"Nb", 92.9064, 1.34},
    {"Mo", 95.94, 1.29},
    {"Tc", 98.9062, 1.23},
    {"Ru", 101.07, 1.24},
    {"Rh", 102.9055, 1.25},
    {"Pd", 106.42, 1.28},
    {"Ag", 107.868, 1.34},
    {"Cd", 112.411, 1.41},
    {"In", 114.818, 1.5},
    {"Sn", 118.71, 1.4},
    {"Sb", 121.75, 1.41},
    {"Te", 127.6, 1.37},
    {"I", 126.9045, 1.33},
    {"Xe", 131.29, 2.09},
    {"Cs", 132.9054, 2.35},
    {"Ba", 137.327, 1.98},
    {"La", 138.9055, 1.69},
    {"Ce", 140.115, 1.65},
    {"Pr", 140.90765, 1.65},
    {"Nd", 144.24, 1.64},
    {"Pm", 146.9151, 1.64},
    {"Sm", 150.36, 1.66},
    {"Eu", 151.965, 1.85},
    {"Gd", 157.25, 1.61},
    {"Tb", 158.92534, 1.59},
    {"Dy", 162.5, 1.59},
    {"Ho", 164.93032, 1.58},
    {"Er", 167.26, 1.57},
    {"Tm", 168.9342, 1.56},
    {"Yb", 173.04, 1.7},
    {"Lu", 174.967, 1.56},
    {"Hf", 178.49, 1.44},
    {"Ta", 180.9479, 1.34},
    {"W", 183.85, 1.3},
    {"Re", 186.207, 1.28},
    {"Os", 190.23, 1.26},
    {"Ir", 192.22, 1.26},
    {"Pt", 195.08, 1.29},
    {"Au", 196.96654, 1.34},
    {"Hg", 200.59, 1.44},
    {"Tl", 204.3833, 1.55},
    {"Pb", 207.2, 1.54},
    {"Bi", 208.98037, 1.52},
    {"Po", 208.9824, 1.53},
    {"At", 209.9871, 1.52},
    {"Rn", 222.0176, 1.53},
    {"Fr", 223.0197, 2.45},
    {"Ra", 226.0254, 2.02},
    {"Ac", 227.0278, 1.7},
    {"Th", 232.0381, 1.63},
    {"Pa", 231.0359, 1.46},
    {"U", 238.0289, 1.4},
    {"Np", 237.0482, 1.36},
    {"Pu", 244.0642, 1.25},
    {"Am", 243.0614, 1.57},
    {"Cm", 247.0703, 1.58},
    {"Bk", 247.0703, 1.54},
    {"Cf", 251.0796, 1.53},
    {"Es", 252.0829, 1.84},
    {"Fm", 257.0951, 1.61},
    {"Md", 258.0986, 1.5},
    {"No", 259.1009, 1.49},
    {"Lr", 262.11, 1.38},
    {"Rf", 261.1087, 1.36},
    {"Db", 262.1138, 1.26},
    {"Sg", 263.1182, 1.2},
    {"Bh", 262.1229, 1.16},
    {"Hs", 269.0, 1.14},
    {"Mt", 278.0, 1.06},
    {"Ds", 281.0, 1.28},
    {"Rg", 282.0, 1.21},
};

// Loops bounded by this leave out "Ds" and "Rg". Below the bound the row index serves as the
// atomic number, so rows must not be reordered.
constexpr int kNumberedElements = 110;

std::unordered_map<std::string, int> makeAtomicNumbers()
{
    std::unordered_map<std::string, int> table;
    for (int z = 0; z < kNumberedElements; ++z)
        table[kElements[z].symbol] = z;
    return table;
}

// Each value is a vector indexed by isotope position. H and O are overwritten with three slots;
// every other symbol has one. The loop takes the whole array, "Ds" and "Rg" included.
std::unordered_map<std::string, std::vector<double>> makeRows(bool masses)
{
    std::unordered_map<std::string, std::vector<double>> table;
    for (const auto& row : kElements)
        table[row.symbol] = {masses ? row.mass : row.radius};
    if (masses) {
        table["H"] = {1.00794, 2.0141017778, 3.0160492777};
        table["O"] = {15.9994, 16.9991317, 17.999161};
    } else {
        // The radius is repeated so that a position valid in the mass table for H or O is valid
        // here too.
        table["H"] = {0.3, 0.3, 0.3};
        table["O"] = {0.66, 0.66, 0.66};
    }
    return table;
}

// Counts the period ends below z: z = 26 passes 0, 2, 10 and 18 and stops at 36, giving 4; "X"
// gives 0.
int periodOf(int z)
{
    const int lastOfPeriod[] = {0, 2, 10, 18, 36, 54, 86};
    int period = 0;
    // The bound is tested first: z above 86 passes all seven entries, and index 7 would read past
    // the array.
    while (period < 7 && z > lastOfPeriod[period])
        ++period;
    return period;
}

std::unordered_map<std::string, int> makePeriods()
{
    std::unordered_map<std::string, int> table;
    for (int z = 0; z < kNumberedElements; ++z)
        table[kElements[z].symbol] = periodOf(z);
    return table;
}

// The length repeats kNumberedElements as a literal; raising the constant alone would make the
// loop write past the end.
std::array<std::string, 110> makeSymbols()
{
    std::array<std::string, 110> symbols;
    for (int z = 0; z < kNumberedElements; ++z)
        symbols[z] = kElements[z].symbol;
    return symbols;
}

// Being an ordered map, this iterates by symbol, not by atomic number.
std::map<std::string, int> makeLightElements()
{
    std::map<std::string, int> table;
    for (int z = 1; z <= 18; ++z)
        table[kElements[z].symbol] = z;
    return table;
}

// Alpha count first, then beta; the two add up to z. Carbon, z = 6, reads index 5 of both lists
// and gets 4 and 2. Symbols beyond calcium have no entry.
std::unordered_map<std::string, std::vector<int>> makeSadOccupations()
{
    const int alpha[] = {1, 1, 2, 2, 3, 4, 5, 5, 5, 5, 6, 6, 7, 8, 9, 9, 9, 9, 10, 10};
    const int beta[] = {0, 1, 1, 2, 2, 2, 2, 3, 4, 5, 5, 6, 6, 6, 6, 7, 8, 9, 9, 10};
    std::unordered_map<std::string, std::vector<int>> table;
    for (int z = 1; z <= 20; ++z)
        table[kElements[z].symbol] = {alpha[z - 1], beta[z - 1]};
    return table;
}

// This list starts at z = 0, so it is indexed by z without the shift used for the occupations.
std::unordered_map<std::string, int> makeValenceElectrons()
{
    const int valence[] = {0, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2};
    std::unordered_map<std::string, int> table;
    for (int z = 0; z <= 20; ++z)
        table[kElements[z].symbol] = valence[z];
    return table;
}

} // namespace

const std::unordered_map<std::string, int> atomic_numbers = makeAtomicNumbers();
const std::unordered_map<std::string, std::vector<double>> atomic_masses = makeRows(true);
const std::unordered_map<std::string, std::vector<double>> atomic_radii = makeRows(false);
// After F the letters run alphabetically, leaving out J, L and the already used P and S, so K is 7
// and M is 8.
const std::unordered_map<std::string, int> shell_angular_momentum = {
    {"S", 0}, {"P", 1}, {"D", 2}, {"F", 3}, {"G", 4}, {"H", 5}, {"I", 6}, {"K", 7}, {"M", 8}, {"N", 9},
    {"O", 10}, {"Q", 11}, {"R", 12}, {"T", 13}, {"U", 14}, {"V", 15}, {"W", 16}, {"X", 17}, {"Y", 18}, {"Z", 19}};
const std::unordered_map<std::string, std::vector<int>> sad_occupations = makeSadOccupations();
const std::unordered_map<std::string, int> valence_electrons = makeValenceElectrons();
const std::unordered_map<std::string, int> element_periods = makePeriods();
const std::array<std::string, 110> element_symbols = makeSymbols();
const std::map<std::string, int> light_element_numbers = makeLightElements();

const std::vector<std::string> basis_set_names = {"sto3g", "sto6g", "631g", "321g", "ccpvdz", "ccpvtz"};
const std::vector<std::string> basis_function_types = {"cartesian", "spherical"};
const std::vector<std::string> coordinate_formats = {"rectangular", "Z-matrix"};
const std::vector<std::string> length_units = {"angstrom", "bohr"};

// Slot in the vectors of the mass and radius tables. Deuterium gives 2 - 1 = 1 and oxygen-18 gives
// 18 - 16 = 2. The result is not range-checked: a mass number below the reference gives a negative
// position.
int isotopePosition(const std::string& symbol, int Z, int mass_number)
{
    const int reference = symbol == "H" ? 1 : 2 * Z;
    return mass_number - reference;
}
