// The angle extraction and U3 from a matrix: worked cases and round trips
// matrix -> angles -> matrix on random unitaries (SciPy's unitary_group).
#include <cmath>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate.h"
#include "GateTestSupport.h"

namespace Vessan::QGATE_SPACE {

using gates_test::matrixOf;
using gates_test::kPi;
using gates_test::maxDifference;

namespace {

struct Expected
{
    const char* what;
    QStat matrix;
    double alpha, beta, gamma, delta;
};

// Distance of two angles on the circle.
double angleDistance(double a, double b)
{
    return std::abs(std::remainder(a - b, 2 * kPi));
}

} // namespace

TEST(AngleExtraction, WorkedCases)
{
    const double r = 0.7071067811865475;
    const qcomplex_t tiny(1e-17, 1e-17);
    const Expected cases[] = {
        {"identity", {1.0, 0.0, 0.0, 1.0}, 0, 0, 0, 0},
        {"Z: the angles Z stores", {1.0, 0.0, 0.0, -1.0}, kPi / 2, kPi, 0, 0},
        {"X: |m00| = 0, not the angles X stores", {0.0, 1.0, 1.0, 0.0}, -kPi / 2, kPi, kPi, 0},
        {"H: gamma one unit above pi/2", {r, r, r, -r}, kPi / 2, 0, 1.5707963267948968, kPi},
        {"negative zero imaginary part: ph is pi", {1.0, 0.0, 0.0, qcomplex_t(-1.0, -0.0)}, kPi / 2, kPi, 0, 0},
        {"both parts below 2^-52: ph is 0", {1.0, 0.0, 0.0, tiny}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        U4 gate(c.matrix);
        EXPECT_DOUBLE_EQ(gate.getAlpha(), c.alpha);
        EXPECT_DOUBLE_EQ(gate.getBeta(), c.beta);
        EXPECT_EQ(gate.getGamma(), c.gamma);
        EXPECT_DOUBLE_EQ(gate.getDelta(), c.delta);
        EXPECT_EQ(matrixOf(gate), c.matrix) << "the given matrix is stored unchanged";
        EXPECT_EQ(gate.getGateType(), U4_GATE);
    }
}

TEST(AngleExtraction, U4AndCURoundTrips)
{
    const auto unitaries = gates_test::unitaryCases();
    ASSERT_GE(unitaries.size(), 14u);
    for (const auto& m : unitaries) {
        if (m.size() != 4)
            continue;
        SCOPED_TRACE(gates_test::describe(m));
        U4 extracted(m);
        U4 rebuilt(extracted.getAlpha(), extracted.getBeta(), extracted.getGamma(), extracted.getDelta());
        EXPECT_LT(maxDifference(matrixOf(rebuilt), m), 1e-13);

        CU controlled(m);
        CU controlledRebuilt(controlled.getAlpha(), controlled.getBeta(), controlled.getGamma(),
                             controlled.getDelta());
        EXPECT_LT(maxDifference(matrixOf(controlledRebuilt), matrixOf(controlled)), 1e-13);
    }
}

TEST(AngleExtraction, U3FromAMatrixDropsTheGlobalPhase)
{
    const qcomplex_t chi = std::polar(1.0, 2.3);
    for (const auto& m : gates_test::unitaryCases()) {
        if (m.size() != 4 || std::abs(m[0]) < 1e-6)
            continue;
        SCOPED_TRACE(gates_test::describe(m));
        // Reference: the same unitary with m00 turned real and positive.
        QStat expected(m);
        const qcomplex_t unphase = std::conj(m[0]) / std::abs(m[0]);
        for (auto& z : expected)
            z *= unphase;
        QStat shifted(m);
        for (auto& z : shifted)
            z *= chi;
        U3 gate(shifted);
        EXPECT_LT(maxDifference(matrixOf(gate), expected), 1e-13);
        EXPECT_EQ(gate.getGateType(), U3_GATE);
        // The top-left 2x2 block of a larger square matrix is what is read.
        QStat big(16, 0.0);
        big[0] = shifted[0], big[1] = shifted[1], big[4] = shifted[2], big[5] = shifted[3];
        big[10] = big[15] = 1.0;
        EXPECT_LT(maxDifference(matrixOf(U3(big)), expected), 1e-13);
    }
}

TEST(AngleExtraction, U3AnglesComeBackFromItsOwnMatrix)
{
    for (const auto& c : gates_test::gateCases()) {
        if (c.name != "U3")
            continue;
        const double theta = c.params[0], phi = c.params[1], lambda = c.params[2];
        ASSERT_TRUE(theta > 0 && theta < kPi);
        U3 gate(c.matrix);
        EXPECT_NEAR(gate.getTheta(), theta, 1e-13);
        EXPECT_LT(angleDistance(gate.getPhi(), phi), 1e-13);
        EXPECT_LT(angleDistance(gate.getLambda(), lambda), 1e-13);
        // U3 from angles extracts its U4 angles from its own matrix.
        U3 fromAngles(theta, phi, lambda);
        U4 rebuilt(fromAngles.getAlpha(), fromAngles.getBeta(), fromAngles.getGamma(), fromAngles.getDelta());
        EXPECT_LT(maxDifference(matrixOf(rebuilt), c.matrix), 1e-13);
    }
}

} // namespace Vessan::QGATE_SPACE
