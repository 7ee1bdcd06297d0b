#pragma once
// The measurements behind a grouped energy. Each term of a group is read by the
// parity of its outcome bits in the group's basis; that is the expectation of one
// Pauli product (the term's observable). Observables that agree letter by letter
// on their common qubits share one measured basis, whatever group they came from,
// so a sampled energy runs one program per basis, not per group.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "utils/tools/PauliGrouping.h"

namespace Vessan {

class NoiseQVM;

class MeasurementPlan
{
public:
    MeasurementPlan() = default;
    // Checks the groups against the qubits: a key qubit past the qubits ("pos overflow"),
    // a term qubit past them std::invalid_argument naming the group and the qubit.
    MeasurementPlan(const PauliGroupMap& groups, const QVec& qubits, bool inverse);

    // Programs a sampled energy runs.
    std::size_t basisCount() const { return m_bases.size(); }
    // The measured Pauli products with their summed coefficients.
    const PauliHamiltonian& observables() const { return m_observables; }

    // Exact (shots <= 0) or sampled energy of the state that state_program prepares.
    double expectation(QuantumMachine& machine, QProg& state_program, const QVec& qubits, int shots) const;

private:
    struct Basis
    {
        // Per qubit: 'X', 'Y', 'Z', or 0 where no observable of the basis acts.
        std::vector<char> letters;
        // (qubit mask, coefficient) of each observable read in this basis.
        std::vector<std::pair<std::uint64_t, double>> terms;
    };

    void addObservable(const QPauliMap& factors, double coefficient);
    void buildBases();
    double sampledEnergy(QuantumMachine& machine, QProg& state_program, const QVec& qubits, int shots) const;
    double noisyEnergy(NoiseQVM& machine, QProg& state_program, const QVec& qubits, int shots) const;

    std::size_t m_qubitCount = 0;
    double m_constant = 0.0;
    PauliHamiltonian m_observables;
    std::vector<Basis> m_bases;
};

} // namespace Vessan
