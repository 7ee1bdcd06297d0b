#include <cstdint>

#include <gtest/gtest.h>

#include "Core/VirtualQuantumProcessor/RandomEngine.h"

using namespace Vessan;

TEST(RandomEngine, ParkMillerPublishedCheck)
{
    // Park & Miller (1988): from seed 1 the 10000th state is 1043618065.
    WV_RandomEngine16807 engine(1);
    EXPECT_DOUBLE_EQ(engine.randomDouble(), 16807.0 / 2147483647.0);
    for (int i = 1; i < 10000; ++i)
        engine.randomDouble();
    EXPECT_EQ(engine.currentSeed(), 1043618065);
}

TEST(RandomEngine, NegativeSeedAndDrawRange)
{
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
    for (std::int32_t seed : {0, 2147483647, -2147483647})
        EXPECT_EQ(usableParkMillerSeed(seed), 1) << seed;
    EXPECT_EQ(usableParkMillerSeed(5), 5);
}
