/*
 * Simulates noisy circuits on a state vector by following each gate with randomly drawn error
 * operators. A gate looks up its compiled records by type and qubits, changes the state, then lets
 * applyRecords draw an outcome or a Kraus operator for each record. When a coming Kraus choice can
 * use them, a fused kernel also returns the populations the gate leaves, which saves a separate
 * pass over the state. Measurement and reset use the same lookup under their own codes, and noise
 * choices draw from the object's own generator.
 */
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Core/Foundation/BitOps.h"
#include "Core/Foundation/GateType.h"
#include "Core/Foundation/VessanException.h"
#include "Core/VirtualQuantumProcessor/GateMatrixTools.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseOneQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseTwoQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DensityKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DiagonalKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/MeasureKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/NamedGateKernels.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoiseModel.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "Core/VirtualQuantumProcessor/SavedQState.h"

namespace Vessan {

namespace {

// Positions come from the noise record and count comes from the gate, so a record that names
// position 1 on a one-qubit gate ends here instead of reading past the array.
std::size_t qubitAt(const std::size_t* qubits, int count, std::size_t position)
{
    if (position >= static_cast<std::size_t>(count))
        throw std::out_of_range("invalid vector subscript");
    return qubits[position];
}

bool isIdentity2(const qcomplex_t* m)
{
    return m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0;
}

} // namespace

NoisyCPUImplQPU::NoisyCPUImplQPU(const GateNoiseTable& table) : noiseTable(table), generator(clockTicks100ns())
{
    // Gates consult only the compiled form, so every change of noiseTable has to be followed by a
    // compile, as in setNoiseTable.
    compiled.compile(noiseTable);
}

NoisyCPUImplQPU::~NoisyCPUImplQPU() = default;

// Takes over the other object's state and random sequence. The noise tables stay with their
// owners, so later gates here still follow this object's noise.
void NoisyCPUImplQPU::adopt(NoisyCPUImplQPU& other)
{
    // Both vectors are reported by address before the swap, because afterwards the same addresses
    // hold different amplitudes.
    SavedQState::instance().forget(&state);
    SavedQState::instance().forget(&other.state);
    state.swap(other.state);
    qubitCount = other.qubitCount;
    std::swap(generator, other.generator);
}

void NoisyCPUImplQPU::setNoiseTable(const GateNoiseTable& table)
{
    noiseTable = table;
    compiled.compile(noiseTable);
}

double NoisyCPUImplQPU::drawNoise()
{
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

double NoisyCPUImplQPU::getRandomDouble()
{
    // An installed engine decides only how a qubit collapses; noise and read-out draws call
    // drawNoise directly and do not advance it.
    return randomEngine ? randomEngine->randomDouble() : drawNoise();
}

// ---- gates -------------------------------------------------------------------------

namespace {

// A Kraus choice that can read the populations left by the gate.
bool wantsPopulations(const std::vector<const CompiledRecord*>& records, int count)
{
    // These conditions mirror the test for fromPopulations in applyKraus. One suitable record is
    // enough to make the fused kernel worthwhile; change both places together.
    for (const CompiledRecord* record : records)
        if (record->error.empty() && !record->inert && record->kraus && record->kraus_diagonal &&
            record->kraus_on_gate && record->kraus_span == count)
            return true;
    return false;
}

// Exchanges the populations of the states that differ in bit `position`.
void flipPopulations(double* p, int count, std::size_t position)
{
    // Position 0 is the low bit of the index and position 1 the high bit. For two qubits, {a, b,
    // c, d} becomes {b, a, d, c} at position 0 and {c, d, a, b} at position 1.
    if (count == 1) {
        std::swap(p[0], p[1]);
    } else if (position == 0) {
        std::swap(p[0], p[1]);
        std::swap(p[2], p[3]);
    } else {
        std::swap(p[0], p[2]);
        std::swap(p[1], p[3]);
    }
}

} // namespace

// Returns false before touching the matrix or the state, so the caller can still run the ordinary
// gate with the same arguments. On true the gate is done, and the matrix has been daggered in
// place if that was asked for.
bool NoisyCPUImplQPU::fusedSingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type,
                                      const std::vector<const CompiledRecord*>& records, Populations& populations)
{
    if (type < P0_GATE || type > U4_GATE || !wantsPopulations(records, 1))
        return false;
    checkGateMatrix(matrix, 4);
    if (is_dagger)
        daggerSingleMatrix(matrix);
    kernel::denseSingleWithPopulations(state.data(), siteFor(&qn, 1, {}), 0, qubitMask(qn), matrix.data(),
                                       populations.p);
    populations.known = true;
    return true;
}

bool NoisyCPUImplQPU::fusedDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type,
                                      const std::vector<const CompiledRecord*>& records, Populations& populations)
{
    if (type < CU_GATE || type > P11_GATE || !wantsPopulations(records, 2))
        return false;
    checkGateMatrix(matrix, 16);
    if (is_dagger)
        daggerDoubleMatrix(matrix);
    const std::size_t targets[2] = {qn_0, qn_1};
    const std::uint64_t hi = qubitMask(qn_0), lo = qubitMask(qn_1);
    // The gate's index has its first qubit high; the populations' has it low.
    double byGate[4];
    kernel::denseDoubleWithPopulations(state.data(), siteFor(targets, 2, {}), {0, lo, hi, hi | lo}, matrix.data(),
                                       byGate);
    // The middle entries trade places: byGate[1] is the weight with only qn_1 set, which the
    // populations count as index 2.
    populations.p[0] = byGate[0];
    populations.p[1] = byGate[2];
    populations.p[2] = byGate[1];
    populations.p[3] = byGate[3];
    populations.known = true;
    return true;
}

// The gate runs exactly once, through the fused kernel or the base class, and noise follows on the
// state it leaves. A record that carries an error therefore throws after the gate has been
// applied.
QError NoisyCPUImplQPU::applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type)
{
    const std::vector<const CompiledRecord*>* records = compiled.find(type, &qn, 1);
    Populations populations;
    if (!records || !fusedSingleGate(qn, matrix, is_dagger, type, *records, populations))
        CPUImplQPU<double>::applySingleGate(qn, matrix, is_dagger, type);
    if (records)
        applyRecords(*records, &qn, 1, &populations);
    return QPUStatus::Success;
}

QError NoisyCPUImplQPU::applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type)
{
    const std::size_t qubits[2] = {qn_0, qn_1};
    const std::vector<const CompiledRecord*>* records = compiled.find(type, qubits, 2);
    Populations populations;
    if (!records || !fusedDoubleGate(qn_0, qn_1, matrix, is_dagger, type, *records, populations))
        CPUImplQPU<double>::applyDoubleGate(qn_0, qn_1, matrix, is_dagger, type);
    if (records)
        applyRecords(*records, qubits, 2, &populations);
    return QPUStatus::Success;
}

void NoisyCPUImplQPU::loadAmplitudes(const QStat& amplitudes)
{
    // The size must match because the amplitudes are copied into the existing storage, which is
    // never resized here.
    if (amplitudes.size() != state.size())
        throw std::runtime_error("Error: loadAmplitudes size.");
    std::copy(amplitudes.begin(), amplitudes.end(), state.begin());
}

// Rotates a qubit so that reading it in the Z basis gives the value of the named Pauli: a Hadamard
// for X, a quarter turn about X for Y. Other letters need no rotation and change nothing.
void NoisyCPUImplQPU::changeToZBasis(std::size_t qn, char letter)
{
    if (letter != 'X' && letter != 'Y')
        return;
    const int type = letter == 'X' ? HADAMARD_GATE : RX_GATE;
    if (compiled.find(type, &qn, 1) == nullptr) {
        // No noise on the gate: its own kernel, no matrix.
        if (letter == 'X')
            kernel::hadamard(state.data(), siteFor(&qn, 1, {}), qubitMask(qn));
        else
            kernel::rxHalfPi(state.data(), siteFor(&qn, 1, {}), qubitMask(qn));
        return;
    }
    constexpr double h = 0.7071067811865476;
    // A gate with noise goes through applySingleGate under its type, so its records are drawn as
    // for a gate of the circuit. The second matrix is RX(pi/2), which takes the state (1, i) /
    // sqrt(2) to state 0.
    QStat matrix = letter == 'X' ? QStat{qcomplex_t(h), qcomplex_t(h), qcomplex_t(h), qcomplex_t(-h)}
                                 : QStat{qcomplex_t(h, 0), qcomplex_t(0, -h), qcomplex_t(0, -h), qcomplex_t(h, 0)};
    applySingleGate(qn, matrix, false, type);
}

// ---- noise --------------------------------------------------------------------------

void NoisyCPUImplQPU::applyGateNoise(const std::size_t* qubits, int count, int code)
{
    // Without a gate kernel just before it there are no populations to pass on, so a Kraus choice
    // reads the state itself.
    const std::vector<const CompiledRecord*>* records = compiled.find(code, qubits, count);
    if (records)
        applyRecords(*records, qubits, count, nullptr);
}

void NoisyCPUImplQPU::applyRecords(const std::vector<const CompiledRecord*>& records, const std::size_t* qubits,
                                   int count, Populations* populations)
{
    // Records act in order, each on the state the previous one left. An inert record is skipped
    // before drawing, so it uses up no random number.
    for (const CompiledRecord* record : records) {
        if (!record->error.empty())
            throw std::runtime_error(record->error);
        if (record->inert)
            continue;
        if (record->kraus)
            applyKraus(*record, qubits, count, populations);
        else
            applyOutcome(record->outcomes[CompiledNoiseTable::pick(*record, drawNoise())], qubits, count, populations);
    }
}

void NoisyCPUImplQPU::applyOutcome(const CompiledOutcome& outcome, const std::size_t* qubits, int count,
                                   Populations* populations)
{
    // Thrown before the first operator, so a faulty outcome leaves the state as it was.
    if (!outcome.error.empty())
        throw std::runtime_error(outcome.error);
    for (const NoiseOp& op : outcome.ops) {
        const std::size_t first = qubitAt(qubits, count, op.position);
        if (op.span == 1)
            applyOneQubitMatrix(first, op.matrix->data(), op.kind);
        else
            applyTwoQubitMatrix(first, qubitAt(qubits, count, op.second), op.matrix->data());
        if (!populations || !populations->known)
            continue;
        // Keeps the populations usable for the next record. X and Y both exchange them, since the
        // phases of Y do not affect probabilities; Z and the identity leave them alone; a dense or
        // two-qubit matrix makes them unknown.
        if (op.kind == NoiseOpKind::PauliX || op.kind == NoiseOpKind::PauliY)
            flipPopulations(populations->p, count, op.position);
        else if (op.kind == NoiseOpKind::Dense || op.span != 1)
            populations->known = false;
    }
}

// Chooses one operator with the probability it has in the current state, applies it scaled back to
// norm 1, and carries the populations along where it can. For diag(1, 0.8) and a lone 0.6, with
// populations 0.5 and 0.5, the probabilities are 0.5 + 0.64 * 0.5 = 0.82 and 0.18, so a draw of
// 0.9 takes the second.
void NoisyCPUImplQPU::applyKraus(const CompiledRecord& record, const std::size_t* qubits, int count,
                                 Populations* populations)
{
    const int span = record.kraus_span;
    const int dim = span == 1 ? 2 : 4;
    std::size_t targets[2];
    for (int i = 0; i < span; ++i)
        targets[i] = qubitAt(qubits, count, record.kraus_positions[i]);
    // The populations are indexed by the gate's qubits, so they serve only a set that spans all of
    // them in the gate's terms.
    const bool fromPopulations = populations && populations->known && record.kraus_diagonal &&
                                 record.kraus_on_gate && span == count;
    // rho of the operators' qubits (the first the low bit), when the
    // populations do not give the probabilities.
    qcomplex_t rho[16];
    if (!fromPopulations) {
        if (span == 1) {
            const auto pair = kernel::densityOfPair(state.data(), siteFor(targets, 1, {}), qubitMask(targets[0]));
            std::copy(pair.begin(), pair.end(), rho);
        } else {
            const std::uint64_t a = qubitMask(targets[0]), b = qubitMask(targets[1]);
            const auto quad = kernel::densityOfQuad(state.data(), siteFor(targets, 2, {}), {0, a, b, a | b});
            std::copy(quad.begin(), quad.end(), rho);
        }
    }
    auto weight = [&](std::size_t i) {
        if (!fromPopulations)
            return kernel::krausWeight(record.kraus_ops[i]->data(), rho, dim);
        double w = 0.0;
        for (int c = 0; c < dim; ++c)
            w += record.kraus_weights[i][static_cast<std::size_t>(c)] * populations->p[c];
        return w;
    };
    const std::size_t n = record.kraus_ops.size();
    const double u = drawNoise();
    double sum = 0.0, p = 0.0;
    // The last operator is the fallback when no running sum exceeds u, so its weight is not
    // computed in the loop. A single operator skips the loop and gets p = 1.
    std::size_t chosen = n - 1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double w = weight(i);
        sum += w;
        if (u < sum) {
            chosen = i;
            p = w;
            break;
        }
    }
    if (chosen == n - 1)
        p = 1.0 - sum;
    // Rounding can push the sum slightly past 1 and make p negative. The negated test catches that
    // and NaN as well as tiny values, and the weight is then computed directly.
    if (!(p >= kKrausProbabilityFloor))
        p = weight(chosen);
    if (!(p > 0.0))
        throw std::runtime_error("Error: normlize prob");
    qcomplex_t scaled[16];
    // The operator shrinks the squared norm to p, so dividing by the root of p restores it to 1.
    const double factor = 1.0 / std::sqrt(p);
    const QStat& op = *record.kraus_ops[chosen];
    for (std::size_t k = 0; k < op.size(); ++k)
        scaled[k] = op[k] * factor;
    if (span == 1) {
        // An exact identity would change nothing, so the pass over the state is saved.
        if (!isIdentity2(scaled))
            applyOneQubitMatrix(targets[0], scaled, NoiseOpKind::Dense);
    } else {
        applyTwoQubitMatrix(targets[0], targets[1], scaled);
    }
    if (!populations)
        return;
    const CompiledRecord::Monomial& map = record.kraus_maps[chosen];
    if (!fromPopulations || !map.monomial) {
        populations->known = false;
        return;
    }
    // Built in a separate array because an operator may exchange entries that are still to be
    // read. A negative target marks a column that contributes nothing. A gain of 0.36 on a
    // population of 0.5 with p = 0.18 gives 1.
    double next[4] = {0, 0, 0, 0};
    for (int c = 0; c < dim; ++c)
        if (map.target[c] >= 0)
            next[map.target[c]] += map.gain[c] * populations->p[c] / p;
    std::copy(next, next + 4, populations->p);
}

// For the named kinds the matrix is not read, so kind has to agree with it. Only Dense looks at
// the entries, and exact zeros off the diagonal select the cheaper diagonal kernel.
void NoisyCPUImplQPU::applyOneQubitMatrix(std::size_t qn, const qcomplex_t* m, NoiseOpKind kind)
{
    switch (kind) {
    case NoiseOpKind::Identity: return;
    case NoiseOpKind::PauliX: return kernel::exchange(state.data(), siteFor(&qn, 1, {}), 0, qubitMask(qn));
    case NoiseOpKind::PauliY: return kernel::pauliY(state.data(), siteFor(&qn, 1, {}), qubitMask(qn));
    // Z changes only the amplitudes whose bit is set, so the mask goes into the site and the other
    // half is not visited.
    case NoiseOpKind::PauliZ: return kernel::negate(state.data(), siteFor(&qn, 1, {}, qubitMask(qn)));
    case NoiseOpKind::Dense: break;
    }
    if (m[1] == 0.0 && m[2] == 0.0)
        kernel::diagonalPair(state.data(), siteFor(&qn, 1, {}), qubitMask(qn), m[0], m[3]);
    else
        kernel::denseSingle(state.data(), siteFor(&qn, 1, {}), 0, qubitMask(qn), m);
}

void NoisyCPUImplQPU::applyTwoQubitMatrix(std::size_t first, std::size_t second, const qcomplex_t* m)
{
    // The first qubit is the low bit of the matrix index, the reverse of the order used for gates
    // in fusedDoubleGate. Entry m[4 * 2 + 1] leads from only the first qubit set to only the
    // second set.
    const std::size_t targets[2] = {first, second};
    const std::uint64_t a = qubitMask(first), b = qubitMask(second);
    bool diagonal = true;
    for (int r = 0; r < 4 && diagonal; ++r)
        for (int c = 0; c < 4; ++c)
            if (r != c && m[4 * r + c] != 0.0)
                diagonal = false;
    if (diagonal) {
        const qcomplex_t d[4] = {m[0], m[5], m[10], m[15]};
        kernel::diagonalQuad(state.data(), siteFor(targets, 2, {}), {0, a, b, a | b}, d);
    } else {
        kernel::denseDouble(state.data(), siteFor(targets, 2, {}), {0, a, b, a | b}, m);
    }
}

// ---- measurement and reset ---------------------------------------------------------------

bool NoisyCPUImplQPU::collapseQubit(std::size_t qn)
{
    // With p0 = 0.25, a draw of 0.1 keeps the 0 half scaled by 2, and a draw of 0.7 keeps the 1
    // half scaled by 1 / sqrt(0.75), about 1.155. The two offsets passed to collapse trade places
    // accordingly.
    const kernel::GateSite site = siteFor(&qn, 1, {});
    const double p0 = kernel::probabilityAtBases(state.data(), site);
    const double r = getRandomDouble();
    // An outcome of probability 0 is never taken: no division by zero.
    bool one = p0 <= 0.0 || r > p0;
    if (one && !(1.0 - p0 > 0.0))
        one = false;
    if (one)
        kernel::collapse(state.data(), site, qubitMask(qn), 0, 1.0 / std::sqrt(1.0 - p0));
    else
        kernel::collapse(state.data(), site, 0, qubitMask(qn), 1.0 / std::sqrt(p0));
    return one;
}

bool NoisyCPUImplQPU::applyReadoutError(bool outcome, std::size_t qn)
{
    const std::vector<const CompiledRecord*>* records = compiled.find(kReadoutErrorCode, &qn, 1);
    if (!records)
        return outcome;
    // Several tables for one qubit would leave the result ambiguous, so they are refused rather
    // than combined.
    if (records->size() != 1)
        throw std::runtime_error("readout error should only be set once");
    const auto& rows = records->front()->readout_sums;
    const std::size_t row = outcome ? 1 : 0;
    if (row >= rows.size())
        return outcome;
    // Only the reported bit changes here. With running sums {0.9, 1.0}, a draw of 0.95 reports 1.
    return pickFromSums(rows[row].data(), rows[row].size(), drawNoise()) != 0;
}

bool NoisyCPUImplQPU::measureQubit(std::size_t qn)
{
    // Measurement noise has to act before the collapse to influence the outcome. Read-out error
    // comes after it, so the returned bit may differ from the state the qubit is left in.
    applyGateNoise(&qn, 1, kMeasureNoiseCode);
    return applyReadoutError(collapseQubit(qn), qn);
}

void NoisyCPUImplQPU::resetToZero(std::size_t qn)
{
    // Measured, then flipped when it read 1: the reset of the ideal back end.
    if (collapseQubit(qn))
        kernel::exchange(state.data(), siteFor(&qn, 1, {}), 0, qubitMask(qn));
}

QError NoisyCPUImplQPU::resetQubit(std::size_t qn)
{
    const std::vector<const CompiledRecord*>* records = compiled.find(kResetNoiseCode, &qn, 1);
    if (!records || records->empty()) {
        resetToZero(qn);
        return QPUStatus::Success;
    }
    // Only the last record filed for the qubit counts.
    const CompiledRecord& record = *records->back();
    if (!record.error.empty())
        throw std::runtime_error(record.error);
    if (record.kraus) {
        // A Kraus set acts on the reset qubit like on any other state.
        resetToZero(qn);
        if (!record.inert)
            applyKraus(record, &qn, 1, nullptr);
        return QPUStatus::Success;
    }
    // The drawn outcome only decides whether the reset takes place; its matrices are not applied.
    // With weight 0.9 on an identity outcome, the qubit keeps its state nine times in ten.
    const CompiledOutcome& outcome = record.outcomes[CompiledNoiseTable::pick(record, drawNoise())];
    if (!outcome.error.empty())
        throw std::runtime_error(outcome.error);
    // An identity outcome stands for a reset that did not happen.
    if (!outcome.ops.empty() && outcome.ops.front().kind != NoiseOpKind::Identity)
        resetToZero(qn);
    return QPUStatus::Success;
}

// ---- refused operations ------------------------------------------------------------------

QError NoisyCPUImplQPU::probabilityMeasure(Qnum&, prob_vec&)
{
    // Refused by an exception rather than a status, so a caller that ignores the returned value
    // cannot go on with an unfilled probability list.
    throw std::runtime_error("NoisyCPUImplQPU do not support pmeasure.");
}

QError NoisyCPUImplQPU::process_noise(Qnum&, QStat&)
{
    VESSAN_THROW(std::runtime_error, "Vessan::NoisyCPUImplQPU::process_noise",
                 "NoiseCPUImplQPU only support own way noise set by NoiseQVM");
}

QError NoisyCPUImplQPU::debug(std::shared_ptr<AbstractQDebugNode>)
{
    VESSAN_THROW(std::runtime_error, "Vessan::NoisyCPUImplQPU::debug", "Not implemented yet");
}

} // namespace Vessan
