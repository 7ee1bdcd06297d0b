#pragma once
// The swarm optimizer's random deviates over std::mt19937, drawn by hand so that a
// seeded run gives the same numbers with every standard library.
#include <random>

namespace Vessan {

// Uniform in [0, 1) from two successive 32-bit outputs: (a + b * 2^32) / 2^64,
// summed in double precision (53 random bits), first output lowest.
double canonicalUniform(std::mt19937& generator);

// Standard normal deviates by the polar method. A pair is drawn at a time; the
// first component is returned at once, the second by the next call.
class PolarNormal
{
public:
    double operator()(std::mt19937& generator);
    // Forgets a kept second component.
    void reset() { m_saved = false; }

private:
    bool m_saved = false;
    double m_next = 0.0;
};

} // namespace Vessan
