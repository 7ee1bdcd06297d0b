/*
 * Checks two random sources by their exact sequences instead of by statistics: the Park-Miller
 * engine, x -> 16807 x mod (2^31 - 1), behind getRandomDouble, and the mt19937_64 behind
 * uniformRandom. Draws are turned back into integer states, or rebuilt from a reference generator,
 * so that a lost or repeated step shows. Both default sources are shared state, so a test either
 * reseeds first or takes one draw and continues from there.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/VirtualQuantumProcessor/QPUImpl.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"

namespace Vessan {

TEST(RandomEngine, ParkMillerPublishedCheck)
{
    // Park & Miller (1988): from seed 1 the 10000th state is 1043618065.
    WV_RandomEngine16807 engine(1);
    EXPECT_DOUBLE_EQ(engine.randomDouble(), 16807.0 / 2147483647.0);
    // Starts at 1 because the check above already took the first draw, which makes 10000 in all.
    for (int i = 1; i < 10000; ++i)
        engine.randomDouble();
    EXPECT_EQ(engine.currentSeed(), 1043618065);
}

TEST(RandomEngine, NegativeSeedAndDrawRange)
{
    // Modulo 2^31 - 1, the seed -1 is the same as 2147483646. One step gives -16807, which is
    // 2147466840 once brought into the positive range.
    WV_RandomEngine16807 engine(-1);
    EXPECT_DOUBLE_EQ(engine.randomDouble(), (2147483647.0 - 16807.0) / 2147483647.0);
    EXPECT_EQ(engine.currentSeed(), 2147483647 - 16807);
    for (double v : engine.randomDoubles(1000)) {
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

TEST(RandomEngine, SeedsStuckAtZeroBecomeOne)
{
    // These seeds are all 0 modulo 2^31 - 1, and 0 times 16807 stays 0, so the engine would return
    // zero for ever.
    for (std::int32_t seed : {0, 2147483647, -2147483647})
        EXPECT_EQ(usableParkMillerSeed(seed), 1) << seed;
    EXPECT_EQ(usableParkMillerSeed(5), 5);
}

TEST(UniformRandom, MersenneTwisterPublishedCheckAndRange)
{
    // The standard's check: from the default seed 5489 the 10000th output of
    // mt19937_64 is 9981545732273789042; a draw keeps its top 53 bits.
    seedUniformRandom(5489);
    // Declared outside the loop because the check below needs the last draw.
    double u = 0.0;
    for (int i = 0; i < 10000; ++i) {
        u = uniformRandom(0.0, 1.0);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    // A 53-bit integer fits a double exactly, so the comparison needs no tolerance.
    EXPECT_EQ(u, static_cast<double>(9981545732273789042ULL >> 11) * 0x1.0p-53);
    EXPECT_EQ(uniformRandom(2.5, 2.5), 2.5);
    seedUniformRandom(5489);
    const double first = uniformRandom(0.0, 1.0);
    seedUniformRandom(5489);
    // The same draw is stretched over a range of width 4 and shifted to its lower bound.
    EXPECT_EQ(uniformRandom(-1.0, 3.0), -1.0 + 4.0 * first);
}

namespace {

// Fills in the pure virtual methods with constants, so that only the engine handling inherited
// from QPUImpl is at work.
class CountingQPU : public QPUImpl
{
public:
    bool measureQubit(std::size_t) override { return false; }
    QError probabilityMeasure(Qnum&, prob_vec&) override { return 2; }
    QError initState(std::size_t, const QStat&) override { return 2; }
    QError initState(std::size_t, std::size_t, std::size_t) override { return 2; }
    QError applySingleGate(std::size_t, QStat&, bool, int) override { return 2; }
    QError applyControlledSingleGate(std::size_t, Qnum&, QStat&, bool, int) override { return 2; }
    QError applyDoubleGate(std::size_t, std::size_t, QStat&, bool, int) override { return 2; }
    QError applyControlledDoubleGate(std::size_t, std::size_t, Qnum&, QStat&, bool, int) override { return 2; }
    QError process_noise(Qnum&, QStat&) override { return 2; }
    QError debug(std::shared_ptr<AbstractQDebugNode>) override { return 2; }
    QStat getQState() override { return {}; }
    QError resetQubit(std::size_t) override { return 2; }
    void set_parallel_threads(std::size_t) override {}
};

// The Park-Miller state behind a draw, and the draw after it.
std::int64_t stateOf(double draw) { return std::llround(draw * 2147483647.0); }
// Needs 64 bits: the product can reach about 3.6e13 before the remainder is taken.
std::int64_t nextState(std::int64_t s) { return s * 16807 % 2147483647; }

} // namespace

TEST(DefaultEngine, SharedByBackEndsAndRestoredByNull)
{
    CountingQPU a, b;
    const double x1 = a.getRandomDouble();
    const double x2 = b.getRandomDouble();
    EXPECT_EQ(stateOf(x2), nextState(stateOf(x1))) << "one common sequence";

    WV_RandomEngine16807 own(1);
    a.setRandomEngine(&own);
    EXPECT_DOUBLE_EQ(a.getRandomDouble(), 16807.0 / 2147483647.0);
    a.setRandomEngine(nullptr);
    const double x3 = a.getRandomDouble();
    // The third shared draw follows x2 directly, so the draw from the private engine did not
    // advance the shared one.
    EXPECT_EQ(stateOf(x3), nextState(stateOf(x2)));
}

TEST(DefaultEngine, ConcurrentDrawsLoseNoState)
{
    // Draws from several threads at once are still one Park-Miller sequence:
    // every state appears once, none is skipped or repeated.
    CountingQPU qpu;
    // Earlier draws leave the shared engine at an unknown position, so one draw before the threads
    // start fixes where the expected sequence begins.
    const std::int64_t start = stateOf(qpu.getRandomDouble());
    constexpr int threads = 4, perThread = 5000;
    // Sized before the threads start. Each worker appends only to its own inner vector, so the
    // recording needs no lock.
    std::vector<std::vector<std::int64_t>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&qpu, &drawn, t] {
            for (int i = 0; i < perThread; ++i)
                drawn[t].push_back(stateOf(qpu.getRandomDouble()));
        });
    for (auto& w : workers)
        w.join();
    // The period is far longer than 20000 steps, so all expected states differ. A repeated state
    // would make this set too small, and a skipped one would bring in a state beyond the expected
    // end.
    std::set<std::int64_t> seen;
    for (const auto& d : drawn)
        seen.insert(d.begin(), d.end());
    std::set<std::int64_t> expected;
    std::int64_t s = start;
    for (int i = 0; i < threads * perThread; ++i)
        expected.insert(s = nextState(s));
    EXPECT_EQ(seen, expected);
}

TEST(UniformRandom, ConcurrentDrawsLoseNoOutput)
{
    seedUniformRandom(99);
    constexpr int threads = 4, perThread = 5000;
    std::vector<std::vector<double>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&drawn, t] {
            for (int i = 0; i < perThread; ++i)
                drawn[t].push_back(uniformRandom(0.0, 1.0));
        });
    for (auto& w : workers)
        w.join();
    // A multiset keeps counts, because different 64-bit outputs can share their top 53 bits and
    // give equal doubles. It also drops the order, which depends on thread scheduling.
    std::multiset<double> seen;
    for (const auto& d : drawn)
        seen.insert(d.begin(), d.end());
    std::mt19937_64 reference(99);
    std::multiset<double> expected;
    for (int i = 0; i < threads * perThread; ++i)
        expected.insert(static_cast<double>(reference() >> 11) * 0x1.0p-53);
    EXPECT_EQ(seen, expected);
}

} // namespace Vessan
