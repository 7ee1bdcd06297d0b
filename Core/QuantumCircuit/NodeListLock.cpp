/*
 * Keeps a writer flag and a reader count under a mutex; waiters recheck them after each release.
 */
#include "Core/QuantumCircuit/NodeListLock.h"

namespace Vessan {

void NodeListLock::lock_shared()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    m_cond.wait(guard, [this] { return !m_writer; });
    ++m_readers;
}

void NodeListLock::unlock_shared()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    --m_readers;
    m_cond.notify_all();
}

void NodeListLock::lock()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    m_cond.wait(guard, [this] { return !m_writer && m_readers == 0; });
    m_writer = true;
}

void NodeListLock::unlock()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_writer = false;
    // Readers and writers wait on one condition, so waking a single waiter could leave admissible
    // readers asleep.
    m_cond.notify_all();
}

} // namespace Vessan
