#pragma once
// Random engines of the simulator back ends: the interface a machine may hand a
// back end, the Park-Miller engine that is the process-wide default, and the
// process-wide Mersenne Twister behind the OpenMP back end's measurements.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vessan {

class RandomEngine
{
public:
    virtual std::vector<double> randomDoubles(std::size_t n);
    virtual double randomDouble() = 0;
};

class WV_RandomEngine16807 : public RandomEngine
{
public:
    // Seeded from the clock in 100-nanosecond ticks.
    WV_RandomEngine16807();
    explicit WV_RandomEngine16807(std::int32_t initialSeed);

    std::vector<double> randomDoubles(std::size_t n) override;
    double randomDouble() override;

    std::int32_t currentSeed() const { return seed; }

private:
    std::int32_t seed;
    std::int32_t multiplier = 16807;
    std::int32_t modulus = 2147483647;
    std::int32_t quotient = 127773;
    std::int32_t remainder = 2836;
    std::int32_t lastValue = 0;
};

// Low 32 bits of the clock in 100-nanosecond ticks since 1 January 1970.
std::int32_t clockSeed32();

// Replaces a seed that would keep the engine at 0 for good (a multiple of 2^31 - 1) by 1.
std::int32_t usableParkMillerSeed(std::int32_t seed);

// Clock in 100-nanosecond ticks since 1 January 1970.
std::uint64_t clockTicks100ns();

// a + (b - a) * u with u uniform in [0, 1) (53 bits of one output of the
// process-wide mt19937_64, seeded from the clock on first use). Thread-safe.
double uniformRandom(double a, double b);

// Restarts the process-wide mt19937_64 of uniformRandom from a fixed seed, so
// that a test can replay a sequence.
void seedUniformRandom(std::uint64_t seed);

} // namespace Vessan
