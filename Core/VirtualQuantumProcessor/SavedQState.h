#pragma once
// The process-wide record of the state vector a debug node last saved. It points
// into the back end that saved it and copies nothing.
#include <complex>
#include <vector>

#include "Core/Foundation/QStat.h"

namespace Vessan {

class SavedQState
{
public:
    static SavedQState& instance();

    // The record itself when exactly one vector is saved; throws otherwise.
    SavedQState& check();

    void setFloatState(std::vector<std::complex<float>>& state);
    void setDoubleState(QStat& state);

    // Called by a back end that destroys or resizes `state`: a record pointing
    // at it is cleared, so no reader follows a stale pointer.
    void forget(const void* state);

    std::vector<std::complex<float>>* floatState = nullptr;
    QStat* doubleState = nullptr;

private:
    SavedQState() = default;
};

} // namespace Vessan
