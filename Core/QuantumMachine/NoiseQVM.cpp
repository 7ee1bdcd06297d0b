/*
 * Keeps the noisy machine's table of gate noise, builds the back end that applies it, and turns
 * run requests into seeded shots. Setting noise changes the machine's table only;
 * runAndGetResultMap and the configured runs hand that table to the back end before they start,
 * while a direct run uses the copy the back end already holds. The configured runs given a
 * document, bit addresses or no bits at all end in the one that takes classical conditions, which
 * draws one seed per shot and passes them to runShots. Call init first, since the configured runs
 * throw while there is no noisy back end.
 */
#include "Core/QuantumMachine/NoiseQVM.h"

#include <algorithm>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/QProgCheck.h"
#include "Core/QuantumMachine/QProgExecution.h"
#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/QuantumMachine/TavrenCMem.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"

namespace Vessan {

namespace {

// The qubits of a noise record filed for the gate type: 1 or 2.
unsigned noiseQubitCount(int type)
{
    // A negative type turns into a large unsigned value here, so it cannot pass the upper bound
    // test as a small code.
    const unsigned code = static_cast<unsigned>(type);
    if (code <= U4_GATE || code == kMeasureNoiseCode || code == kResetNoiseCode)
        return 1;
    if (code >= CU_GATE && code <= P11_GATE)
        return 2;
    throw std::runtime_error("Error: noise qubit");
}

// Marked noreturn so that the refusing methods with a return type need no return statement.
[[noreturn]] void notImplemented()
{
    throw std::runtime_error("not implementd yet");
}

void requireShots(int shots, const char* function)
{
    // A negative count has no meaning; the shot loop would never end.
    if (shots < 0)
        VESSAN_THROW(run_fail, function, "shots data error");
}

} // namespace

NoiseQVM::NoiseQVM()
{
    _MachineType = NOISE;
}

NoiseQVM::~NoiseQVM()
{
    releaseResources();
}

void NoiseQVM::set_gate_noise(const NOISE_MODEL& model, const GateType& type, double prob)
{
    set_gate_noise(model, type, prob, {});
}

// Turns the groups into physical addresses and files one record for the gate type. The back end is
// not told here: it receives the table in init and again when a configured run starts.
void NoiseQVM::set_gate_noise(const NOISE_MODEL& model, const GateType& type, double prob,
                              const std::vector<QVec>& qubit_groups)
{
    NoiseErrorRecord record;
    // An unsupported gate type throws here, before the table is touched.
    record.setNoiseModel(model, prob, noiseQubitCount(type));
    std::vector<std::vector<std::size_t>> groups;
    for (const QVec& group : qubit_groups) {
        std::vector<std::size_t> addresses;
        for (const Qubit* qubit : group)
            addresses.push_back(qubit->getQubitAddr());
        groups.push_back(addresses);
    }
    gateNoiseTable.addError(type, record, groups);
}

// Frees the earlier resources first, so it can be called again; the noise table and the thread
// setting live in this class and carry over. A failure releases what was built so far and is
// passed on as init_fail.
void NoiseQVM::init()
{
    QVM::releaseResources();
    try {
        _createResources();
        _MachineType = NOISE;
        _pGates.reset(new NoisyCPUImplQPU(gateNoiseTable));
        _ptrIsNull(_pGates.get(), "NoisyCPUImplQPU");
        // The back end is new, so a random engine or thread count chosen before init has to be
        // given to it here.
        if (_RandomEngine != nullptr)
            _pGates->setRandomEngine(_RandomEngine);
        if (threadSetting > 0)
            _pGates->set_parallel_threads(threadSetting);
    } catch (const std::exception& e) {
        QVM::releaseResources();
        VESSAN_LOCATION("Vessan::NoiseQVM::init", e.what());
        throw init_fail(e.what());
    }
}

NoisyCPUImplQPU& NoiseQVM::noisyBackEnd()
{
    // The cast of a null pointer is null too, so a missing back end and one of another kind both
    // end in the throw.
    auto* noisy = dynamic_cast<NoisyCPUImplQPU*>(_pGates.get());
    if (!noisy)
        throw std::runtime_error("Error: NoisyCPUImplQPU.");
    return *noisy;
}

void NoiseQVM::seedNoise(std::uint64_t seed)
{
    noisyBackEnd().seed(seed);
}

// ---- runs -------------------------------------------------------------------------------

void NoiseQVM::run(QProg& prog, const NoiseModel&)
{
    const char* function = "Vessan::NoiseQVM::run";
    QPUImpl* qpu = &backEnd(function);
    try {
        std::shared_ptr<AbstractQuantumProgram> node = prog.getImplementationPtr();
        if (!node)
            throw std::runtime_error("Error: not valid quantum program");
        TraversalConfig config(0);
        config.sampleable = false;
        // The register spans address 0 up to the program's highest address: a program that only
        // uses qubit 4 still runs on 5 qubits.
        qpu->initState(0, 1, node->get_max_qubit_addr() + 1);
        QProgExecution execution;
        execution.execute(node, nullptr, config, qpu);
        std::map<std::string, bool> results;
        // Results are collected after the whole program has run, so a run that throws adds nothing
        // to the result map.
        execution.collectResults(results);
        for (const auto& entry : results)
            getResult()->append(entry);
    } catch (const std::exception& e) {
        VESSAN_LOCATION(function, e.what());
        throw run_fail(e.what());
    }
}

std::map<std::string, bool> NoiseQVM::runAndGetResultMap(QProg& prog, const NoiseModel&)
{
    noisyBackEnd().setNoiseTable(gateNoiseTable);
    run(prog, NoiseModel());
    return getResultMap();
}

std::map<std::string, std::size_t> NoiseQVM::runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                                  int shots, const NoiseModel&)
{
    NoisyCPUImplQPU& qpu = noisyBackEnd();
    qpu.setNoiseTable(gateNoiseTable);
    // A negative count must be refused before the cast to size_t would make it huge. Zero passes,
    // draws no seeds and gives an empty map.
    requireShots(shots, "Vessan::NoiseQVM::runWithConfiguration");
    // One seed per shot, drawn in order: the counts do not depend on how
    // many threads run the shots.
    std::vector<std::uint64_t> seeds(static_cast<std::size_t>(shots));
    for (auto& seed : seeds)
        seed = qpu.nextSeed();
    return runShots(prog, cbits, seeds);
}

std::map<std::string, std::size_t> NoiseQVM::runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                                  rapidjson::Document& document, const NoiseModel&)
{
    // The tests run from left to right, so the member is looked up only in a parsed object and
    // read only as an integer; a value such as 2.5 is refused.
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("shots") ||
        !document["shots"].IsInt() || document["shots"].GetInt() < 0)
        throw std::runtime_error("runWithConfiguration param don't  have shots");
    return runWithConfiguration(prog, cbits, document["shots"].GetInt(), NoiseModel());
}

std::map<std::string, std::size_t> NoiseQVM::runWithConfiguration(QProg& prog, std::vector<int>& cbit_addresses,
                                                                  int shots, const NoiseModel&)
{
    // The conditions are built from raw pointers, so the shared pointers are held until the run
    // has returned.
    std::vector<std::shared_ptr<CBit>> held;
    std::vector<ClassicalCondition> cbits;
    for (int address : cbit_addresses) {
        held.push_back(TavrenCMem::lookupMemory().get_cbit_by_addr(static_cast<std::size_t>(address)));
        cbits.emplace_back(held.back().get());
    }
    return runWithConfiguration(prog, cbits, shots, NoiseModel());
}

std::map<std::string, std::size_t> NoiseQVM::runWithConfiguration(QProg& prog, int shots, const NoiseModel&)
{
    // Zero is refused here as well, unlike in the overload that takes classical conditions.
    if (shots <= 0)
        VESSAN_THROW(run_fail, "Vessan::NoiseQVM::runWithConfiguration", "shots data error");
    TraversalConfig config(0);
    QProgCheck().execute(prog.getImplementationPtr(), nullptr, config);
    std::vector<std::pair<unsigned long, CBit*>> numbered;
    for (CBit* cbit : config.measuredBits)
        numbered.emplace_back(cbitNumber(cbit), cbit);
    // Sorting by number makes the outcome text independent of the order of measurement. The first
    // listed bit comes last in the text: with bit 0 read as 1 and bit 2 as 0, the text is "01".
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ClassicalCondition> cbits;
    for (const auto& entry : numbered)
        cbits.emplace_back(entry.second);
    return runWithConfiguration(prog, cbits, shots, NoiseModel());
}

// ---- refused and threads -------------------------------------------------------------------

std::size_t NoiseQVM::getProcessedQGateNum()
{
    notImplemented();
}

void NoiseQVM::asyncRun(QProg&, const NoiseModel&)
{
    notImplemented();
}

bool NoiseQVM::isAsyncFinished()
{
    notImplemented();
}

std::map<std::string, bool> NoiseQVM::getAsyncResult()
{
    notImplemented();
}

void NoiseQVM::set_parallel_threads(std::size_t threads)
{
    const char* function = "Vessan::NoiseQVM::set_parallel_threads";
    // Zero is kept to mean that no count was chosen, which is how init and shotWorkers read
    // threadSetting.
    if (threads == 0)
        VESSAN_THROW(qvm_attributes_error, function, "_Set max thread is zero");
    // Kept for the back ends made later (init, side-by-side shots).
    threadSetting = threads;
    if (_pGates)
        _pGates->set_parallel_threads(threads);
}

namespace {

const QuantumMachineRegistrar registerNoise("NoiseQVM", [] { return new NoiseQVM(); });

} // namespace

} // namespace Vessan
