/*
 * Produces the geometries of a coordinate scan by moving one atom and writing the whole molecule
 * once per scan value. get_PES_geoms drives it: the text is parsed into points and symbols, the
 * indices and then the axes are checked, the positions of the last listed atom are computed, and
 * each is written into the point list in turn. The scan functions do not check their input and
 * rely on those checks for meaningful axes. Angles go straight into sine and cosine, so they are
 * in radians.
 */
#include "utils/tools/PESGeometry.h"

#include <cmath>
#include <locale>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Core/Foundation/Constants.h"
#include "Core/Utilities/Tools/StringUtils.h"

namespace Vessan {
namespace {

Point operator+(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point operator*(double s, const Point& a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const Point& a) { return std::sqrt(dot(a, a)); }

Point cross(const Point& a, const Point& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector stays zero.
Point normalise(const Point& a)
{
    double squared = dot(a, a);
    return squared > 0.0 ? (1.0 / std::sqrt(squared)) * a : a;
}

// The exception type matters: parseGeometryCoords catches std::out_of_range and turns it into its
// "bad molecule string" error.
const std::string& tokenAt(const std::vector<std::string>& tokens, std::size_t index)
{
    if (index >= tokens.size())
        throw std::out_of_range("invalid vector subscript");
    return tokens[index];
}

std::string firstGeometry(const std::string& molecule)
{
    // Without a ';' find returns npos, and substr then yields the whole text.
    return molecule.substr(0, molecule.find(';'));
}

// Fixed notation and precision are set on the stream by makeGeometryString, not here.
void appendFixed(std::ostringstream& out, double value)
{
    out << value << " ";
}

// The range test is what makes the later lookups at index - 1 valid. The set drops repeats, so a
// smaller size reveals them.
void checkIndices(const std::vector<int>& indices, std::size_t atomCount)
{
    for (int index : indices)
        if (index < 1 || static_cast<std::size_t>(index) > atomCount)
            throw std::runtime_error("indeces should be between 1 and " + std::to_string(atomCount));
    if (std::set<int>(indices.begin(), indices.end()).size() != indices.size())
        throw std::runtime_error("indeces should not repeat");
    if (indices.size() < 2 || indices.size() > 4)
        throw std::runtime_error("number of indeces should be 2, 3 or 4");
}

// Lengths below this (in the geometry's unit) count as zero.
const double kNoLength = 1e-8;

// Names the first count atoms: {3, 1, 2} with count 3 becomes "3, 1 and 2". count may be smaller
// than the list, as when only the first three atoms of a dihedral are named.
std::string atomList(const std::vector<int>& indices, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + std::to_string(indices[i]);
    return text;
}

// Two points closer than kNoLength.
bool coincide(const Point& a, const Point& b)
{
    return norm(b - a) < kNoLength;
}

// b - a and c - a parallel (sine of their angle below kNoLength).
bool collinear(const Point& a, const Point& b, const Point& c)
{
    // The cross product's length is |b - a| |c - a| sin(angle), so multiplying the limit by the
    // lengths avoids a division. Opposite directions count as collinear too. With a zero length
    // both sides are 0 and the test is false, which is why coinciding atoms must be ruled out
    // first.
    return norm(cross(b - a, c - a)) < kNoLength * norm(b - a) * norm(c - a);
}

// A scan whose axis or plane is not defined would move the atom to a wrong place.
void checkScanAxes(const std::vector<Point>& points, const std::vector<int>& indices)
{
    auto at = [&](std::size_t i) { return points[static_cast<std::size_t>(indices[i] - 1)]; };
    // Only neighbours in the list are compared. If the first and third atom coincide, the
    // collinear test below catches it, since both directions from the second atom are then equal.
    for (std::size_t i = 0; i + 1 < indices.size(); ++i)
        if (coincide(at(i), at(i + 1)))
            throw std::runtime_error("ERROR: atoms " + atomList({indices[i], indices[i + 1]}, 2) +
                                     " are at the same position: the scan has no defined axis");
    if (indices.size() >= 3 && collinear(at(1), at(0), at(2)))
        throw std::runtime_error("ERROR: atoms " + atomList(indices, 3) +
                                 " lie on one line: the scan has no defined axis");
    // The dihedral's second plane hangs on the third atom; if it collapsed, the moved atom would
    // sit on the rotation axis and turning would not move it.
    if (indices.size() == 4 && collinear(at(2), at(1), at(3)))
        throw std::runtime_error("ERROR: atoms " + atomList({indices[1], indices[2], indices[3]}, 3) +
                                 " lie on one line: the scan has no defined axis");
}

// The number of indices selects the coordinate. The last atom's present position is passed too,
// because it supplies the direction, distance or side that the scan keeps.
std::vector<Point> scanPositions(const std::vector<Point>& points, const std::vector<int>& indices,
                                 const std::vector<double>& values)
{
    auto at = [&](std::size_t i) { return points[static_cast<std::size_t>(indices[i] - 1)]; };
    if (indices.size() == 2)
        return scanBondGeometries(at(0), at(1), values);
    if (indices.size() == 3)
        return scanAngleGeometries(at(0), at(1), at(2), values);
    return scanDihedralGeometries(at(0), at(1), at(2), at(3), values);
}

} // namespace

std::vector<Point> parseGeometryCoords(const std::string& molecule)
{
    std::vector<Point> points;
    try {
        // Token 0 of an atom is its symbol and tokens 1 to 3 are its coordinates; further tokens
        // are not read.
        for (const auto& atom : split(firstGeometry(molecule), ",", 1)) {
            std::vector<std::string> tokens = split(atom, " ", 1);
            double x = stringToDouble(tokenAt(tokens, 1));
            double y = stringToDouble(tokenAt(tokens, 2));
            double z = stringToDouble(tokenAt(tokens, 3));
            points.emplace_back(x, y, z);
        }
    } catch (const std::out_of_range& e) {
        throw std::runtime_error(std::string(e.what()) + " bad molecule string");
    }
    return points;
}

std::vector<std::string> parseGeometrySymbols(const std::string& molecule)
{
    std::vector<std::string> symbols;
    // This splits the full text, not just the first geometry, so several geometries give more
    // symbols than points. makeGeometryString reads only as many symbols as there are points, and
    // those leading ones belong to the first geometry.
    for (const auto& atom : split(molecule, ",", 1))
        symbols.push_back(split(atom, " ", 1).front());
    return symbols;
}

std::string makeGeometryString(const std::vector<std::string>& symbols, const std::vector<Point>& points)
{
    std::ostringstream out;
    // The classic locale guarantees a decimal point; a decimal comma would be mistaken for the
    // separator between atoms.
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(6);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            out << ",";
        out << symbols.at(i) << " ";
        appendFixed(out, points[i].x);
        appendFixed(out, points[i].y);
        appendFixed(out, points[i].z);
    }
    return out.str();
}

// Rodrigues' rotation written out as a matrix; it is a true rotation only if k has length 1. With
// k = (0, 0, 1) and a quarter turn, c = 0 and s = 1, so (1, 0, 0) goes to (0, 1, 0).
Point rotateAboutAxis(const Point& p, const Point& k, double angle)
{
    double c = std::cos(angle);
    double s = std::sin(angle);
    double t = 1.0 - c;
    return {(c + k.x * k.x * t) * p.x + (k.x * k.y * t - k.z * s) * p.y + (k.x * k.z * t + k.y * s) * p.z,
            (k.y * k.x * t + k.z * s) * p.x + (c + k.y * k.y * t) * p.y + (k.y * k.z * t - k.x * s) * p.z,
            (k.z * k.x * t - k.y * s) * p.x + (k.z * k.y * t + k.x * s) * p.y + (c + k.z * k.z * t) * p.z};
}

std::vector<Point> scanBondGeometries(const Point& a, const Point& b, const std::vector<double>& values)
{
    // Only the direction from a to b is kept, the old length is dropped. With a at the origin and
    // b at (0, 0, 1), the value 1.5 gives (0, 0, 1.5).
    Point e = normalise(b - a);
    std::vector<Point> moved;
    for (double r : values)
        moved.push_back(a + r * e);
    return moved;
}

std::vector<Point> scanAngleGeometries(const Point& a, const Point& b, const Point& c,
                                       const std::vector<double>& values)
{
    // u points from the vertex b to a, and n is built as u cross (c - b), so a positive angle
    // turns u towards c. Scaling by d keeps the distance from b to c, and the present angle gives
    // back c itself.
    Point u = normalise(a - b);
    Point n = normalise(cross(u, c - b));
    double d = norm(c - b);
    std::vector<Point> moved;
    for (double theta : values)
        moved.push_back(b + d * rotateAboutAxis(u, n, theta));
    return moved;
}

std::vector<Point> scanDihedralGeometries(const Point& a, const Point& b, const Point& c, const Point& d,
                                          const std::vector<double>& values)
{
    // m1 and m2 are normals of the two planes, oriented so that their angle is pi minus the size
    // of the present dihedral; turn below is therefore that size.
    Point m1 = cross(a - b, c - b);
    Point m2 = cross(c - b, d - c);
    double phi = m1.angleTo(m2);
    Point k = normalise(c - b);
    double j = dot(k, d - c);
    // Splits d - c into a part along the axis, which stays fixed, and a part q across it, which is
    // rotated.
    Point q = (d - c) - j * k;
    double turn = kPi - phi;
    // angleTo gives no sign, so the direction is found by trial: q is turned by +turn, and if the
    // resulting normal lines up with m1, that turn led to dihedral zero. Otherwise the opposite
    // direction does.
    Point s = cross(rotateAboutAxis(q, k, turn), k);
    double sense = m1.angleTo(s) < 0.001 ? 1.0 : -1.0;
    std::vector<Point> moved;
    // psi = 0 rotates all the way to dihedral zero, while psi = turn rotates by nothing and
    // returns d. Larger values continue on the side where d already lies.
    for (double psi : values)
        moved.push_back(c + j * k + rotateAboutAxis(q, k, (turn - psi) * sense));
    return moved;
}

std::string get_PES_geoms(const std::string& molecule, const std::vector<int>& indices,
                          const std::vector<double>& values)
{
    std::vector<Point> points = parseGeometryCoords(molecule);
    std::vector<std::string> symbols = parseGeometrySymbols(molecule);
    checkIndices(indices, points.size());
    checkScanAxes(points, indices);
    std::vector<Point> moved = scanPositions(points, indices, values);
    std::size_t target = static_cast<std::size_t>(indices.back() - 1);
    std::string geoms;
    for (std::size_t v = 0; v < moved.size(); ++v) {
        // All positions were computed from the original points beforehand, so overwriting the atom
        // on each pass does not accumulate. No values give an empty text.
        points[target] = moved[v];
        if (v > 0)
            geoms += ";";
        geoms += makeGeometryString(symbols, points);
    }
    return geoms;
}

} // namespace Vessan
