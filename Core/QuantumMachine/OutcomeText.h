#pragma once
// Binary texts of outcomes, the conversion of a sparse state to a state
// vector, and the machine-wide generator that probability sampling draws from.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "Core/Foundation/QStat.h"

namespace Vessan {

// n digits of value, most significant first; value is read as 32 bits.
std::string toBinaryString(std::uint32_t value, std::size_t n);
// n digits of a 64-bit value, most significant first (position k is bit k mod 64).
std::string indexToBinaryString(std::uint64_t value, std::size_t n);

// The amplitudes of a map from binary text (most significant bit first) to
// amplitude, in text order, with the missing basis states 0. Every key must
// have the same length and the total probability must be 1 within 1e-6.
QStat sparseStateToVector(const std::map<std::string, std::complex<double>>& state);

// The Park-Miller seed of a local time (a multiple of 2^31 - 1 becomes 1).
std::int32_t localTimeParkMillerSeed(const std::tm& time);
// A uniform number in (0, 1) from the process-wide Park-Miller generator,
// seeded from the local time on first use. Not for concurrent use.
double timeSeededRandom();

} // namespace Vessan
