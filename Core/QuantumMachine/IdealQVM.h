#pragma once
// The noise-free machines: the probability and state queries they add to the
// machine interface, and the kinds that differ only in their back end.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/QuantumMachine/TavrenQVM.h"

namespace Vessan {

using prob_tuple = std::vector<std::pair<std::size_t, double>>;
using prob_dict = std::map<std::string, double>;

// select_max: a negative value, or one at least the number of outcomes, keeps them all.
class IdealMachineInterface
{
public:
    // Probabilities of all outcomes in index order (the first qubit is bit 0).
    virtual prob_vec PMeasure_no_index(QVec qubits) = 0;
    virtual prob_tuple getProbTupleList(QVec qubits, int select_max) = 0;
    // The first select_max outcomes in index order.
    virtual prob_vec getProbList(QVec qubits, int select_max) = 0;
    // The select_max most probable outcomes, keyed by outcome text.
    virtual prob_dict getProbDict(QVec qubits, int select_max) = 0;
    virtual prob_tuple runAndGetProbTupleList(QProg& prog, QVec qubits, int select_max) = 0;
    virtual prob_vec runAndGetProbList(QProg& prog, QVec qubits, int select_max) = 0;
    virtual prob_dict runAndGetProbDict(QProg& prog, QVec qubits, int select_max) = 0;
    // Outcome counts of shots drawn from the current state, which stays as it is.
    virtual std::map<std::string, std::size_t> sampleMeasure(QVec qubits, std::size_t shots) = 0;
    // The select_max most probable outcomes, most probable first.
    virtual prob_tuple PMeasure(QVec qubits, int select_max) = 0;
    virtual QStat getQStat() = 0;
    virtual ~IdealMachineInterface() = default;
};

class IdealQVM : public QVM, public IdealMachineInterface
{
public:
    prob_vec PMeasure_no_index(QVec qubits) override;
    prob_tuple getProbTupleList(QVec qubits, int select_max) override;
    prob_vec getProbList(QVec qubits, int select_max) override;
    prob_dict getProbDict(QVec qubits, int select_max) override;
    prob_tuple runAndGetProbTupleList(QProg& prog, QVec qubits, int select_max) override;
    prob_vec runAndGetProbList(QProg& prog, QVec qubits, int select_max) override;
    prob_dict runAndGetProbDict(QProg& prog, QVec qubits, int select_max) override;
    std::map<std::string, std::size_t> sampleMeasure(QVec qubits, std::size_t shots) override;
    prob_tuple PMeasure(QVec qubits, int select_max) override;
    QStat getQStat() override;

private:
    // The probabilities of the qubits' outcomes, reported under function.
    prob_vec probabilities(const QVec& qubits, const char* function);
};

// The multi-threaded state-vector machine.
class CPUQVM : public IdealQVM
{
public:
    CPUQVM();
    ~CPUQVM() override;
    void init() override;
    void run(QProg& prog, const NoiseModel& noise) override;
    void set_parallel_threads(std::size_t threads) override;
};

// The single-threaded state-vector machine; it hands its random engine, when
// it has one, to the back end.
class CPUSingleThreadQVM : public IdealQVM
{
public:
    CPUSingleThreadQVM();
    ~CPUSingleThreadQVM() override;
    void init() override;
};

// There is no GPU back end: init always fails after making the other parts.
class GPUQVM : public IdealQVM
{
public:
    GPUQVM();
    ~GPUQVM() override;
    void init() override;
};

} // namespace Vessan
