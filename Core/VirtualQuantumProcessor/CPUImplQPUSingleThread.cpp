/*
 * Simulates a quantum register as a product of separate state vectors, one per group of qubits, so
 * qubits that have not been joined avoid the cost of one big vector. Gates, joint probabilities
 * and getQState first merge the groups they touch, then work inside the merged vector, where bit l
 * of an index belongs to qubits[l]. Lookups rely on a qubit sitting in one enabled group.
 * currentGroups is the evolving state; initialGroups holds a start state given by the caller,
 * saved by one initState overload and copied in by the other.
 */
#include "Core/VirtualQuantumProcessor/CPUImplQPUSingleThread.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "Core/Foundation/BitOps.h"
#include "Core/Foundation/VessanException.h"
#include "Core/VirtualQuantumProcessor/GateMatrixTools.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseOneQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseTwoQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/MeasureKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/MultiQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/NamedGateKernels.h"

namespace Vessan {

namespace {

// The result is the qubit's bit number in the group's amplitude index, not its address. An absent
// qubit would give qubits.size(), one past the last bit, so callers pass a group already found or
// joined for that qubit.
std::size_t positionIn(const QubitGroup& group, std::size_t qn)
{
    return static_cast<std::size_t>(std::find(group.qubits.begin(), group.qubits.end(), qn) - group.qubits.begin());
}

// With no control bits, the bases are the indices in which the qubit reads 0; adding
// qubitMask(position) reaches the partner that reads 1. measureQubit and resetQubit hand these two
// offsets to the kernels.
kernel::GateSite oneQubitSite(const QubitGroup& group, std::size_t position)
{
    const std::uint64_t positions[1] = {position};
    return kernel::makeSite(group.qubits.size(), positions, 1, 0, 1);
}

// Each qubit starts alone in |0>, so 20 qubits take 40 amplitudes rather than 1,048,576.
std::vector<QubitGroup> freshGroups(std::size_t qubit_num)
{
    std::vector<QubitGroup> groups(qubit_num);
    for (std::size_t i = 0; i < qubit_num; ++i) {
        groups[i].qubits = {i};
        groups[i].state = {1.0, 0.0};
    }
    return groups;
}

// Controlled gates receive their targets at the end of the control list: {3, 5, 1} with last = 1
// leaves the controls {3, 5}. A list no longer than `last` yields no controls, which lets
// applyMultiQubitGate pass an empty one.
Qnum allBut(const Qnum& qnum, std::size_t last)
{
    return qnum.size() <= last ? Qnum() : Qnum(qnum.begin(), qnum.end() - static_cast<std::ptrdiff_t>(last));
}

// Below this norm the part of a group in which a qubit reads 0 counts as empty.
constexpr double resetFloor = 1.1920928955078125e-7;

} // namespace

// Disabled groups are skipped because they can still list qubits that live in another group, as
// after a start state was given to initState. A qubit in no enabled group throws.
QubitGroup& CPUImplQPUSingleThread::findGroup(std::size_t qn)
{
    for (auto& group : currentGroups)
        if (group.enabled && std::find(group.qubits.begin(), group.qubits.end(), qn) != group.qubits.end())
            return group;
    throw std::runtime_error("error");
}

// The group of `first` absorbs the others, so callers may keep the reference across further joins,
// provided mergeGroups never resizes currentGroups. `others` may repeat `first` or a qubit already
// absorbed; mergeGroups then gets the same group on both sides and must leave it intact.
QubitGroup& CPUImplQPUSingleThread::joinGroups(std::size_t first, const Qnum& others)
{
    QubitGroup& group = findGroup(first);
    for (std::size_t q : others)
        mergeGroups(group, findGroup(q));
    return group;
}

// All targets and controls must already be in `group`. Target positions are stored before control
// positions because groupOffsets reads just the first k entries, while makeSite takes them all.
// The first target is the low bit of the matrix index.
void CPUImplQPUSingleThread::applyInGroup(QubitGroup& group, const Qnum& targets, const qcomplex_t* matrix,
                                          const Qnum& controls)
{
    std::uint64_t positions[64];
    std::uint64_t used = 0, controlBits = 0;
    int count = 0;
    for (std::size_t q : targets) {
        const std::size_t p = positionIn(group, q);
        if (used & qubitMask(p))
            throw std::invalid_argument("Error: target qubit " + std::to_string(q) + " given twice.");
        used |= qubitMask(p);
        positions[count++] = p;
    }
    for (std::size_t q : controls) {
        const std::size_t p = positionIn(group, q);
        if (std::find(targets.begin(), targets.end(), q) != targets.end())
            return; // a control on a target: no basis state qualifies
        // A repeated control adds no condition, so its position is entered once and `count` stays
        // the number of distinct bits. A repeated target throws instead, since two matrix index
        // bits cannot share one amplitude bit.
        if (used & qubitMask(p))
            continue;
        used |= qubitMask(p);
        controlBits |= qubitMask(p);
        positions[count++] = p;
    }
    const int k = static_cast<int>(targets.size());
    const kernel::GateSite site = kernel::makeSite(group.qubits.size(), positions, count, controlBits, 1);
    const std::vector<std::uint64_t> offsets = kernel::groupOffsets(positions, k);
    qcomplex_t* s = group.state.data();
    if (k == 1)
        kernel::denseSingle(s, site, 0, offsets[1], matrix);
    else if (k == 2)
        kernel::denseDouble(s, site, {0, offsets[1], offsets[2], offsets[3]}, matrix);
    else
        kernel::denseMulti(s, site, offsets.data(), offsets.size(), matrix);
}

// The lookup and the size check precede the dagger, so a bad address or size throws before the
// caller's matrix is changed. The gate type is ignored: the matrix alone decides the result.
QError CPUImplQPUSingleThread::applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int)
{
    QubitGroup& group = findGroup(qn);
    checkGateMatrix(matrix, 4);
    if (is_dagger)
        daggerSingleMatrix(matrix);
    applyInGroup(group, {qn}, matrix.data(), {});
    return QPUStatus::Success;
}

QError CPUImplQPUSingleThread::applyControlledSingleGate(std::size_t qn, Qnum& qnum, QStat& matrix, bool is_dagger,
                                                         int)
{
    QubitGroup& group = joinGroups(qn, qnum);
    checkGateMatrix(matrix, 4);
    if (is_dagger)
        daggerSingleMatrix(matrix);
    applyInGroup(group, {qn}, matrix.data(), allBut(qnum, 1));
    return QPUStatus::Success;
}

QError CPUImplQPUSingleThread::applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                                               int)
{
    QubitGroup& group = joinGroups(qn_0, {qn_1});
    checkGateMatrix(matrix, 16);
    if (is_dagger)
        daggerDoubleMatrix(matrix);
    // The first qubit is the high bit of the matrix index.
    applyInGroup(group, {qn_1, qn_0}, matrix.data(), {});
    return QPUStatus::Success;
}

QError CPUImplQPUSingleThread::applyControlledDoubleGate(std::size_t qn_0, std::size_t qn_1, Qnum& qnum,
                                                         QStat& matrix, bool is_dagger, int)
{
    QubitGroup& group = joinGroups(qn_0, {qn_1});
    // The returned reference is dropped because qn_0 still leads to the same `group`, which now
    // also holds the controls.
    joinGroups(qn_0, qnum);
    checkGateMatrix(matrix, 16);
    if (is_dagger)
        daggerDoubleMatrix(matrix);
    applyInGroup(group, {qn_1, qn_0}, matrix.data(), allBut(qnum, 2));
    return QPUStatus::Success;
}

QError CPUImplQPUSingleThread::applyMultiQubitGate(Qnum& qnum, QStat& matrix, bool is_dagger)
{
    Qnum none;
    return applyControlledMultiQubitGate(qnum, none, matrix, is_dagger);
}

QError CPUImplQPUSingleThread::applyControlledMultiQubitGate(Qnum& targets, Qnum& qnum, QStat& matrix,
                                                             bool is_dagger)
{
    if (targets.empty())
        throw std::invalid_argument("Error: a gate needs at least one target qubit.");
    QubitGroup& group = joinGroups(targets[0], targets);
    joinGroups(targets[0], qnum);
    // The limit keeps both the shift and dim * dim, at most 2^60, within 64 bits.
    if (targets.size() > 30)
        throw std::invalid_argument("Error: too many target qubits.");
    const std::size_t dim = std::size_t{1} << targets.size();
    checkGateMatrix(matrix, dim * dim);
    // The adjoint goes into a copy, so the caller's matrix keeps its values here.
    const QStat adjusted = is_dagger ? adjointMatrix(matrix, dim) : matrix;
    applyInGroup(group, targets, adjusted.data(), allBut(qnum, targets.size()));
    return QPUStatus::Success;
}

bool CPUImplQPUSingleThread::measureQubit(std::size_t qn)
{
    QubitGroup& group = findGroup(qn);
    const std::size_t p = positionIn(group, qn);
    const kernel::GateSite site = oneQubitSite(group, p);
    const double p0 = kernel::probabilityAtBases(group.state.data(), site);
    // The draw is read in single precision, kept below 1.
    const double r = std::min(static_cast<double>(static_cast<float>(getRandomDouble())),
                              static_cast<double>(std::nextafter(1.0f, 0.0f)));
    // An outcome of probability 0 is never taken: no division by zero.
    const bool one = p0 <= 0.0 || r > p0;
    // The factor restores norm 1 and assumes the group had norm 1 before. With p0 = 0.25 and a
    // draw of 0.6 the outcome is 1, and the surviving amplitudes grow by 1 / sqrt(0.75), about
    // 1.155.
    if (one)
        kernel::collapse(group.state.data(), site, qubitMask(p), 0, 1.0 / std::sqrt(1.0 - p0));
    else
        kernel::collapse(group.state.data(), site, 0, qubitMask(p), 1.0 / std::sqrt(p0));
    return one;
}

QError CPUImplQPUSingleThread::probabilityMeasure(Qnum& qnum, prob_vec& outcome)
{
    if (qnum.empty()) {
        outcome.resize(1, 0.0);
        // No qubit named: the squared norm of the whole state.
        double total = 1.0;
        // The groups are factors of a product state, so their squared norms multiply.
        for (const auto& group : currentGroups) {
            if (!group.enabled)
                continue;
            double sum = 0.0;
            for (const auto& a : group.state)
                sum += std::norm(a);
            total *= sum;
        }
        // The value is added to what outcome[0] already holds, so the caller should pass an empty
        // or zeroed vector for a plain result.
        outcome[0] += total;
        return QPUStatus::Success;
    }
    // A joint distribution needs the named qubits in one vector. The merge remains after the call.
    QubitGroup& group = joinGroups(qnum[0], qnum);
    if (qnum.size() >= 64)
        throw std::invalid_argument("Error: too many qubits.");
    std::vector<std::uint64_t> positions(qnum.size());
    for (std::size_t m = 0; m < qnum.size(); ++m)
        positions[m] = positionIn(group, qnum[m]);
    // Bit m of the outcome index is the reading of qnum[m]. resize zeroes just the entries it
    // adds; those already present keep their values.
    outcome.resize(std::size_t{1} << qnum.size(), 0.0);
    kernel::accumulateProbabilities(group.state.data(), group.state.size(), positions.data(),
                                    static_cast<int>(qnum.size()), outcome.data(), 1);
    return QPUStatus::Success;
}

// No random draw is made: the part reading 0 is kept and rescaled, the part reading 1 is dropped.
// For (|00> + |11>) / sqrt(2), |00> remains and its amplitude goes from 0.707 to 1.
QError CPUImplQPUSingleThread::resetQubit(std::size_t qn)
{
    QubitGroup& group = findGroup(qn);
    const std::size_t p = positionIn(group, qn);
    const kernel::GateSite site = oneQubitSite(group, p);
    double norm = std::sqrt(kernel::probabilityAtBases(group.state.data(), site));
    if (norm < resetFloor) {
        // The qubit reads 1 for certain: its |1> part becomes the |0> part.
        kernel::exchange(group.state.data(), site, 0, qubitMask(p));
        norm = std::sqrt(kernel::probabilityAtBases(group.state.data(), site));
    }
    // If both parts were near empty, the factor 1.0 avoids dividing by a norm close to zero.
    kernel::collapse(group.state.data(), site, 0, qubitMask(p), norm < resetFloor ? 1.0 : 1.0 / norm);
    return QPUStatus::Success;
}

// A given state is checked and saved in initialGroups, leaving currentGroups as it was until the
// other overload is called. An empty one drops any saved state and resets currentGroups at once.
QError CPUImplQPUSingleThread::initState(std::size_t qubit_num, const QStat& state)
{
    if (state.empty()) {
        initialGroups.clear();
        currentGroups = freshGroups(qubit_num);
        return QPUStatus::Success;
    }
    double norm = 0.0;
    for (const auto& a : state)
        norm += std::norm(a);
    // The qubit_num test comes first so that the shift is evaluated only for counts below 64.
    if (qubit_num >= 64 || state.size() != (std::size_t{1} << qubit_num) || std::fabs(norm - 1.0) > 1e-6) {
        VESSAN_LOCATION("Vessan::CPUImplQPUSingleThread::initState", "state error");
        throw std::runtime_error("state error");
    }
    std::vector<QubitGroup> groups = freshGroups(qubit_num);
    for (std::size_t i = 1; i < groups.size(); ++i)
        groups[i].enabled = false;
    // With zero qubits there is still one group, to hold the single amplitude.
    if (groups.empty())
        groups.emplace_back();
    groups[0].qubits.clear();
    for (std::size_t i = 0; i < qubit_num; ++i)
        groups[0].qubits.push_back(i);
    groups[0].state = state;
    initialGroups.swap(groups);
    return QPUStatus::Success;
}

// Copying rather than moving the saved groups lets each later call restart from the same state.
// When one is saved, qubit_num is not consulted.
QError CPUImplQPUSingleThread::initState(std::size_t, std::size_t, std::size_t qubit_num)
{
    if (!initialGroups.empty())
        currentGroups = initialGroups;
    else
        currentGroups = freshGroups(qubit_num);
    return QPUStatus::Success;
}

// Merges every enabled group into the first and leaves them merged, so later gates work on the
// full vector.
QStat CPUImplQPUSingleThread::getQState()
{
    auto first = std::find_if(currentGroups.begin(), currentGroups.end(), [](const QubitGroup& g) { return g.enabled; });
    if (first == currentGroups.end())
        return {};
    for (auto it = first + 1; it != currentGroups.end(); ++it)
        if (it->enabled)
            mergeGroups(*first, *it);
    QStat result(first->state.size());
    // Merge order decides which qubit sits at which bit, so amplitudes are moved to address order.
    // With qubits {2, 0, 1}, k = 3 sets bits 2 and 0 and lands at index 5.
    for (std::uint64_t k = 0; k < first->state.size(); ++k) {
        std::uint64_t index = 0;
        for (std::size_t l = 0; l < first->qubits.size(); ++l)
            index |= ((k >> l) & 1) << first->qubits[l];
        result[index] = first->state[k];
    }
    return result;
}

QError CPUImplQPUSingleThread::process_noise(Qnum&, QStat&)
{
    VESSAN_LOCATION("Vessan::CPUImplQPUSingleThread::process_noise", "Not implemented yet");
    throw std::runtime_error("Not implemented yet");
}

QError CPUImplQPUSingleThread::debug(std::shared_ptr<AbstractQDebugNode>)
{
    VESSAN_LOCATION("Vessan::CPUImplQPUSingleThread::debug", "Not implemented yet");
    throw std::runtime_error("Not implemented yet");
}

void CPUImplQPUSingleThread::set_parallel_threads(std::size_t) {}

// `controls` holds controls only, with no targets at its end, so allBut is not used. With
// is_dagger the caller's diagonal is conjugated in place.
void CPUImplQPUSingleThread::applyDiagonal(Qnum& qnum, QStat& diagonal, const Qnum& controls, bool is_dagger)
{
    if (qnum.empty())
        throw std::invalid_argument("Error: a gate needs at least one target qubit.");
    QubitGroup& group = joinGroups(qnum[0], qnum);
    joinGroups(qnum[0], controls);
    if (qnum.size() > 30)
        throw std::invalid_argument("Error: too many target qubits.");
    checkGateMatrix(diagonal, std::size_t{1} << qnum.size());
    if (is_dagger)
        for (auto& d : diagonal)
            d = std::conj(d);
    std::uint64_t controlBits = 0;
    for (std::size_t q : controls)
        controlBits |= qubitMask(positionIn(group, q));
    std::vector<std::uint64_t> positions(qnum.size());
    for (std::size_t m = 0; m < qnum.size(); ++m)
        positions[m] = positionIn(group, qnum[m]);
    // A diagonal never mixes amplitudes, so each is scaled on its own. With positions {2, 0}, i =
    // 4 gives c = 1, as the first target is the low bit.
    for (std::uint64_t i = 0; i < group.state.size(); ++i) {
        if ((i & controlBits) != controlBits)
            continue;
        std::uint64_t c = 0;
        for (std::size_t m = 0; m < positions.size(); ++m)
            c |= ((i >> positions[m]) & 1) << m;
        group.state[i] *= diagonal[c];
    }
}

QError CPUImplQPUSingleThread::applyDiagonalGate(Qnum& qnum, QStat& diagonal, bool is_dagger)
{
    applyDiagonal(qnum, diagonal, {}, is_dagger);
    return 0;
}

QError CPUImplQPUSingleThread::applyControlledDiagonalGate(Qnum& qnum, QStat& diagonal, Qnum& controls,
                                                           bool is_dagger)
{
    applyDiagonal(qnum, diagonal, controls, is_dagger);
    return 0;
}

} // namespace Vessan
