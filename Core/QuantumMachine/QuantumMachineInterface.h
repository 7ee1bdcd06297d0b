/*
 * Declares the operations through which callers set up a machine, allocate qubits and classical
 * bits, run programs and read back states, counts and expectation values. A machine is initialised
 * first, by init or initWithConfig, and then hands out the qubits and bits that programs are built
 * on. Qubits travel as raw pointers and go back through the free calls of the machine that gave
 * them. Apart from the destructor the operations are pure virtual, so one added here must be
 * implemented by each concrete machine.
 */
#pragma once
// The quantum-machine interface: every machine kind is reached through it.
// The operations are declared in the order callers rely on.
#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "Core/Foundation/GateType.h"
#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "Core/Utilities/Tools/PauliHamiltonian.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoiseModel.h"

namespace Vessan {

// A declaration is enough here although QProg is passed by value below; a caller of those
// overloads needs its full definition.
class QProg;
class QMachineStatus;

// A machine's limits: places of the qubit pool and bits of the classical memory.
struct QVMConfig
{
    // Each further qubit doubles a full state vector: 29 qubits already mean 2^29 = 536,870,912
    // amplitudes.
    std::size_t maxQubit = 29;
    std::size_t maxCMem = 256;
};

class QuantumMachine
{
public:
    virtual Qubit* allocateQubitThroughPhyAddress(std::size_t address) = 0;
    virtual Qubit* allocateQubitThroughVirAddress(std::size_t address) = 0;
    virtual void init() = 0;
    virtual QMachineStatus* getStatus() = 0;
    virtual std::map<std::string, bool> runAndGetResultMap(QProg& prog, const NoiseModel& noise) = 0;
    virtual std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, std::vector<int>& cbit_addresses,
                                                                    int shots, const NoiseModel& noise) = 0;
    virtual std::map<std::string, std::size_t> runWithConfiguration(QProg& prog, int shots,
                                                                    const NoiseModel& noise) = 0;
    // Maps each measured bit string to the number of shots that gave it. The sampled expectation
    // values in QVM rest on this: a key with an odd number of '1' characters counts negatively, so
    // 100 shots giving 00 60 times and 01 40 times yield 0.6 - 0.4 = 0.2.
    virtual std::map<std::string, std::size_t> runWithConfiguration(QProg& prog,
                                                                    std::vector<ClassicalCondition>& cbits,
                                                                    int shots, const NoiseModel& noise) = 0;
    virtual std::map<std::string, std::size_t> runWithConfiguration(QProg& prog,
                                                                    std::vector<ClassicalCondition>& cbits,
                                                                    rapidjson::Document& config,
                                                                    const NoiseModel& noise) = 0;
    virtual std::map<GateType, std::size_t> getGateConfig() = 0;
    virtual void releaseResources() = 0;
    virtual QStat getQState() = 0;
    virtual std::size_t getVirtualQubitAddress(Qubit* qubit) = 0;
    virtual bool swapQubitPhysicalAddress(Qubit* first, Qubit* second) = 0;
    virtual void initWithConfig(const QVMConfig& config) = 0;
    virtual Qubit* allocateQubit() = 0;
    virtual QVec allocateQubits(std::size_t count) = 0;
    virtual ClassicalCondition allocateCBit(std::size_t address) = 0;
    virtual ClassicalCondition allocateCBit() = 0;
    virtual std::vector<ClassicalCondition> allocateCBits(std::size_t count) = 0;
    virtual void Free_Qubit(Qubit* qubit) = 0;
    virtual void Free_Qubits(QVec& qubits) = 0;
    virtual void Free_CBit(ClassicalCondition& cbit) = 0;
    virtual void Free_CBits(std::vector<ClassicalCondition>& cbits) = 0;
    virtual std::size_t getAllocateQubit() = 0;
    virtual std::size_t getAllocateCMem() = 0;
    virtual void setConfig(const QVMConfig& config) = 0;
    // The qAlloc and cAlloc names are virtuals of their own beside the allocate and Free names
    // above. Nothing here forwards one set to the other, so a machine has to implement both.
    virtual Qubit* qAlloc() = 0;
    virtual QVec qAllocList(std::size_t count) = 0;
    virtual ClassicalCondition cAllocAt(std::size_t address) = 0;
    virtual ClassicalCondition cAlloc() = 0;
    virtual std::vector<ClassicalCondition> cAllocList(std::size_t count) = 0;
    virtual void qFree(Qubit* qubit) = 0;
    virtual void qFreeAll(QVec& qubits) = 0;
    virtual void qFreeAllocated() = 0;
    virtual void cFree(ClassicalCondition& cbit) = 0;
    virtual void cFreeAllocated() = 0;
    virtual void cFreeAll(std::vector<ClassicalCondition>& cbits) = 0;
    // QVM's expectation code sizes the prepared state by the larger of this and the highest used
    // address plus one: 3 allocated qubits with highest address 1 give max(3, 2) = 3 qubits, or 8
    // amplitudes.
    virtual std::size_t getAllocatedQubitNum() = 0;
    virtual std::size_t getAllocatedCMemNum() = 0;
    // Empty arguments bring back the start state |0...0>. QVM's expectation calls do this once
    // their run is over, so a start state set here does not outlast them.
    virtual void initState(const QStat& state, const QVec& qubits) = 0;
    virtual void initSparseState(const std::map<std::string, std::complex<double>>& state, const QVec& qubits) = 0;
    virtual std::size_t get_allocate_qubits(QVec& out) = 0;
    virtual std::size_t get_allocate_cbits(std::vector<ClassicalCondition>& out) = 0;
    // Summed over the terms, each estimated from shots.
    virtual double getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits, int shots) = 0;
    // Summed over the terms, exact.
    virtual double getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits) = 0;
    // One unweighted value per term into results[i], each estimated from shots.
    virtual void getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                           std::vector<double>& results, int shots) = 0;
    // One unweighted exact value per term into results[i].
    virtual void getHamiltonianExpectation(QProg prog, PauliHamiltonian hamiltonian, QVec qubits,
                                           std::vector<double>& results) = 0;
    virtual std::size_t getProcessedQGateNum() = 0;
    // Returns no result itself: poll isAsyncFinished, then fetch the values with getAsyncResult.
    // The program is passed by reference and the interface promises no copy, so keep it alive and
    // unchanged until the run has finished.
    virtual void asyncRun(QProg& prog, const NoiseModel& noise) = 0;
    virtual bool isAsyncFinished() = 0;
    virtual std::map<std::string, bool> getAsyncResult() = 0;
    // Virtual because callers own machines through this base type and delete them through it.
    virtual ~QuantumMachine() = default;
};

} // namespace Vessan
