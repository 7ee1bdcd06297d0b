#pragma once
// Coefficient helpers shared by the Pauli and fermion operator templates.
#include <complex>
#include <string>

#include "Core/Variational/var.h"

namespace Vessan {
namespace OperatorCoefficient {

// printf "%f" text (six decimals), in the "C" locale whatever the process's.
std::string formatFixed(double value);

// Value of one coefficient part, brought up to date from its leaves.
double evaluatePart(const Variational::var& part);

// (a.re b.re - a.im b.im) + (a.re b.im + a.im b.re) i, as numbers or as nodes.
std::complex<double> product(const std::complex<double>& a, const std::complex<double>& b);
complex_var product(const complex_var& a, const complex_var& b);

} // namespace OperatorCoefficient
} // namespace Vessan
