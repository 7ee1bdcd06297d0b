#pragma once
// The operators with variational coefficients: what the code that builds or
// evaluates them needs beyond PauliOperator.h and FermionOperator.h. Kept apart
// so that the expression graph (and Eigen) reaches only that code.
#include <complex>
#include <string>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"
#include "Core/Variational/Expression/var.h"

namespace Vessan {

template <>
PauliHamiltonian PauliOp<complex_var>::to_hamiltonian(bool* ok) const;
template <>
std::string PauliOp<complex_var>::to_string() const;
template <>
std::string FermionOp<complex_var>::to_string() const;

extern template class PauliOp<complex_var>;
extern template PauliOp<complex_var> operator-(const complex_var&, const PauliOp<complex_var>&);
extern template class FermionOp<complex_var>;

} // namespace Vessan
