/*
 * Runs programs on the back end and turns their measurements into the result map or into counts
 * per outcome. A single run rewrites the program if needed, resets the state, executes it and
 * appends the measured values to the result map. The shot forms first let QProgCheck inspect the
 * program, then either draw all shots from one final state or repeat the whole run. Both ways read
 * the values back through the result map to build the text that is counted. The remaining methods
 * start and query a background run, set a start state and set the thread count.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "Core/QuantumCircuit/QProgFlattening.h"
#include "Core/QuantumMachine/NoiseProgGenerator.h"
#include "Core/QuantumMachine/OutcomeText.h"
#include "Core/QuantumMachine/QProgCheck.h"
#include "Core/QuantumMachine/QProgExecution.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"

namespace Vessan {

namespace {

// Fusion pays off from this many allocated qubits on.
constexpr std::size_t kFusionQubits = 19;

// The config a run walks with: measurements executed.
TraversalConfig runConfig(const NoiseModel& noise)
{
    TraversalConfig config(noise.getRotationError());
    config.sampleable = false;
    return config;
}

// Addresses count from zero, so the highest one plus one covers every qubit below it too: a
// program on addresses 0 and 5 needs 6 qubits.
std::size_t qubitCountOf(const std::shared_ptr<AbstractQuantumProgram>& node)
{
    return node->get_max_qubit_addr() + 1;
}

// The text arrives with the first bit leftmost and is counted with the first bit rightmost: bits
// reading 1 then 0 arrive as "10" and count under "01". The text is a copy, so reversing it leaves
// the caller's string alone.
void countOutcome(std::map<std::string, std::size_t>& counts, std::string text, std::size_t times = 1)
{
    std::reverse(text.begin(), text.end());
    counts[text] += times;
}

} // namespace

// ---- one run --------------------------------------------------------------------

void QVM::run(QProg& prog, const NoiseModel& noise)
{
    runProgram(prog, noise, "Vessan::QVM::run");
}

// The back end and the qubits are checked outside the try block, so those errors keep their own
// type. Whatever standard exception is thrown inside it leaves as run_fail with the same message.
void QVM::runProgram(QProg& prog, const NoiseModel& noise, const char* function)
{
    QPUImpl* qpu = &backEnd(function);
    requireLiveQubits(prog, function);
    try {
        TraversalConfig config = runConfig(noise);
        QProg executed = prog;
        if (noise.isEnabled() && prog.getImplementationPtr()) {
            // Noise takes precedence: a program rewritten with noise is not fused, however many
            // qubits are allocated.
            executed = NoiseProgGenerator().generateNoisyProg(noise, prog.getImplementationPtr());
        } else if (getAllocatedQubitNum() >= kFusionQubits && prog.getImplementationPtr()) {
            // Fusion edits the program in place, so it works on a deep copy and the caller's
            // program keeps its gates. Flattening comes first because merging only looks at the
            // top level.
            executed = QNodeDeepCopy().copy_node(prog.getImplementationPtr());
            QProgFlattening().flatten(executed);
            _merge_gate_runs(executed, 1);
            _merge_gate_runs(executed, 2);
        }
        // Read only now, since the steps above may have replaced the program. A program without an
        // implementation skips both rewrites and is refused here.
        std::shared_ptr<AbstractQuantumProgram> node = executed.getImplementationPtr();
        if (!node)
            throw std::runtime_error("Error: not valid quantum program");
        // The state is set anew for each run, so no run continues from the one before.
        qpu->initState(0, 1, qubitCountOf(node));
        QProgExecution execution;
        // Stored before the run is announced, so getProcessedQGateNum can ask for this run's
        // progress from another thread.
        _ExecId = execution.executionId();
        QProgProgress::getInstance().prog_start(_ExecId);
        execution.execute(node, nullptr, config, qpu);
        QProgProgress::getInstance().prog_end(_ExecId);
        std::map<std::string, bool> results;
        // Collected in a local map first, so a readout error can change the values before they
        // reach the shared result map.
        execution.collectResults(results);
        if (noise.isReadoutErrorEnabled())
            noise.applyReadoutError(results);
        for (const auto& entry : results)
            getResult()->append(entry);
    } catch (const std::exception& e) {
        VESSAN_LOCATION(function, e.what());
        throw run_fail(e.what());
    }
}

std::map<std::string, bool> QVM::runAndGetResultMap(QProg& prog, const NoiseModel& noise)
{
    run(prog, noise);
    return getResultMap();
}

// ---- shots --------------------------------------------------------------------------

std::map<std::string, std::size_t> QVM::runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                             rapidjson::Document& document, const NoiseModel& noise)
{
    const char* function = "Vessan::QVM::runWithConfiguration";
    // The object test must come first, because HasMember may only be called on a JSON object.
    if (!document.IsObject() || !document.HasMember("shots")) {
        VESSAN_LOCATION(function, "TavrenCollection don't  have shots");
        throw run_fail("runWithConfiguration param don't  have shots");
    }
    const rapidjson::Value& value = document["shots"];
    // Only a whole number within the range of int passes; "100" as a string or 2.5 is refused.
    if (!value.IsInt())
        VESSAN_THROW(run_fail, function, "shots data type error");
    const int shots = value.GetInt();
    if (shots <= 0)
        VESSAN_THROW(run_fail, function, "shots data error");
    // The sampling path does not go through run and its check, so the qubits are checked here.
    requireLiveQubits(prog, function);
    TraversalConfig config(0);
    QProgCheck().execute(prog.getImplementationPtr(), nullptr, config);
    // One final state can serve all shots only if the check allows it and no noise is set, since
    // noise is applied anew in each run. For a single shot, sampling would save nothing.
    if (!config.sampleable || shots < 2 || noise.isEnabled() || noise.isReadoutErrorEnabled())
        return _repeatShots(prog, cbits, shots, noise);
    return _sampleShots(prog, cbits, shots, config);
}

std::map<std::string, std::size_t> QVM::runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                             int shots, const NoiseModel& noise)
{
    // Wrapped in a document so that the range check on shots stays in one place; zero or less is
    // refused there.
    rapidjson::Document document;
    document.SetObject();
    document.AddMember("shots", shots, document.GetAllocator());
    return runWithConfiguration(prog, cbits, document, noise);
}

std::map<std::string, std::size_t> QVM::runWithConfiguration(QProg& prog, std::vector<int>& cbit_addresses,
                                                             int shots, const NoiseModel& noise)
{
    // The looked-up bits only name the results to read; they live for this call.
    std::vector<std::shared_ptr<CBit>> held;
    // Built from the raw pointers in held, which therefore has to stay in scope until the
    // forwarded call returns. The order of the addresses sets the order of the characters in the
    // counted text.
    std::vector<ClassicalCondition> cbits;
    for (int address : cbit_addresses) {
        held.push_back(TavrenCMem::lookupMemory().get_cbit_by_addr(static_cast<std::size_t>(address)));
        cbits.emplace_back(held.back().get());
    }
    return runWithConfiguration(prog, cbits, shots, noise);
}

std::map<std::string, std::size_t> QVM::runWithConfiguration(QProg& prog, int shots, const NoiseModel& noise)
{
    // This form does not pass through the document form, so it checks the count itself.
    if (shots <= 0)
        VESSAN_THROW(run_fail, "Vessan::QVM::runWithConfiguration", "shots data error");
    TraversalConfig config(0);
    QProgCheck().execute(prog.getImplementationPtr(), nullptr, config);
    // A copy is sorted, not the config's own list: _sampleShots relies on measuredBits[k]
    // belonging to measuredQubits[k].
    std::vector<CBit*> measured = config.measuredBits;
    std::vector<std::pair<unsigned long, CBit*>> numbered;
    for (CBit* cbit : measured)
        numbered.emplace_back(cbitNumber(cbit), cbit);
    // Ordering by bit number makes the text independent of the order of measurement: bits 2 and 0
    // are listed as 0, 2, and bit 0 ends up rightmost.
    std::sort(numbered.begin(), numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ClassicalCondition> cbits;
    for (const auto& entry : numbered)
        cbits.emplace_back(entry.second);
    if (!config.sampleable || shots < 2 || noise.isEnabled() || noise.isReadoutErrorEnabled())
        return _repeatShots(prog, cbits, shots, noise);
    return _sampleShots(prog, cbits, shots, config);
}

std::map<std::string, std::size_t> QVM::_repeatShots(QProg& prog, std::vector<ClassicalCondition>& cbits, int shots,
                                                     const NoiseModel& noise)
{
    std::map<std::string, std::size_t> counts;
    // The text is read straight after each run, before the next run writes its own values to the
    // result map.
    for (int shot = 0; shot < shots; ++shot) {
        run(prog, noise);
        countOutcome(counts, _ResultToBinaryString(cbits));
    }
    return counts;
}

std::map<std::string, std::size_t> QVM::_sampleShots(QProg& prog, std::vector<ClassicalCondition>& cbits, int shots,
                                                     TraversalConfig& config)
{
    std::map<std::string, std::size_t> counts;
    // Without measurements there is no outcome to count, so the map stays empty.
    if (config.measuredQubits.empty() || shots <= 0)
        return counts;
    QPUImpl* qpu = &backEnd("Vessan::QVM::_sampleShots");
    std::shared_ptr<AbstractQuantumProgram> node = prog.getImplementationPtr();
    qpu->initState(0, 1, qubitCountOf(node));
    QProgExecution().execute(node, nullptr, config, qpu);

    std::vector<double> draws(static_cast<std::size_t>(shots));
    for (double& draw : draws)
        draw = uniformRandom(0.0, 1.0);
    // Sorted downwards so the smallest draw is at the back, where it can be popped cheaply. One
    // pass over the outcomes then serves all shots. With probabilities 0.5, 0, 0, 0.5 and draws
    // 0.9, 0.6, 0.3, outcome 0 takes the draw 0.3 and outcome 3 takes the other two.
    std::sort(draws.begin(), draws.end(), std::greater<double>());
    Qnum addresses(config.measuredQubits.begin(), config.measuredQubits.end());
    prob_vec probabilities;
    qpu->probabilityMeasure(addresses, probabilities);

    // One outcome gives the measured bits their values and counts `times` shots.
    auto assign = [&](std::uint64_t outcome, std::size_t times) {
        // Bit j of the outcome is the value of the j-th listed qubit: outcome 2 gives the first
        // qubit 0 and the second 1. The inner loop passes the value to every classical bit paired
        // with that qubit.
        for (std::size_t j = 0; j < config.measuredQubits.size(); ++j) {
            const bool value = (outcome >> j) & 1U;
            for (std::size_t k = 0; k < config.measuredQubits.size(); ++k) {
                if (config.measuredQubits[k] != config.measuredQubits[j])
                    continue;
                config.measuredBits[k]->setValue(value ? 1 : 0);
                getResult()->append({config.measuredBits[k]->getName(), value});
            }
        }
        // Must follow the loop, because the text is read from the result map just filled.
        countOutcome(counts, _ResultToBinaryString(cbits), times);
    };
    const double epsilon = 2.220446049250313e-16;
    double cumulative = 0;
    std::uint64_t last_possible = 0;
    for (std::uint64_t outcome = 0; outcome < probabilities.size() && !draws.empty(); ++outcome) {
        const double p = probabilities[outcome];
        // Probabilities within rounding distance of zero, on either side, count as impossible, so
        // they take no draw and never become the last possible outcome.
        if (p < epsilon && p > -epsilon)
            continue;
        last_possible = outcome;
        cumulative += p;
        std::size_t taken = 0;
        // The comparison is strict: a draw equal to the running sum goes to the next possible
        // outcome.
        while (!draws.empty() && cumulative > draws.back()) {
            draws.pop_back();
            ++taken;
        }
        if (taken > 0)
            assign(outcome, taken);
    }
    // Rounding can leave the sum just below the largest draws: they take the
    // last possible outcome, so every shot is counted.
    if (!draws.empty())
        assign(last_possible, draws.size());
    return counts;
}

// ---- asynchronous runs ----------------------------------------------------------

void QVM::asyncRun(QProg& prog, const NoiseModel& noise)
{
    _AsyncTask->start(this, prog, noise);
}

bool QVM::isAsyncFinished()
{
    return _AsyncTask->isFinished();
}

std::map<std::string, bool> QVM::getAsyncResult()
{
    // The run itself returns nothing, so its values are read from the result map after this call.
    _AsyncTask->result();
    return getResultMap();
}

std::size_t QVM::getProcessedQGateNum()
{
    return _AsyncTask->progress(QProgProgress::getInstance(), _ExecId.load());
}

// ---- start state and threads ---------------------------------------------------------

void QVM::initState(const QStat& state, const QVec& qubits)
{
    // Places the given amplitudes on the listed qubits and leaves the other allocated qubits in 0.
    // Without a list, the state goes to the back end as it is, for all allocated qubits.
    const std::size_t allocated = getAllocatedQubitNum();
    QPUImpl& qpu = backEnd("Vessan::QVM::initState");
    requireLiveQubits(qubits, "Vessan::QVM::initState");
    if (qubits.empty()) {
        qpu.initState(allocated, state);
        return;
    }
    const std::size_t n = qubits.size();
    // The test for 64 precedes the shift, which would be undefined at that width. Two qubits need
    // exactly 4 amplitudes.
    if (allocated < n || n >= 64 || state.size() != (std::uint64_t(1) << n))
        throw std::runtime_error("Error: initState state and qlist size.");
    std::vector<std::size_t> addresses;
    for (const Qubit* qubit : qubits)
        addresses.push_back(qubit->getQubitAddr());
    // Sorted in a copy to find duplicates, since the original order decides which bit of the state
    // index belongs to which qubit.
    std::vector<std::size_t> sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw std::runtime_error("Error: initState state qlist.");
    // An address outside the allocated qubits would place amplitudes past the state.
    if (sorted.back() >= allocated)
        throw std::runtime_error("Error: initState qubit address outside the allocated qubits.");
    QStat full(std::uint64_t(1) << allocated, qcomplex_t(0.0));
    for (std::uint64_t j = 0; j < state.size(); ++j) {
        // Moves bit k of the state index to the address of the k-th qubit. With addresses 2 and 0,
        // j = 1 goes to index 4, j = 2 to index 1 and j = 3 to index 5.
        std::uint64_t index = 0;
        for (std::size_t k = 0; k < n; ++k)
            index |= ((j >> k) & 1U) << addresses[k];
        full[index] = state[j];
    }
    qpu.initState(allocated, full);
}

void QVM::initSparseState(const std::map<std::string, std::complex<double>>& state, const QVec& qubits)
{
    // Checked before the 2^n amplitudes of the keys' length are built.
    const std::size_t qubitCount = qubits.empty() ? getAllocatedQubitNum() : qubits.size();
    for (const auto& entry : state)
        if (entry.first.size() > qubitCount)
            throw std::invalid_argument("The binary string " + entry.first + " has more bits than the " +
                                        std::to_string(qubitCount) + " qubits of the state.");
    initState(sparseStateToVector(state), qubits);
}

void QVM::set_parallel_threads(std::size_t threads)
{
    setBackEndThreads(threads, "Vessan::QVM::set_parallel_threads");
}

void QVM::setBackEndThreads(std::size_t threads, const char* function)
{
    // Tested before the back end is fetched, so a zero is reported as such even when there is no
    // back end.
    if (threads == 0)
        VESSAN_THROW(qvm_attributes_error, function, "_Set max thread is zero");
    backEnd(function).set_parallel_threads(threads);
}

} // namespace Vessan
