#pragma once
// One atom of a molecule: element data from the tables and a position.
#include <string>

struct Point
{
    Point(double x, double y, double z) : x(x), y(y), z(z) {}
    // Angle between the two vectors in radians (a cosine within 1e-8 of +-1 is rounded to it).
    double angleTo(const Point& other) const;
    double x;
    double y;
    double z;
};

class Atom
{
public:
    // text is an element symbol ("O"), a symbol, "-" and a mass number ("O-18"),
    // or D / T (hydrogen of mass number 2 / 3).
    Atom(const std::string& text, const Point& position);

    // An unknown symbol, or a mass number the tables hold no isotope for, throws
    // std::invalid_argument naming it; a bad mass number "invalid stoi argument"
    // or "stoi argument out of range".
    void setSymbol(const std::string& text);

    std::string symbol = "X";
    double mass = 0.0;
    int Z = 0;
    int neutrons = 0;
    double radius = 0.0;
    Point position;
};
