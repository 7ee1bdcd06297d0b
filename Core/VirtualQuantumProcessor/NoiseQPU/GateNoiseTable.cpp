/*
 * Stores noise records by gate code and qubit key, and draws random outcomes from them. Filing
 * appends a copy of the record to one list and its position to the index, so several records may
 * share a key and keep their filing order. The find methods all look up the positions first; the
 * gate and reset variants then draw one outcome per record, while the read-out variant returns the
 * stored table. The free functions for keys, running sums and picking are separate so that other
 * code can follow the same conventions.
 */
#include "Core/VirtualQuantumProcessor/NoiseQPU/GateNoiseTable.h"

#include <stdexcept>

namespace Vessan {

namespace {

// A draw may be filed for these models; 7 and 8 have no meaning here.
bool drawableModel(int model)
{
    return (model >= DAMPING_KRAUS_OPERATOR && model <= DECOHERENCE_KRAUS_OPERATOR) || model == MIXED_UNITARY_OPRATOR;
}

// Returns a reference, so the fallback must be a static object. An outcome without a group acts on
// no qubits.
const std::vector<std::size_t>& outcomePositions(const NoiseErrorRecord& record, std::size_t k)
{
    static const std::vector<std::size_t> none;
    return k < record.qubitGroups.size() ? record.qubitGroups[k] : none;
}

} // namespace

// Addresses 3 and 12 give "3|12|". The separator keeps {1, 23} apart from {12, 3}, and order
// matters: {1, 2} and {2, 1} are different keys. An empty list gives the empty key, which stands
// for every qubit.
std::string makeQubitKey(const std::vector<std::size_t>& addresses)
{
    std::string key;
    for (std::size_t address : addresses)
        key += std::to_string(address) + "|";
    return key;
}

double drawUnit(std::mt19937_64& engine)
{
    // Keeps the top 53 bits, as many as a double's significand holds, so the conversion is exact.
    // The largest result is 1 - 2^-53, hence 1 is never returned. Each call advances the engine by
    // one step.
    return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

std::vector<double> runningSums(const std::vector<double>& weights)
{
    // No weights means one certain outcome, so the result is never empty.
    if (weights.empty())
        return {1.0};
    double total = 0.0;
    for (double w : weights)
        total += w;
    std::vector<double> sums(weights.size());
    double running = 0.0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        // Weights need not add up to 1: {1, 1, 2} has total 4 and gives {0.25, 0.5, 1}.
        running += total == 1.0 ? weights[k] : weights[k] / total;
        sums[k] = running;
    }
    return sums;
}

std::size_t pickFromSums(const double* sums, std::size_t count, double u)
{
    // Half-open intervals: an outcome of weight 0 is never taken.
    for (std::size_t k = 0; k + 1 < count; ++k)
        if (u < sums[k])
            return k;
    // The last outcome is taken without a comparison, so a final sum rounded slightly below 1
    // cannot leave u unmatched. For sums {0.25, 0.5, 1}, u = 0.25 gives index 1 and u = 0.9 gives
    // index 2.
    return count == 0 ? 0 : count - 1;
}

std::size_t pickOutcome(const std::vector<double>& weights, double u)
{
    const std::vector<double> sums = runningSums(weights);
    return pickFromSums(sums.data(), sums.size(), u);
}

void GateNoiseTable::file(int gate_type, const std::string& key, const NoiseErrorRecord& record)
{
    errors.push_back(record);
    index[gate_type][key].push_back(errors.size() - 1);
}

void GateNoiseTable::addError(int gate_type, const NoiseErrorRecord& record,
                              const std::vector<std::vector<std::size_t>>& qubit_groups)
{
    // No groups means the noise applies whatever the addresses, and the record's qubit count is
    // not checked.
    if (qubit_groups.empty()) {
        file(gate_type, "", record);
        return;
    }
    for (const auto& group : qubit_groups) {
        if (group.size() != record.qubitNum)
            throw std::runtime_error("Error: noise qubit");
        file(gate_type, makeQubitKey(group), record);
    }
}

// Returns the positions in errors filed for the gate. A list under the empty key hides any list
// for these particular addresses. The pointer leads into the index, so it is only good while the
// table is unchanged.
const std::vector<std::size_t>* GateNoiseTable::lookup(int gate_type, const std::vector<std::size_t>& addresses) const
{
    const auto type = index.find(gate_type);
    if (type == index.end())
        return nullptr;
    const auto every = type->second.find("");
    if (every != type->second.end())
        return &every->second;
    const auto own = type->second.find(makeQubitKey(addresses));
    return own == type->second.end() ? nullptr : &own->second;
}

void GateNoiseTable::drawRecord(const NoiseErrorRecord& record, const std::vector<std::size_t>& addresses,
                                std::vector<QStat>& matrices, std::vector<std::size_t>& qubits,
                                std::mt19937_64& engine) const
{
    // One engine step is used even when there is a single outcome, so the number and order of
    // records determine the random sequence.
    const std::size_t k = pickOutcome(record.probabilities, drawUnit(engine));
    matrices = k < record.opLists.size() ? record.opLists[k] : std::vector<QStat>();
    // Positions index the gate's own address list: position 1 with addresses {4, 7} means qubit 7.
    // The matrices are replaced but the qubits are appended, so the qubit list should arrive
    // empty.
    for (std::size_t position : outcomePositions(record, k)) {
        if (position >= addresses.size())
            throw std::out_of_range("invalid vector subscript");
        qubits.push_back(addresses[position]);
    }
}

bool GateNoiseTable::findNoiseOps(int gate_type, const std::vector<std::size_t>& addresses, std::vector<int>& models,
                                  std::vector<std::vector<QStat>>& matrix_lists,
                                  std::vector<std::vector<std::size_t>>& qubit_lists,
                                  std::mt19937_64& engine) const
{
    // When nothing is filed the outputs are left untouched and no random number is used.
    const std::vector<std::size_t>* positions = lookup(gate_type, addresses);
    if (!positions)
        return false;
    const std::size_t count = positions->size();
    matrix_lists.resize(count);
    qubit_lists.resize(count);
    models.resize(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const NoiseErrorRecord& record = errors[(*positions)[i]];
        models[i] = record.model;
        // Checked before the draw, so a rejected record does not advance the engine.
        if (!drawableModel(record.model))
            throw std::runtime_error("Error: NOISE_MODEL");
        drawRecord(record, addresses, matrix_lists[i], qubit_lists[i], engine);
    }
    return true;
}

bool GateNoiseTable::findResetOps(int gate_type, const std::vector<std::size_t>& addresses,
                                  std::vector<std::vector<QStat>>& matrix_lists,
                                  std::vector<std::vector<std::size_t>>& qubit_lists,
                                  std::mt19937_64& engine) const
{
    // Works like findNoiseOps but neither reports nor checks the models.
    const std::vector<std::size_t>* positions = lookup(gate_type, addresses);
    if (!positions)
        return false;
    const std::size_t count = positions->size();
    matrix_lists.resize(count);
    qubit_lists.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        drawRecord(errors[(*positions)[i]], addresses, matrix_lists[i], qubit_lists[i], engine);
    return true;
}

// Makes no draw, which is why the engine has no name: the caller gets the whole table of
// probabilities. Exactly one record must be filed, as there is no rule for combining two read-out
// tables.
bool GateNoiseTable::findReadoutError(std::size_t address, std::vector<std::vector<double>>& table,
                                      std::mt19937_64&) const
{
    const std::vector<std::size_t>* positions = lookup(kReadoutErrorCode, {address});
    if (!positions)
        return false;
    if (positions->size() != 1)
        throw std::runtime_error("readout error should only be set once");
    table = errors[positions->front()].readoutProbabilities;
    return true;
}

} // namespace Vessan
