/*
 * Keeps a run's mask and logger behind one mutex, and a per-thread pointer to the current run.
 * RunContextScope swaps that pointer and restores it, so nested scopes must end in reverse order.
 */
#include "Core/Foundation/RunContext.h"

namespace Vessan {

namespace {

// The one pointer a thread keeps: the run it works for.
RunContext*& threadRunContext()
{
    thread_local RunContext* current = nullptr;
    return current;
}

} // namespace

void RunContext::setMask(Mask mask)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mask = std::move(mask);
}

std::string RunContext::masked(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The mask runs with the lock held, so it must not call back into this RunContext: the mutex
    // is not recursive.
    return m_mask ? m_mask(text) : text;
}

std::shared_ptr<spdlog::logger> RunContext::logger() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_logger;
}

void RunContext::setLogger(std::shared_ptr<spdlog::logger> logger)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_logger = std::move(logger);
}

RunContext* currentRunContext()
{
    return threadRunContext();
}

RunContextScope::RunContextScope(RunContext* run) : m_previous(threadRunContext())
{
    threadRunContext() = run;
}

RunContextScope::~RunContextScope()
{
    threadRunContext() = m_previous;
}

} // namespace Vessan
