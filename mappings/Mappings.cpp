/*
 * Selects the fermion-to-qubit mapping and builds Trotter circuits whose angles remain expressions
 * of variational coefficients. simulateAllTerms repeats the whole term list once per slice;
 * simulateOneTerm rotates a term's X and Y factors to Z, hands the qubits to simulateParityTerm
 * and rotates back. Only that innermost step carries the coefficient, in a single RZ.
 */
#include "mappings/Mappings.h"

#include <cctype>
#include <stdexcept>

#include "Components/HamiltonianSimulation/HamiltonianSimulation.h"
#include "Components/Operator/VarOperators.h"
#include "Core/Foundation/Constants.h"
#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Variational/VariationalQuantumCircuit.h"

namespace Vessan {

using Variational::var;
using Variational::VariationalQuantumCircuit;
using Variational::VariationalQuantumGate_RZ;

namespace {

template <class T>
PauliOp<T> selectMapping(const FermionOp<T>& fermion, MappingType kind)
{
    switch (kind) {
    case Jordan_Wigner:
        return JordanWignerTransform(fermion);
    case Parity:
        return ParityTransform(fermion);
    case Bravyi_Kitaev:
        return BravyiKitaevTransform(fermion);
    case SegmentParity:
        // Largest index 7 means 8 modes and segments 2, 2, 2.
        return SegmentParityTransform(fermion, defaultSegmentList(fermion.get_max_index() + 1));
    }
    return PauliOp<T>();
}

} // namespace

PauliOperator fermion2pauli(const FermionOperator& fermion, MappingType kind) { return selectMapping(fermion, kind); }

PauliOperator fermion2pauli(const FermionOperator& fermion, MappingType kind, TermImageCache& cache)
{
    switch (kind) {
    case Jordan_Wigner:
        return JordanWignerTransform(fermion, cache);
    case Parity:
        return ParityTransform(fermion, cache);
    case Bravyi_Kitaev:
        return BravyiKitaevTransform(fermion, cache);
    case SegmentParity:
        return SegmentParityTransform(fermion, defaultSegmentList(fermion.get_max_index() + 1), cache);
    }
    // Reached only when kind holds a value outside the enumerators.
    return PauliOperator();
}

VarPauliOperator fermion2pauli(const VarFermionOperator& fermion, MappingType kind)
{
    return selectMapping(fermion, kind);
}

// ---------------------------------------------------------------- evolution with var coefficients

VariationalQuantumCircuit simulateAllTerms(const QVec& qubits, const VarPauliOperator& hamiltonian, double t,
                                           std::size_t slices)
{
    VariationalQuantumCircuit circuit;
    const auto terms = hamiltonian.data();
    // Zero slices must leave here, before the division below.
    if (qubits.empty() || terms.empty() || slices == 0)
        return circuit;
    const double dt = t / static_cast<double>(slices);
    // First-order product: t = 1 with 4 slices applies every term four times with dt = 0.25. Terms
    // that do not commute make this approximate, and more slices reduce the error.
    for (std::size_t slice = 0; slice < slices; ++slice)
        for (const auto& term : terms)
            circuit.insert(simulateOneTerm(qubits, term.first.first, term.second.real(), dt));
    return circuit;
}

VariationalQuantumCircuit simulateOneTerm(const QVec& qubits, const QPauliMap& term, const var& coefficient, double dt)
{
    VariationalQuantumCircuit circuit;
    // An empty term is the identity, whose evolution is only a global phase, so it adds no gates.
    if (qubits.empty() || term.empty())
        return circuit;
    QCircuit basis;
    QVec targets;
    if (!HamiltonianSimulationSteps::appendBasisChange(qubits, term, basis, targets))
        VESSAN_THROW(std::runtime_error, "Vessan::simulateOneTerm", "bad Pauli item.");
    circuit.insert(basis);
    circuit.insert(simulateParityTerm(targets, coefficient, dt));
    // Undoes the basis change after the Z rotation: H Z H = X, and RX(-pi/2) Z RX(pi/2) = Y. Z
    // items need no gate. Lower-case letters count too.
    for (const auto& [index, letter] : term) {
        const int upper = std::toupper(static_cast<unsigned char>(letter));
        if (upper == 'X')
            circuit.insert(H(qubits[index]));
        else if (upper == 'Y')
            circuit.insert(RX(qubits[index], -kHalfPi));
    }
    return circuit;
}

VariationalQuantumCircuit simulateParityTerm(const QVec& qubits, const var& coefficient, double dt)
{
    VariationalQuantumCircuit circuit;
    if (qubits.empty())
        return circuit;
    // RZ(angle) is exp(-i angle Z / 2), so exp(-i c dt Z) needs angle = 2 c dt; c = 0.5 and dt =
    // 0.1 give 0.1.
    const var doubled = var(2.0) * coefficient;
    const var angle = doubled * var(dt);
    Qubit* last = qubits[qubits.size() - 1];
    if (qubits.size() == 1)
        return circuit << VariationalQuantumGate_RZ(last, angle);
    // Collects the parity of all the qubits on the last one: bits 1, 0, 1 leave 0 there, so the RZ
    // applies the phase of even parity.
    for (std::size_t i = 0; i + 1 < qubits.size(); ++i)
        circuit.insert(CNOT(qubits[i], last));
    circuit << VariationalQuantumGate_RZ(last, angle);
    // These CNOTs share one target and commute, so repeating them in the same order restores the
    // last qubit.
    for (std::size_t i = 0; i + 1 < qubits.size(); ++i)
        circuit.insert(CNOT(qubits[i], last));
    return circuit;
}

} // namespace Vessan
