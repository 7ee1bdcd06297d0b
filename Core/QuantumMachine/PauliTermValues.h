#pragma once
// The exact value of each Pauli term on a given state, as the ideal machine
// measures them after a run.
#include <cstdint>
#include <vector>

#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/Utilities/Tools/PauliHamiltonian.h"

namespace Vessan {

// values[t] = <state| P_t |state> for term t, its factor on qubit i read at
// qubits[i]'s address; values must have a slot per term. Throws after the
// values before a term that lies outside the state.
void exactPauliTermValues(const qcomplex_t* state, std::uint64_t dim, const PauliHamiltonian& hamiltonian,
                          const QVec& qubits, std::vector<double>& values);

} // namespace Vessan
