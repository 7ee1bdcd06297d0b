// Shots of the noisy machine: each shot is a full run from its own seed.
// Shots of a program without classical control run side by side on threads,
// each with a back end of its own; the machine's back end then takes over the
// last shot's state, and the machine its results, as after one-by-one shots.
#include <algorithm>
#include <atomic>
#include <memory>
#include <exception>
#include <mutex>
#include <thread>

#include <omp.h>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/QuantumMachine/ProgramLeaves.h"
#include "Core/QuantumMachine/QProgExecution.h"
#include "Core/QuantumMachine/ShotWorkers.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"

namespace Vessan {

namespace {

// Memory the side-by-side states may take together.
constexpr std::uint64_t kShotMemory = std::uint64_t{1} << 30;

CBit* bitOf(const ClassicalCondition& condition)
{
    auto expr = condition.getExpr();
    CBit* cbit = expr ? expr->getCBit() : nullptr;
    if (cbit == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::QVM::_ResultToBinaryString", "vcbit is error");
    return cbit;
}

// True when no node reads or writes classical bits other than by measurement
// and no node needs a back end other than the noisy one.
bool detachable(const std::shared_ptr<QNode>& node)
{
    return everyLeaf(node,
                     [](int type) { return type == GATE_NODE || type == MEASURE_NODE || type == RESET_NODE; });
}

// The outcome text of one shot, the first listed bit last. A bit the shot did
// not measure reads as the machine's result map held it before the shots.
std::string outcomeText(const std::vector<std::string>& names, const std::map<std::string, bool>& shot,
                        const std::map<std::string, bool>& before)
{
    std::string text;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        auto found = shot.find(*name);
        if (found == shot.end()) {
            found = before.find(*name);
            text += (found != before.end() && found->second) ? '1' : '0';
        } else {
            text += found->second ? '1' : '0';
        }
    }
    return text;
}

} // namespace

int NoiseQVM::shotWorkers(QProg& prog, std::size_t shots)
{
    if (shots < 2 || _RandomEngine != nullptr)
        return 1;
    auto node = prog.getImplementationPtr();
    if (!node || !detachable(std::dynamic_pointer_cast<QNode>(node)))
        return 1;
    const std::uint64_t threads = threadSetting > 0 ? threadSetting : static_cast<std::uint64_t>(omp_get_max_threads());
    const std::size_t qubits = node->get_max_qubit_addr() + 1;
    if (qubits >= 40)
        return 1;
    const std::uint64_t stateBytes = (std::uint64_t{1} << qubits) * sizeof(qcomplex_t);
    const std::uint64_t fit = std::max<std::uint64_t>(1, kShotMemory / stateBytes);
    return static_cast<int>(std::min<std::uint64_t>({threads, fit, shots - 1}));
}

std::map<std::string, std::size_t> NoiseQVM::runShots(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                      const std::vector<std::uint64_t>& seeds)
{
    std::map<std::string, std::size_t> counts;
    if (seeds.empty())
        return counts;
    NoisyCPUImplQPU& qpu = noisyBackEnd();
    const int workers = shotWorkers(prog, seeds.size());
    if (workers > 1) {
        std::vector<std::string> names;
        for (const ClassicalCondition& condition : cbits)
            names.push_back(bitOf(condition)->getName());
        runShotsInParallel(prog, names, seeds, workers, counts);
        return counts;
    }
    for (std::size_t shot = 0; shot < seeds.size(); ++shot) {
        qpu.seed(seeds[shot]);
        run(prog, NoiseModel());
        std::string text = _ResultToBinaryString(cbits);
        std::reverse(text.begin(), text.end());
        ++counts[text];
    }
    return counts;
}

void NoiseQVM::runShotsInParallel(QProg& prog, const std::vector<std::string>& names,
                                  const std::vector<std::uint64_t>& seeds, int workers,
                                  std::map<std::string, std::size_t>& counts)
{
    NoisyCPUImplQPU& qpu = noisyBackEnd();
    const std::map<std::string, bool> before = getResultMap();
    std::shared_ptr<AbstractQuantumProgram> node = prog.getImplementationPtr();
    const std::size_t qubits = node->get_max_qubit_addr() + 1;
    const std::size_t last = seeds.size() - 1;
    std::map<std::string, bool> lastResults;
    std::atomic<std::size_t> next{0};
    std::mutex merge;
    runShotWorkers(workers, "Vessan::NoiseQVM::run", [&](const std::atomic<bool>& failed) {
        std::map<std::string, std::size_t> local;
        // A copy of its own to walk: the node lists' locks are not shared.
        std::shared_ptr<AbstractQuantumProgram> walked = QNodeDeepCopy().copy_node(node).getImplementationPtr();
        NoisyCPUImplQPU own(qpu.getNoiseTable());
        own.set_parallel_threads(1);
        if (const QStat* start = qpu.startState())
            own.initState(static_cast<std::size_t>(__builtin_ctzll(start->size())), *start);
        QPUImpl* backEnd = &own;
        for (std::size_t shot = next++; shot <= last && !failed; shot = next++) {
            own.seed(seeds[shot]);
            TraversalConfig config(0);
            config.sampleable = false;
            own.initState(0, 1, qubits);
            // The last shot writes the classical bits, as a run on the machine would.
            QProgExecution execution(shot != last);
            execution.execute(walked, nullptr, config, backEnd);
            std::map<std::string, bool> results;
            execution.collectResults(results);
            ++local[outcomeText(names, results, before)];
            if (shot == last) {
                std::lock_guard<std::mutex> lock(merge);
                lastResults = results;
                qpu.adopt(own);
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        for (const auto& entry : local)
            counts[entry.first] += entry.second;
    });
    for (const auto& entry : lastResults)
        getResult()->append(entry);
}

} // namespace Vessan
