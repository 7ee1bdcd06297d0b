// Hamiltonian expectation values. The preparation program runs once and its
// final state becomes the start state; each Pauli term is then measured on
// that state, exactly (by the Pauli expectation kernels, terms that flip the
// same qubits in one pass) or from shots of a basis-change program. The start
// state |0...0> is restored afterwards, also when a call fails.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>

#include <omp.h>

#include "Core/Foundation/Constants.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/PauliTermValues.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/VirtualQuantumProcessor/Kernels/PauliExpectationKernels.h"

namespace Vessan {

namespace {

// A Pauli string on physical addresses: X where only xMask is set, Z where
// only zMask is, Y where both are.
struct PauliString
{
    std::uint64_t xMask = 0;
    std::uint64_t zMask = 0;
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
        } else {
            result.zMask |= bit;
        }
    }
    return result;
}

// The values of terms that flip the same qubits (xMask), from one pass over
// the state per eight terms on this thread; each value is the one the term
// gets alone.
void sharedPassValues(const qcomplex_t* state, std::uint64_t dim, const std::vector<PauliString>& strings,
                      const std::vector<std::size_t>& group, std::vector<double>& values)
{
    std::vector<std::uint64_t> zMasks;
    zMasks.reserve(group.size());
    for (std::size_t t : group)
        zMasks.push_back(strings[t].zMask);
    std::vector<double> groupValues(group.size());
    kernel::pauliExpectationsSharingFlips(state, dim, strings[group.front()].xMask, zMasks.data(),
                                          zMasks.size(), groupValues.data(), 1);
    for (std::size_t g = 0; g < group.size(); ++g)
        values[group[g]] = groupValues[g];
}

// Up to this state size the terms run in parallel, grouped by the qubits they
// flip, one group per thread; above it each term's pass over the state is
// shared by the threads.
constexpr std::uint64_t kTermParallelLimit = std::uint64_t(1) << 16;

// Values of the terms before the first that cannot be read (an index past
// the qubit list); that term's error is thrown after these are delivered.
template <typename Deliver>
void exactTermValues(const qcomplex_t* state, std::uint64_t dim, const PauliHamiltonian& hamiltonian, const QVec& qubits,
                     Deliver deliver)
{
    std::vector<PauliString> strings;
    std::exception_ptr failure;
    const std::size_t state_qubits = dim == 0 ? 0 : static_cast<std::size_t>(__builtin_ctzll(dim));
    try {
        for (const auto& term : hamiltonian)
            strings.push_back(pauliString(term.first, qubits, state_qubits));
    } catch (...) {
        failure = std::current_exception();
    }
    std::vector<double> values(strings.size());
    if (dim <= kTermParallelLimit) {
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
            sharedPassValues(state, dim, strings, *groups[g], values);
    } else {
        for (std::size_t t = 0; t < strings.size(); ++t)
            values[t] = strings[t].identity ? 1.0
                                            : kernel::pauliExpectation(state, dim, strings[t].xMask,
                                                                       strings[t].zMask, omp_get_max_threads());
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

void exactPauliTermValues(const qcomplex_t* state, std::uint64_t dim, const PauliHamiltonian& hamiltonian,
                          const QVec& qubits, std::vector<double>& values)
{
    requireResultSlots(values, hamiltonian);
    exactTermValues(state, dim, hamiltonian, qubits, [&](std::size_t t, double value) { values[t] = value; });
}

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

template <typename Measure>
void QVM::onPreparedState(QProg& prog, Measure measure)
{
    struct Restore
    {
        QVM& machine;
        ~Restore()
        {
            try {
                machine.initState({}, {});
            } catch (...) {
            }
        }
    } restore{*this};
    runAndGetResultMap(prog, NoiseModel());
    const char* function = "Vessan::QVM::getHamiltonianExpectation";
    const std::size_t highest = qubitPool(function, "qubit pool is null").getMaxUsedQubitAddr();
    const std::size_t spanned = std::max(getAllocatedQubitNum(), highest + 1);
    const std::uint64_t dim = spanned < 64 ? std::uint64_t(1) << spanned : 0;
    // The run's own amplitudes are read in place: one state in memory.
    if (const QStat* own = backEnd(function).stateView(); own && !own->empty() && own->size() >= dim) {
        measure(own->data(), static_cast<std::uint64_t>(own->size()));
        return;
    }
    QStat prepared = getQState();
    if (prepared.empty())
        throw std::runtime_error("Error: the program prepared no state.");
    if (prepared.size() < dim)
        prepared.resize(dim, qcomplex_t(0.0));
    measure(prepared.data(), static_cast<std::uint64_t>(prepared.size()));
}

double QVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits)
{
    requireLiveQubits(qubits, "Vessan::QVM::getHamiltonianExpectation");
    double total = 0;
    onPreparedState(prog, [&](const qcomplex_t* state, std::uint64_t dim) {
        exactTermValues(state, dim, hamiltonian, qubits,
                        [&](std::size_t t, double value) { total += hamiltonian[t].second * value; });
    });
    return total;
}

void QVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                    std::vector<double>& results)
{
    requireLiveQubits(qubits, "Vessan::QVM::getHamiltonianExpectation");
    requireResultSlots(results, hamiltonian);
    onPreparedState(prog, [&](const qcomplex_t* state, std::uint64_t dim) {
        exactTermValues(state, dim, hamiltonian, qubits, [&](std::size_t t, double value) { results[t] = value; });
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
double QVM::sampledTermValue(const QPauliMap& term, const QVec& qubits, int shots, QProg prefix)
{
    QProg& measurement = prefix;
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
