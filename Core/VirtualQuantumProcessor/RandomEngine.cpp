#include "Core/VirtualQuantumProcessor/RandomEngine.h"

#include <chrono>

namespace Vessan {

std::vector<double> RandomEngine::randomDoubles(std::size_t n)
{
    std::vector<double> values(n);
    for (auto& v : values)
        v = randomDouble();
    return values;
}

std::int32_t clockSeed32()
{
    auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks)));
}

std::int32_t usableParkMillerSeed(std::int32_t seed)
{
    return seed % 2147483647 == 0 ? 1 : seed;
}

WV_RandomEngine16807::WV_RandomEngine16807() : WV_RandomEngine16807(usableParkMillerSeed(clockSeed32())) {}

WV_RandomEngine16807::WV_RandomEngine16807(std::int32_t initialSeed) : seed(initialSeed) {}

std::vector<double> WV_RandomEngine16807::randomDoubles(std::size_t n)
{
    return RandomEngine::randomDoubles(n);
}

double WV_RandomEngine16807::randomDouble()
{
    // Schrage's method: (multiplier * seed) mod modulus without 32-bit overflow.
    std::int32_t s = multiplier * (seed % quotient) - remainder * (seed / quotient);
    if (s < 0)
        s += modulus;
    lastValue = s;
    seed = s;
    return static_cast<double>(s) / modulus;
}

} // namespace Vessan
