#include "Core/VirtualQuantumProcessor/NoiseQPU/NoisyCPUImplQPU.h"

#include <cmath>
#include <stdexcept>

#include "Core/Utilities/Tools/VessanException.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseOneQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseTwoQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DensityKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DiagonalKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/MeasureKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/NamedGateKernels.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"

namespace Vessan {

namespace {

inline std::uint64_t bit(std::size_t q) { return std::uint64_t{1} << q; }

// Below this a Kraus operator's probability taken as 1 minus the others' is
// too inexact to scale by: it is computed from the state instead.
constexpr double kSmallProbability = 1.1920928955078125e-07;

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
    compiled.compile(noiseTable);
}

NoisyCPUImplQPU::~NoisyCPUImplQPU() = default;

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
    return randomEngine ? randomEngine->randomDouble() : drawNoise();
}

// ---- gates -------------------------------------------------------------------------

QError NoisyCPUImplQPU::applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type)
{
    CPUImplQPU<double>::applySingleGate(qn, matrix, is_dagger, type);
    applyGateNoise(&qn, 1, type);
    return QPUStatus::Success;
}

QError NoisyCPUImplQPU::applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type)
{
    CPUImplQPU<double>::applyDoubleGate(qn_0, qn_1, matrix, is_dagger, type);
    const std::size_t qubits[2] = {qn_0, qn_1};
    applyGateNoise(qubits, 2, type);
    return QPUStatus::Success;
}

// ---- noise --------------------------------------------------------------------------

void NoisyCPUImplQPU::applyGateNoise(const std::size_t* qubits, int count, int code)
{
    const std::vector<const CompiledRecord*>* records = compiled.find(code, qubits, count);
    if (!records)
        return;
    for (const CompiledRecord* record : *records)
        applyRecord(*record, qubits, count);
}

void NoisyCPUImplQPU::applyRecord(const CompiledRecord& record, const std::size_t* qubits, int count)
{
    if (!record.error.empty())
        throw std::runtime_error(record.error);
    if (record.inert)
        return;
    if (record.kraus) {
        applyKraus(record, qubits, count);
        return;
    }
    applyOutcome(record.outcomes[CompiledNoiseTable::pick(record, drawNoise())], qubits, count);
}

void NoisyCPUImplQPU::applyOutcome(const CompiledOutcome& outcome, const std::size_t* qubits, int count)
{
    if (!outcome.error.empty())
        throw std::runtime_error(outcome.error);
    for (const NoiseOp& op : outcome.ops) {
        const std::size_t first = qubitAt(qubits, count, op.position);
        if (op.span == 1)
            applyOneQubitMatrix(first, op.matrix->data(), op.kind);
        else
            applyTwoQubitMatrix(first, qubitAt(qubits, count, op.second), op.matrix->data());
    }
}

void NoisyCPUImplQPU::applyKraus(const CompiledRecord& record, const std::size_t* qubits, int count)
{
    const int span = record.kraus_span;
    const int dim = span == 1 ? 2 : 4;
    std::size_t targets[2];
    for (int i = 0; i < span; ++i)
        targets[i] = qubitAt(qubits, count, record.kraus_positions[i]);
    // rho of the operators' qubits, the first the low bit.
    qcomplex_t rho[16];
    if (span == 1) {
        const auto pair = kernel::densityOfPair(state.data(), siteFor(targets, 1, {}), bit(targets[0]));
        std::copy(pair.begin(), pair.end(), rho);
    } else {
        const std::uint64_t a = bit(targets[0]), b = bit(targets[1]);
        const auto quad = kernel::densityOfQuad(state.data(), siteFor(targets, 2, {}), {0, a, b, a | b});
        std::copy(quad.begin(), quad.end(), rho);
    }
    const std::vector<const QStat*>& ops = record.kraus_ops;
    const std::size_t n = ops.size();
    const double u = drawNoise();
    double sum = 0.0, p = 0.0;
    std::size_t chosen = n - 1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double weight = kernel::krausWeight(ops[i]->data(), rho, dim);
        sum += weight;
        if (u < sum) {
            chosen = i;
            p = weight;
            break;
        }
    }
    if (chosen == n - 1)
        p = 1.0 - sum;
    if (!(p >= kSmallProbability))
        p = kernel::krausWeight(ops[chosen]->data(), rho, dim);
    if (!(p > 0.0))
        throw std::runtime_error("Error: normlize prob");
    qcomplex_t scaled[16];
    const double factor = 1.0 / std::sqrt(p);
    const QStat& op = *ops[chosen];
    for (std::size_t k = 0; k < op.size(); ++k)
        scaled[k] = op[k] * factor;
    if (span == 1) {
        if (!isIdentity2(scaled))
            applyOneQubitMatrix(targets[0], scaled, NoiseOpKind::Dense);
    } else {
        applyTwoQubitMatrix(targets[0], targets[1], scaled);
    }
}

void NoisyCPUImplQPU::applyOneQubitMatrix(std::size_t qn, const qcomplex_t* m, NoiseOpKind kind)
{
    switch (kind) {
    case NoiseOpKind::Identity: return;
    case NoiseOpKind::PauliX: return kernel::exchange(state.data(), siteFor(&qn, 1, {}), 0, bit(qn));
    case NoiseOpKind::PauliY: return kernel::pauliY(state.data(), siteFor(&qn, 1, {}), bit(qn));
    case NoiseOpKind::PauliZ: return kernel::negate(state.data(), siteFor(&qn, 1, {}, bit(qn)));
    case NoiseOpKind::Dense: break;
    }
    if (m[1] == 0.0 && m[2] == 0.0)
        kernel::diagonalPair(state.data(), siteFor(&qn, 1, {}), bit(qn), m[0], m[3]);
    else
        kernel::denseSingle(state.data(), siteFor(&qn, 1, {}), 0, bit(qn), m);
}

void NoisyCPUImplQPU::applyTwoQubitMatrix(std::size_t first, std::size_t second, const qcomplex_t* m)
{
    const std::size_t targets[2] = {first, second};
    const std::uint64_t a = bit(first), b = bit(second);
    kernel::denseDouble(state.data(), siteFor(targets, 2, {}), {0, a, b, a | b}, m);
}

// ---- measurement and reset ---------------------------------------------------------------

bool NoisyCPUImplQPU::collapseQubit(std::size_t qn)
{
    const kernel::GateSite site = siteFor(&qn, 1, {});
    const double p0 = kernel::probabilityAtBases(state.data(), site);
    const double r = getRandomDouble();
    // An outcome of probability 0 is never taken: no division by zero.
    bool one = p0 <= 0.0 || r > p0;
    if (one && !(1.0 - p0 > 0.0))
        one = false;
    if (one)
        kernel::collapse(state.data(), site, bit(qn), 0, 1.0 / std::sqrt(1.0 - p0));
    else
        kernel::collapse(state.data(), site, 0, bit(qn), 1.0 / std::sqrt(p0));
    return one;
}

bool NoisyCPUImplQPU::applyReadoutError(bool outcome, std::size_t qn)
{
    const std::vector<const CompiledRecord*>* records = compiled.find(kReadoutErrorCode, &qn, 1);
    if (!records)
        return outcome;
    if (records->size() != 1)
        throw std::runtime_error("readout error should only be set once");
    const auto& rows = records->front()->readout_sums;
    const std::size_t row = outcome ? 1 : 0;
    if (row >= rows.size())
        return outcome;
    return pickFromSums(rows[row].data(), rows[row].size(), drawNoise()) != 0;
}

bool NoisyCPUImplQPU::measureQubit(std::size_t qn)
{
    applyGateNoise(&qn, 1, kMeasureNoiseCode);
    return applyReadoutError(collapseQubit(qn), qn);
}

void NoisyCPUImplQPU::resetToZero(std::size_t qn)
{
    // Measured, then flipped when it read 1: the reset of the ideal back end.
    if (collapseQubit(qn))
        kernel::exchange(state.data(), siteFor(&qn, 1, {}), 0, bit(qn));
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
            applyKraus(record, &qn, 1);
        return QPUStatus::Success;
    }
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
