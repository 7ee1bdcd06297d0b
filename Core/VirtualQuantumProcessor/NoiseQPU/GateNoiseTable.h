#pragma once
// The gate-noise table: error records filed under a gate type and the qubits
// they apply to, and the draws of their outcomes. Codes beyond the gate types:
// 100 measurement noise, 101 reset noise, 102 read-out error.
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/VirtualQuantumProcessor/NoiseQPU/NoiseErrorRecord.h"

namespace Vessan {

constexpr int kMeasureNoiseCode = 100;
constexpr int kResetNoiseCode = 101;
constexpr int kReadoutErrorCode = 102;

// Each address in decimal followed by "|"; "" for no qubits (every qubit list).
std::string makeQubitKey(const std::vector<std::size_t>& addresses);

// A uniform number in [0, 1): the top 53 bits of one engine output.
double drawUnit(std::mt19937_64& engine);

// The outcome index u falls into: weights normalised when they do not add up
// to 1, outcome k taken for u in [c(k-1), c(k)) of the running sums, the last
// outcome for every u beyond. An empty list is the single weight 1.
std::size_t pickOutcome(const std::vector<double>& weights, double u);

// Running sums of the weights, normalised as pickOutcome normalises them.
std::vector<double> runningSums(const std::vector<double>& weights);

// The first k below sums.size() - 1 with u < sums[k], else the last index.
std::size_t pickFromSums(const double* sums, std::size_t count, double u);

class GateNoiseTable
{
public:
    using QubitIndex = std::map<std::string, std::vector<std::size_t>>;

    GateNoiseTable() = default;

    // Files the record under gate_type once per qubit group (once for every
    // qubit when there are no groups). A group whose length is not the
    // record's qubit count is refused; the groups before it stay filed.
    void addError(int gate_type, const NoiseErrorRecord& record,
                  const std::vector<std::vector<std::size_t>>& qubit_groups);

    // Draws one outcome of every record filed for the gate type and the qubit
    // addresses: per record its model, its matrices and the addresses they act
    // on. False, outputs untouched, when no record applies.
    bool findNoiseOps(int gate_type, const std::vector<std::size_t>& addresses, std::vector<int>& models,
                      std::vector<std::vector<QStat>>& matrix_lists,
                      std::vector<std::vector<std::size_t>>& qubit_lists, std::mt19937_64& engine) const;
    bool findResetOps(int gate_type, const std::vector<std::size_t>& addresses,
                      std::vector<std::vector<QStat>>& matrix_lists,
                      std::vector<std::vector<std::size_t>>& qubit_lists, std::mt19937_64& engine) const;
    // The read-out table filed for the qubit under code 102.
    bool findReadoutError(std::size_t address, std::vector<std::vector<double>>& table,
                          std::mt19937_64& engine) const;

    // The record positions that apply to the gate type and addresses: the
    // empty key's entry when the type has one, else the addresses' own key.
    const std::vector<std::size_t>* lookup(int gate_type, const std::vector<std::size_t>& addresses) const;

    const std::vector<NoiseErrorRecord>& getErrors() const { return errors; }
    const std::map<int, QubitIndex>& getIndex() const { return index; }
    bool empty() const { return errors.empty(); }

private:
    void file(int gate_type, const std::string& key, const NoiseErrorRecord& record);
    // One drawn outcome of a record: its matrices and the addresses at its positions.
    void drawRecord(const NoiseErrorRecord& record, const std::vector<std::size_t>& addresses,
                    std::vector<QStat>& matrices, std::vector<std::size_t>& qubits, std::mt19937_64& engine) const;

    std::vector<NoiseErrorRecord> errors;
    std::map<int, QubitIndex> index;
};

} // namespace Vessan
