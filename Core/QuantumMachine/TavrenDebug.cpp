#include "Core/QuantumMachine/TavrenDebug.h"

#include "Core/VirtualQuantumProcessor/SavedQState.h"

namespace Vessan {

void TavrenDebug::saveStateVector(std::vector<std::complex<float>>& state)
{
    SavedQState::instance().setFloatState(state);
}

void TavrenDebug::saveStateVector(QStat& state)
{
    SavedQState::instance().setDoubleState(state);
}

std::shared_ptr<TavrenDebug> sharedDebugNode()
{
    static const std::shared_ptr<TavrenDebug> node = std::make_shared<TavrenDebug>();
    return node;
}

namespace {

// Made while the library loads, before any program can hold it.
const std::shared_ptr<TavrenDebug> startupDebugNode = sharedDebugNode();

} // namespace

} // namespace Vessan
