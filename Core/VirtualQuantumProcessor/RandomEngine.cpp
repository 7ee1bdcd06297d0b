/*
 * Supplies random numbers from two independent sources: a Park-Miller engine object that carries
 * its own seed from draw to draw without a lock, and one process-wide Mersenne Twister whose draws
 * and reseeding share a mutex. Both take their default seed from the system clock.
 */
#include "Core/VirtualQuantumProcessor/RandomEngine.h"

#include <chrono>
#include <mutex>
#include <random>

namespace Vessan {

std::vector<double> RandomEngine::randomDoubles(std::size_t n)
{
    std::vector<double> values(n);
    for (auto& v : values)
        v = randomDouble();
    return values;
}

std::uint64_t clockTicks100ns()
{
    auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return static_cast<std::uint64_t>(ticks);
}

std::int32_t clockSeed32()
{
    // Going through the unsigned type keeps the low 32 bits, so the seed may come out negative.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(clockTicks100ns()));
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
    // The difference lies strictly between -modulus and modulus, so one addition is enough. Seed
    // 127773 gives 0 - 2836 * 1 = -2836, then 2147480811, which is 16807 * 127773.
    if (s < 0)
        s += modulus;
    lastValue = s;
    seed = s;
    return static_cast<double>(s) / modulus;
}

namespace {

// Asynchronous runs measure on worker threads, so the engine is locked.
struct UniformSource
{
    std::mt19937_64 engine{clockTicks100ns()};
    std::mutex mutex;
};

UniformSource& uniformSource()
{
    static UniformSource source;
    return source;
}

} // namespace

double uniformRandom(double a, double b)
{
    auto& source = uniformSource();
    std::uint64_t bits;
    {
        // Only the draw needs the lock; the scaling below works on a local copy.
        std::lock_guard<std::mutex> lock(source.mutex);
        bits = source.engine();
    }
    // The top 53 bits: exact in a double, and never 1.
    double u = static_cast<double>(bits >> 11) * 0x1.0p-53;
    return u * (b - a) + a;
}

void seedUniformRandom(std::uint64_t seed)
{
    auto& source = uniformSource();
    std::lock_guard<std::mutex> lock(source.mutex);
    source.engine.seed(seed);
}

} // namespace Vessan
