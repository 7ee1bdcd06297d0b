#pragma once
// Shots shared out among plain threads: a thread out of shots blocks instead of
// spinning, which matters on a machine shared with other work.
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Foundation/RunContext.h"
#include "Core/Foundation/VessanException.h"

namespace Vessan {

// work(failed) on `workers` threads, the caller's among them; work should stop
// early once `failed` is set. The first exception of any thread is thrown again
// as run_fail after all have joined, its location line naming `function`.
template <class Work>
void runShotWorkers(int workers, const char* function, Work work)
{
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    std::mutex guard;
    // The threads work for the caller's run: their location lines show through its mask.
    RunContext* const run = currentRunContext();
    auto worker = [&]() {
        const RunContextScope current(run);
        try {
            work(failed);
        } catch (...) {
            failed = true;
            std::lock_guard<std::mutex> lock(guard);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads)
        thread.join();
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        VESSAN_LOCATION(function, e.what());
        throw run_fail(e.what());
    }
}

} // namespace Vessan
