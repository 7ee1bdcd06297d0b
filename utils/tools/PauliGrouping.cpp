/*
 * Sorts Pauli terms into groups that can be measured together and turns machine states or samples
 * into outcome probabilities and expectations. A group's key is itself a Pauli text naming the
 * qubits to rotate before measurement, so the grouping and measuring functions must agree on its
 * form. measureGroups returns the statistics of each group, from which termParityExpectation can
 * evaluate a term, while getGroupedExpectation leaves the work to a MeasurementPlan and returns
 * only the energy.
 */
#include "utils/tools/PauliGrouping.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <stdexcept>

#include "Core/Foundation/Constants.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "Core/QuantumMachine/OutcomeText.h"
#include "utils/tools/MeasurementPlan.h"

namespace Vessan {
namespace {

// For 'X' and 3 qubits this is "X0 X1 X2"; a count of zero or less gives the empty key.
std::string sameLetterKey(char letter, int qubit_count)
{
    QPauliMap factors;
    for (int q = 0; q < qubit_count; ++q)
        factors[static_cast<std::size_t>(q)] = letter;
    return pauliTermKey(factors, false);
}

// The letter every factor carries, or 0 when they differ or there is none.
char commonLetter(const QPauliMap& factors)
{
    if (factors.empty())
        return 0;
    const char letter = factors.begin()->second;
    for (const auto& factor : factors)
        if (factor.second != letter)
            return 0;
    return letter;
}

QuantumMachine& requireMachine(const std::shared_ptr<QuantumMachine>& machine)
{
    if (!machine)
        throw std::runtime_error("Quantum machine is nullptr");
    return *machine;
}

// Appends the measurements to the caller's program, so the basis rotations must already be in it.
// cbits needs at least one entry per qubit. Outcomes that never occurred have no entry in the
// result.
OutcomeStatistics sampledStatistics(QuantumMachine& machine, QProg& rotation, const QVec& qubits,
                                    std::vector<ClassicalCondition>& cbits, int shots)
{
    for (std::size_t i = 0; i < qubits.size(); ++i)
        rotation << Measure(qubits[i], cbits[i]);
    OutcomeStatistics statistics;
    for (const auto& entry : machine.runWithConfiguration(rotation, cbits, shots, NoiseModel()))
        statistics[entry.first] = static_cast<double>(entry.second) / static_cast<double>(shots);
    return statistics;
}

} // namespace

// With skip_z, X0 Z1 Y2 becomes "X0 Y2" and a product of Z alone becomes the empty key: Z needs no
// rotation, so it need not be named.
std::string pauliTermKey(const QPauliMap& factors, bool skip_z)
{
    std::string key;
    for (const auto& factor : factors) {
        if (skip_z && factor.second == 'Z')
            continue;
        if (!key.empty())
            key += ' ';
        key += factor.second;
        key += std::to_string(factor.first);
    }
    return key;
}

// Terms made of X alone, or of Y alone, share a key covering all qubits, so X0 and X1 are measured
// together. With 2 qubits, X0 goes to "X0 X1" but X0 Z1 to "X0", because qubit 1 must stay in Z.
// Terms of Z alone and the constant term meet under the empty key.
PauliGroupMap groupPauliTerms(const PauliHamiltonian& terms, int qubit_count)
{
    const std::string allX = sameLetterKey('X', qubit_count);
    const std::string allY = sameLetterKey('Y', qubit_count);
    PauliGroupMap groups;
    for (const auto& term : terms) {
        const char letter = commonLetter(term.first);
        const std::string key = letter == 'X'   ? allX
                                : letter == 'Y' ? allY
                                                : pauliTermKey(term.first, true);
        groups[key].push_back(term);
    }
    return groups;
}

OutcomeStatistics probsFromState(const QStat& state, int qubit_count)
{
    // The count is tested before the shift, which would be undefined for a negative count or for
    // 64 and above.
    if (qubit_count < 0 || qubit_count >= 64 || state.size() != (std::uint64_t(1) << qubit_count))
        throw std::invalid_argument("the state has " + std::to_string(state.size()) +
                                    " amplitudes, not 2^" + std::to_string(qubit_count));
    OutcomeStatistics statistics;
    const auto n = static_cast<std::size_t>(qubit_count);
    for (std::size_t i = 0; i < state.size(); ++i) {
        const double modulus = std::hypot(state[i].real(), state[i].imag());
        // Texts of equal width sort in the order of their indices, so each new entry belongs at
        // the end and the hint spares the search.
        statistics.emplace_hint(statistics.end(), indexToBinaryString(i, n), modulus * modulus);
    }
    return statistics;
}

// An outcome counts positive if the term's qubits show an even number of ones, else negative. With
// "01" at 0.75, "11" at 0.25, a factor on qubit 0, coefficient 2 and inverse false, the sum is
// 0.75 - 0.25 = 0.5 and the result 1.0.
double termParityExpectation(const OutcomeStatistics& statistics, const std::pair<QPauliMap, double>& term,
                             bool inverse)
{
    double sum = 0.0;
    for (const auto& outcome : statistics) {
        const std::string& text = outcome.first;
        std::size_t ones = 0;
        for (const auto& factor : term.first) {
            // In inverse order a qubit past the text makes the unsigned subtraction wrap to a huge
            // position, which ends in the substr error below.
            const std::size_t position = inverse ? text.size() - 1 - factor.first : factor.first;
            if (position < text.size())
                ones += text[position] == '1';
            else
                // The text's own out-of-range error; just past the end it reads nothing.
                (void)text.substr(position, 1);
        }
        sum += ones % 2 == 0 ? outcome.second : -outcome.second;
    }
    return term.second * sum;
}

std::map<std::string, OutcomeStatistics> measureGroups(const std::shared_ptr<QuantumMachine>& machine,
                                                       QProg state_program, const PauliGroupMap& groups,
                                                       const QVec& qubits, int shots)
{
    QuantumMachine& qvm = requireMachine(machine);
    StartStateReset reset{qvm};
    const int n = static_cast<int>(qubits.size());
    // The state is prepared once and its amplitudes are kept, so the program does not run again
    // for every group.
    qvm.runAndGetResultMap(state_program, NoiseModel());
    const QStat saved = qvm.getQState();
    std::vector<ClassicalCondition> cbits;
    for (std::size_t i = 0; i < qubits.size(); ++i)
        cbits.push_back(qvm.cAllocAt(i));
    std::map<std::string, OutcomeStatistics> result;
    for (const auto& group : groups) {
        // The previous group's rotations or measurements changed the machine's state, so each
        // group starts from the saved one.
        qvm.initState(saved, QVec());
        QProg rotation;
        const QPauliMap basis = PauliOperator(group.first, 1.0).to_hamiltonian_or_throw().front().first;
        for (const auto& factor : basis) {
            if (factor.second == 'X')
                rotation << H(qubits[factor.first]);
            else if (factor.second == 'Y')
                rotation << RX(qubits[factor.first], kHalfPi);
        }
        if (shots > 0) {
            result[group.first] = sampledStatistics(qvm, rotation, qubits, cbits, shots);
        } else if (group.first.empty()) {
            // The empty key asks for no rotation, so the saved amplitudes already give the
            // probabilities. Both exact branches need a state of exactly 2^n amplitudes, or
            // probsFromState throws.
            result[group.first] = probsFromState(saved, n);
        } else {
            qvm.runAndGetResultMap(rotation, NoiseModel());
            result[group.first] = probsFromState(qvm.getQState(), n);
        }
    }
    return result;
}

// The plan is rebuilt on every call, and groups that do not fit the qubits are rejected before the
// state program runs.
double getGroupedExpectation(const std::shared_ptr<QuantumMachine>& machine, QProg state_program,
                             const PauliGroupMap& groups, const QVec& qubits, int shots, bool inverse)
{
    QuantumMachine& qvm = requireMachine(machine);
    return MeasurementPlan(groups, qubits, inverse).expectation(qvm, state_program, qubits, shots);
}

} // namespace Vessan
