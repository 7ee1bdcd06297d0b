// Hamiltonian expectation values. The preparation program runs once and its
// final state becomes the start state; each Pauli term is then measured on
// that state, exactly (one pass over the state per term) or from shots of a
// basis-change program. The start state |0...0> is restored afterwards, also
// when a call fails.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>

#include <omp.h>

// With the machine interface in one unit, the compiler checks that both
// declare the same Hamiltonian type.
#include "Components/Operator/PauliOperator.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/TavrenQVM.h"

namespace Vessan {

namespace {

const double kHalfPi = 1.5707963267948966;

// A Pauli string on physical addresses: X where only xMask is set, Z where
// only zMask is, Y where both are.
struct PauliString
{
    std::uint64_t xMask = 0;
    std::uint64_t zMask = 0;
    int yCount = 0;
    bool identity = true;
};

// Letters other than X and Y are measured as Z. Every qubit must lie in the
// state of state_qubits qubits.
PauliString pauliString(const QPauliMap& term, const QVec& qubits, std::size_t state_qubits)
{
    PauliString result;
    for (const auto& factor : term) {
        const std::size_t address = qubits[factor.first]->getQubitAddr();
        if (address >= state_qubits)
            throw std::runtime_error("Error: a term's qubit lies outside the prepared state.");
        const std::uint64_t bit = std::uint64_t(1) << address;
        result.identity = false;
        if (factor.second == 'X') {
            result.xMask |= bit;
        } else if (factor.second == 'Y') {
            result.xMask |= bit;
            result.zMask |= bit;
            ++result.yCount;
        } else {
            result.zMask |= bit;
        }
    }
    return result;
}

int parity(std::uint64_t bits)
{
    return __builtin_popcountll(bits) & 1;
}

// <psi|P|psi> for a diagonal P: the parity-signed probabilities.
double diagonalExpectation(const qcomplex_t* state, std::uint64_t dimension, std::uint64_t z_mask, bool parallel)
{
    const double* amplitudes = reinterpret_cast<const double*>(state);
    double sum = 0;
#pragma omp parallel for reduction(+ : sum) schedule(static) if (parallel)
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(dimension); ++i) {
        const double probability = amplitudes[2 * i] * amplitudes[2 * i] + amplitudes[2 * i + 1] * amplitudes[2 * i + 1];
        sum += parity(static_cast<std::uint64_t>(i) & z_mask) ? -probability : probability;
    }
    return sum;
}

// <psi|P|psi> for a P that flips the qubits of xMask: the amplitude pairs
// (i, i ^ xMask) with the highest flipped bit 0 in i.
double offDiagonalExpectation(const qcomplex_t* state, std::uint64_t dimension, const PauliString& pauli,
                              bool parallel)
{
    const int high = 63 - __builtin_clzll(pauli.xMask);
    const std::uint64_t low_mask = (std::uint64_t(1) << high) - 1;
    // i^yCount times the pair's two terms, with w = psi_j^* psi_i:
    // yCount mod 4 = 0: 2 Re w, 1: -2 Im w, 2: -2 Re w, 3: 2 Im w.
    const int phase = pauli.yCount & 3;
    const bool imaginary = (phase & 1) != 0;
    const double sign = (phase == 1 || phase == 2) ? -2.0 : 2.0;
    double sum = 0;
#pragma omp parallel for reduction(+ : sum) schedule(static) if (parallel)
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(dimension / 2); ++k) {
        const std::uint64_t i = (static_cast<std::uint64_t>(k) & low_mask) | ((static_cast<std::uint64_t>(k) & ~low_mask) << 1);
        const std::uint64_t j = i ^ pauli.xMask;
        const qcomplex_t w = std::conj(state[j]) * state[i];
        const double part = sign * (imaginary ? w.imag() : w.real());
        sum += parity(i & pauli.zMask) ? -part : part;
    }
    return sum;
}

double pauliExpectation(const QStat& state, const PauliString& pauli, bool parallel)
{
    if (pauli.identity)
        return 1.0;
    if (pauli.xMask == 0)
        return diagonalExpectation(state.data(), state.size(), pauli.zMask, parallel);
    return offDiagonalExpectation(state.data(), state.size(), pauli, parallel);
}

// The values of terms that flip the same qubits (xMask): the probabilities or
// the amplitude products they all read are formed once, then each term sums
// the same parts in the same order as its own pass in pauliExpectation
// (without threads) would.
void sharedPassValues(const QStat& state, const std::vector<PauliString>& strings,
                      const std::vector<std::size_t>& group, std::vector<double>& values)
{
    const qcomplex_t* amplitudes = state.data();
    const std::uint64_t dimension = state.size();
    const std::uint64_t x_mask = strings[group.front()].xMask;
    if (x_mask == 0) {
        const double* parts = reinterpret_cast<const double*>(amplitudes);
        std::vector<double> probabilities(dimension);
        for (std::uint64_t i = 0; i < dimension; ++i)
            probabilities[i] = parts[2 * i] * parts[2 * i] + parts[2 * i + 1] * parts[2 * i + 1];
        for (std::size_t t : group) {
            const std::uint64_t z_mask = strings[t].zMask;
            double sum = 0;
            for (std::uint64_t i = 0; i < dimension; ++i)
                sum += parity(i & z_mask) ? -probabilities[i] : probabilities[i];
            values[t] = sum;
        }
        return;
    }
    const int high = 63 - __builtin_clzll(x_mask);
    const std::uint64_t low_mask = (std::uint64_t(1) << high) - 1;
    std::vector<qcomplex_t> products(dimension / 2);
    for (std::uint64_t k = 0; k < dimension / 2; ++k) {
        const std::uint64_t i = (k & low_mask) | ((k & ~low_mask) << 1);
        products[k] = std::conj(amplitudes[i ^ x_mask]) * amplitudes[i];
    }
    for (std::size_t t : group) {
        const PauliString& pauli = strings[t];
        const int phase = pauli.yCount & 3;
        const bool imaginary = (phase & 1) != 0;
        const double sign = (phase == 1 || phase == 2) ? -2.0 : 2.0;
        double sum = 0;
        for (std::uint64_t k = 0; k < dimension / 2; ++k) {
            const std::uint64_t i = (k & low_mask) | ((k & ~low_mask) << 1);
            const double part = sign * (imaginary ? products[k].imag() : products[k].real());
            sum += parity(i & pauli.zMask) ? -part : part;
        }
        values[t] = sum;
    }
}

// Up to this state size the terms run in parallel, grouped by the qubits they
// flip, one group per thread; above it each term's pass over the state is
// shared by the threads.
constexpr std::uint64_t kTermParallelLimit = std::uint64_t(1) << 16;

// Values of the terms before the first that cannot be read (an index past
// the qubit list); that term's error is thrown after these are delivered.
template <typename Deliver>
void exactTermValues(const QStat& state, const PauliHamiltonian& hamiltonian, const QVec& qubits, Deliver deliver)
{
    std::vector<PauliString> strings;
    std::exception_ptr failure;
    const std::size_t state_qubits = state.empty() ? 0 : static_cast<std::size_t>(__builtin_ctzll(state.size()));
    try {
        for (const auto& term : hamiltonian)
            strings.push_back(pauliString(term.first, qubits, state_qubits));
    } catch (...) {
        failure = std::current_exception();
    }
    std::vector<double> values(strings.size());
    if (state.size() <= kTermParallelLimit) {
        std::map<std::uint64_t, std::vector<std::size_t>> byFlips;
        for (std::size_t t = 0; t < strings.size(); ++t) {
            if (strings[t].identity)
                values[t] = 1.0;
            else
                byFlips[strings[t].xMask].push_back(t);
        }
        std::vector<const std::vector<std::size_t>*> groups;
        for (const auto& entry : byFlips)
            groups.push_back(&entry.second);
#pragma omp parallel for schedule(dynamic) if (groups.size() > 1)
        for (std::int64_t g = 0; g < static_cast<std::int64_t>(groups.size()); ++g)
            sharedPassValues(state, strings, *groups[g], values);
    } else {
        for (std::size_t t = 0; t < strings.size(); ++t)
            values[t] = pauliExpectation(state, strings[t], true);
    }
    for (std::size_t t = 0; t < values.size(); ++t)
        deliver(t, values[t]);
    if (failure)
        std::rethrow_exception(failure);
}

void requireResultSlots(const std::vector<double>& results, const PauliHamiltonian& hamiltonian)
{
    if (results.size() < hamiltonian.size())
        throw std::invalid_argument("the result vector has fewer entries than the Hamiltonian has terms");
}

} // namespace

// Runs the preparation once, installs its final state as the start state and
// hands it to measure; the start state |0...0> comes back in every case.
template <typename Measure>
void QVM::forEachTerm(QProg& prog, const PauliHamiltonian& hamiltonian, Measure measure)
{
    struct Restore
    {
        QVM& machine;
        bool armed = true;
        ~Restore()
        {
            if (!armed)
                return;
            try {
                machine.initState({}, {});
            } catch (...) {
            }
        }
    } restore{*this};
    runAndGetResultMap(prog, NoiseModel());
    QStat prepared = getQState();
    // The run's state spans the qubits up to the highest one the program uses;
    // the allocated qubits above it, which the terms may read, are |0>.
    const char* function = "Vessan::QVM::getHamiltonianExpectation";
    const std::size_t highest = qubitPool(function, "qubit pool is null").getMaxUsedQubitAddr();
    const std::size_t spanned = std::max(getAllocatedQubitNum(), highest + 1);
    if (prepared.empty())
        throw std::runtime_error("Error: the program prepared no state.");
    if (spanned < 64 && prepared.size() < (std::uint64_t(1) << spanned))
        prepared.resize(std::uint64_t(1) << spanned, qcomplex_t(0.0));
    const auto qubits = static_cast<std::size_t>(__builtin_ctzll(prepared.size()));
    backEnd(function).initState(qubits, prepared);
    measure(prepared);
    restore.armed = false;
    initState({}, {});
}

double QVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits)
{
    requireLiveQubits(qubits, "Vessan::QVM::getHamiltonianExpectation");
    double total = 0;
    forEachTerm(prog, hamiltonian, [&](const QStat& state) {
        exactTermValues(state, hamiltonian, qubits,
                        [&](std::size_t t, double value) { total += hamiltonian[t].second * value; });
    });
    return total;
}

void QVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                    std::vector<double>& results)
{
    requireLiveQubits(qubits, "Vessan::QVM::getHamiltonianExpectation");
    requireResultSlots(results, hamiltonian);
    forEachTerm(prog, hamiltonian, [&](const QStat& state) {
        exactTermValues(state, hamiltonian, qubits, [&](std::size_t t, double value) { results[t] = value; });
    });
}

double QVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits, int shots)
{
    requireLiveQubits(qubits, "Vessan::QVM::getHamiltonianExpectation");
    double total = 0;
    forEachTerm(prog, hamiltonian, [&](const QStat&) {
        for (const auto& term : hamiltonian)
            total += term.second * (term.first.empty() ? 1.0 : sampledTermValue(term.first, qubits, shots));
    });
    return total;
}

void QVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                    std::vector<double>& results, int shots)
{
    requireLiveQubits(qubits, "Vessan::QVM::getHamiltonianExpectation");
    requireResultSlots(results, hamiltonian);
    forEachTerm(prog, hamiltonian, [&](const QStat&) {
        for (std::size_t t = 0; t < hamiltonian.size(); ++t)
            results[t] = hamiltonian[t].first.empty() ? 1.0 : sampledTermValue(hamiltonian[t].first, qubits, shots);
    });
}

// The term's qubits are turned into its Pauli basis and measured; qubit
// list[i] goes into the classical bit of address i.
double QVM::sampledTermValue(const QPauliMap& term, const QVec& qubits, int shots)
{
    QProg measurement;
    QVec measured;
    std::vector<ClassicalCondition> cbits;
    for (const auto& factor : term) {
        Qubit* qubit = qubits[factor.first];
        measured.push_back(qubit);
        cbits.push_back(cAllocAt(factor.first));
        if (factor.second == 'X')
            measurement << H(qubit);
        else if (factor.second == 'Y')
            measurement << RX(qubit, kHalfPi);
    }
    for (std::size_t k = 0; k < measured.size(); ++k)
        measurement << Measure(measured[k], cbits[k]);
    const std::map<std::string, std::size_t> counts = runWithConfiguration(measurement, cbits, shots, NoiseModel());
    double value = 0;
    for (const auto& entry : counts) {
        const double share = static_cast<double>(entry.second) / static_cast<double>(shots);
        const bool odd = (std::count(entry.first.begin(), entry.first.end(), '1') & 1) != 0;
        value += odd ? -share : share;
    }
    return value;
}

} // namespace Vessan
