/*
 * Simulates a quantum register on the CPU by updating its vector of 2^n amplitudes in place. A
 * gate call passes through singleGate, doubleGate or applyMultiQubitMatrix, which check the
 * request; siteFor then describes the index groups to visit and a kernel does the arithmetic.
 * These steps share state and qubitCount, so an init call has to come before gates and
 * measurements. A second mode starts from initIdentityMatrix and uses the apply...Matrix methods
 * to build up a flattened matrix in the same vector.
 */
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "Core/Foundation/BitOps.h"
#include "Core/Foundation/GateType.h"
#include "Core/Foundation/VessanException.h"
#include "Core/VirtualQuantumProcessor/GateMatrixTools.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseOneQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DenseTwoQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/DiagonalKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/GroupLoops.h"
#include "Core/VirtualQuantumProcessor/Kernels/MeasureKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/MultiQubitKernels.h"
#include "Core/VirtualQuantumProcessor/Kernels/NamedGateKernels.h"
#include "Core/VirtualQuantumProcessor/QDebugNode.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "Core/VirtualQuantumProcessor/SavedQState.h"

namespace Vessan {

// This compares types, not widths, so it also fails the build where size_t and uint64_t are
// different 64-bit types.
static_assert(std::is_same<std::size_t, std::uint64_t>::value, "qubit addresses are 64-bit state-index bits");

namespace {

[[noreturn]] void gateTypeError(int type)
{
    throw std::runtime_error("Error: gate type: " + std::to_string(type));
}

// The controls of a list that holds the controls, then `targetCount` targets.
Qnum leadingControls(const Qnum& qnum, std::size_t targetCount)
{
    // With {5, 3, 0} and one target the controls are {5, 3}. A list no longer than the targets has
    // no controls.
    if (qnum.size() <= targetCount)
        return {};
    return Qnum(qnum.begin(), qnum.end() - static_cast<std::ptrdiff_t>(targetCount));
}

// The number of amplitudes, 8 for 3 qubits. From 64 qubits on the size no longer fits in 64 bits,
// so that is refused before the shift.
std::uint64_t stateSize(std::size_t qubitNum)
{
    if (qubitNum >= 64)
        throw std::invalid_argument("Error: qubit count " + std::to_string(qubitNum) + " too large.");
    return qubitMask(qubitNum);
}

} // namespace

// Runs while the vector still exists: members are destroyed after this body, and the address
// handed to SavedQState means nothing from then on.
template <typename data_t>
CPUImplQPU<data_t>::~CPUImplQPU()
{
    SavedQState::instance().forget(&state);
}

// Small jobs stay on one thread, including a count equal to the threshold. Above it the configured
// count applies, cut to what an int can hold, or OpenMP's default when none is set.
template <typename data_t>
int CPUImplQPU<data_t>::threadsFor(std::uint64_t count) const
{
    if (count <= parallelThreshold)
        return 1;
    if (threadCount > 0)
        return static_cast<int>(std::min<std::int64_t>(threadCount, INT_MAX));
    return omp_get_max_threads();
}

// True when a control is also a target. The gate methods then return without changing the state.
// siteFor cannot report this case, because it skips such a control as if it were a repeat.
template <typename data_t>
bool CPUImplQPU<data_t>::controlsHitTargets(const std::size_t* targets, int targetCount, const Qnum& controls) const
{
    for (std::size_t c : controls)
        if (std::find(targets, targets + targetCount, c) != targets + targetCount)
            return true;
    return false;
}

// Checks the addresses and describes the groups of amplitudes a gate acts on. The positions are
// the targets followed by the distinct controls, and the index bits in controlBits | ones are held
// at 1. ones lets a gate fix target bits too: with target 0, control 2 and ones = 1 the fixed bits
// are binary 101. Throws before any amplitude is touched.
template <typename data_t>
kernel::GateSite CPUImplQPU<data_t>::siteFor(const std::size_t* targets, int targetCount, const Qnum& controls,
                                             std::uint64_t ones) const
{
    auto check = [this](std::size_t q) {
        if (q >= qubitCount)
            throw std::invalid_argument("Error: qubit address " + std::to_string(q) + " not below the qubit count " +
                                        std::to_string(qubitCount) + ".");
    };
    // 64 slots are enough, since the positions are distinct bits of a 64-bit index.
    std::uint64_t positions[64];
    int count = 0;
    std::uint64_t used = 0, controlBits = 0;
    for (int i = 0; i < targetCount; ++i) {
        check(targets[i]);
        // The same qubit given twice would leave fewer index bits than the matrix has dimensions,
        // so it is an error, unlike a repeated control.
        if (used & qubitMask(targets[i]))
            throw std::invalid_argument("Error: target qubit " + std::to_string(targets[i]) + " given twice.");
        used |= qubitMask(targets[i]);
        positions[count++] = targets[i];
    }
    for (std::size_t c : controls) {
        check(c);
        if (used & qubitMask(c))
            continue; // a repeated control
        used |= qubitMask(c);
        controlBits |= qubitMask(c);
        positions[count++] = c;
    }
    // The thread count is based on the groups without regard to controls: 20 qubits and one target
    // count as 2^19, however many controls there are.
    return kernel::makeSite(qubitCount, positions, count, controlBits | ones,
                            threadsFor(qubitMask(qubitCount - static_cast<std::size_t>(targetCount))));
}

template <typename data_t>
void CPUImplQPU<data_t>::resizeState(std::uint64_t size)
{
    // Equal size keeps the storage and the old amplitudes, so callers must write all entries
    // themselves.
    if (state.size() == size)
        return;
    SavedQState::instance().forget(&state);
    // Swapping with an empty vector frees the old storage before the new one is allocated, so the
    // two never occupy memory together.
    QStat().swap(state);
    state.resize(size);
}

// --- state preparation, measurement, queries -------------------------------

template <typename data_t>
QError CPUImplQPU<data_t>::initState(std::size_t qubit_num, const QStat& given)
{
    const std::uint64_t size = stateSize(qubit_num);
    // Checked before anything is stored, so a wrong size leaves an earlier saved state as it was.
    if (!given.empty() && given.size() != size)
        throw std::runtime_error("Error: initState size.");
    if (!given.empty()) {
        // Kept for the next run; qubitCount keeps describing the working state.
        initialState = given;
        // Makes the three-argument initState start from this vector. That overload does not clear
        // the flag, so later runs start from it again until an empty given resets it.
        initialStateSaved = true;
        return QPUStatus::Success;
    }
    qubitCount = qubit_num;
    resizeState(size);
    qcomplex_t* s = state.data();
    kernel::parallelFor(size, threadsFor(size), [s](std::uint64_t i) { s[i] = 0.0; });
    // All weight on index 0, the state with every qubit at 0.
    s[0] = 1.0;
    initialStateSaved = false;
    return QPUStatus::Success;
}

// Starts a run from the saved vector if there is one, else from |0...0>. With a saved vector
// qubit_num is not used, because the vector's length decides the qubit count.
template <typename data_t>
QError CPUImplQPU<data_t>::initState(std::size_t, std::size_t, std::size_t qubit_num)
{
    if (!initialStateSaved)
        return this->initState(qubit_num, QStat());
    const std::uint64_t size = initialState.size();
    // The length was checked to be a power of two when it was saved, so its trailing zero bits
    // give the qubit count: 8 amplitudes mean 3 qubits.
    qubitCount = static_cast<std::size_t>(__builtin_ctzll(size));
    resizeState(size);
    qcomplex_t* s = state.data();
    const qcomplex_t* from = initialState.data();
    kernel::parallelFor(size, threadsFor(size), [s, from](std::uint64_t i) { s[i] = from[i]; });
    return QPUStatus::Success;
}

// Draws an outcome and projects the state onto it. p0 sums the weight where qn is 0; a draw above
// p0 gives 1. With p0 = 0.25 and r = 0.6 the outcome is 1, and the surviving amplitudes are scaled
// by 1/sqrt(0.75), about 1.155, to bring the norm back to 1.
template <typename data_t>
bool CPUImplQPU<data_t>::measureQubit(std::size_t qn)
{
    const std::size_t target[1] = {qn};
    kernel::GateSite site = siteFor(target, 1, {});
    // The probability sum runs on the default number of threads.
    site.threads = site.groups > parallelThreshold ? omp_get_max_threads() : 1;
    const double p0 = kernel::probabilityAtBases(state.data(), site);
    const double r = uniformRandom(0.0, 1.0);
    // An outcome of probability 0 is never taken: no division by zero.
    const bool one = p0 <= 0.0 || r > p0;
    // The collapse goes back to the configured thread count, which the probability sum did not
    // use.
    site.threads = threadsFor(site.groups);
    if (one)
        kernel::collapse(state.data(), site, qubitMask(qn), 0, 1.0 / std::sqrt(1.0 - p0));
    else
        kernel::collapse(state.data(), site, 0, qubitMask(qn), 1.0 / std::sqrt(p0));
    return one;
}

template <typename data_t>
QError CPUImplQPU<data_t>::probabilityMeasure(Qnum& qnum, prob_vec& outcome)
{
    // No site is built here, so the addresses need their own check before the kernel indexes with
    // them.
    for (std::size_t q : qnum)
        if (q >= qubitCount)
            throw std::invalid_argument("Error: qubit address " + std::to_string(q) + " not below the qubit count " +
                                        std::to_string(qubitCount) + ".");
    const int k = static_cast<int>(qnum.size());
    // One entry per bit pattern of the listed qubits, so three qubits need 8 entries.
    outcome.resize(stateSize(qnum.size()), 0.0);
    kernel::accumulateProbabilities(state.data(), state.size(), qnum.data(), k, outcome.data(),
                                    threadsFor(state.size()));
    return QPUStatus::Success;
}

// Measures first, so the qubit is projected at random like in any measurement. After outcome 1 all
// weight lies where the qubit is 1, and exchanging the two halves moves it to 0.
template <typename data_t>
QError CPUImplQPU<data_t>::resetQubit(std::size_t qn)
{
    if (measureQubit(qn)) {
        const std::size_t target[1] = {qn};
        kernel::exchange(state.data(), siteFor(target, 1, {}), 0, qubitMask(qn));
    }
    return QPUStatus::Success;
}

// Applies a one- or two-qubit matrix as given, with no dagger, controls or rescaling, so a matrix
// that is not unitary changes the norm. An empty list or more than two qubits throws.
template <typename data_t>
QError CPUImplQPU<data_t>::process_noise(Qnum& qnum, QStat& matrix)
{
    if (qnum.size() == 1) {
        checkGateMatrix(matrix, 4);
        kernel::denseSingle(state.data(), siteFor(qnum.data(), 1, {}), 0, qubitMask(qnum[0]), matrix.data());
        return QPUStatus::Success;
    }
    if (qnum.size() == 2) {
        checkGateMatrix(matrix, 16);
        const std::uint64_t f = qubitMask(qnum[0]), s = qubitMask(qnum[1]);
        // qnum[0] is the low bit of the matrix index here, the reverse of applyGeneralDouble. For
        // qnum {4, 2} matrix index 1 lies at offset 16 and index 2 at offset 4.
        kernel::denseDouble(state.data(), siteFor(qnum.data(), 2, {}), {0, f, s, f | s}, matrix.data());
        return QPUStatus::Success;
    }
    VESSAN_LOCATION("Vessan::CPUImplQPU<double>::process_noise", "Qnum for noise above 2");
    throw std::invalid_argument("Qnum for noise above 2");
}

template <typename data_t>
QError CPUImplQPU<data_t>::debug(std::shared_ptr<AbstractQDebugNode> debugger)
{
    // A null debugger is accepted and does nothing.
    if (debugger)
        debugger->saveStateVector(state);
    return QPUStatus::Success;
}

// Returns by value, so each call copies all 2^n amplitudes.
template <typename data_t>
QStat CPUImplQPU<data_t>::getQState()
{
    return state;
}

// 0 goes back to OpenMP's default, since threadsFor accepts only positive counts.
template <typename data_t>
void CPUImplQPU<data_t>::set_parallel_threads(std::size_t size)
{
    threadCount = static_cast<std::int64_t>(size);
}

// --- gate operations ---------------------------------------------------------

template <typename data_t>
QError CPUImplQPU<data_t>::applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type)
{
    singleGate(qn, matrix, is_dagger, type, {});
    return QPUStatus::Success;
}

// qnum lists the controls followed by the target. Its last entry is dropped unread, and the target
// comes from qn.
template <typename data_t>
QError CPUImplQPU<data_t>::applyControlledSingleGate(std::size_t qn, Qnum& qnum, QStat& matrix, bool is_dagger,
                                                     int type)
{
    singleGate(qn, matrix, is_dagger, type, leadingControls(qnum, 1));
    return QPUStatus::Success;
}

template <typename data_t>
QError CPUImplQPU<data_t>::applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                                           int type)
{
    doubleGate(qn_0, qn_1, matrix, is_dagger, type, {});
    return QPUStatus::Success;
}

// The last two entries of qnum stand for the targets and are dropped; qn_0 and qn_1 name them.
template <typename data_t>
QError CPUImplQPU<data_t>::applyControlledDoubleGate(std::size_t qn_0, std::size_t qn_1, Qnum& qnum, QStat& matrix,
                                                     bool is_dagger, int type)
{
    doubleGate(qn_0, qn_1, matrix, is_dagger, type, leadingControls(qnum, 2));
    return QPUStatus::Success;
}

template <typename data_t>
QError CPUImplQPU<data_t>::applyMultiQubitGate(Qnum& qnum, QStat& matrix, bool is_dagger)
{
    applyMultiQubitMatrix(qnum, matrix, is_dagger, {});
    return QPUStatus::Success;
}

// As many trailing entries of qnum are dropped as there are targets, and the rest are the
// controls.
template <typename data_t>
QError CPUImplQPU<data_t>::applyControlledMultiQubitGate(Qnum& targets, Qnum& qnum, QStat& matrix, bool is_dagger)
{
    applyMultiQubitMatrix(targets, matrix, is_dagger, leadingControls(qnum, targets.size()));
    return QPUStatus::Success;
}

template <typename data_t>
void CPUImplQPU<data_t>::singleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type, const Qnum& controls)
{
    // These types leave the amplitudes alone and return before the address and matrix checks.
    if (type == I_GATE || type == ECHO_GATE || type == BARRIER_GATE)
        return;
    // Relies on the order of the gate type values: the one-qubit types lie between P0_GATE and
    // U4_GATE.
    if (type < P0_GATE || type > U4_GATE)
        gateTypeError(type);
    const std::size_t target[1] = {qn};
    siteFor(target, 1, controls); // address checks before anything changes
    if (controlsHitTargets(target, 1, controls))
        return;
    // X, Y, Z and H are their own inverse, so is_dagger is not passed on. They and S have kernels
    // with fixed factors and ignore matrix; the other types read their values from it.
    switch (type) {
    case PAULI_X_GATE: return applyPauliX(qn, controls);
    case PAULI_Y_GATE: return applyPauliY(qn, controls);
    case PAULI_Z_GATE: return applyPauliZ(qn, controls);
    case HADAMARD_GATE: return applyHadamard(qn, controls);
    case S_GATE: return applySGate(qn, is_dagger, controls);
    case P_GATE:
    case T_GATE:
    case U1_GATE: return applyPhase(qn, matrix, is_dagger, controls);
    case Z_HALF_PI:
    case RZ_GATE: return applyDiagonal(qn, matrix, is_dagger, controls);
    default: return applyGeneralSingle(qn, matrix, is_dagger, controls);
    }
}

template <typename data_t>
void CPUImplQPU<data_t>::doubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type,
                                    const Qnum& controls)
{
    // The two-qubit types must stay contiguous between CU_GATE and P11_GATE for this test to hold.
    if (type < CU_GATE || type > P11_GATE)
        gateTypeError(type);
    const std::size_t targets[2] = {qn_0, qn_1};
    // Called only for its exceptions. The chosen method builds its own site, because the fixed
    // bits differ by gate.
    siteFor(targets, 2, controls);
    if (controlsHitTargets(targets, 2, controls))
        return;
    switch (type) {
    case CNOT_GATE: return applyCNOT(qn_0, qn_1, controls);
    case CZ_GATE: return applyCZ(qn_0, qn_1, controls);
    case SWAP_GATE: return applySWAP(qn_0, qn_1, controls);
    case CU_GATE: return applyCU(qn_0, qn_1, matrix, is_dagger, controls);
    case CP_GATE:
    case CPHASE_GATE: return applyControlledPhase(qn_0, qn_1, matrix, is_dagger, controls);
    case ISWAP_GATE: return applyISWAP(qn_0, qn_1, matrix, is_dagger, controls);
    case ISWAP_THETA_GATE:
    case SQISWAP_GATE: return applyISWAPTheta(qn_0, qn_1, matrix, is_dagger, controls);
    default: return applyGeneralDouble(qn_0, qn_1, matrix, is_dagger, controls);
    }
}

// --- one-qubit kernels --------------------------------------------------------

template <typename data_t>
void CPUImplQPU<data_t>::applyPauliX(std::size_t qn, const Qnum& controls)
{
    // Swaps the two amplitudes of each pair, the one with qn at 0 and the one with qn at 1.
    kernel::exchange(state.data(), siteFor(&qn, 1, controls), 0, qubitMask(qn));
}

template <typename data_t>
void CPUImplQPU<data_t>::applyPauliY(std::size_t qn, const Qnum& controls)
{
    kernel::pauliY(state.data(), siteFor(&qn, 1, controls), qubitMask(qn));
}

template <typename data_t>
void CPUImplQPU<data_t>::applyPauliZ(std::size_t qn, const Qnum& controls)
{
    // Fixing the target bit at 1 visits only the amplitudes that change sign. With 3 qubits and qn
    // = 1 these are indices 2, 3, 6 and 7.
    kernel::negate(state.data(), siteFor(&qn, 1, controls, qubitMask(qn)));
}

template <typename data_t>
void CPUImplQPU<data_t>::applyHadamard(std::size_t qn, const Qnum& controls)
{
    kernel::hadamard(state.data(), siteFor(&qn, 1, controls), qubitMask(qn));
}

template <typename data_t>
void CPUImplQPU<data_t>::applySGate(std::size_t qn, bool is_dagger, const Qnum& controls)
{
    // Only the qn = 1 half is touched: it is multiplied by i, or by -i for the dagger.
    kernel::multiplyByI(state.data(), siteFor(&qn, 1, controls, qubitMask(qn)), is_dagger);
}

template <typename data_t>
void CPUImplQPU<data_t>::applyPhase(std::size_t qn, QStat& matrix, bool is_dagger, const Qnum& controls)
{
    checkGateMatrix(matrix, 4);
    // Only the last entry matters, as the qn = 0 half keeps its amplitudes. The conjugate is
    // written into the caller's matrix, which holds the changed value afterwards.
    if (is_dagger)
        matrix[3] = std::conj(matrix[3]);
    kernel::multiply(state.data(), siteFor(&qn, 1, controls, qubitMask(qn)), matrix[3]);
}

template <typename data_t>
void CPUImplQPU<data_t>::applyDiagonal(std::size_t qn, QStat& matrix, bool is_dagger, const Qnum& controls)
{
    checkGateMatrix(matrix, 4);
    if (is_dagger) {
        matrix[0] = std::conj(matrix[0]);
        matrix[3] = std::conj(matrix[3]);
    }
    // The off-diagonal entries are never read, so the matrix has to be diagonal.
    kernel::diagonalPair(state.data(), siteFor(&qn, 1, controls), qubitMask(qn), matrix[0], matrix[3]);
}

template <typename data_t>
void CPUImplQPU<data_t>::applyGeneralSingle(std::size_t qn, QStat& matrix, bool is_dagger, const Qnum& controls)
{
    checkGateMatrix(matrix, 4);
    if (is_dagger)
        daggerSingleMatrix(matrix);
    kernel::denseSingle(state.data(), siteFor(&qn, 1, controls), 0, qubitMask(qn), matrix.data());
}

// --- two-qubit kernels: A(x, y) is the amplitude with qn_0 = x and qn_1 = y ----

template <typename data_t>
void CPUImplQPU<data_t>::applyCNOT(std::size_t qn_0, std::size_t qn_1, const Qnum& controls)
{
    const std::size_t targets[2] = {qn_0, qn_1};
    // qn_0 acts as the control by being fixed at 1 through ones, and qn_1 is flipped. With qn_0 =
    // 1 and qn_1 = 0 in two qubits, indices 2 and 3 trade places.
    kernel::exchange(state.data(), siteFor(targets, 2, controls, qubitMask(qn_0)), 0, qubitMask(qn_1));
}

template <typename data_t>
void CPUImplQPU<data_t>::applyCZ(std::size_t qn_0, std::size_t qn_1, const Qnum& controls)
{
    const std::size_t targets[2] = {qn_0, qn_1};
    // Both bits are fixed at 1, so only A(1, 1) changes sign.
    kernel::negate(state.data(), siteFor(targets, 2, controls, qubitMask(qn_0) | qubitMask(qn_1)));
}

template <typename data_t>
void CPUImplQPU<data_t>::applySWAP(std::size_t qn_0, std::size_t qn_1, const Qnum& controls)
{
    const std::size_t targets[2] = {qn_0, qn_1};
    // Exchanges A(0, 1) with A(1, 0); A(0, 0) and A(1, 1) are the same after a swap and are not
    // visited.
    kernel::exchange(state.data(), siteFor(targets, 2, controls), qubitMask(qn_1), qubitMask(qn_0));
}

template <typename data_t>
void CPUImplQPU<data_t>::applyCU(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                                 const Qnum& controls)
{
    checkGateMatrix(matrix, 16);
    // The adjoint of the lower right block: the diagonal is conjugated in place, and the
    // off-diagonal entries trade places before being conjugated.
    if (is_dagger) {
        matrix[10] = std::conj(matrix[10]);
        matrix[15] = std::conj(matrix[15]);
        std::swap(matrix[11], matrix[14]);
        matrix[11] = std::conj(matrix[11]);
        matrix[14] = std::conj(matrix[14]);
    }
    // Entry (row, column) is at 4 * row + column, so rows and columns 2 and 3, where qn_0 is 1,
    // are entries 10, 11, 14 and 15. The rest of the matrix is taken to be the identity and is not
    // read.
    const qcomplex_t block[4] = {matrix[10], matrix[11], matrix[14], matrix[15]};
    const std::size_t targets[2] = {qn_0, qn_1};
    kernel::denseSingle(state.data(), siteFor(targets, 2, controls, qubitMask(qn_0)), 0, qubitMask(qn_1), block);
}

template <typename data_t>
void CPUImplQPU<data_t>::applyControlledPhase(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                                              const Qnum& controls)
{
    checkGateMatrix(matrix, 16);
    if (is_dagger)
        matrix[15] = std::conj(matrix[15]);
    const std::size_t targets[2] = {qn_0, qn_1};
    // Entry 15 is row 3, column 3, the factor for both qubits at 1; the other amplitudes stay as
    // they are.
    kernel::multiply(state.data(), siteFor(targets, 2, controls, qubitMask(qn_0) | qubitMask(qn_1)), matrix[15]);
}

template <typename data_t>
void CPUImplQPU<data_t>::applyISWAP(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                                    const Qnum& controls)
{
    checkGateMatrix(matrix, 16);
    // The dagger writes -i outright, whatever the entries held, while the plain gate uses the two
    // given entries.
    if (is_dagger) {
        matrix[6] = qcomplex_t(0.0, -1.0);
        matrix[9] = qcomplex_t(0.0, -1.0);
    }
    const std::size_t targets[2] = {qn_0, qn_1};
    kernel::crossMultiply(state.data(), siteFor(targets, 2, controls), qubitMask(qn_1), qubitMask(qn_0), matrix[6],
                          matrix[9]);
}

template <typename data_t>
void CPUImplQPU<data_t>::applyISWAPTheta(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                                         const Qnum& controls)
{
    checkGateMatrix(matrix, 16);
    if (is_dagger) {
        // Conjugating without a swap yields the adjoint only when entries 6 and 9 are equal and
        // entries 5 and 10 are real.
        matrix[6] = std::conj(matrix[6]);
        matrix[9] = std::conj(matrix[9]);
    }
    // Rows and columns 1 and 2, where just one of the two qubits is 1. Index 1 has qn_1 set, hence
    // its bit comes first in the kernel call.
    const qcomplex_t block[4] = {matrix[5], matrix[6], matrix[9], matrix[10]};
    const std::size_t targets[2] = {qn_0, qn_1};
    kernel::denseSingle(state.data(), siteFor(targets, 2, controls), qubitMask(qn_1), qubitMask(qn_0), block);
}

template <typename data_t>
void CPUImplQPU<data_t>::applyGeneralDouble(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                                            const Qnum& controls)
{
    checkGateMatrix(matrix, 16);
    if (is_dagger)
        daggerDoubleMatrix(matrix);
    // qn_0 is the high bit of the matrix index. With qn_0 = 2 and qn_1 = 0 the four offsets are 0,
    // 1, 4 and 5.
    const std::uint64_t hi = qubitMask(qn_0), lo = qubitMask(qn_1);
    const std::size_t targets[2] = {qn_0, qn_1};
    kernel::denseDouble(state.data(), siteFor(targets, 2, controls), {0, lo, hi, hi | lo}, matrix.data());
}

// --- k-qubit kernels -------------------------------------------------------------

template <typename data_t>
void CPUImplQPU<data_t>::applyMultiQubitMatrix(const Qnum& targets, const QStat& matrix, bool is_dagger,
                                               const Qnum& controls)
{
    if (targets.empty())
        throw std::invalid_argument("Error: a gate needs at least one target qubit.");
    const int k = static_cast<int>(targets.size());
    // Building the site first rejects bad or repeated targets, which also bounds k by the qubit
    // count before dim is computed and squared.
    const kernel::GateSite site = siteFor(targets.data(), k, controls);
    const std::uint64_t dim = qubitMask(targets.size());
    // Three targets give dim = 8 and a matrix of 64 entries. The size is checked even when a
    // control on a target then turns the gate into a no-op.
    checkGateMatrix(matrix, dim * dim);
    if (controlsHitTargets(targets.data(), k, controls))
        return;
    // The adjoint is a separate matrix, so the caller's stays unchanged. It must live until the
    // kernel returns, because m points into it.
    const QStat adjoint = is_dagger ? adjointMatrix(matrix, dim) : QStat();
    const qcomplex_t* m = is_dagger ? adjoint.data() : matrix.data();
    const std::vector<std::uint64_t> offsets = kernel::groupOffsets(targets.data(), k);
    // One and two targets go to the dedicated kernels; larger gates use the general one, which
    // takes the whole offset table.
    if (k == 1)
        kernel::denseSingle(state.data(), site, 0, offsets[1], m);
    else if (k == 2)
        kernel::denseDouble(state.data(), site, {0, offsets[1], offsets[2], offsets[3]}, m);
    else
        kernel::denseMulti(state.data(), site, offsets.data(), dim, m);
}

// --- unitary mode ------------------------------------------------------------------

template <typename data_t>
QError CPUImplQPU<data_t>::initIdentityMatrix(std::size_t qubit_num, const QStat& given)
{
    if (!given.empty())
        return QPUStatus::Success;
    const std::uint64_t size = stateSize(qubit_num);
    qubitCount = qubit_num;
    resizeState(size);
    std::fill(state.begin(), state.end(), qcomplex_t(0.0));
    // The state is read as a d x d matrix, so d is the integer square root of size. The two loops
    // correct any rounding of the floating-point root: 4 address bits give size 16 and d = 4.
    std::uint64_t d = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(size)));
    while (d * d > size)
        --d;
    while ((d + 1) * (d + 1) <= size)
        ++d;
    for (std::uint64_t r = 0; r < d; ++r)
        state[r * (d + 1)] = 1.0;
    return QPUStatus::Success;
}

template <typename data_t>
QError CPUImplQPU<data_t>::applySingleGateMatrix(std::size_t qn, QStat& matrix)
{
    checkGateMatrix(matrix, 4);
    // The flat index is row * d + column, so the low address bits select the column. For qn among
    // them, the transposed matrix makes the kernel multiply from the right: new entry j of a row
    // is the sum over k of old entry k times matrix[k][j].
    const qcomplex_t transposed[4] = {matrix[0], matrix[2], matrix[1], matrix[3]};
    kernel::GateSite site = siteFor(&qn, 1, {});
    // Uses OpenMP's default count here and ignores the one set by set_parallel_threads.
    site.threads = site.groups > parallelThreshold ? omp_get_max_threads() : 1;
    kernel::denseSingle(state.data(), site, 0, qubitMask(qn), transposed);
    return QPUStatus::Success;
}

template <typename data_t>
QError CPUImplQPU<data_t>::applyDoubleGateMatrix(std::size_t qn_0, std::size_t qn_1, QStat& matrix)
{
    checkGateMatrix(matrix, 16);
    const std::size_t targets[2] = {qn_0, qn_1};
    kernel::GateSite site = siteFor(targets, 2, {});
    // Runs on one thread whatever the size or the configured count.
    site.threads = 1;
    // qn_0 is the low bit of the matrix index, unlike in applyGeneralDouble, so the same matrix
    // means a different qubit order there.
    const std::uint64_t lo = qubitMask(qn_0), hi = qubitMask(qn_1);
    kernel::denseDouble(state.data(), site, {0, lo, hi, lo | hi}, transposedMatrix(matrix, 4).data());
    return QPUStatus::Success;
}

// Makes the smaller address the low bit of the matrix index, so the order of the two arguments
// does not matter.
template <typename data_t>
QError CPUImplQPU<data_t>::applyDoubleGateMatrixOrdered(std::size_t qn_0, std::size_t qn_1, QStat& matrix)
{
    return applyDoubleGateMatrix(std::min(qn_0, qn_1), std::max(qn_0, qn_1), matrix);
}

// The member definitions are in this source, so an instantiation for another data_t would have to
// be added here.
template class CPUImplQPU<double>;

} // namespace Vessan
