#pragma once
// A gate-noise table laid out for the noisy back end's gate loop: records
// found by code without building keys for noise on every qubit, outcome
// draws from precomputed running sums, and every matrix classified once
// (identity, a Pauli with its own kernel, or dense).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/VirtualQuantumProcessor/NoiseQPU/GateNoiseTable.h"

namespace Vessan {

enum class NoiseOpKind : std::uint8_t
{
    Identity, // up to a global phase: nothing to apply
    PauliX,
    PauliY,
    PauliZ,
    Dense
};

// One matrix of an outcome: 2x2 on one position of the gate's qubit list, or
// 4x4 on two (the first of them the low bit of its index).
struct NoiseOp
{
    const QStat* matrix = nullptr;
    std::size_t position = 0;
    std::size_t second = 0;
    int span = 1;
    NoiseOpKind kind = NoiseOpKind::Dense;
};

struct CompiledOutcome
{
    std::vector<NoiseOp> ops;
    // Thrown when the outcome is applied ("" when it fits).
    std::string error;
};

struct CompiledRecord
{
    int model = 0;
    // A Kraus set: the operator is chosen from the state.
    bool kraus = false;
    // Whatever is drawn, nothing changes the state: no draw is needed.
    bool inert = false;
    // Thrown when the record is drawn ("" when it is drawable).
    std::string error;
    std::vector<double> sums;
    std::vector<CompiledOutcome> outcomes;
    // Kraus sets: the operators and their qubit count (1 or 2).
    std::vector<const QStat*> kraus_ops;
    int kraus_span = 1;
    std::size_t kraus_positions[2] = {0, 1};
    // The operators act on the gate's qubits in their order (positions 0 and 1).
    bool kraus_on_gate = false;
    // Every K^dagger K is diagonal: the probabilities need only the populations,
    // weight[i][c] being (K_i^dagger K_i)(c, c).
    bool kraus_diagonal = false;
    std::vector<std::array<double, 4>> kraus_weights;
    // Per operator: it maps basis state c to row target[c] alone, with
    // |K(target[c], c)|^2 = gain[c] (target -1: column c is zero); monomial is
    // false when some row takes two columns or a column two rows.
    struct Monomial
    {
        bool monomial = false;
        int target[4] = {-1, -1, -1, -1};
        double gain[4] = {0, 0, 0, 0};
    };
    std::vector<Monomial> kraus_maps;
    // Read-out rows as running sums.
    std::vector<std::vector<double>> readout_sums;
};

class CompiledNoiseTable
{
public:
    CompiledNoiseTable() = default;
    // Records point into each other and into the compiled table.
    CompiledNoiseTable(const CompiledNoiseTable&) = delete;
    CompiledNoiseTable& operator=(const CompiledNoiseTable&) = delete;

    // The table is kept by reference: it must outlive this object.
    void compile(const GateNoiseTable& table);

    // The records filed for the code and the addresses; null when none.
    const std::vector<const CompiledRecord*>* find(int code, const std::size_t* addresses, int count) const;

    // The draw of a record's outcome for u in [0, 1).
    static std::size_t pick(const CompiledRecord& record, double u);

private:
    struct Entry
    {
        bool every_qubit = false;
        std::vector<const CompiledRecord*> every;
        std::map<std::string, std::vector<const CompiledRecord*>, std::less<>> by_key;
    };

    std::vector<CompiledRecord> records;
    std::map<int, Entry> entries;
    // Codes 0 to 102 without a map look-up.
    std::array<const Entry*, kReadoutErrorCode + 1> direct{};
};

} // namespace Vessan
