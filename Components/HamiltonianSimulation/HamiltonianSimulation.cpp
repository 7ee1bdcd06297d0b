/*
 * Builds a gate circuit for time evolution by repeating a short step for each term of a weighted
 * Pauli sum. simulateOneTerm first calls appendBasisChange, which yields both the basis gates and
 * the list of qubits the term acts on. simulateParityTerm needs that list: it gathers the parity
 * of those qubits on the last one and rotates there. The basis gates are then undone, so the next
 * term starts in the original basis.
 */
#include "Components/HamiltonianSimulation/HamiltonianSimulation.h"

#include <cctype>
#include <iostream>
#include <stdexcept>

#include "Core/Foundation/Constants.h"
#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"

namespace Vessan {

QCircuit simulateAllTerms(const QVec& qubits, const PauliHamiltonian& hamiltonian, double t, std::size_t slices)
{
    QCircuit circuit;
    if (qubits.empty() || hamiltonian.empty() || slices == 0)
        return circuit;
    // The early return keeps zero slices out of this division; t = 1 with 4 slices gives dt =
    // 0.25.
    const double dt = t / static_cast<double>(slices);
    for (std::size_t slice = 0; slice < slices; ++slice)
        for (const auto& [term, coefficient] : hamiltonian)
            circuit << simulateOneTerm(qubits, term, coefficient, dt);
    return circuit;
}

QCircuit simulateOneTerm(const QVec& qubits, const QPauliMap& term, double coefficient, double dt)
{
    QCircuit circuit;
    if (qubits.empty() || term.empty())
        return circuit;
    QCircuit basis;
    QVec targets;
    if (!HamiltonianSimulationSteps::appendBasisChange(qubits, term, basis, targets)) {
        std::cout << "bad hamiltonian item." << std::endl;
        VESSAN_THROW(std::runtime_error, "Vessan::simulateOneTerm", "bad hamiltonian item.");
    }
    // The dagger of the basis change, built again rather than deep-copied.
    QCircuit undo;
    // A second list, because appending to targets again would enter each qubit twice.
    QVec again;
    HamiltonianSimulationSteps::appendBasisChange(qubits, term, undo, again);
    undo.setDagger(true);
    circuit << basis << simulateParityTerm(targets, coefficient, dt) << undo;
    return circuit;
}

QCircuit simulateParityTerm(const QVec& qubits, double coefficient, double dt)
{
    QCircuit circuit;
    if (qubits.empty())
        return circuit;
    // RZ turns by half its angle, hence the doubling: coefficient 0.5 and dt 0.1 give 0.1.
    const double angle = (coefficient + coefficient) * dt;
    if (qubits.size() == 1)
        return circuit << RZ(qubits[0], angle);
    // The CNOTs share one target and commute, so the same circuit also undoes itself.
    circuit << parityCollectCircuit(qubits) << RZ(qubits[qubits.size() - 1], angle) << parityCollectCircuit(qubits);
    return circuit;
}

bool HamiltonianSimulationSteps::appendBasisChange(const QVec& qubits, const QPauliMap& term, QCircuit& basis,
                                                   QVec& targets)
{
    for (const auto& [index, letter] : term) {
        switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'X':
            basis << H(qubits[index]);
            break;
        case 'Y':
            basis << RX(qubits[index], kHalfPi);
            break;
        case 'Z':
            break;
        default:
            return false;
        }
        // Z needs no gate but still counts towards the parity.
        targets.push_back(qubits[index]);
    }
    return true;
}

QCircuit parityCollectCircuit(QVec qubits)
{
    QCircuit circuit;
    for (std::size_t i = 0; i + 1 < qubits.size(); ++i)
        circuit << CNOT(qubits[i], qubits[qubits.size() - 1]);
    return circuit;
}

} // namespace Vessan
