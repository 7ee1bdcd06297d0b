/*
 * Converts between outcome numbers, binary texts and amplitudes, and supplies random numbers from
 * one generator that lives as long as the process. A sparse state is checked in full before the
 * vector is allocated, so bad input throws without building a result. The generator's seed is
 * computed once from the clock, and later draws continue the same sequence.
 */
#include "Core/QuantumMachine/OutcomeText.h"

#include <cmath>
#include <stdexcept>

#include "Core/VirtualQuantumProcessor/RandomEngine.h"

namespace Vessan {

std::string toBinaryString(std::uint32_t value, std::size_t n)
{
    std::string text(n, '0');
    // Digits from position 32 up keep the '0' fill, because shifting a 32-bit value that far is
    // undefined. Value 5 with n = 4 gives "0101".
    for (std::size_t k = 0; k < n && k < 32; ++k)
        text[n - 1 - k] = ((value >> k) & 1U) ? '1' : '0';
    return text;
}

std::string indexToBinaryString(std::uint64_t value, std::size_t n)
{
    std::string text;
    text.reserve(n);
    for (std::size_t position = n; position-- > 0;)
        text += ((value >> (position % 64)) & 1U) ? '1' : '0';
    return text;
}

QStat sparseStateToVector(const std::map<std::string, std::complex<double>>& state)
{
    if (state.empty())
        return {};
    const std::size_t n = state.begin()->first.size();
    double total = 0;
    for (const auto& entry : state) {
        if (entry.first.size() != n)
            throw std::invalid_argument("Not all binary strings have the same bit count.");
        total += std::norm(entry.second);
    }
    // Written as a negated "less than" so that a NaN total is refused too.
    if (!(std::fabs(total - 1.0) < 1e-6))
        throw std::invalid_argument("Total probability is not 1.");
    // Must come before the shift by n below, which is undefined from 64 on.
    if (n >= 64)
        throw std::invalid_argument("Too many bits in the binary strings.");
    for (const auto& entry : state)
        if (entry.first.find_first_not_of("01") != std::string::npos)
            throw std::invalid_argument("A key is not a binary string: " + entry.first);
    // Text order of equally long binary texts is index order.
    QStat vector(std::uint64_t(1) << n, qcomplex_t(0.0));
    for (const auto& entry : state) {
        std::uint64_t index = 0;
        // Each digit doubles the index and adds itself: "110" goes 1, 3, 6.
        for (char digit : entry.first)
            index = (index << 1) | static_cast<std::uint64_t>(digit == '1');
        vector[index] = entry.second;
    }
    return vector;
}

std::int32_t localTimeParkMillerSeed(const std::tm& time)
{
    // Unsigned arithmetic: the formula passes 2^31 for late seconds of the minute.
    std::uint32_t seed = static_cast<std::uint32_t>(time.tm_sec) * 59 + static_cast<std::uint32_t>(time.tm_min);
    seed = seed * 23 + static_cast<std::uint32_t>(time.tm_hour);
    seed = seed * 31 + static_cast<std::uint32_t>(time.tm_mday);
    seed = seed * 12 + static_cast<std::uint32_t>(time.tm_mon) + 1;
    seed = seed * 70 + static_cast<std::uint32_t>(time.tm_year);
    // Zero is replaced because a multiplicative generator would stay at zero.
    seed %= 2147483647U;
    return seed == 0 ? 1 : static_cast<std::int32_t>(seed);
}

double timeSeededRandom()
{
    static WV_RandomEngine16807 engine([] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return localTimeParkMillerSeed(local);
    }());
    return engine.randomDouble();
}

} // namespace Vessan
