#pragma once
// The OpenMP state-vector back end: one vector of 2^n amplitudes evolved in
// place by the kernels under Kernels/, picked by gate type.
#include <cstdint>
#include <type_traits>

#include "Core/VirtualQuantumProcessor/QPUImpl.h"
#include "Core/VirtualQuantumProcessor/Kernels/GateSite.h"

namespace Vessan {

template <typename data_t = double>
class CPUImplQPU : public QPUImpl
{
    static_assert(std::is_same<data_t, double>::value, "the back end holds double-precision amplitudes");

public:
    CPUImplQPU() = default;
    ~CPUImplQPU() override;

    bool measureQubit(std::size_t qn) override;
    QError probabilityMeasure(Qnum& qnum, prob_vec& outcome) override;
    QError initState(std::size_t qubit_num, const QStat& state = {}) override;
    QError initState(std::size_t head_rank, std::size_t rank_size, std::size_t qubit_num) override;

    // Two-qubit matrices are indexed 2 * b(qn_0) + b(qn_1): the first qubit is the high bit.
    QError applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type) override;
    QError applyControlledSingleGate(std::size_t qn, Qnum& qnum, QStat& matrix, bool is_dagger, int type) override;
    QError applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type) override;
    QError applyControlledDoubleGate(std::size_t qn_0, std::size_t qn_1, Qnum& qnum, QStat& matrix, bool is_dagger,
                                     int type) override;
    // k-qubit matrices: the first listed target is the least significant bit of the index.
    QError applyMultiQubitGate(Qnum& qnum, QStat& matrix, bool is_dagger) override;
    QError applyControlledMultiQubitGate(Qnum& targets, Qnum& qnum, QStat& matrix, bool is_dagger) override;

    // One operator on one or two qubits, the first listed qubit the low bit.
    QError process_noise(Qnum& qnum, QStat& matrix) override;
    QError debug(std::shared_ptr<AbstractQDebugNode> debugger) override;
    QStat getQState() override;
    QError resetQubit(std::size_t qn) override;
    void set_parallel_threads(std::size_t size) override;

    // Unitary mode for gate fusion: the state of 2k qubits read as a row-major
    // 2^k x 2^k matrix A (row = upper k index bits, column = lower k bits).
    QError initIdentityMatrix(std::size_t qubit_num, const QStat& given);
    // A becomes A x M on the named column bit.
    QError applySingleGateMatrix(std::size_t qn, QStat& matrix);
    // A becomes A x M on the named column bits, qn_0 the low bit of M's index.
    QError applyDoubleGateMatrix(std::size_t qn_0, std::size_t qn_1, QStat& matrix);
    // As applyDoubleGateMatrix, with the lower address as the low bit.
    QError applyDoubleGateMatrixOrdered(std::size_t qn_0, std::size_t qn_1, QStat& matrix);

protected:
    // The kernels by gate kind. `controls` holds the control qubits only.
    void applyPauliX(std::size_t qn, const Qnum& controls);
    void applyPauliY(std::size_t qn, const Qnum& controls);
    void applyPauliZ(std::size_t qn, const Qnum& controls);
    void applyHadamard(std::size_t qn, const Qnum& controls);
    void applySGate(std::size_t qn, bool is_dagger, const Qnum& controls);
    void applyPhase(std::size_t qn, QStat& matrix, bool is_dagger, const Qnum& controls);
    void applyDiagonal(std::size_t qn, QStat& matrix, bool is_dagger, const Qnum& controls);
    void applyGeneralSingle(std::size_t qn, QStat& matrix, bool is_dagger, const Qnum& controls);

    void applyCNOT(std::size_t qn_0, std::size_t qn_1, const Qnum& controls);
    void applyCZ(std::size_t qn_0, std::size_t qn_1, const Qnum& controls);
    void applySWAP(std::size_t qn_0, std::size_t qn_1, const Qnum& controls);
    void applyCU(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, const Qnum& controls);
    void applyControlledPhase(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                              const Qnum& controls);
    void applyISWAP(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, const Qnum& controls);
    void applyISWAPTheta(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, const Qnum& controls);
    void applyGeneralDouble(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger,
                            const Qnum& controls);

    void applyMultiQubitMatrix(const Qnum& targets, const QStat& matrix, bool is_dagger, const Qnum& controls);

    bool initialStateSaved = false;
    QStat state;
    QStat initialState;
    std::size_t qubitCount = 0;
    std::size_t parallelThreshold = 512;
    std::int64_t threadCount = 0;

    // Threads of a loop of `count` iterations: one up to parallelThreshold.
    int threadsFor(std::uint64_t count) const;
    // The site of a kernel acting on the targets under the controls; `ones`
    // are target bits the kernel fixes to 1. Throws on bad addresses.
    kernel::GateSite siteFor(const std::size_t* targets, int targetCount, const Qnum& controls,
                             std::uint64_t ones = 0) const;

private:
    bool controlsHitTargets(const std::size_t* targets, int targetCount, const Qnum& controls) const;
    void singleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type, const Qnum& controls);
    void doubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type,
                    const Qnum& controls);
    // Resizes the state (forgetting a saved pointer to it when its size changes).
    void resizeState(std::uint64_t size);
};

extern template class CPUImplQPU<double>;

} // namespace Vessan
