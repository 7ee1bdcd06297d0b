#pragma once
// Term-wise combination of two Pauli operators, and the translation check of the
// finite-difference forces.
#include <string>
#include <vector>

#include "Components/Operator/PauliOperator.h"

namespace Vessan {

// first "+" or "-" second, matching terms by their key text: real parts combine,
// terms only in second are appended (negated for "-") with imaginary part 0. Any
// other operation leaves first's coefficients and still appends second's own terms.
PauliOperator combinePauliOperators(const PauliOperator& first, const PauliOperator& second,
                                    const std::string& operation);

// The largest sum over the atoms of the gradient along one axis (hartree/bohr) that
// central differences over a step (bohr) leave: translation makes the true sum zero.
double translationSumTolerance(double step);

// Throws when the gradient (x, y, z of each atom, hartree/bohr) sums along an axis
// to more than translationSumTolerance(step): it is not the gradient of one energy.
void checkTranslationSum(const std::vector<double>& gradient, double step);

} // namespace Vessan
