/*
 * Answers probability and state queries from the back end's current state and sets up three
 * machines around it. The probability queries all reach one private helper, which checks its
 * input, turns qubits into addresses and asks the back end; the public forms then sort, cut,
 * relabel or sample the result. The runAnd forms run a program first and then query the state it
 * left. A back end must exist before a query, which is why the CPU kinds create theirs in init.
 */
#include "Core/QuantumMachine/IdealQVM.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumMachine/OutcomeText.h"
#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPUSingleThread.h"

namespace Vessan {

namespace {

template <typename List>
void cutTo(List& list, int select_max)
{
    // Widening to 64 bits before the unsigned cast turns a negative limit into a huge one: -1
    // becomes 2^64 - 1, so nothing is cut. A limit of 0 empties the list, and resize can only
    // shrink it here.
    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(select_max)) < list.size())
        list.resize(static_cast<std::size_t>(select_max));
}

void requireQubits(const QVec& qubits, const char* function)
{
    if (qubits.empty())
        VESSAN_THROW(std::invalid_argument, function, "the size of qubit_vector is zero");
}

// The kinds' init steps, each failure reported and thrown as init_fail.
template <typename Steps>
void initGuarded(const char* function, Steps steps)
{
    // Exceptions not derived from std::exception pass through unchanged, and parts made before the
    // failing step are not undone here.
    try {
        steps();
    } catch (const std::exception& e) {
        VESSAN_LOCATION(function, e.what());
        throw init_fail(e.what());
    }
}

} // namespace

// ---- probabilities -----------------------------------------------------------------

prob_vec IdealQVM::probabilities(const QVec& qubits, const char* function)
{
    // These checks stay outside the try block so that their own exception types reach the caller;
    // only failures from reading addresses or from the back end become result_get_fail.
    requireQubits(qubits, function);
    if (!_pGates)
        VESSAN_THROW(qvm_attributes_error, function, "_pGates is null");
    requireLiveQubits(qubits, function);
    try {
        Qnum addresses;
        for (const Qubit* qubit : qubits)
            addresses.push_back(qubit->getQubitAddr());
        prob_vec result;
        _pGates->probabilityMeasure(addresses, result);
        return result;
    } catch (const std::exception& e) {
        VESSAN_LOCATION(function, e.what());
        throw result_get_fail(e.what());
    }
}

prob_tuple IdealQVM::PMeasure(QVec qubits, int select_max)
{
    const prob_vec probabilities_list = probabilities(qubits, "Vessan::IdealQVM::PMeasure");
    prob_tuple pairs;
    pairs.reserve(probabilities_list.size());
    // Each probability is paired with its outcome index before sorting, since sorting loses the
    // position. For {0.1, 0.6, 0.3} and a limit of 2 the result is (1, 0.6), (2, 0.3). The sort is
    // not stable, so equal probabilities may come in either order.
    for (std::size_t i = 0; i < probabilities_list.size(); ++i)
        pairs.emplace_back(i, probabilities_list[i]);
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    cutTo(pairs, select_max);
    return pairs;
}

prob_vec IdealQVM::PMeasure_no_index(QVec qubits)
{
    return probabilities(qubits, "Vessan::IdealQVM::PMeasure_no_index");
}

prob_vec IdealQVM::getProbList(QVec qubits, int select_max)
{
    prob_vec result = probabilities(qubits, "Vessan::IdealQVM::getProbList");
    // The cut is by index, not by size: {0.1, 0.6, 0.3} with a limit of 2 gives {0.1, 0.6}.
    cutTo(result, select_max);
    return result;
}

prob_tuple IdealQVM::getProbTupleList(QVec qubits, int select_max)
{
    const char* function = "Vessan::IdealQVM::getProbTupleList";
    // The shared helper would catch both conditions too, but would report them under PMeasure's
    // name.
    requireQubits(qubits, function);
    if (!_pGates)
        VESSAN_THROW(qvm_attributes_error, function, "_pGates is null");
    return PMeasure(qubits, select_max);
}

prob_dict IdealQVM::getProbDict(QVec qubits, int select_max)
{
    // Duplicates are found by comparing pointers, not addresses. An empty list passes this loop
    // and is refused later by the qubit check in PMeasure.
    for (Qubit* qubit : qubits) {
        if (std::count(qubits.begin(), qubits.end(), qubit) > 1) {
            VESSAN_LOCATION("Vessan::IdealQVM::getProbDict", "the getProbDict qubit_vector has duplicate members");
            throw std::invalid_argument("the getProbDict squbit_vector has duplicate members");
        }
    }
    prob_dict result;
    // The cut has already picked the most probable outcomes, but the map orders them by their
    // text, so the ranking is lost in the result.
    for (const auto& pair : PMeasure(qubits, select_max))
        result.emplace(toBinaryString(static_cast<std::uint32_t>(pair.first), qubits.size()), pair.second);
    return result;
}

prob_tuple IdealQVM::runAndGetProbTupleList(QProg& prog, QVec qubits, int select_max)
{
    run(prog, NoiseModel());
    return getProbTupleList(qubits, select_max);
}

prob_vec IdealQVM::runAndGetProbList(QProg& prog, QVec qubits, int select_max)
{
    run(prog, NoiseModel());
    return getProbList(qubits, select_max);
}

prob_dict IdealQVM::runAndGetProbDict(QProg& prog, QVec qubits, int select_max)
{
    run(prog, NoiseModel());
    return getProbDict(qubits, select_max);
}

std::map<std::string, std::size_t> IdealQVM::sampleMeasure(QVec qubits, std::size_t shots)
{
    // The query comes before the test for zero shots, so an empty qubit list still throws when no
    // shots are asked for.
    const prob_vec probabilities_list = getProbList(qubits, -1);
    std::map<std::string, std::size_t> counts;
    if (shots == 0)
        return counts;
    std::vector<double> cumulative(probabilities_list.size());
    double sum = 0;
    std::size_t last_possible = 0;
    // The running sums turn a uniform draw into an outcome: the first sum above x wins. With {0.5,
    // 0, 0.5} the sums are {0.5, 0.5, 1}, so x = 0.2 gives outcome 0 and x = 0.5 gives outcome 2.
    // The strict comparison of upper_bound is what passes over the impossible outcome 1.
    for (std::size_t i = 0; i < probabilities_list.size(); ++i) {
        sum += probabilities_list[i];
        cumulative[i] = sum;
        if (probabilities_list[i] > 0)
            last_possible = i;
    }
    for (std::size_t shot = 0; shot < shots; ++shot) {
        const double x = timeSeededRandom();
        auto found = std::upper_bound(cumulative.begin(), cumulative.end(), x);
        // A draw at or above a total just below 1 takes the last possible outcome.
        const std::size_t outcome =
            found == cumulative.end() ? last_possible : static_cast<std::size_t>(found - cumulative.begin());
        ++counts[toBinaryString(static_cast<std::uint32_t>(outcome), qubits.size())];
    }
    return counts;
}

QStat IdealQVM::getQStat()
{
    if (!_pGates)
        VESSAN_THROW(qvm_attributes_error, "Vessan::IdealQVM::getQStat", "_pGates is null");
    return _pGates->getQState();
}

// ---- the kinds ------------------------------------------------------------------------

CPUQVM::CPUQVM()
{
    _MachineType = CPU;
}

CPUQVM::~CPUQVM()
{
    releaseResources();
}

void CPUQVM::init()
{
    // Releasing first lets init be called again on a used machine. It runs outside the guard, so a
    // failure here is not turned into init_fail.
    QVM::releaseResources();
    initGuarded("Vessan::CPUQVM::init", [this] {
        _createResources();
        _pGates.reset(new CPUImplQPU<double>());
        _ptrIsNull(_pGates.get(), "CPUImplQPU");
    });
}

void CPUQVM::run(QProg& prog, const NoiseModel& noise)
{
    runProgram(prog, noise, "Vessan::CPUQVM::run");
}

void CPUQVM::set_parallel_threads(std::size_t threads)
{
    setBackEndThreads(threads, "Vessan::CPUQVM::set_parallel_threads");
}

CPUSingleThreadQVM::CPUSingleThreadQVM()
{
    _MachineType = CPU_SINGLE_THREAD;
}

CPUSingleThreadQVM::~CPUSingleThreadQVM()
{
    releaseResources();
}

void CPUSingleThreadQVM::init()
{
    QVM::releaseResources();
    initGuarded("Vessan::CPUSingleThreadQVM::init", [this] {
        _createResources();
        _pGates.reset(new CPUImplQPUSingleThread());
        _ptrIsNull(_pGates.get(), "CPUImplQPUSingleThread");
        // Each init makes a new back end, so an engine set earlier has to be handed over again
        // here.
        if (_RandomEngine != nullptr)
            _pGates->setRandomEngine(_RandomEngine);
    });
}

GPUQVM::GPUQVM()
{
    _MachineType = GPU;
}

GPUQVM::~GPUQVM()
{
    releaseResources();
}

void GPUQVM::init()
{
    QVM::releaseResources();
    initGuarded("Vessan::GPUQVM::init", [this] {
        _createResources();
        // Nothing is assigned to the back-end pointer before this test, so the steps end here and
        // the guard reports the failure as init_fail.
        _ptrIsNull(_pGates.get(), "GPUImplQPU");
    });
}

namespace {

// These objects exist for what their constructors do: each ties a class name to a function that
// makes a new machine, during static initialization.
const QuantumMachineRegistrar registerCPU("CPUQVM", [] { return new CPUQVM(); });
const QuantumMachineRegistrar registerSingleThread("CPUSingleThreadQVM", [] { return new CPUSingleThreadQVM(); });
const QuantumMachineRegistrar registerGPU("GPUQVM", [] { return new GPUQVM(); });

} // namespace

} // namespace Vessan
