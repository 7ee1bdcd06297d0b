// Compiled without fused multiply-adds (-ffp-contract=off, set in CMakeLists.txt),
// here and in what is inlined from the headers: a seeded run gives the same
// numbers whatever the build machine supports.
#include "Components/Optimizer/PolarNormal.h"

#include <cmath>

namespace Vessan {

double canonicalUniform(std::mt19937& generator)
{
    const double low = static_cast<double>(generator());
    const double high = static_cast<double>(generator());
    const double u = (low + high * 4294967296.0) / 18446744073709551616.0;
    // The double sum can round up to 2^64: keep the draw below 1.
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

double PolarNormal::operator()(std::mt19937& generator)
{
    if (m_saved) {
        m_saved = false;
        return m_next;
    }
    double y1 = 0.0;
    double y2 = 0.0;
    double s = 0.0;
    do {
        y1 = 2.0 * canonicalUniform(generator) - 1.0;
        y2 = 2.0 * canonicalUniform(generator) - 1.0;
        s = y1 * y1 + y2 * y2;
    } while (!(s < 1.0) || y1 == 0.0 || y2 == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    m_next = factor * y2;
    m_saved = true;
    return factor * y1;
}

} // namespace Vessan
