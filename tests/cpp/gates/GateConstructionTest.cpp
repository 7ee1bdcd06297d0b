// Copy constructors and matrix constructors: what they copy, and the checks
// (null, other type, other family, wrong matrix size) with their location lines.
#include <functional>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate.h"
#include "GateTestSupport.h"

namespace Vessan::QGATE_SPACE {

using gates_test::kPi;
using gates_test::matrixOf;

namespace {

// location: "<function> <message>"; the text thrown is the message.
void expectInvalidArgument(const char* what, std::function<void()> construct, const std::string& location)
{
    gates_test::expectRefusal<std::invalid_argument>(
        {what, std::move(construct), location.substr(location.find(' ') + 1), {location}});
}

// A one-qubit gate whose matrix went wrong, for the getMatrix check.
struct BrokenU4 : U4
{
    BrokenU4() { gate_matrix.resize(3); }
};

} // namespace

TEST(GateConstruction, CopyRefusals)
{
    const std::string copyError = " Parameter qgate_old error";
    X x;
    Y y;
    H h;
    CNOT cnot;
    SWAP swap;
    RYY ryy(0.3);
    U4 posingAsRPhi(1.0, 2.0, 3.0, 4.0);
    posingAsRPhi.setGateType(RPHI_GATE);
    const struct
    {
        const char* what;
        std::function<void()> construct;
        std::string location;
    } cases[] = {
        {"U4 from null", [] { U4 g(static_cast<QuantumGate*>(nullptr)); }, "Vessan::QGATE_SPACE::U4::U4" + copyError},
        {"X from null fails in its base", [] { X g(nullptr); }, "Vessan::QGATE_SPACE::U4::U4" + copyError},
        {"X from Y", [&] { X g(&y); }, "Vessan::QGATE_SPACE::X::X" + copyError},
        {"I from X", [&] { I g(&x); }, "Vessan::QGATE_SPACE::I::I" + copyError},
        {"CNOT from null", [] { CNOT g(nullptr); }, "Vessan::QGATE_SPACE::QDoubleGate::QDoubleGate" + copyError},
        {"RXX from RYY", [&] { RXX g(&ryy); }, "Vessan::QGATE_SPACE::RXX::RXX" + copyError},
        {"OracularGate from null", [] { OracularGate g(static_cast<QuantumGate*>(nullptr)); },
         "Vessan::QGATE_SPACE::OracularGate::OracularGate" + copyError},
        {"OracularGate from H", [&] { OracularGate g(&h); },
         "Vessan::QGATE_SPACE::OracularGate::OracularGate" + copyError},
        // Gates of another family are refused rather than read as this one.
        {"U4 from CNOT", [&] { U4 g(&cnot); }, "Vessan::QGATE_SPACE::U4::U4" + copyError},
        {"QDoubleGate from H", [&] { QDoubleGate g(&h); },
         "Vessan::QGATE_SPACE::QDoubleGate::QDoubleGate" + copyError},
        {"CU from SWAP", [&] { CU g(&swap); }, "Vessan::QGATE_SPACE::CU::CU" + copyError},
        {"RPhi from a U4 typed 16", [&] { RPhi g(&posingAsRPhi); }, "Vessan::QGATE_SPACE::RPhi::RPhi" + copyError},
    };
    for (const auto& c : cases)
        expectInvalidArgument(c.what, c.construct, c.location);
}

TEST(GateConstruction, MatrixSizeRefusals)
{
    const std::string oneQubit = " the size of gate_matrix is error";
    const std::string twoQubit = " Given matrix is invalid.";
    const struct
    {
        const char* what;
        std::function<void()> construct;
        std::string location;
    } cases[] = {
        {"QDoubleGate from 4", [] { QDoubleGate g(QStat(4, 1.0)); },
         "Vessan::QGATE_SPACE::QDoubleGate::QDoubleGate" + twoQubit},
        {"QDoubleGate from 17", [] { QDoubleGate g(QStat(17, 1.0)); },
         "Vessan::QGATE_SPACE::QDoubleGate::QDoubleGate" + twoQubit},
        {"U4 from 3", [] { U4 g(QStat(3, 1.0)); }, "Vessan::QGATE_SPACE::U4::U4" + oneQubit},
        {"U4 from 16", [] { U4 g(QStat(16, 1.0)); }, "Vessan::QGATE_SPACE::U4::U4" + oneQubit},
        {"CU from 16", [] { CU g(QStat(16, 1.0)); }, "Vessan::QGATE_SPACE::CU::CU" + twoQubit},
        {"U3 from 5", [] { U3 g(QStat(5, 1.0)); }, "Vessan::QGATE_SPACE::U3::U3" + oneQubit},
        {"U3 from 1", [] { U3 g(QStat(1, 1.0)); }, "Vessan::QGATE_SPACE::U3::U3" + oneQubit},
        {"getMatrix of a 3-entry one-qubit gate", [] { matrixOf(BrokenU4()); },
         "Vessan::QGATE_SPACE::U4::getMatrix" + oneQubit},
        {"U4 copy of it uses its getMatrix", [] { BrokenU4 broken; U4 g(&broken); },
         "Vessan::QGATE_SPACE::U4::getMatrix" + oneQubit},
    };
    for (const auto& c : cases)
        expectInvalidArgument(c.what, c.construct, c.location);
}

TEST(GateConstruction, CopiesAreEqualGates)
{
    X x;
    X copy(&x);
    EXPECT_EQ(matrixOf(copy), matrixOf(x));
    EXPECT_EQ(copy.getGateType(), PAULI_X_GATE);
    EXPECT_EQ(copy.getOperationNum(), 1);
    EXPECT_EQ(copy.getGamma(), kPi);

    I identity;
    EXPECT_NO_THROW({ I copyOfI(&identity); });

    U3 u3(0.5, 1.5, -2.5);
    U3 u3Copy(&u3);
    EXPECT_EQ(matrixOf(u3Copy), matrixOf(u3));
    EXPECT_EQ(u3Copy.getTheta(), 0.5);
    EXPECT_EQ(u3Copy.getPhi(), 1.5);
    EXPECT_EQ(u3Copy.getLambda(), -2.5);

    ISWAPTheta iswap(0.8);
    ISWAPTheta iswapCopy(&iswap);
    EXPECT_EQ(iswapCopy.getParameter(), 0.8);
    EXPECT_EQ(matrixOf(iswapCopy), matrixOf(iswap));
    EXPECT_EQ(iswapCopy.getOperationNum(), 2);
}

TEST(GateConstruction, CUCopyIsAlwaysACU)
{
    CNOT cnot;
    CU copy(&cnot);
    EXPECT_EQ(copy.getGateType(), CU_GATE);
    EXPECT_EQ(matrixOf(copy), matrixOf(cnot));
    EXPECT_EQ(copy.getAlpha(), kPi / 2);
    EXPECT_EQ(copy.getBeta(), 0);
    EXPECT_EQ(copy.getGamma(), kPi);
    EXPECT_EQ(copy.getDelta(), kPi);
}

TEST(GateConstruction, OracleCopyIsNamedMatrix)
{
    OracularGate named(std::string("Grover"));
    OracularGate copy(&named);
    EXPECT_EQ(copy.getGateName(), "Matrix");
    EXPECT_EQ(copy.getGateType(), ORACLE_GATE);
    const QStat m(16, 0.25);
    OracularGate fromMatrix(m);
    EXPECT_EQ(matrixOf(OracularGate(&fromMatrix)), m);
}

} // namespace Vessan::QGATE_SPACE
