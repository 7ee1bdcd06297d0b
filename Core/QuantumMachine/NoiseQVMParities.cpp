// Parities of measured bases on the noisy machine. The program is recorded once
// as a flat gate list; each shot replays it from its own seed (one noise
// trajectory) and reads every basis from that state: a copy per basis change,
// outcomes drawn from the probabilities, integer counts per observable.
// Where a density matrix costs less than the trajectories, the shots are drawn
// from the noisy state's density matrix instead (same distribution per basis).
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Core/Foundation/BitOps.h"
#include "Core/Foundation/Constants.h"
#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "Core/QuantumMachine/DensityMatrixSampler.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/QuantumMachine/ParityReadPlan.h"
#include "Core/QuantumMachine/RecordedGates.h"
#include "Core/QuantumMachine/ShotWorkers.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"

namespace Vessan {

namespace {

// Shots a worker takes at a time.
constexpr std::size_t kShotChunk = 64;

using Counts = ParityCounts;
using Read = ParityRead;
using ReadGroup = ParityReadGroup;
using ReadPlan = ParityReadPlan;

void tally(const Read& read, std::uint64_t outcome, Counts& counts)
{
    tallyParities(read, outcome, 1, counts);
}

// Buffers of one thread's shots.
struct ShotBuffers
{
    QStat saved;
    std::vector<double> sums;
};

// The index drawn from the state's probabilities for u in [0, 1).
std::uint64_t drawIndex(const std::vector<double>& sums, double u)
{
    // Scaling by the last sum allows for a state whose norm is not exactly 1. The search finds the
    // first sum above the target, so an index of probability zero is passed over: for sums 0.25,
    // 0.25, 1.0 and u = 0.25 the result is index 2, not 1.
    const double target = u * sums.back();
    const auto found = std::upper_bound(sums.begin(), sums.end(), target);
    // If rounding lifts the target to the last sum, the search returns the end, and the result is
    // held at the last valid index.
    const std::size_t last = sums.size() - 1;
    return std::min<std::size_t>(static_cast<std::size_t>(found - sums.begin()), last);
}

// Replays the gates once and reads every group from the state they leave. The seed is set before
// the replay so that, without a handed-over random engine, the noise and the outcomes of the shot
// both follow from it.
void runShot(NoisyCPUImplQPU& qpu, RecordedGates& gates, const ReadPlan& plan, std::uint64_t seed,
             ShotBuffers& buffers, Counts& counts)
{
    qpu.seed(seed);
    qpu.initState(0, 1, plan.qubits);
    gates.replay(qpu);
    // The reference is taken once and read again after each reload and basis change, so the back
    // end has to keep its amplitudes in this same vector throughout.
    const QStat& state = *qpu.stateView();
    if (plan.copies)
        buffers.saved.assign(state.begin(), state.end());
    // True while the back end still holds the state the replay left. Groups in the order Z, X, Y
    // need one reload: Z changes nothing, X starts from the untouched state, and Y has to load the
    // saved one. Once false it stays false, so every later group reloads.
    bool pristine = true;
    auto prepare = [&](const ReadGroup& group) {
        if (!pristine)
            qpu.loadAmplitudes(buffers.saved);
        for (const auto& change : group.changes)
            qpu.changeToZBasis(change.first, change.second);
        pristine = pristine && group.changes.empty();
    };
    for (const ReadGroup& group : plan.groups) {
        // Measuring qubit by qubit alters the state, so each read of such a group needs a freshly
        // prepared one.
        if (group.collapse) {
            for (const Read& read : group.reads) {
                prepare(group);
                // The measurements below spoil the state even when the group has no basis change,
                // which prepare alone would not record.
                pristine = false;
                std::uint64_t outcome = 0;
                // Each result is placed at the bit of its address, the layout of a state index:
                // ones at addresses 0 and 3 give 9.
                for (std::size_t address : read.addresses)
                    if (qpu.measureQubit(address))
                        outcome |= std::uint64_t{1} << address;
                tally(read, outcome, counts);
            }
            continue;
        }
        prepare(group);
        // The running sums are built once per group. Each read then draws its own index from them,
        // which leaves the state as it is.
        buffers.sums.resize(state.size());
        double sum = 0.0;
        for (std::size_t i = 0; i < state.size(); ++i) {
            sum += std::norm(state[i]);
            buffers.sums[i] = sum;
        }
        for (const Read& read : group.reads)
            tally(read, drawIndex(buffers.sums, qpu.getRandomDouble()), counts);
    }
}

// Both tables need the same shape; the callers get it by building them from the same bases.
void addCounts(const Counts& from, Counts& to)
{
    for (std::size_t b = 0; b < from.size(); ++b)
        for (std::size_t m = 0; m < from[b].size(); ++m)
            to[b][m] += from[b][m];
}

} // namespace

// Picks the way to get the counts: full runs when the program cannot be recorded or no read plan
// can be made, a density matrix where it is preferred, and otherwise one replayed trajectory per
// shot, on threads if shotWorkers allows more than one.
std::vector<std::vector<std::uint64_t>> NoiseQVM::sampleParities(QProg& prog, const std::vector<ParityBasis>& bases,
                                                                 int shots)
{
    const char* function = "Vessan::NoiseQVM::sampleParities";
    if (shots < 0)
        VESSAN_THROW(run_fail, function, "shots data error");
    NoisyCPUImplQPU& qpu = noisyBackEnd();
    qpu.setNoiseTable(gateNoiseTable);
    Counts counts = emptyParityCounts(bases);
    if (shots == 0 || bases.empty())
        return counts;
    std::shared_ptr<AbstractQuantumProgram> node = prog.getImplementationPtr();
    if (!node)
        throw std::runtime_error("Error: not valid quantum program");
    ReadPlan plan;
    RecordedGates gates;
    try {
        // Only NotRecordable leads to the slower path; other errors go on to the caller.
        gates = RecordedGates::record(node);
    } catch (const NotRecordable&) {
        return parityFromRuns(prog, bases, shots);
    }
    // A start state also leads to full runs, because the back ends made for the threads below are
    // not given one.
    if (qpu.startState() != nullptr || !makeParityReadPlan(bases, qpu, node->get_max_qubit_addr() + 1, plan))
        return parityFromRuns(prog, bases, shots);
    // Few qubits and many shots: one density matrix instead of a trajectory per
    // shot. A handed-over random engine keeps the trajectories that draw from it.
    DensityMatrixSampler density;
    // The order matters: preferredFor is asked only after compile has succeeded.
    if (_RandomEngine == nullptr && density.compile(gates.list(), qpu.getNoiseTable(), plan) &&
        density.preferredFor(static_cast<std::size_t>(shots))) {
        density.sample(static_cast<std::size_t>(shots), qpu.nextSeed(), counts);
        return counts;
    }
    // One seed per shot, drawn in order: the counts do not depend on the threads.
    std::vector<std::uint64_t> seeds(static_cast<std::size_t>(shots));
    for (auto& seed : seeds)
        seed = qpu.nextSeed();
    const int workers = shotWorkers(prog, seeds.size());
    if (workers <= 1) {
        ShotBuffers buffers;
        for (std::uint64_t seed : seeds)
            runShot(qpu, gates, plan, seed, buffers, counts);
        return counts;
    }
    // Hands out the shots in chunks. With 150 shots the chunks start at 0, 64 and 128, the last
    // holding 22, and a worker that then draws 192 stops.
    std::atomic<std::size_t> next{0};
    std::mutex merge;
    runShotWorkers(workers, function, [&](const std::atomic<bool>& failed) {
        Counts local = emptyParityCounts(bases);
        // Each worker has its own back end, gate list and buffers, as replaying changes them; one
        // thread per back end keeps the workers from starting thread teams of their own.
        NoisyCPUImplQPU own(qpu.getNoiseTable());
        own.set_parallel_threads(1);
        RecordedGates replayed = gates;
        ShotBuffers buffers;
        // The failure flag is looked at between chunks, so a chunk already begun is finished
        // unless it throws itself.
        for (std::size_t first = next.fetch_add(kShotChunk); first < seeds.size() && !failed;
             first = next.fetch_add(kShotChunk))
            for (std::size_t shot = first; shot < std::min(seeds.size(), first + kShotChunk); ++shot)
                runShot(own, replayed, plan, seeds[shot], buffers, local);
        // Each worker merges once, under the lock. Adding integers gives the same totals in
        // whatever order the workers finish.
        std::lock_guard<std::mutex> lock(merge);
        addCounts(local, counts);
    });
    return counts;
}

// Runs the program anew for each basis, so the cost is the number of bases times the shots. The
// basis changes and measurements are appended as ordinary nodes, so noise set for their types acts
// on them too.
std::vector<std::vector<std::uint64_t>> NoiseQVM::parityFromRuns(QProg& prog, const std::vector<ParityBasis>& bases,
                                                                 int shots)
{
    Counts counts = emptyParityCounts(bases);
    for (std::size_t b = 0; b < bases.size(); ++b) {
        const ParityBasis& basis = bases[b];
        QProg measurement;
        measurement << prog;
        std::vector<ClassicalCondition> cbits;
        for (std::size_t k = 0; k < basis.letters.size(); ++k) {
            Qubit* qubit = basis.letters[k].first;
            cbits.push_back(cAllocAt(k));
            // H turns an X reading into a Z reading, and RX by a quarter turn does so for Y; other
            // letters are measured as they are.
            if (basis.letters[k].second == 'X')
                measurement << H(qubit);
            else if (basis.letters[k].second == 'Y')
                measurement << RX(qubit, kHalfPi);
        }
        for (std::size_t k = 0; k < basis.letters.size(); ++k)
            measurement << Measure(basis.letters[k].first, cbits[k]);
        // Every shot is a full run of the program and the measurement.
        for (const auto& entry : runWithConfiguration(measurement, cbits, shots, NoiseModel())) {
            // The outcome text has the first listed bit last.
            std::uint64_t outcome = 0;
            // Reading from the left puts the k-th listed qubit at bit k. If the first two of three
            // qubits read 1, the text is "011" and the outcome 3; under mask 5 one bit remains, so
            // the parity is odd and nothing is counted.
            for (char c : entry.first)
                outcome = (outcome << 1) | (c == '1' ? 1U : 0U);
            for (std::size_t m = 0; m < basis.masks.size(); ++m)
                if (!oddParity(outcome & basis.masks[m]))
                    counts[b][m] += entry.second;
        }
    }
    return counts;
}

// Gives each term with factors a basis of its own, with a single mask over all its letters.
// Identity terms get no basis, keep SIZE_MAX in basisOf and so stay at 1, even with zero shots.
std::vector<double> NoiseQVM::sampledTermValues(QProg& prog, const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                                int shots)
{
    std::vector<ParityBasis> bases;
    std::vector<std::size_t> basisOf(hamiltonian.size(), SIZE_MAX);
    for (std::size_t t = 0; t < hamiltonian.size(); ++t) {
        if (hamiltonian[t].first.empty())
            continue;
        ParityBasis basis;
        // The first part of a factor is a position in the qubit list passed in, not a physical
        // address.
        for (const auto& factor : hamiltonian[t].first)
            basis.letters.emplace_back(qubits[factor.first], factor.second);
        // The mask has one bit per letter, three letters giving 7, and a shift by 64 would be
        // undefined.
        if (basis.letters.size() >= 64)
            throw std::invalid_argument("a sampled term acts on 64 qubits or more");
        basis.masks.push_back(basis.letters.size() == 63 ? ~std::uint64_t{0} >> 1
                                                         : (std::uint64_t{1} << basis.letters.size()) - 1);
        basisOf[t] = bases.size();
        bases.push_back(std::move(basis));
    }
    std::vector<double> values(hamiltonian.size(), 1.0);
    // Even parity stands for +1 and odd for -1, so the mean is twice the even count less the
    // shots, over the shots: 75 even out of 100 give 0.5.
    const Counts counts = sampleParities(prog, bases, shots);
    // No shots read nothing: the term counts 0.
    for (std::size_t t = 0; t < hamiltonian.size(); ++t)
        if (basisOf[t] != SIZE_MAX)
            values[t] = shots == 0 ? 0.0 : (2.0 * static_cast<double>(counts[basisOf[t]][0]) - shots) / shots;
    return values;
}

double NoiseQVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits, int shots)
{
    if (shots < 0)
        VESSAN_THROW(run_fail, "Vessan::NoiseQVM::getHamiltonianExpectation", "shots data error");
    const std::vector<double> values = sampledTermValues(prog, hamiltonian, qubits, shots);
    double total = 0.0;
    for (std::size_t t = 0; t < hamiltonian.size(); ++t)
        total += hamiltonian[t].second * values[t];
    return total;
}

void NoiseQVM::getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                         std::vector<double>& results, int shots)
{
    requireLiveQubits(qubits, "Vessan::QVM::getHamiltonianExpectation");
    // Checked before sampling, since the copy at the end writes one entry per term. The values are
    // stored without their coefficients, and entries beyond the terms keep what they held.
    if (results.size() < hamiltonian.size())
        throw std::invalid_argument("the result vector has fewer entries than the Hamiltonian has terms");
    if (shots < 0)
        VESSAN_THROW(run_fail, "Vessan::NoiseQVM::getHamiltonianExpectation", "shots data error");
    const std::vector<double> values = sampledTermValues(prog, hamiltonian, qubits, shots);
    std::copy(values.begin(), values.end(), results.begin());
}

} // namespace Vessan
