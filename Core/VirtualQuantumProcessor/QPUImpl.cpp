#include "Core/VirtualQuantumProcessor/QPUImpl.h"

#include <mutex>

#include "Core/VirtualQuantumProcessor/RandomEngine.h"

namespace Vessan {

QPUImpl::~QPUImpl() = default;

QError QPUImpl::applyMultiQubitGate(Qnum&, QStat&, bool)
{
    return QPUStatus::Success;
}

QError QPUImpl::applyControlledMultiQubitGate(Qnum&, Qnum&, QStat&, bool)
{
    return QPUStatus::Success;
}

void QPUImpl::setRandomEngine(RandomEngine* engine)
{
    randomEngine = engine;
}

double QPUImpl::getRandomDouble()
{
    if (randomEngine)
        return randomEngine->randomDouble();
    // One default engine for the whole process; asynchronous runs draw from
    // other threads, so draws are serialised.
    static WV_RandomEngine16807 defaultEngine;
    static std::mutex defaultEngineMutex;
    std::lock_guard<std::mutex> lock(defaultEngineMutex);
    return defaultEngine.randomDouble();
}

} // namespace Vessan
