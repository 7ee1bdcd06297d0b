/*
 * Builds the atom-centred integration grid of a molecule. The constructor turns element symbols
 * into radii and point counts, so the caller can size its buffers from the totals before calling
 * build. Build then loads the angular points from a data file, places radial shells times angular
 * points around each atom, and rescales the weights by Becke's partition so that overlapping
 * atomic grids do not count space twice. Placement and partition share one point order: atom, then
 * radial shell, then angular point. Lengths inside the grid are in bohr, while the radius table is
 * in angstrom.
 */
#include "geometry/MolecularGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <unordered_map>

#include "Core/Foundation/Constants.h"
#include "Core/Foundation/ExecutePath.h"
#include "geometry/ElementTables.h"

namespace {

using Vessan::kPi;
constexpr double kEightPi = 25.132741228718345;

// Indexed by level - 1: level 1 gives 110 points and level 25 gives 5810. Each number also selects
// a data file, so a new entry needs a matching file.
constexpr std::array<int, 25> kAngularPoints = {110,  146,  170,  194,  230,  266,  302,  350,  434,
                                                590,  770,  974,  1202, 1454, 1730, 2030, 2354, 2702,
                                                3074, 3470, 3890, 4334, 4802, 5294, 5810};

// Bragg-Slater radii in angstrom. The noble gases He, Ne and Ar, which have a
// radial count, take the values of the same table family so that their grids
// neither divide by zero nor collapse onto the nucleus.
const std::unordered_map<std::string, double>& radiusTable()
{
    // Built once, on the first call. Entries beyond Ar satisfy gridRadius, but radialPointCount
    // still rejects those elements.
    static const std::unordered_map<std::string, double> table = {
        {"H", 0.35},  {"He", 1.40}, {"Li", 1.45}, {"Be", 1.05}, {"B", 0.85},  {"C", 0.70},  {"N", 0.65},
        {"O", 0.60},  {"F", 0.50},  {"Ne", 1.50}, {"Na", 1.80}, {"Mg", 1.50}, {"Al", 1.25}, {"Si", 1.10},
        {"P", 1.00},  {"S", 1.00},  {"Cl", 1.00}, {"Ar", 1.80}, {"K", 2.20},  {"Ca", 1.80}, {"Sc", 1.60},
        {"Ti", 1.40}, {"V", 1.35},  {"Cr", 1.40}, {"Mn", 1.40}, {"Fe", 1.40}, {"Co", 1.35}, {"Ni", 1.35},
        {"Cu", 1.35}, {"Zn", 1.35}, {"Ga", 1.30}, {"Ge", 1.25}, {"As", 1.15}, {"Se", 1.15}, {"Br", 1.15},
        {"Rb", 2.35}, {"Sr", 2.00}, {"Y", 1.80},  {"Zr", 1.55}, {"Nb", 1.45}, {"Mo", 1.45}, {"Tc", 1.35},
        {"Ru", 1.30}, {"Rh", 1.35}, {"Pd", 1.40}, {"Ag", 1.60}, {"Cd", 1.55}, {"In", 1.55}, {"Sn", 1.45},
        {"Sb", 1.45}, {"Te", 1.40}, {"I", 1.40},  {"Cs", 2.60}, {"Ba", 2.15}, {"La", 1.95}, {"Ce", 1.85},
        {"Pr", 1.85}, {"Nd", 1.85}, {"Pm", 1.85}, {"Sm", 1.85}, {"Eu", 1.85}, {"Gd", 1.80}, {"Tb", 1.75},
        {"Dy", 1.75}, {"Ho", 1.75}, {"Er", 1.75}, {"Tm", 1.75}, {"Yb", 1.75}, {"Lu", 1.75}, {"Hf", 1.55},
        {"Ta", 1.45}, {"W", 1.35},  {"Re", 1.35}, {"Os", 1.30}, {"Ir", 1.35}, {"Pt", 1.35}, {"Au", 1.35},
        {"Hg", 1.50}, {"Tl", 1.90}, {"Bi", 1.60}, {"Po", 1.90}, {"Ra", 2.15}, {"Ac", 1.95}, {"Th", 1.80},
        {"Pa", 1.80}, {"U", 1.75},  {"Np", 1.75}, {"Pu", 1.75}, {"Am", 1.75}};
    return table;
}

std::runtime_error noRadialCount(const std::string& symbol)
{
    return std::runtime_error("Radial points number not specified yet for " + symbol + "!");
}

std::string lebedevFileName(int n_ang)
{
    char name[64];
    // The count is padded to four digits, so 110 points give LEBGRID_0110.dat.
    std::snprintf(name, sizeof(name), "lebedev_data/LEBGRID_%04d.dat", n_ang);
    return name;
}

// Reads 4 n numbers; false when the file ends early or holds a non-number.
bool readLebedevRecords(std::ifstream& file, int n_ang, LebedevGrid& grid)
{
    // Keeps the decimal point a point even if the program's global locale uses a comma.
    file.imbue(std::locale::classic());
    grid.directions.assign(3 * static_cast<std::size_t>(n_ang), 0.0);
    grid.weights.assign(static_cast<std::size_t>(n_ang), 0.0);
    for (int j = 0; j < n_ang; ++j) {
        double* d = &grid.directions[3 * static_cast<std::size_t>(j)];
        if (!(file >> d[0] >> d[1] >> d[2] >> grid.weights[static_cast<std::size_t>(j)]))
            return false;
    }
    return true;
}

// Becke's size adjustment a_ab = u / (u^2 - 1), u = (R_a - R_b) / (R_a + R_b), kept in [-0.5, 0.5].
std::vector<double> sizeAdjustment(int natom, const double* R)
{
    std::vector<double> a(static_cast<std::size_t>(natom) * natom, 0.0);
    for (int i = 0; i < natom; ++i) {
        for (int j = 0; j < natom; ++j) {
            // Radii 0.35 and 0.70 give u = -1/3 and a = 0.375; swapping the atoms flips the sign,
            // and equal radii give 0. For 0.35 against 1.45 the value is about 0.98 and is cut to
            // 0.5. The limit keeps the shifted coordinate in cellFactor monotonic between -1 and
            // 1.
            const double u = (R[i] - R[j]) / (R[i] + R[j]);
            a[static_cast<std::size_t>(i) * natom + j] = std::clamp(u / (u * u - 1.0), -0.5, 0.5);
        }
    }
    return a;
}

std::vector<double> inverseAtomDistances(int natom, const double* positions)
{
    // The diagonal stays 0 and is not used, since the partition skips j == i.
    std::vector<double> inv(static_cast<std::size_t>(natom) * natom, 0.0);
    for (int i = 0; i < natom; ++i)
        for (int j = 0; j < natom; ++j)
            if (i != j)
                inv[static_cast<std::size_t>(i) * natom + j] = 1.0 / pointDistance(positions + 3 * i, positions + 3 * j, 3);
    return inv;
}

// s_ab of Becke's cell function for one ordered pair.
inline double cellFactor(double mu, double a, int iterations)
{
    // The shift moves the cell boundary according to the atoms' sizes but leaves the ends mu = -1
    // and mu = 1 fixed, where the factor is 1 and 0.
    double f = mu + a * (1.0 - mu * mu);
    const int k = iterations > 1 ? iterations : 1;
    // Each pass steepens the step. With mu = 0.5, a = 0 and three passes, f goes 0.6875, 0.8688,
    // 0.9753, and the factor is about 0.012. A count below 1 still makes one pass.
    for (int it = 0; it < k; ++it)
        f = 1.5 * f - 0.5 * f * f * f;
    return 0.5 * (1.0 - f);
}

} // namespace

int angularPointCount(int level)
{
    if (level < 1 || level > static_cast<int>(kAngularPoints.size()))
        throw std::runtime_error("ERROR: grid_level " + std::to_string(level) + " is outside the range 1 to 25");
    return kAngularPoints[static_cast<std::size_t>(level - 1)];
}

// The count grows with the level and the row of the periodic table: at level 3, H gets 40 shells,
// C 45 and Cl 50. An unknown symbol becomes z = 0 and ends in the throw, like elements past Ar.
int radialPointCount(int level, const std::string& symbol)
{
    const auto found = atomic_numbers.find(symbol);
    const int z = found == atomic_numbers.end() ? 0 : found->second;
    if (z >= 1 && z <= 2)
        return 10 * level + 10;
    if (z >= 3 && z <= 10)
        return 10 * level + 15;
    if (z >= 11 && z <= 18)
        return 10 * level + 20;
    throw noRadialCount(symbol);
}

double gridRadius(const std::string& symbol)
{
    const auto found = radiusTable().find(symbol);
    if (found == radiusTable().end())
        throw noRadialCount(symbol);
    return found->second;
}

double pointDistance(const double* a, const double* b, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

// Tries the path relative to the working directory first, then the data file search. The returned
// path is the one actually opened.
LebedevGrid loadLebedevGrid(int n_ang)
{
    LebedevGrid grid;
    grid.path = lebedevFileName(n_ang);
    std::ifstream file(grid.path);
    if (!file.is_open()) {
        std::string fallback;
        try {
            fallback = Vessan::findDataFile(grid.path);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(grid.path + " not found under the working directory; " + error.what());
        }
        // A successful open clears the failure state of the first attempt, so the stream can be
        // reused.
        file.open(fallback);
        if (!file.is_open())
            throw std::runtime_error(fallback + " not found!");
        grid.path = fallback;
    }
    if (!readLebedevRecords(file, n_ang, grid))
        throw std::runtime_error("ERROR: " + grid.path + " does not hold " + std::to_string(4 * n_ang) +
                                 " numbers (x, y, z, w for each of " + std::to_string(n_ang) + " points)");
    return grid;
}

// Coords must hold three values and weights one value per point, summed over the atoms. The
// weights written here treat each atom as if it were alone.
void placeAtomGrids(int natom, const double* r_m, const int* n_rad, int n_ang, const double* positions,
                    const double* directions, const double* lebedev_weights, double* coords, double* weights)
{
    std::size_t g = 0;
    for (int A = 0; A < natom; ++A) {
        const int n = n_rad[A];
        const double rm = r_m[A];
        const double h = kPi / (n + 1);
        const double* centre = positions + 3 * A;
        // Leaving out i = 0 and i = n + 1 keeps x strictly between -1 and 1, so 1 - x is not zero.
        // Shells run from the outermost inwards; with n = 1, x is 0 and r equals rm.
        for (int i = 1; i <= n; ++i) {
            const double theta = i * h;
            const double x = std::cos(theta);
            const double s = std::sin(theta);
            const double r = rm * (1.0 + x) / (1.0 - x);
            // Gauss-Chebyshev quadrature of the second kind with the r^2 dr of the mapping folded
            // in. The mapping gives dr = 2 rm / (1 - x)^2 dx, and dividing by sqrt(1 - x^2) leaves
            // the powers 1.5 and 4.5. The 8 pi is that 2 times the 4 pi of the sphere, which
            // presumes angular weights that sum to 1.
            const double w = kEightPi * rm * rm * rm * std::pow(1.0 + x, 1.5) / std::pow(1.0 - x, 4.5) * s * s * h;
            for (int j = 0; j < n_ang; ++j, ++g) {
                for (int k = 0; k < 3; ++k)
                    coords[3 * g + k] = centre[k] + r * directions[3 * j + k];
                weights[g] = w * lebedev_weights[j];
            }
        }
    }
}

// Multiplies each weight by its owner atom's share of the point. It works in place on weights
// already set by placeAtomGrids, so a second call would apply the shares twice.
void beckePartition(int natom, const double* R, const double* positions, int npoints, const int* owner,
                    const double* coords, int iterations, double* weights)
{
    // A single atom owns all of space, so its weights stay as they are.
    if (natom < 2)
        return;
    const std::vector<double> a = sizeAdjustment(natom, R);
    const std::vector<double> inv = inverseAtomDistances(natom, positions);
#pragma omp parallel if (npoints > 512)
    {
        // Scratch arrays are allocated per thread; each iteration writes just its own weights[g],
        // so no locking is needed.
        std::vector<double> dist(static_cast<std::size_t>(natom));
        std::vector<double> P(static_cast<std::size_t>(natom));
#pragma omp for schedule(static)
        for (int g = 0; g < npoints; ++g) {
            const double* r = coords + 3 * static_cast<std::size_t>(g);
            for (int b = 0; b < natom; ++b)
                dist[b] = pointDistance(r, positions + 3 * b, 3);
            double total = 0.0;
            for (int i = 0; i < natom; ++i) {
                double p = 1.0;
                const double* ai = &a[static_cast<std::size_t>(i) * natom];
                const double* invi = &inv[static_cast<std::size_t>(i) * natom];
                // Once the product is exactly zero, further factors cannot change it.
                for (int j = 0; j < natom && p != 0.0; ++j)
                    if (j != i)
                        p *= cellFactor((dist[i] - dist[j]) * invi[j], ai[j], iterations);
                P[i] = p;
                total += p;
            }
            // Dividing by the total makes the shares of the atoms add up to 1 at each point.
            weights[g] *= P[owner[g]] / total;
        }
    }
}

void buildBeckeGrid(int natom, const double* R, const double* r_m, int n_ang, const int* n_rad,
                    const double* positions, const double* directions, const double* lebedev_weights,
                    double* coords, double* weights, int iterations)
{
    placeAtomGrids(natom, r_m, n_rad, n_ang, positions, directions, lebedev_weights, coords, weights);
    // Repeats each atom's index in the order placeAtomGrids wrote the points. For C and H at level
    // 1 that is 25 * 110 = 2750 zeros, then 20 * 110 = 2200 ones.
    std::vector<int> owner;
    for (int A = 0; A < natom; ++A)
        owner.insert(owner.end(), static_cast<std::size_t>(n_rad[A]) * n_ang, A);
    beckePartition(natom, R, positions, static_cast<int>(owner.size()), owner.data(), coords, iterations, weights);
}

MolecularGrid::MolecularGrid(int natom, int level, std::vector<std::string> symbols, std::vector<double> positions,
                             int becke_iterations)
    : natom(natom), level(level), beckeIterations(becke_iterations), positions(std::move(positions)),
      symbols(std::move(symbols))
{
    // The parameter of the same name has been moved from, so the loop must read the member.
    for (const std::string& symbol : this->symbols) {
        const double radius = gridRadius(symbol) / kGridBohrAngstrom;
        R.push_back(radius);
        // R keeps the full radius for the cell boundaries, while r_m scales the radial mapping:
        // half the radius, except for hydrogen.
        r_m.push_back(symbol == "H" ? radius : 0.5 * radius);
    }
    setPointCounts();
}

// Clears the old counts first, so it can run again without adding to them.
void MolecularGrid::setPointCounts()
{
    n_ang = angularPointCount(level);
    n_rad.clear();
    atomPoints.clear();
    totalPoints = 0;
    for (const std::string& symbol : symbols) {
        n_rad.push_back(radialPointCount(level, symbol));
        atomPoints.push_back(n_rad.back() * n_ang);
        totalPoints += atomPoints.back();
    }
}

// The caller provides 3 * totalPoints doubles for coords and totalPoints for weights. The angular
// file is read again on each call.
void MolecularGrid::build(double* coords, double* weights)
{
    lebedev = loadLebedevGrid(n_ang);
    buildBeckeGrid(natom, R.data(), r_m.data(), n_ang, n_rad.data(), positions.data(), lebedev.directions.data(),
                   lebedev.weights.data(), coords, weights, beckeIterations);
}
