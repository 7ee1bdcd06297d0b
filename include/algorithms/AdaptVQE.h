#pragma once
// The gradient operator of one excitation of the ADAPT-VQE pool.
#include <string>

#include "Components/Operator/PauliOperator.h"
#include "mappings/Mappings.h"

namespace Vessan {

// i (C - C^dagger) with C = [H, A] and A = i (P - P^dagger), P the mapped excitation
// (text with coefficient 1): its expectation value is twice the energy gradient of
// exp(theta (T - T^dagger)) at theta = 0, up to sign. Terms of modulus up to 1e-6 drop.
PauliOperator getAdaptCommutator(const PauliOperator& hamiltonian, const std::string& term, MappingType mapping);

} // namespace Vessan
