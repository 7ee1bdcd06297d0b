#pragma once
// One-dimensional minimisation along a line for the Powell optimizer: a downhill
// bracket from the steps 0 and 1, refined by Brent's method. Every value is a full
// loss evaluation and carries the loss function's key.
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace Vessan {

using LineValue = std::pair<std::string, double>;
using LineFunction = std::function<LineValue(double)>;

struct BracketPoint
{
    double x;
    LineValue value;
};

// Three points a, b, c with f(b) below f(a) and f(c), unless the iteration limit
// was exceeded ("Too many iterations." on standard output).
std::array<BracketPoint, 3> bracketMinimum(const LineFunction& f, double xa, double xb, double grow_limit,
                                           std::size_t iteration_limit);

struct BrentState
{
    double tolerance = 1.48e-8;
    std::size_t iteration_limit = 500;
    double xmin = 0.0;
    LineValue value;
};

// Brackets from 0 and 1, then narrows the bracket; fills xmin and value.
void brentMinimize(const LineFunction& f, BrentState& state);

} // namespace Vessan
