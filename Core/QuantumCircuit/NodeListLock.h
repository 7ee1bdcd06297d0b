#pragma once
// The shared/exclusive lock of one node list. Readers go first: a reader is
// admitted whenever no writer holds the lock, even while a writer waits.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Vessan {

class NodeListLock
{
public:
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_writer = false;
    std::size_t m_readers = 0;
};

// Holds the exclusive side for a scope, released on every path.
class WriteLockGuard
{
public:
    explicit WriteLockGuard(NodeListLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~WriteLockGuard() { m_lock.unlock(); }
    WriteLockGuard(const WriteLockGuard&) = delete;
    WriteLockGuard& operator=(const WriteLockGuard&) = delete;

private:
    NodeListLock& m_lock;
};

// Holds the shared side for a scope.
class ReadLockGuard
{
public:
    explicit ReadLockGuard(NodeListLock& lock) : m_lock(lock) { m_lock.lock_shared(); }
    ~ReadLockGuard() { m_lock.unlock_shared(); }
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

private:
    NodeListLock& m_lock;
};

} // namespace Vessan
