#pragma once
// The noisy virtual machine: gate noise is set per gate type in the machine's
// table, its back end applies that noise while it runs, and every shot is a
// full run of the program (shots of small states run side by side on threads).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/Foundation/GateType.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/GateNoiseTable.h"

namespace Vessan {

class NoisyCPUImplQPU;

// One measured basis: the qubits read, each with its letter ('X', 'Y', else
// Z), and the observables read from it as masks over the listed qubits (bit k:
// the k-th listed qubit).
struct ParityBasis
{
    std::vector<std::pair<Qubit*, char>> letters;
    std::vector<std::uint64_t> masks;
};

class NoiseQVM : public QVM
{
public:
    NoiseQVM();
    ~NoiseQVM() override;

    // The noise applies to every gate of the type, on every qubit.
    void set_gate_noise(const NOISE_MODEL& model, const GateType& type, double prob);
    // The noise applies to the gates of the type on the given qubit groups.
    void set_gate_noise(const NOISE_MODEL& model, const GateType& type, double prob,
                        const std::vector<QVec>& qubit_groups);

    void init() override;
    std::map<std::string, bool> runAndGetResultMap(QProg& prog, const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, std::vector<int>& cbit_addresses, int shots,
                                                            const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, int shots, const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                            int shots, const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                            rapidjson::Document& config,
                                                            const NoiseModel& noise) override;
    // The sum over the terms of coefficient x the term's value estimated from
    // `shots` noisy runs of the program followed by the term's measurement.
    double getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits, int shots) override;
    void getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                   std::vector<double>& results, int shots) override;
    using QVM::getHamiltonianExpectation;
    // Per basis and mask: the shots whose outcome has even parity on the mask.
    // Each shot is one noisy run of the program shared by every basis (the
    // state is copied before each basis change); shots are independent runs.
    std::vector<std::vector<std::uint64_t>> sampleParities(QProg& prog, const std::vector<ParityBasis>& bases,
                                                           int shots);
    std::size_t getProcessedQGateNum() override;
    void asyncRun(QProg& prog, const NoiseModel& noise) override;
    bool isAsyncFinished() override;
    std::map<std::string, bool> getAsyncResult() override;
    // Runs the program once with the back end's copy of the table.
    void run(QProg& prog, const NoiseModel& noise) override;
    void set_parallel_threads(std::size_t threads) override;

    // Restarts the back end's noise generator from a fixed seed: the draws of
    // every later run follow from it (when no random engine was handed over).
    void seedNoise(std::uint64_t seed);
    const GateNoiseTable& getGateNoiseTable() const { return gateNoiseTable; }

private:
    NoisyCPUImplQPU& noisyBackEnd();
    // One shot per seed; the last on the machine's own back end.
    std::map<std::string, std::size_t> runShots(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                const std::vector<std::uint64_t>& seeds);
    // Shots but the last, on `workers` threads with back ends of their own.
    void runShotsInParallel(QProg& prog, const std::vector<std::string>& names,
                            const std::vector<std::uint64_t>& seeds, int workers,
                            std::map<std::string, std::size_t>& counts);
    // sampleParities from a run of the basis's measurement program per basis:
    // for programs that cannot be recorded as a gate list.
    std::vector<std::vector<std::uint64_t>> parityFromRuns(QProg& prog, const std::vector<ParityBasis>& bases,
                                                           int shots);
    // The values of the terms (1 for the identity), from one sampleParities.
    std::vector<double> sampledTermValues(QProg& prog, const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                          int shots);
    // Threads for side-by-side shots of this program (1: one after another).
    int shotWorkers(QProg& prog, std::size_t shots);

    GateNoiseTable gateNoiseTable;
    std::size_t threadSetting = 0;
};

} // namespace Vessan
