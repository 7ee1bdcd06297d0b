/*
 * Keeps one process-wide pointer to the last saved state vector, in single or double precision.
 * Readers go through check(), and the vector's owner must call forget() before the pointer goes
 * stale.
 */
#include "Core/VirtualQuantumProcessor/SavedQState.h"

#include <stdexcept>

namespace Vessan {

SavedQState& SavedQState::instance()
{
    // Never destroyed: back ends destroyed during exit still clear it.
    static SavedQState* record = new SavedQState();
    return *record;
}

SavedQState& SavedQState::check()
{
    if (!floatState && !doubleState)
        throw std::runtime_error("QVM state vector not saved yet.");
    if (floatState && doubleState)
        throw std::runtime_error("QVM state vector saved double complex same time.");
    return *this;
}

void SavedQState::setFloatState(std::vector<std::complex<float>>& state)
{
    // Setting one precision clears the other, which keeps check() from finding both.
    floatState = &state;
    doubleState = nullptr;
}

void SavedQState::setDoubleState(QStat& state)
{
    doubleState = &state;
    floatState = nullptr;
}

void SavedQState::forget(const void* state)
{
    // Compares addresses only, so forgetting a vector that is not the recorded one changes
    // nothing.
    if (floatState == state)
        floatState = nullptr;
    if (doubleState == state)
        doubleState = nullptr;
}

} // namespace Vessan
