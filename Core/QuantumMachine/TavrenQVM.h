#pragma once
// The virtual machine that every machine kind is: it owns the qubit pool,
// classical memory, result map, status object and simulator back end, hands
// out qubits and classical bits, runs programs and answers expectation values.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumMachine/QProgProgress.h"
#include "Core/QuantumMachine/QuantumMachineInterface.h"
#include "Core/QuantumMachine/TavrenCMem.h"
#include "Core/QuantumMachine/TavrenQMachineStatus.h"
#include "Core/QuantumMachine/TavrenQResult.h"
#include "Core/QuantumMachine/TavrenQubitPool.h"
#include "Core/Utilities/Tools/AsyncTask.h"
#include "Core/VirtualQuantumProcessor/QPUImpl.h"

namespace Vessan {

class RandomEngine;
struct TraversalConfig;

class QVM : public QuantumMachine
{
public:
    // Refuses qubits this machine's pool does not hold (freed, or handed out
    // before the resources were released) before anything reads them.
    void requireLiveQubits(const QVec& qubits, const char* function) const;
    void requireLiveQubits(const QProg& prog, const char* function) const;

    QVM();
    QVM(const QVM&) = delete;
    QVM& operator=(const QVM&) = delete;

    Qubit* allocateQubitThroughPhyAddress(std::size_t address) override;
    Qubit* allocateQubitThroughVirAddress(std::size_t address) override;
    // Makes no part: the kinds make theirs.
    void init() override {}
    QMachineStatus* getStatus() override;
    std::map<std::string, bool> runAndGetResultMap(QProg& prog, const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, std::vector<int>& cbit_addresses, int shots,
                                                            const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, int shots, const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                            int shots, const NoiseModel& noise) override;
    std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                            rapidjson::Document& config,
                                                            const NoiseModel& noise) override;
    std::map<GateType, std::size_t> getGateConfig() override;
    void releaseResources() override;
    QStat getQState() override;
    std::size_t getVirtualQubitAddress(Qubit* qubit) override;
    bool swapQubitPhysicalAddress(Qubit* first, Qubit* second) override;
    void initWithConfig(const QVMConfig& config) override;
    Qubit* allocateQubit() override;
    QVec allocateQubits(std::size_t count) override;
    ClassicalCondition allocateCBit(std::size_t address) override;
    ClassicalCondition allocateCBit() override;
    std::vector<ClassicalCondition> allocateCBits(std::size_t count) override;
    void Free_Qubit(Qubit* qubit) override;
    void Free_Qubits(QVec& qubits) override;
    void Free_CBit(ClassicalCondition& cbit) override;
    void Free_CBits(std::vector<ClassicalCondition>& cbits) override;
    std::size_t getAllocateQubit() override;
    std::size_t getAllocateCMem() override;
    void setConfig(const QVMConfig& config) override { initWithConfig(config); }
    // The most qubits the machine hands out.
    std::size_t maxQubitCount() const { return _Config.maxQubit; }
    Qubit* qAlloc() override { return allocateQubit(); }
    QVec qAllocList(std::size_t count) override { return allocateQubits(count); }
    ClassicalCondition cAllocAt(std::size_t address) override { return allocateCBit(address); }
    ClassicalCondition cAlloc() override { return allocateCBit(); }
    std::vector<ClassicalCondition> cAllocList(std::size_t count) override { return allocateCBits(count); }
    void qFree(Qubit* qubit) override;
    void qFreeAll(QVec& qubits) override;
    void qFreeAllocated() override;
    void cFree(ClassicalCondition& cbit) override;
    void cFreeAllocated() override;
    void cFreeAll(std::vector<ClassicalCondition>& cbits) override;
    std::size_t getAllocatedQubitNum() override { return getAllocateQubit(); }
    std::size_t getAllocatedCMemNum() override { return getAllocateCMem(); }
    void initState(const QStat& state, const QVec& qubits) override;
    void initSparseState(const std::map<std::string, std::complex<double>>& state, const QVec& qubits) override;
    std::size_t get_allocate_qubits(QVec& out) override;
    std::size_t get_allocate_cbits(std::vector<ClassicalCondition>& out) override;
    double getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits, int shots) override;
    double getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits) override;
    void getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                   std::vector<double>& results, int shots) override;
    void getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                   std::vector<double>& results) override;
    std::size_t getProcessedQGateNum() override;
    void asyncRun(QProg& prog, const NoiseModel& noise) override;
    bool isAsyncFinished() override;
    std::map<std::string, bool> getAsyncResult() override;
    // Waits for an asynchronous run, then releases the parts.
    ~QVM() override;

    // Executes the program once; the measured values go to the result map.
    virtual void run(QProg& prog, const NoiseModel& noise);
    // Pool, classical memory, result map and status object (not the back end).
    virtual void _createResources();
    // Runs the program once without its measurements and draws every shot
    // from the final state (the check's measurement lists say what to draw).
    virtual std::map<std::string, std::size_t> _sampleShots(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                            int shots, TraversalConfig& config);
    // Runs the program once per shot.
    virtual std::map<std::string, std::size_t> _repeatShots(QProg& prog, std::vector<ClassicalCondition>& cbits,
                                                            int shots, const NoiseModel& noise);
    virtual QResult* getResult();
    virtual std::map<std::string, bool> getResultMap();
    virtual void setRandomEngine(RandomEngine* engine) { _RandomEngine = engine; }
    virtual void set_parallel_threads(std::size_t threads);
    virtual int getMachineType() { return _MachineType; }

    // One character per listed bit, the first bit leftmost, read by name
    // from the result map ('0' for a name not in it).
    std::string _ResultToBinaryString(std::vector<ClassicalCondition>& cbits);

    // Gate fusion of a flattened program's top level, in place: runs of gates
    // on width (1 or 2) qubits become one gate.
    void _merge_gate_runs(QProg& prog, int width);
    // Narrows the open set by a gate that does not fit into the group;
    // false when it fits.
    bool _narrow_open_qubits(std::vector<int>& open, QGate& gate);
    void _replace_gate_group(QProg& prog, NodeIter& current, std::vector<NodeIter>& group);
    // The gate acting as the group's gates in program order (the group lists
    // the latest gate first).
    QGate _generate_operation(std::vector<QGate>& gates);
    QGate _generate_small_operation(std::vector<QGate>& gates, std::size_t qubit_count);
    QGate _generate_multi_operation(std::vector<QGate>& gates, std::size_t qubit_count);

protected:
    using RunTask = AsyncTask<void (QVM::*)(QProg&, const NoiseModel&),
                              std::uint64_t (QProgProgress::*)(std::uint64_t)>;

    // A null part reports "alloc <name> fail" and throws std::bad_alloc.
    static void _ptrIsNull(const void* part, const std::string& name);
    // The part, or qvm_attributes_error with the message when it is missing.
    QPUImpl& backEnd(const char* function) const;
    QubitPool& qubitPool(const char* function, const char* message) const;
    CMem& cmem(const char* function, const char* message) const;
    // The steps of run, reporting under the given name.
    void runProgram(QProg& prog, const NoiseModel& noise, const char* function);
    // The thread count of the back end, reported under the given name.
    void setBackEndThreads(std::size_t threads, const char* function);
    // The term's value from `shots` runs of `prefix` followed by the term's
    // measurement (an empty prefix measures the state already prepared).
    double sampledTermValue(const QPauliMap& term, const QVec& qubits, int shots, QProg prefix = QProg());

    int _MachineType = -1;
    RandomEngine* _RandomEngine = nullptr;
    std::unique_ptr<QubitPool> _Qubit_Pool;
    std::unique_ptr<CMem> _CMem;
    std::unique_ptr<QResult> _QResult;
    std::unique_ptr<QMachineStatus> _QMachineStatus;
    std::unique_ptr<QPUImpl> _pGates;
    QVMConfig _Config;
    std::atomic<std::uint64_t> _ExecId{0};
    std::unique_ptr<RunTask> _AsyncTask;

private:
    // The common frame of the expectation forms: prepares the state, walks the
    // terms with term_value, and restores |0...0> afterwards even on failure.
    template <typename TermValue>
    void forEachTerm(QProg& prog, const PauliHamiltonian& hamiltonian, TermValue term_value);
    // The exact forms' frame: prepares the state and hands measure its
    // amplitudes, the back end's own where it keeps one vector of the spanned
    // size (no copy), and restores |0...0> afterwards even on failure.
    template <typename Measure>
    void onPreparedState(QProg& prog, Measure measure);
};

} // namespace Vessan
