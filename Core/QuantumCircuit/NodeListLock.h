#pragma once
// The shared/exclusive lock of one node list. Readers go first: a reader is
// admitted whenever no writer holds the lock, even while a writer waits.
// Usable with std::unique_lock and std::shared_lock.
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

} // namespace Vessan
