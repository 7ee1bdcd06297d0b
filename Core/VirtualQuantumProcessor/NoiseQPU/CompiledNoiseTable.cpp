/*
 * Turns a gate-noise table into a form that can be queried for each gate without building strings
 * or examining matrices again. Compiling first converts every source record, working out running
 * sums, matrix kinds and Kraus properties, and then rebuilds the index as lists of pointers to
 * those records. Look-ups go from gate code to entry to record list, and a separate draw picks an
 * outcome from the stored sums. Matrices are not copied: the compiled records point into the
 * source table, which must therefore stay alive and unchanged. Malformed records do not stop
 * compilation; their message is stored in the record or outcome.
 */
#include "Core/VirtualQuantumProcessor/NoiseQPU/CompiledNoiseTable.h"

#include <cstdio>
#include <string_view>

namespace Vessan {

namespace {

bool exactly(const QStat& m, const QStat& reference)
{
    return m == reference;
}

// Identity is matched up to a global phase within a tolerance, since skipping it changes no
// observable result. The Paulis must match exactly: a matrix such as -X, or an X with rounding
// error, stays Dense and is applied with its own entries.
NoiseOpKind classify(const QStat& m)
{
    if (m.size() == 4 && compareMatrixUpToPhase(m, pauliI(), 1e-10) == 0)
        return NoiseOpKind::Identity;
    if (exactly(m, pauliX()))
        return NoiseOpKind::PauliX;
    if (exactly(m, pauliY()))
        return NoiseOpKind::PauliY;
    if (exactly(m, pauliZ()))
        return NoiseOpKind::PauliZ;
    if (m.size() == 16) {
        QStat identity(16, 0.0);
        // In a row-major 4x4 matrix the diagonal sits at indices 0, 5, 10 and 15.
        for (int i = 0; i < 4; ++i)
            identity[5 * i] = 1.0;
        if (compareMatrixUpToPhase(m, identity, 1e-10) == 0)
            return NoiseOpKind::Identity;
    }
    return NoiseOpKind::Dense;
}

bool isZero(const QStat& m)
{
    for (const auto& entry : m)
        if (entry != qcomplex_t(0.0))
            return false;
    return true;
}

// Pauli errors: one 2x2 matrix per listed position.
CompiledOutcome pauliOutcome(const std::vector<QStat>& ops, const std::vector<std::size_t>& positions)
{
    CompiledOutcome outcome;
    if (ops.size() != positions.size()) {
        outcome.error = "Error: noise kruas";
        return outcome;
    }
    for (std::size_t j = 0; j < ops.size(); ++j) {
        if (ops[j].size() != 4) {
            outcome.error = "Error: noise ops qubit";
            return outcome;
        }
        // The pointer refers to the caller's matrix, so ops must be storage that outlives the
        // outcome and never a temporary.
        outcome.ops.push_back({&ops[j], positions[j], positions[j], 1, classify(ops[j])});
    }
    return outcome;
}

// A mixed unitary: the first matrix, on one qubit or on the first two.
CompiledOutcome mixedOutcome(const std::vector<QStat>& ops, const std::vector<std::size_t>& positions)
{
    CompiledOutcome outcome;
    // No matrix means an outcome that does nothing, which is not an error.
    if (ops.empty())
        return outcome;
    const int span = ops[0].size() == 4 ? 1 : ops[0].size() == 16 ? 2 : 0;
    if (span == 0 || positions.size() < static_cast<std::size_t>(span)) {
        outcome.error = "Error: noise ops qubit";
        return outcome;
    }
    const std::size_t second = span == 2 ? positions[1] : positions[0];
    // Classification is only done for 2x2 matrices here. A 4x4 matrix is marked Dense, so
    // compileRecord treats the outcome as one that acts.
    outcome.ops.push_back({&ops[0], positions[0], second, span, span == 1 ? classify(ops[0]) : NoiseOpKind::Dense});
    return outcome;
}

// The diagonal of K^dagger K; off-diagonal entries clear `diagonal`.
std::array<double, 4> gramDiagonal(const QStat& k, bool& diagonal)
{
    // For a 2x2 operator weights[2] and weights[3] stay 0. With K = {0, 0.5, 0, 0} the result is
    // {0, 0.25, 0, 0}: basis state 1 triggers K with probability 0.25 and state 0 never does. The
    // flag is only ever cleared, so the caller sets it to true once and passes it through the
    // whole set.
    const std::size_t d = k.size() == 4 ? 2 : 4;
    std::array<double, 4> weights{};
    for (std::size_t c = 0; c < d; ++c)
        for (std::size_t e = 0; e < d; ++e) {
            qcomplex_t sum = 0.0;
            for (std::size_t r = 0; r < d; ++r)
                sum += std::conj(k[r * d + c]) * k[r * d + e];
            if (c == e)
                weights[c] = sum.real();
            else if (std::abs(sum) > 1e-14)
                diagonal = false;
        }
    return weights;
}

CompiledRecord::Monomial monomialOf(const QStat& k)
{
    const std::size_t d = k.size() == 4 ? 2 : 4;
    CompiledRecord::Monomial map;
    map.monomial = true;
    bool rowTaken[4] = {false, false, false, false};
    for (std::size_t c = 0; c < d; ++c)
        for (std::size_t r = 0; r < d; ++r) {
            if (k[r * d + c] == 0.0)
                continue;
            // A second nonzero entry in this column, or a row already used by another column,
            // breaks the one-to-one map. Targets and gains may then have been overwritten and mean
            // nothing unless `monomial` is true. For K = {0, 0.5, 0, 0}, target[1] = 0 and gain[1]
            // = 0.25, while target[0] stays -1.
            if (map.target[c] >= 0 || rowTaken[r])
                map.monomial = false;
            map.target[c] = static_cast<int>(r);
            map.gain[c] = std::norm(k[r * d + c]);
            rowTaken[r] = true;
        }
    return map;
}

// Fills the Kraus part of a record from its first operator list and first qubit group. An early
// return on an error leaves `inert` false, so the record is not skipped as harmless before its
// error can be raised.
void compileKraus(CompiledRecord& compiled, const NoiseErrorRecord& record)
{
    compiled.kraus = true;
    if (record.opLists.empty() || record.opLists[0].empty()) {
        compiled.inert = true;
        return;
    }
    const std::vector<QStat>& ops = record.opLists[0];
    const std::size_t entries = ops[0].size();
    // The first operator fixes the span for the set. A size other than 4 or 16 also gives 2 here,
    // but the first pass of the loop below rejects it.
    compiled.kraus_span = entries == 4 ? 1 : 2;
    int live = 0;
    bool identity = true;
    for (const QStat& k : ops) {
        if (k.size() != entries || (entries != 4 && entries != 16)) {
            compiled.error = "Error: noise ops qubit";
            return;
        }
        compiled.kraus_ops.push_back(&k);
        // Zero operators are kept in the list but not counted, so that padding a set with zeros
        // does not hide that it is the identity.
        if (!isZero(k)) {
            ++live;
            identity = identity && classify(k) == NoiseOpKind::Identity;
        }
    }
    const std::size_t needed = static_cast<std::size_t>(compiled.kraus_span);
    if (record.qubitGroups.empty() || record.qubitGroups[0].size() < needed) {
        compiled.error = "Error: noise ops qubit";
        return;
    }
    for (std::size_t i = 0; i < needed; ++i)
        compiled.kraus_positions[i] = record.qubitGroups[0][i];
    compiled.kraus_on_gate = compiled.kraus_positions[0] == 0 && (needed == 1 || compiled.kraus_positions[1] == 1);
    compiled.kraus_diagonal = true;
    for (const QStat& k : ops) {
        compiled.kraus_weights.push_back(gramDiagonal(k, compiled.kraus_diagonal));
        compiled.kraus_maps.push_back(monomialOf(k));
    }
    // One identity operator and zeros: the channel does nothing.
    compiled.inert = live == 1 && identity;
}

CompiledRecord compileRecord(const NoiseErrorRecord& record)
{
    CompiledRecord compiled;
    compiled.model = record.model;
    compiled.sums = runningSums(record.probabilities);
    // Filled before the model is checked, so a record whose model is rejected below still carries
    // its read-out rows.
    for (const auto& row : record.readoutProbabilities)
        compiled.readout_sums.push_back(runningSums(row));
    switch (record.model) {
    case DAMPING_KRAUS_OPERATOR:
    case DECOHERENCE_KRAUS_OPERATOR: compileKraus(compiled, record); return compiled;
    case DEPHASING_KRAUS_OPERATOR:
    case BITFLIP_KRAUS_OPERATOR:
    case DEPOLARIZING_KRAUS_OPERATOR:
    case BIT_PHASE_FLIP_OPRATOR:
    case PHASE_DAMPING_OPRATOR:
    case MIXED_UNITARY_OPRATOR: break;
    default: compiled.error = "Error: NOISE_MODEL"; return compiled;
    }
    // These are const objects of the same type as the record's lists, so the conditionals below
    // yield references and copy nothing. A temporary there would leave the matrix pointers in the
    // outcomes dangling.
    static const std::vector<QStat> noOps;
    static const std::vector<std::size_t> noPositions;
    bool inert = true;
    // There is one outcome per running sum, so an index drawn from the sums is also an index into
    // outcomes. A missing operator list and position list give an empty outcome.
    for (std::size_t k = 0; k < compiled.sums.size(); ++k) {
        const auto& ops = k < record.opLists.size() ? record.opLists[k] : noOps;
        const auto& positions = k < record.qubitGroups.size() ? record.qubitGroups[k] : noPositions;
        compiled.outcomes.push_back(record.model == MIXED_UNITARY_OPRATOR ? mixedOutcome(ops, positions)
                                                                          : pauliOutcome(ops, positions));
        // Recovers the normalised weight. For sums {0.75, 0.75, 1} the middle outcome has weight 0
        // and can never be drawn, so even an X there does not stop the record from being inert.
        const double weight = compiled.sums[k] - (k == 0 ? 0.0 : compiled.sums[k - 1]);
        const CompiledOutcome& outcome = compiled.outcomes.back();
        bool idle = outcome.error.empty();
        for (const NoiseOp& op : outcome.ops)
            idle = idle && op.kind == NoiseOpKind::Identity;
        // The last outcome also takes every u past the running sums.
        if (!idle && (weight > 0.0 || k + 1 == compiled.sums.size()))
            inert = false;
    }
    compiled.inert = inert;
    return compiled;
}

} // namespace

void CompiledNoiseTable::compile(const GateNoiseTable& table)
{
    records.clear();
    entries.clear();
    direct.fill(nullptr);
    const auto& errors = table.getErrors();
    records.reserve(errors.size());
    // All records are in place before any address is taken below, because growing the vector would
    // invalidate the pointers. They keep the source order, so positions in the source index also
    // apply here.
    for (const auto& record : errors)
        records.push_back(compileRecord(record));
    for (const auto& type : table.getIndex()) {
        Entry& entry = entries[type.first];
        for (const auto& key : type.second) {
            std::vector<const CompiledRecord*> list;
            for (std::size_t position : key.second)
                list.push_back(&records[position]);
            // The empty key is how the source table files noise for every qubit.
            if (key.first.empty()) {
                entry.every_qubit = true;
                entry.every = list;
            } else {
                entry.by_key.emplace(key.first, list);
            }
        }
        if (type.first >= 0 && type.first <= kReadoutErrorCode)
            direct[static_cast<std::size_t>(type.first)] = &entry;
    }
}

const std::vector<const CompiledRecord*>* CompiledNoiseTable::find(int code, const std::size_t* addresses,
                                                                   int count) const
{
    const Entry* entry = nullptr;
    if (code >= 0 && code <= kReadoutErrorCode) {
        entry = direct[static_cast<std::size_t>(code)];
    } else {
        const auto found = entries.find(code);
        entry = found == entries.end() ? nullptr : &found->second;
    }
    if (!entry)
        return nullptr;
    // Noise for every qubit takes precedence over noise for particular addresses; the two lists
    // are not merged.
    if (entry->every_qubit)
        return &entry->every;
    // The key text in a local buffer: no allocation per gate.
    char key[96];
    std::size_t length = 0;
    for (int i = 0; i < count; ++i) {
        // Must produce the same text as makeQubitKey: addresses 3 and 12 give "3|12|". The return
        // value excludes the terminator, so a total of 96 or more means the text was cut. Four
        // 64-bit addresses need at most 84 characters.
        const int written = std::snprintf(key + length, sizeof(key) - length, "%zu|", addresses[i]);
        if (written < 0 || length + static_cast<std::size_t>(written) >= sizeof(key))
            return nullptr;
        length += static_cast<std::size_t>(written);
    }
    // The map's transparent comparator accepts the string_view directly, so no temporary string is
    // built.
    const auto found = entry->by_key.find(std::string_view(key, length));
    return found == entry->by_key.end() ? nullptr : &found->second;
}

std::size_t CompiledNoiseTable::pick(const CompiledRecord& record, double u)
{
    return pickFromSums(record.sums.data(), record.sums.size(), u);
}

} // namespace Vessan
