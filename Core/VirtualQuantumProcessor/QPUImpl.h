#pragma once
// The interface between a quantum machine and the state-vector back end that
// holds its qubits. Qubits are named by physical address (bit q of the state
// index); a controlled operation's list holds the controls, then the targets.
#include <cstddef>
#include <memory>
#include <vector>

#include "Core/Foundation/QStat.h"

namespace Vessan {

class RandomEngine;
class AbstractQDebugNode;

using Qnum = std::vector<std::size_t>;
using prob_vec = std::vector<double>;

namespace QPUStatus {
constexpr int Success = 2;
}
using QError = int;

class QPUImpl
{
public:
    virtual ~QPUImpl() = 0;
    virtual bool measureQubit(std::size_t qn) = 0;
    virtual QError probabilityMeasure(Qnum& qnum, prob_vec& outcome) = 0;
    virtual QError initState(std::size_t qubit_num, const QStat& state = {}) = 0;
    virtual QError initState(std::size_t head_rank, std::size_t rank_size, std::size_t qubit_num) = 0;
    virtual QError applySingleGate(std::size_t qn, QStat& matrix, bool is_dagger, int type) = 0;
    virtual QError applyControlledSingleGate(std::size_t qn, Qnum& qnum, QStat& matrix, bool is_dagger,
                                             int type) = 0;
    virtual QError applyDoubleGate(std::size_t qn_0, std::size_t qn_1, QStat& matrix, bool is_dagger, int type) = 0;
    virtual QError applyControlledDoubleGate(std::size_t qn_0, std::size_t qn_1, Qnum& qnum, QStat& matrix,
                                             bool is_dagger, int type) = 0;
    virtual QError applyMultiQubitGate(Qnum& qnum, QStat& matrix, bool is_dagger);
    virtual QError applyControlledMultiQubitGate(Qnum& targets, Qnum& qnum, QStat& matrix, bool is_dagger);
    virtual QError process_noise(Qnum& qnum, QStat& matrix) = 0;
    virtual QError debug(std::shared_ptr<AbstractQDebugNode> debugger) = 0;
    virtual QStat getQState() = 0;
    // The back end's own amplitudes when it keeps them as one vector, for
    // reading without a copy; null otherwise.
    virtual const QStat* stateView() const { return nullptr; }
    virtual void setRandomEngine(RandomEngine* engine);
    virtual double getRandomDouble();
    virtual QError resetQubit(std::size_t qn) = 0;
    virtual void set_parallel_threads(std::size_t size) = 0;

protected:
    RandomEngine* randomEngine = nullptr;
};

} // namespace Vessan
