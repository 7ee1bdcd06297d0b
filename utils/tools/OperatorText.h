#pragma once
// Operators from text: one term per line ("term : coefficient", or a lone
// coefficient for the constant term), and the Pauli operator's JSON object text.
#include <string>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"

namespace Vessan {

// Op is FermionOperator or PauliOperator. One term per non-empty line, in line
// order, nothing merged. A coefficient that is not wholly a number, or a line of
// colons only, raises std::invalid_argument; a bad term text raises the term
// parser's error.
template <class Op>
Op loadOperatorFromString(const std::string& text);

extern template FermionOperator loadOperatorFromString<FermionOperator>(const std::string& text);
extern template PauliOperator loadOperatorFromString<PauliOperator>(const std::string& text);

// Why loadOperatorFromString cannot read the line as a term of the fermion (or
// Pauli) operator, or an empty text; a coefficient that reads but is not
// finite is left to the reader. Writes nothing.
std::string operatorLineFault(const std::string& line, bool fermion);

// {"term": coefficient, ...} in member order. A text that is not a JSON object of
// numbers raises std::runtime_error: an unreadable Hamiltonian is never taken as empty.
PauliOperator pauliOperatorFromJson(const std::string& text);

} // namespace Vessan
