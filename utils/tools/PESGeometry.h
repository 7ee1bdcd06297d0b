#pragma once
// Geometries of a potential-energy-surface scan: one internal coordinate (a bond,
// an angle or a dihedral) is set to each scan value by moving the last listed atom.
#include <string>
#include <vector>

#include "geometry/Atom.h"

namespace Vessan {

// Coordinates of the atoms of the first ";"-separated geometry; an atom with fewer
// than three coordinates throws std::runtime_error "... bad molecule string".
std::vector<Point> parseGeometryCoords(const std::string& molecule);
std::vector<std::string> parseGeometrySymbols(const std::string& molecule);
// "%f" coordinates, each followed by a blank; atoms joined by ",".
std::string makeGeometryString(const std::vector<std::string>& symbols, const std::vector<Point>& points);

std::vector<Point> scanBondGeometries(const Point& a, const Point& b, const std::vector<double>& values);
std::vector<Point> scanAngleGeometries(const Point& a, const Point& b, const Point& c,
                                       const std::vector<double>& values);
std::vector<Point> scanDihedralGeometries(const Point& a, const Point& b, const Point& c, const Point& d,
                                          const std::vector<double>& values);

// Right-handed rotation of p by angle about the axis through the origin (axis not normalised here).
Point rotateAboutAxis(const Point& p, const Point& axis, double angle);

// One geometry per value, joined by ";". indices are 1-based: 2 (bond), 3 (angle) or 4 (dihedral).
std::string get_PES_geoms(const std::string& molecule, const std::vector<int>& indices,
                          const std::vector<double>& values);

} // namespace Vessan
