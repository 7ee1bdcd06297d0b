// Runs of Pauli rotations applied coset by coset in registers equal the same
// rotations applied one after another by the operator's definition
// (exp(-i phi P) = cos phi - i sin phi P, P|i> = i^y (-1)^|i & z| |i ^ x>), for
// strings with X, Y and Z letters and without flips, runs of the largest span
// and of fewer cosets than register lanes, and cosets taken in pieces as
// threads take them.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Variational/RotationRuns.h"
#include "tests/cpp/simulation/StateTestSupport.h"

namespace rotation_runs_test {
namespace {

using Vessan::simtest::randomState;
using Vessan::QStat;
using Vessan::qcomplex_t;

struct Row
{
    std::uint64_t x, z;
    double phi;
};

// exp(-i phi P) s from the definition, on a copy.
QStat rotated(const QStat& s, const Row& r)
{
    const int y = __builtin_popcountll(r.x & r.z);
    const qcomplex_t phase = std::pow(qcomplex_t(0.0, 1.0), y);
    QStat ps(s.size());
    for (std::uint64_t i = 0; i < s.size(); ++i)
        ps[i ^ r.x] = phase * (__builtin_popcountll(i & r.z) % 2 ? -1.0 : 1.0) * s[i];
    QStat out(s.size());
    for (std::uint64_t i = 0; i < s.size(); ++i)
        out[i] = std::cos(r.phi) * s[i] - qcomplex_t(0.0, std::sin(r.phi)) * ps[i];
    return out;
}

// Rows whose flips stay within `flipBits` (a span of at most that many
// dimensions); every fifth row flips nothing.
std::vector<Row> randomRows(std::size_t n, std::uint64_t flipBits, int count, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> angle(-1.5, 1.5);
    std::vector<Row> rows;
    for (int k = 0; k < count; ++k) {
        const std::uint64_t x = k % 5 == 4 ? 0 : (rng() & flipBits) | (flipBits & (~flipBits + 1));
        rows.push_back({x, rng() & ((std::uint64_t(1) << n) - 1), angle(rng)});
    }
    return rows;
}

struct RunCase
{
    std::size_t n;
    std::uint64_t flipBits;
    int rows;
};

TEST(RotationRuns, ARunEqualsItsRotationsOneAfterAnother)
{
    const RunCase cases[] = {
        {3, 0b111, 9},                // one coset, fewer than the register lanes
        {10, 0b1011000101, 30},       // five flip bits: 32 cosets of 32
        {12, 0b101101101011, 40},     // span 8: 16 cosets of 256
        {11, 0b10000000001, 12},      // far-apart bits
    };
    std::mt19937_64 rng(20261218);
    for (const RunCase& c : cases) {
        const std::vector<Row> rows = randomRows(c.n, c.flipBits, c.rows, rng);
        std::vector<std::uint64_t> xs, zs;
        std::vector<double> angles;
        for (const Row& r : rows) {
            xs.push_back(r.x);
            zs.push_back(r.z);
            angles.push_back(r.phi);
        }
        const QStat start = randomState(c.n, rng);
        QStat expected = start;
        for (const Row& r : rows)
            expected = rotated(expected, r);
        Vessan::RunScratch scratch;
        scratch.reserve(rows.size(), Vessan::kRunSpan);
        const Vessan::RunLayout layout =
            Vessan::prepareRun(xs.data(), zs.data(), angles.data(), 0, rows.size(), start.size(), scratch);
        EXPECT_EQ(layout.cosets * layout.size, start.size());
        QStat whole = start, pieces = start;
        Vessan::applyRunCosets(whole.data(), layout, scratch, 0, layout.cosets);
        // In three pieces with cuts off the register groups' boundaries.
        const std::uint64_t cuts[] = {0, layout.cosets / 3, layout.cosets / 3 + (layout.cosets + 1) / 2,
                                      layout.cosets};
        for (int p = 0; p < 3; ++p)
            Vessan::applyRunCosets(pieces.data(), layout, scratch, cuts[p], cuts[p + 1]);
        for (std::size_t i = 0; i < start.size(); ++i) {
            ASSERT_LT(std::abs(whole[i] - expected[i]), 1e-13) << c.n << " qubits, amplitude " << i;
            ASSERT_LT(std::abs(pieces[i] - expected[i]), 1e-13) << c.n << " qubits, amplitude " << i;
        }
    }
}

TEST(RotationRuns, EachRunIsTheLongestOfAtMostTheSpan)
{
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> xs;
    for (int k = 0; k < 80; ++k)
        xs.push_back(k % 6 == 0 ? 0 : std::uint64_t(1) << (rng() % 12) | std::uint64_t(1) << (rng() % 12));
    // The span of a set of masks: the rank of their bit matrix.
    auto rank = [](std::vector<std::uint64_t> v) {
        int r = 0;
        for (int bit = 63; bit >= 0; --bit) {
            auto pivot = std::find_if(v.begin(), v.end(), [bit](std::uint64_t m) { return m >> bit & 1; });
            if (pivot == v.end())
                continue;
            const std::uint64_t p = *pivot;
            v.erase(pivot);
            for (std::uint64_t& m : v)
                if (m >> bit & 1)
                    m ^= p;
            ++r;
        }
        return r;
    };
    for (int span : {1, 3, 8}) {
        const std::vector<std::size_t> ends = Vessan::rotationRunEnds(xs, span);
        for (std::size_t k = 0; k < xs.size(); ++k) {
            ASSERT_GT(ends[k], k);
            const std::vector<std::uint64_t> run(xs.begin() + k, xs.begin() + ends[k]);
            EXPECT_LE(rank(run), span) << "run from " << k;
            if (ends[k] < xs.size()) {
                std::vector<std::uint64_t> longer = run;
                longer.push_back(xs[ends[k]]);
                EXPECT_GT(rank(longer), span) << "run from " << k << " could go on";
            }
        }
    }
}

} // namespace
} // namespace rotation_runs_test
