#include "Core/QuantumMachine/DensityMatrixSampler.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>

#include "Core/Foundation/GateType.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"

namespace Vessan {

namespace {

using Matrix = std::vector<qcomplex_t>;

// Below this an entry of a superoperator is rounding of a zero.
constexpr double kDropped = 1e-14;
// Operators further than this from keeping the trace (or from unitary) have
// no channel form here.
constexpr double kTraceSlack = 1e-9;

Matrix multiply(const Matrix& a, const Matrix& b, int dim)
{
    Matrix c(static_cast<std::size_t>(dim * dim), 0.0);
    for (int r = 0; r < dim; ++r)
        for (int k = 0; k < dim; ++k) {
            const qcomplex_t left = a[r * dim + k];
            if (left == 0.0)
                continue;
            for (int col = 0; col < dim; ++col)
                c[r * dim + col] += left * b[k * dim + col];
        }
    return c;
}

Matrix identity(int dim)
{
    Matrix m(static_cast<std::size_t>(dim * dim), 0.0);
    for (int i = 0; i < dim; ++i)
        m[i * dim + i] = 1.0;
    return m;
}

// super += weight x (K rho K^dagger) as a superoperator over entry pairs.
void addConjugation(Matrix& super, const Matrix& k, int d, double weight)
{
    const int pairs = d * d;
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c)
            for (int r2 = 0; r2 < d; ++r2)
                for (int c2 = 0; c2 < d; ++c2)
                    super[(r * d + c) * pairs + (r2 * d + c2)] += weight * k[r * d + r2] * std::conj(k[c * d + c2]);
}

// The sum of K^dagger K over the operators is the identity within the slack.
bool keepsTrace(const std::vector<Matrix>& operators, int d)
{
    Matrix sum(static_cast<std::size_t>(d * d), 0.0);
    for (const Matrix& k : operators)
        for (int r = 0; r < d; ++r)
            for (int c = 0; c < d; ++c)
                for (int i = 0; i < d; ++i)
                    sum[r * d + c] += std::conj(k[i * d + r]) * k[i * d + c];
    const Matrix one = identity(d);
    for (std::size_t i = 0; i < sum.size(); ++i)
        if (std::abs(sum[i] - one[i]) > kTraceSlack)
            return false;
    return true;
}

// The bits of x at `positions` packed into an index, the first the low bit.
template <typename Position>
int gatherBits(int x, const Position* positions, int count)
{
    int index = 0;
    for (int j = 0; j < count; ++j)
        index |= (x >> positions[j] & 1) << j;
    return index;
}

// An operator on `span` of the gate's qubits (positions into its list, the
// first the low bit of the operator's index) as a matrix on all of them.
// Empty when a position is past the list or listed twice.
Matrix embed(const qcomplex_t* m, int span, const std::size_t* positions, int count)
{
    const int d = 1 << count, ds = 1 << span;
    int mask = 0;
    for (int j = 0; j < span; ++j) {
        if (positions[j] >= static_cast<std::size_t>(count) || (mask >> positions[j] & 1))
            return {};
        mask |= 1 << positions[j];
    }
    auto local = [&](int x) { return gatherBits(x, positions, span); };
    Matrix e(static_cast<std::size_t>(d * d), 0.0);
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c)
            if ((r & ~mask) == (c & ~mask))
                e[r * d + c] = m[local(r) * ds + local(c)];
    return e;
}

// The unitary the state-vector back end applies, column by column from the
// basis states of `count` qubits: whatever kernel the gate type picks.
Matrix probeUnitary(int count, const std::function<void(QPUImpl&)>& gate)
{
    const int d = 1 << count;
    Matrix u(static_cast<std::size_t>(d * d));
    CPUImplQPU<double> probe;
    probe.set_parallel_threads(1);
    for (int c = 0; c < d; ++c) {
        probe.initState(static_cast<std::size_t>(count), QStat());
        for (int j = 0; j < count; ++j)
            if (c >> j & 1) {
                QStat x = pauliX();
                probe.applySingleGate(static_cast<std::size_t>(j), x, false, PAULI_X_GATE);
            }
        gate(probe);
        const QStat& state = *probe.stateView();
        for (int r = 0; r < d; ++r)
            u[r * d + c] = state[r];
    }
    return u;
}

// The weights the trajectories' draw u in [0, 1) gives the outcomes: the
// first k below the last with u < sums[k], else the last.
std::vector<double> drawWeights(const std::vector<double>& sums)
{
    std::vector<double> weights(sums.size(), 0.0);
    double below = 0.0;
    for (std::size_t k = 0; k + 1 < sums.size(); ++k) {
        const double upper = std::min(1.0, std::max(0.0, sums[k]));
        weights[k] = std::max(0.0, upper - below);
        below = std::max(below, upper);
    }
    if (!sums.empty())
        weights.back() = 1.0 - below;
    return weights;
}

// The record's channel on the gate's qubits; false when it has none here.
bool recordChannel(const CompiledRecord& record, int count, Matrix& super)
{
    const int d = 1 << count;
    super.assign(static_cast<std::size_t>(d * d * d * d), 0.0);
    if (!record.error.empty())
        return false;
    if (record.kraus) {
        std::vector<Matrix> operators;
        for (const QStat* k : record.kraus_ops) {
            operators.push_back(embed(k->data(), record.kraus_span, record.kraus_positions, count));
            if (operators.back().empty())
                return false;
        }
        // The last operator's probability is taken as 1 minus the others'.
        if (!keepsTrace(operators, d))
            return false;
        for (const Matrix& k : operators)
            addConjugation(super, k, d, 1.0);
        return true;
    }
    const std::vector<double> weights = drawWeights(record.sums);
    for (std::size_t k = 0; k < weights.size(); ++k) {
        if (weights[k] == 0.0)
            continue;
        if (k >= record.outcomes.size() || !record.outcomes[k].error.empty())
            return false;
        Matrix u = identity(d);
        for (const NoiseOp& op : record.outcomes[k].ops) {
            if (op.kind == NoiseOpKind::Identity)
                continue;
            const std::size_t positions[2] = {op.position, op.second};
            Matrix e = embed(op.matrix->data(), op.span, positions, count);
            if (e.empty())
                return false;
            u = multiply(e, u, d);
        }
        // Outcomes are applied without renormalising.
        if (!keepsTrace({u}, d))
            return false;
        addConjugation(super, u, d, weights[k]);
    }
    return true;
}

// The gate's unitary followed by the noise filed for `code` on the qubits.
bool gateChannel(const Matrix& unitary, int code, const std::size_t* qubits, int count,
                 const CompiledNoiseTable& noise, Matrix& super, bool& noisy)
{
    const int d = 1 << count;
    super.assign(static_cast<std::size_t>(d * d * d * d), 0.0);
    addConjugation(super, unitary, d, 1.0);
    noisy = false;
    const std::vector<const CompiledRecord*>* records = noise.find(code, qubits, count);
    if (!records)
        return true;
    Matrix channel;
    for (const CompiledRecord* record : *records) {
        if (record->inert && record->error.empty())
            continue;
        if (!recordChannel(*record, count, channel))
            return false;
        super = multiply(channel, super, d * d);
        noisy = true;
    }
    return true;
}

// The superoperator on the qubits `from` as one on `to` (which holds them all).
Matrix widen(const Matrix& super, const std::vector<std::size_t>& from, const std::vector<std::size_t>& to)
{
    const int k = static_cast<int>(from.size()), m = static_cast<int>(to.size());
    const int dk = 1 << k, dm = 1 << m, pk = dk * dk, pm = dm * dm;
    int position[2] = {0, 0};
    int mask = 0;
    for (int j = 0; j < k; ++j) {
        position[j] = static_cast<int>(std::find(to.begin(), to.end(), from[j]) - to.begin());
        mask |= 1 << position[j];
    }
    auto local = [&](int x) { return gatherBits(x, position, k); };
    Matrix wide(static_cast<std::size_t>(pm * pm), 0.0);
    for (int r = 0; r < dm; ++r)
        for (int c = 0; c < dm; ++c)
            for (int r2 = 0; r2 < dm; ++r2)
                for (int c2 = 0; c2 < dm; ++c2)
                    if ((r & ~mask) == (r2 & ~mask) && (c & ~mask) == (c2 & ~mask))
                        wide[(r * dm + c) * pm + (r2 * dm + c2)] =
                            super[(local(r) * dk + local(c)) * pk + (local(r2) * dk + local(c2))];
    return wide;
}

// Products per entry of the density matrix the superoperator takes.
double productsPerEntry(const Matrix& super, int count)
{
    const int pairs = 1 << (2 * count);
    std::size_t entries = 0;
    for (const qcomplex_t& value : super)
        entries += std::abs(value) > kDropped ? 1 : 0;
    return std::max(1.0, static_cast<double>(entries) / pairs);
}

} // namespace

bool densityMatrixPreferred(std::size_t qubits, std::size_t shots, double densityPasses, double trajectoryPasses)
{
    if (qubits > kMaxDensityQubits)
        return false;
    // An entry pass through a channel's sparse rows takes about eight times an
    // amplitude pass of the trajectories' kernels (timed on 4 and 10 qubits).
    // The choice leaves out the thread count, so that it cannot change the counts.
    constexpr double kEntryCost = 8.0;
    const double amplitudes = std::ldexp(1.0, static_cast<int>(qubits));
    return kEntryCost * amplitudes * amplitudes * densityPasses <
           static_cast<double>(shots) * amplitudes * trajectoryPasses;
}

DensityMatrixSampler::Channel DensityMatrixSampler::store(const Matrix& super, const std::size_t* qubits, int count)
{
    const int pairs = 1 << (2 * count);
    Channel channel;
    channel.count = count;
    channel.qubits[0] = qubits[0];
    channel.qubits[1] = count == 2 ? qubits[1] : qubits[0];
    channel.first = inputs.size();
    std::size_t entries = 0;
    for (int o = 0; o < pairs; ++o) {
        channel.begin[o] = static_cast<std::uint16_t>(entries);
        for (int i = 0; i < pairs; ++i) {
            const qcomplex_t value = super[o * pairs + i];
            if (std::abs(value) <= kDropped)
                continue;
            inputs.push_back(static_cast<std::uint8_t>(i));
            re.push_back(value.real());
            im.push_back(value.imag());
            ++entries;
        }
    }
    channel.begin[pairs] = static_cast<std::uint16_t>(entries);
    // Each entry of the density matrix takes entries / pairs products.
    densityPasses += std::max(1.0, static_cast<double>(entries) / pairs);
    return channel;
}

void DensityMatrixSampler::flushPending()
{
    if (pendingQubits.empty())
        return;
    program.push_back(store(pending, pendingQubits.data(), static_cast<int>(pendingQubits.size())));
    pendingQubits.clear();
}

void DensityMatrixSampler::addProgramChannel(const Matrix& super, const std::size_t* qubits, int count)
{
    const std::vector<std::size_t> added(qubits, qubits + count);
    std::vector<std::size_t> both = pendingQubits;
    for (std::size_t q : added)
        if (std::find(both.begin(), both.end(), q) == both.end())
            both.push_back(q);
    if (!pendingQubits.empty() && both.size() <= 2) {
        const int span = static_cast<int>(both.size());
        const int pairs = 1 << (2 * span);
        Matrix fused = multiply(widen(super, added, both), widen(pending, pendingQubits, both), pairs);
        if (productsPerEntry(fused, span) <=
            productsPerEntry(pending, static_cast<int>(pendingQubits.size())) + productsPerEntry(super, count)) {
            pending = std::move(fused);
            pendingQubits = both;
            return;
        }
    }
    flushPending();
    pending = super;
    pendingQubits = added;
}

bool DensityMatrixSampler::addGate(const RecordedGate& gate, const CompiledNoiseTable& noise)
{
    int count = 0;
    std::size_t qubits[2] = {gate.first, gate.second};
    std::function<void(QPUImpl&)> apply;
    if (gate.kind == RecordedGate::Kind::Single) {
        count = 1;
        apply = [&gate](QPUImpl& qpu) {
            QStat m = gate.matrix;
            qpu.applySingleGate(0, m, gate.dagger, gate.type);
        };
    } else if (gate.kind == RecordedGate::Kind::Double && gate.first != gate.second) {
        count = 2;
        apply = [&gate](QPUImpl& qpu) {
            QStat m = gate.matrix;
            qpu.applyDoubleGate(0, 1, m, gate.dagger, gate.type);
        };
    } else {
        return false;
    }
    Matrix super;
    bool noisy = false;
    if (!gateChannel(probeUnitary(count, apply), gate.type, qubits, count, noise, super, noisy))
        return false;
    addProgramChannel(super, qubits, count);
    trajectoryPasses += (1 << count) + (noisy ? 1 : 0);
    return true;
}

bool DensityMatrixSampler::addBasisChange(std::size_t qubit, char letter, const CompiledNoiseTable& noise,
                                          Group& group)
{
    if (letter != 'X' && letter != 'Y')
        return true;
    // The trajectories' basis change: H, or RX by pi/2, with the noise filed for that gate.
    constexpr double h = 0.7071067811865476;
    const int type = letter == 'X' ? HADAMARD_GATE : RX_GATE;
    const QStat matrix = letter == 'X'
                             ? QStat{qcomplex_t(h), qcomplex_t(h), qcomplex_t(h), qcomplex_t(-h)}
                             : QStat{qcomplex_t(h, 0), qcomplex_t(0, -h), qcomplex_t(0, -h), qcomplex_t(h, 0)};
    const Matrix unitary = probeUnitary(1, [&](QPUImpl& qpu) {
        QStat m = matrix;
        qpu.applySingleGate(0, m, false, type);
    });
    Matrix super;
    bool noisy = false;
    if (!gateChannel(unitary, type, &qubit, 1, noise, super, noisy))
        return false;
    group.channels.push_back(store(super, &qubit, 1));
    trajectoryPasses += 2 + (noisy ? 1 : 0);
    return true;
}

bool DensityMatrixSampler::addGroup(const ParityReadGroup& read, const CompiledNoiseTable& noise)
{
    Group group;
    for (const auto& change : read.changes)
        if (!addBasisChange(change.first, change.second, noise, group))
            return false;
    // The copy the group's basis change works on.
    trajectoryPasses += read.changes.empty() ? 0.0 : 1.0;
    densityPasses += read.changes.empty() ? 0.0 : 1.0;
    if (read.collapse) {
        // Each qubit's measurement noise, then its read-out error: channels on
        // different qubits commute with the others' measurements.
        for (std::size_t address : read.reads.front().addresses) {
            Matrix super;
            bool noisy = false;
            if (!gateChannel(identity(2), kMeasureNoiseCode, &address, 1, noise, super, noisy))
                return false;
            if (noisy)
                group.channels.push_back(store(super, &address, 1));
            const auto* records = noise.find(kReadoutErrorCode, &address, 1);
            if (!records)
                continue;
            if (records->size() != 1)
                return false;
            const CompiledRecord& record = *records->front();
            Readout readout{address, 0.0, 1.0};
            double* oneIf[2] = {&readout.oneIfZero, &readout.oneIfOne};
            for (std::size_t v = 0; v < 2 && v < record.readout_sums.size(); ++v) {
                const std::vector<double>& sums = record.readout_sums[v];
                // A row of one outcome (or none) always reads 0.
                *oneIf[v] = sums.size() > 1 ? 1.0 - std::min(1.0, std::max(0.0, sums[0])) : 0.0;
            }
            group.readouts.push_back(readout);
        }
        trajectoryPasses += 2.0 * static_cast<double>(read.reads.front().addresses.size());
    }
    groups.push_back(std::move(group));
    return true;
}

bool DensityMatrixSampler::compile(const std::vector<RecordedGate>& gates, const GateNoiseTable& table,
                                   const ParityReadPlan& plan)
{
    if (plan.qubits == 0 || plan.qubits > kMaxDensityQubits)
        return false;
    qubitCount = plan.qubits;
    readPlan = plan;
    CompiledNoiseTable noise;
    noise.compile(table);
    try {
        for (const RecordedGate& gate : gates)
            if (gate.first >= qubitCount || gate.second >= qubitCount || !addGate(gate, noise))
                return false;
        flushPending();
        for (const ParityReadGroup& group : plan.groups)
            if (!addGroup(group, noise))
                return false;
    } catch (const std::exception&) {
        // The trajectories raise the same failure where it belongs.
        return false;
    }
    return true;
}

bool DensityMatrixSampler::preferredFor(std::size_t shots) const
{
    return densityMatrixPreferred(qubitCount, shots, densityPasses, trajectoryPasses);
}

density::LocalChannel DensityMatrixSampler::view(const Channel& channel) const
{
    density::LocalChannel local;
    local.qubits[0] = channel.qubits[0];
    local.qubits[1] = channel.qubits[1];
    local.count = channel.count;
    local.begin = channel.begin;
    local.inputs = inputs.data() + channel.first;
    local.re = re.data() + channel.first;
    local.im = im.data() + channel.first;
    return local;
}

void DensityMatrixSampler::apply(const std::vector<Channel>& channels, qcomplex_t* rho) const
{
    for (const Channel& channel : channels)
        density::applyLocalChannel(rho, qubitCount, view(channel));
}

void DensityMatrixSampler::sample(std::size_t shots, std::uint64_t seed, ParityCounts& counts) const
{
    const std::uint64_t dim = std::uint64_t{1} << qubitCount;
    std::vector<qcomplex_t> rho(dim * dim, 0.0);
    rho[0] = 1.0;
    apply(program, rho.data());
    std::vector<qcomplex_t> work;
    std::vector<double> probabilities(dim);
    std::mt19937_64 engine(seed);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const qcomplex_t* state = rho.data();
        if (!group.channels.empty()) {
            work.assign(rho.begin(), rho.end());
            apply(group.channels, work.data());
            state = work.data();
        }
        density::diagonal(state, qubitCount, probabilities.data());
        for (const Readout& readout : group.readouts)
            density::readoutConfusion(probabilities.data(), qubitCount, readout.qubit, readout.oneIfZero,
                                      readout.oneIfOne);
        double total = 0.0;
        std::uint64_t last = 0;
        for (std::uint64_t i = 0; i < dim; ++i) {
            total += probabilities[i];
            last = probabilities[i] > 0.0 ? i : last;
        }
        for (const ParityRead& read : readPlan.groups[g].reads) {
            // The shots' outcome counts, drawn outcome by outcome: the count of
            // outcome i is binomial in the shots left, at i's share of the
            // probability left. Together they are the multinomial of the shots.
            std::uint64_t left = shots;
            double rest = total;
            for (std::uint64_t outcome = 0; outcome <= last && left > 0; ++outcome) {
                std::uint64_t count = left;
                if (outcome < last) {
                    const double share = rest > 0.0 ? std::min(1.0, probabilities[outcome] / rest) : 1.0;
                    count = std::binomial_distribution<std::uint64_t>(left, share)(engine);
                }
                rest -= probabilities[outcome];
                left -= count;
                if (count != 0)
                    tallyParities(read, outcome, count, counts);
            }
        }
    }
}

} // namespace Vessan
