#pragma once
// First-order Trotter circuits of exp(-i H t) for a real Pauli Hamiltonian: per
// slice, each term's exponential as a basis change, a CNOT parity ladder onto
// the term's last qubit, an RZ rotation and the ladder and basis change undone.
#include <cstddef>
#include <vector>

#include "Components/Operator/PauliOperator.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QCircuit.h"

namespace Vessan {

// Empty for no qubits, no terms or no slices.
QCircuit simulateAllTerms(const QVec& qubits, const PauliHamiltonian& hamiltonian, double t, std::size_t slices);
// exp(-i c dt P); the identity term adds nothing, not even a phase.
QCircuit simulateOneTerm(const QVec& qubits, const QPauliMap& term, double coefficient, double dt);
// exp(-i c dt Z...Z) on the listed qubits.
QCircuit simulateParityTerm(const QVec& qubits, double coefficient, double dt);
// CNOTs from every qubit but the last onto the last.
QCircuit parityCollectCircuit(QVec qubits);

namespace HamiltonianSimulationSteps {

// Appends the basis change that turns the term's X and Y factors into Z (H and
// RX(pi/2)) and the term's qubits in ascending order. Stops and returns false
// at a letter other than X, Y or Z (either case); each caller reports it.
bool appendBasisChange(const QVec& qubits, const QPauliMap& term, QCircuit& basis, QVec& targets);

} // namespace HamiltonianSimulationSteps

} // namespace Vessan
