#pragma once
// Dense complex matrices and state vectors, stored row-major in a flat vector.
#include <complex>
#include <vector>

namespace Vessan {

using qcomplex_t = std::complex<double>;
using QStat = std::vector<qcomplex_t>;

} // namespace Vessan
