#pragma once
// The serial back end: qubits live in groups whose states are multiplied out
// only as they interact. Every gate is applied through its matrix.
#include <vector>

#include "Core/VirtualQuantumProcessor/QPUImpl.h"
#include "Core/VirtualQuantumProcessor/QubitGroup.h"

namespace Vessan {

class CPUImplQPUSingleThread : public QPUImpl
{
public:
    CPUImplQPUSingleThread() = default;
    ~CPUImplQPUSingleThread() override = default;

    bool measureQubit(std::size_t qn) override;
    QError probabilityMeasure(Qnum& qnum, prob_vec& outcome) override;
    QError initState(std::size_t qubit_num, const QStat& state = {}) override;
    QError initState(std::size_t head_rank, std::size_t rank_size, std::size_t qubit_num) override;

    // Two-qubit matrices are indexed 2 * b(qn_0) + b(qn_1); the gate type is not read.
    QError applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type) override;
    QError applyControlledSingleGate(std::size_t qn, Qnum& qnum, QStat& matrix, bool is_dagger, int type) override;
    QError applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type) override;
    QError applyControlledDoubleGate(std::size_t qn_0, std::size_t qn_1, Qnum& qnum, QStat& matrix, bool is_dagger,
                                     int type) override;
    // k-qubit matrices: the first listed target is the least significant bit of the index.
    QError applyMultiQubitGate(Qnum& qnum, QStat& matrix, bool is_dagger) override;
    QError applyControlledMultiQubitGate(Qnum& targets, Qnum& qnum, QStat& matrix, bool is_dagger) override;

    QError process_noise(Qnum& qnum, QStat& matrix) override;
    QError debug(std::shared_ptr<AbstractQDebugNode> debugger) override;
    QStat getQState() override;
    QError resetQubit(std::size_t qn) override;
    void set_parallel_threads(std::size_t size) override;

    // Multiplies amplitude i by diagonal[c], bit k of c being the bit of qnum[k]
    // in i (only where every control reads 1). Return 0.
    virtual QError applyDiagonalGate(Qnum& qnum, QStat& diagonal, bool is_dagger);
    virtual QError applyControlledDiagonalGate(Qnum& qnum, QStat& diagonal, Qnum& controls, bool is_dagger);

protected:
    std::vector<QubitGroup> currentGroups;
    std::vector<QubitGroup> initialGroups;

private:
    // The enabled group holding qn; std::runtime_error "error" when none does.
    QubitGroup& findGroup(std::size_t qn);
    // The group of first with the groups of all `others` merged into it, in order.
    QubitGroup& joinGroups(std::size_t first, const Qnum& others);
    // Applies the adjusted matrix to the targets (first listed = low bit).
    void applyInGroup(QubitGroup& group, const Qnum& targets, const qcomplex_t* matrix, const Qnum& controls);
    void applyDiagonal(Qnum& qnum, QStat& diagonal, const Qnum& controls, bool is_dagger);
};

} // namespace Vessan
