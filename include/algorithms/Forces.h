#pragma once
// Term-wise combination of two Pauli operators, for the finite-difference forces.
#include <string>

#include "Components/Operator/PauliOperator.h"

namespace Vessan {

// first "+" or "-" second, matching terms by their key text: real parts combine,
// terms only in second are appended (negated for "-") with imaginary part 0. Any
// other operation leaves first's coefficients and still appends second's own terms.
PauliOperator combinePauliOperators(const PauliOperator& first, const PauliOperator& second,
                                    const std::string& operation);

} // namespace Vessan
