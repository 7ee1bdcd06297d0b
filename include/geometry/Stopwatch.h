#pragma once
// The seconds the chemistry log reports for a step: wall-clock time on the
// monotonic clock.
#include <chrono>

namespace Stopwatch {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace Stopwatch
