#pragma once
// Measurement-basis groups of a Pauli Hamiltonian and the energy read off
// measured groups by the parity of each term's outcome bits.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Components/Operator/PauliOperator.h"
#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumMachine/QuantumMachineInterface.h"

namespace Vessan {

class QProg;

// Basis key (its X and Y factors, e.g. "X0 Y2") -> the terms measured in it, in
// Hamiltonian order. Keys are visited in byte order.
using PauliGroupMap = std::map<std::string, PauliHamiltonian>;
// Outcome text (qubit 0 is the last character) -> probability.
using OutcomeStatistics = std::map<std::string, double>;

// Letter and qubit of each factor in ascending qubit order, joined by blanks;
// skip_z leaves the Z factors out.
std::string pauliTermKey(const QPauliMap& factors, bool skip_z);

// Terms whose factors are all X share the all-X key over qubit_count qubits, all-Y
// terms the all-Y key; any other term goes to the key of its X and Y factors (Z-only
// and constant terms to the empty key).
PauliGroupMap groupPauliTerms(const PauliHamiltonian& terms, int qubit_count);

// One outcome distribution per group over all qubits: the state of state_program
// turned into the group's basis, sampled with shots > 0 or exact otherwise. The
// machine's start state is |0...0> again afterwards.
std::map<std::string, OutcomeStatistics> measureGroups(const std::shared_ptr<QuantumMachine>& machine,
                                                       QProg state_program, const PauliGroupMap& groups,
                                                       const QVec& qubits, int shots);

// Restores the machine's start state |0...0> when it goes out of scope, however
// the measurement ends.
struct StartStateReset
{
    QuantumMachine& machine;
    ~StartStateReset()
    {
        try {
            machine.initState(QStat(), QVec());
        } catch (...) {
        }
    }
};

// |amplitude|^2 under the n-digit binary text of each index.
OutcomeStatistics probsFromState(const QStat& state, int qubit_count);

// coefficient * sum over outcomes of (-1)^(number of the term's qubits reading 1) * p;
// with inverse, qubit q is the character q places from the end.
double termParityExpectation(const OutcomeStatistics& statistics, const std::pair<QPauliMap, double>& term,
                             bool inverse);

// The energy of the groups measured on the state of state_program: every term's
// parity expectation in its group's basis, summed. Same value as summing
// termParityExpectation over measureGroups, with compatible bases measured together.
double getGroupedExpectation(const std::shared_ptr<QuantumMachine>& machine, QProg state_program,
                             const PauliGroupMap& groups, const QVec& qubits, int shots, bool inverse);

} // namespace Vessan
