// Every gate class against its closed form: SciPy's expm of the generator or
// the explicit formula (fixtures/make_gate_matrices.py).
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate.h"
#include "Core/Utilities/Tools/TransformQGateType.h"
#include "GateTestSupport.h"

namespace Vessan::QGATE_SPACE {

using gates_test::maxDifference;

namespace {

std::unique_ptr<QuantumGate> makeGate(const std::string& name, std::vector<double> p)
{
    switch (p.size()) {
    case 0:
        return std::unique_ptr<QuantumGate>(QuantumGateFactory<>::getInstance().createGate(name));
    case 1:
        return std::unique_ptr<QuantumGate>(QuantumGateFactory<double&>::getInstance().createGate(name, p[0]));
    case 2:
        return std::unique_ptr<QuantumGate>(
            QuantumGateFactory<double&, double&>::getInstance().createGate(name, p[0], p[1]));
    case 3:
        return std::unique_ptr<QuantumGate>(
            QuantumGateFactory<double&, double&, double&>::getInstance().createGate(name, p[0], p[1], p[2]));
    default:
        return std::unique_ptr<QuantumGate>(QuantumGateFactory<double&, double&, double&, double&>::getInstance()
                                                .createGate(name, p[0], p[1], p[2], p[3]));
    }
}

// The matrix that the U4 formula gives for the stored angles.
QStat u4FromAngles(const AbstractAngleParameter& angles)
{
    U4 gate(angles.getAlpha(), angles.getBeta(), angles.getGamma(), angles.getDelta());
    QStat m;
    gate.getMatrix(m);
    return m;
}

QStat lowerRightBlock(const QStat& m)
{
    return {m[10], m[11], m[14], m[15]};
}

} // namespace

TEST(GateMatrix, EveryClassMatchesItsClosedForm)
{
    const auto cases = gates_test::gateCases();
    ASSERT_EQ(cases.size(), 105u);
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " with " + std::to_string(c.params.size()) + " parameters");
        auto gate = makeGate(c.name, c.params);
        ASSERT_TRUE(gate) << "no creator";
        covered.insert(c.name);

        QStat m;
        gate->getMatrix(m);
        EXPECT_LT(maxDifference(m, c.matrix), 1e-14) << gates_test::describe(m);
        EXPECT_EQ(gate->getGateType(), TransformQGateType::getInstance()[c.name]);
        EXPECT_EQ(gate->getOperationNum(), c.matrix.size() == 4 ? 1 : 2);

        if (c.params.size() == 1) {
            auto* single = dynamic_cast<AbstractSingleAngleParameter*>(gate.get());
            ASSERT_NE(single, nullptr);
            EXPECT_EQ(single->getParameter(), c.params[0]);
        }
        // The stored angles give the matrix through the U4 formula (RPhi's β only holds θ).
        if (auto* one = dynamic_cast<U4*>(gate.get()); one && c.name != "RPhi") {
            EXPECT_LT(maxDifference(u4FromAngles(*one), m), 1e-14);
        }
        if (auto* cu = dynamic_cast<CU*>(gate.get()); cu && c.name != "MS") {
            EXPECT_LT(maxDifference(u4FromAngles(*cu), lowerRightBlock(m)), 1e-14);
        }
    }
    // Every class but the matrix-built QDoubleGate and OracularGate.
    EXPECT_EQ(covered.size(), 35u);
}

TEST(GateMatrix, KeptParametersAreTheConstructorArguments)
{
    RPhi rphi(0.4, -1.3);
    EXPECT_EQ(rphi.getBeta(), 0.4);
    EXPECT_EQ(rphi.getPhi(), -1.3);
    U2 u2(0.7, -2.5);
    EXPECT_EQ(u2.getPhi(), 0.7);
    EXPECT_EQ(u2.getLambda(), -2.5);
    EXPECT_DOUBLE_EQ(u2.getAlpha(), (0.7 - 2.5) / 2);
    U3 u3(1.1, 2.2, -0.3);
    EXPECT_EQ(u3.getTheta(), 1.1);
    EXPECT_EQ(u3.getPhi(), 2.2);
    EXPECT_EQ(u3.getLambda(), -0.3);
    CPHASE cphase(0.9);
    EXPECT_EQ(cphase.getParameter(), 0.9);
    EXPECT_DOUBLE_EQ(cphase.getAlpha(), 0.45);
}

TEST(GateMatrix, MatrixBuiltGatesKeepTheirEntries)
{
    QStat sixteen(16);
    for (std::size_t i = 0; i < sixteen.size(); ++i)
        sixteen[i] = {double(i), -0.5 * double(i)}; // not unitary: stored as given
    QDoubleGate two(sixteen);
    QStat m;
    two.getMatrix(m);
    EXPECT_EQ(m, sixteen);
    EXPECT_EQ(two.getGateType(), TWO_QUBIT_GATE);
    EXPECT_EQ(two.getOperationNum(), 2);

    const QStat sixtyFour(64, 0.125);
    OracularGate oracle(sixtyFour);
    oracle.getMatrix(m);
    EXPECT_EQ(m, sixtyFour);
    EXPECT_EQ(oracle.getOperationNum(), -1);
    EXPECT_EQ(oracle.getGateType(), ORACLE_GATE);
    EXPECT_EQ(oracle.getGateName(), "Matrix");

    OracularGate named(std::string("Grover"));
    named.getMatrix(m);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(named.getGateName(), "Grover");
    EXPECT_EQ(named.getOperationNum(), -1);

    const QStat block{qcomplex_t(0, 1), 0.0, 0.0, qcomplex_t(0, -1)};
    CU cu(block);
    cu.getMatrix(m);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(m[5], 1.0);
    EXPECT_EQ(lowerRightBlock(m), block);
    EXPECT_EQ(cu.getGateType(), CU_GATE);
}

TEST(GateMatrix, SwapAlwaysAnswersItsOwnType)
{
    SWAP swap;
    swap.setGateType(PAULI_Z_GATE);
    EXPECT_EQ(swap.getGateType(), SWAP_GATE);
    X x;
    x.setGateType(PAULI_Z_GATE);
    EXPECT_EQ(x.getGateType(), PAULI_Z_GATE);
}

} // namespace Vessan::QGATE_SPACE
