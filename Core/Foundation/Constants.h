#pragma once
// Numbers that several layers compute with, spelled once.

namespace Vessan {

constexpr double kPi = 3.14159265358979323846;
// The basis-change angle of Y measurements, in full double precision.
constexpr double kHalfPi = 1.5707963267948966;
static_assert(kHalfPi == kPi / 2, "pi/2 is pi halved exactly");

// Angstrom per bohr: geometries given in angstrom are divided by it.
constexpr double kBohrRadius = 0.52917721092;

} // namespace Vessan
