#pragma once
// An ansatz whose circuit is a product of Pauli exponentials with angles
// linear in its parameters, read once as rotations over the state's index
// bits, so that an evaluation only has to set the angles.
#include <cstddef>
#include <vector>

#include "Core/Variational/PauliEvolutionEnergy.h"
#include "ansatzs/AbstractAnsatz.h"

namespace Vessan {

// The ansatz's circuit as rotations (weights are the terms' coefficients per
// parameter, scale the time step); false when it is no such product or its
// coefficients are not linear in the parameters.
bool linearRotations(AbstractAnsatz& ansatz, std::size_t paraCount, LinearPauliRotations& rotations);

// The ansatz's operators drop terms whose coefficient is at most 1e-6. True
// when every coefficient at theta, and every parameter's share of it, is zero
// or clear of that cutoff: the rotations then give the circuit's state.
bool clearOfCutoff(const LinearPauliRotations& rotations, const std::vector<double>& theta);

} // namespace Vessan
