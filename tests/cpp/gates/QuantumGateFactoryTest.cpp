// The gate factories: what start-up registration put in each table, lookups
// by name and signature, misses, and the first-registration-wins rule.
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate.h"
#include "Core/Utilities/Tools/TransformQGateType.h"
#include "GateTestSupport.h"

namespace Vessan::QGATE_SPACE {

using gates_test::matrixOf;

namespace {

// The 37 gate class names, one object of each.
std::map<std::string, std::unique_ptr<QuantumGate>> oneOfEachClass()
{
    std::map<std::string, std::unique_ptr<QuantumGate>> gates;
    // The key comes from the type-name table, not from the class written below. Two gates mapped
    // to one name would replace each other, reset deleting the earlier one, and the map would end
    // up smaller than 37.
    auto add = [&](QuantumGate* g) { gates[TransformQGateType::getInstance()[GateType(g->getGateType())]].reset(g); };
    for (QuantumGate* g : std::initializer_list<QuantumGate*>{
             new I, new X, new Y, new Z, new X1, new Y1, new Z1, new H, new S, new T, new ECHO, new BARRIER,
             new RX(0.1), new RY(0.2), new RZ(0.3), new U1(0.4), new P(0.5), new RPhi(0.6, 0.7), new U2(0.8, 0.9),
             new U3(1.0, 1.1, 1.2), new U4(1.3, 1.4, 1.5, 1.6), new CU(1.7, 1.8, 1.9, 2.0), new CNOT, new CZ, new MS,
             new CPHASE(2.1), new CP(2.2), new RXX(2.3), new RYY(2.4), new RZZ(2.5), new RZX(2.6),
             new ISWAPTheta(2.7), new ISWAP, new SQISWAP, new SWAP, new QDoubleGate(QStat(16, 0.5)),
             new OracularGate(QStat(4, 0.5))})
        add(g);
    return gates;
}

// Counts the names that the factory for signature Args knows. Args must be spelled out because
// they select the factory singleton, while Values are deduced. Values are taken by copy, so
// callers wrap reference arguments in std::ref or std::cref. A null result is a miss; an
// invalid_argument is a hit, since a creator had to be found before it could refuse.
template <typename... Args, typename... Values>
std::size_t countRegistered(const std::vector<std::string>& names, Values... values)
{
    std::size_t count = 0;
    gates_test::CerrCapture quiet;
    for (const auto& name : names) {
        try {
            std::unique_ptr<QuantumGate> gate(QuantumGateFactory<Args...>::getInstance().createGate(name, values...));
            count += gate != nullptr;
        } catch (const std::invalid_argument&) {
            ++count; // a creator that refused the arguments
        }
    }
    return count;
}

} // namespace

TEST(QuantumGateFactory, EveryClassIsMadeByNameThroughTheCopyingFactory)
{
    // The map keeps owning the originals; the factory only gets a plain pointer to copy from, and
    // the copy has its own owner.
    const auto gates = oneOfEachClass();
    ASSERT_EQ(gates.size(), 37u);
    for (const auto& [name, original] : gates) {
        SCOPED_TRACE(name);
        std::unique_ptr<QuantumGate> copy(
            QuantumGateFactory<QuantumGate*>::getInstance().createGate(name, original.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getGateType(), original->getGateType());
        EXPECT_EQ(copy->getOperationNum(), original->getOperationNum());
        EXPECT_EQ(matrixOf(*copy), matrixOf(*original));
        // Equal type codes and matrices could still come from a different class, so the dynamic
        // types are compared too.
        EXPECT_EQ(typeid(*copy), typeid(*original)) << "the name creates its own class";
    }
}

TEST(QuantumGateFactory, EachSignatureHoldsItsClasses)
{
    std::vector<std::string> names;
    for (const auto& entry : oneOfEachClass())
        names.push_back(entry.first);
    // The signatures take double&, which cannot bind to a literal, hence the named variables.
    double a = 0.1, b = 0.2, c = 0.3, d = 0.4;
    QStat four{1.0, 0.0, 0.0, 1.0};
    const QStat oracle(4, 1.0);
    std::string oracleName = "oracle";
    // Twelve one-qubit names such as H and BARRIER plus CNOT, CZ, MS, ISWAP, SQISWAP and SWAP need
    // no argument: 12 + 6 = 18.
    EXPECT_EQ(countRegistered<>(names), 18u);
    // RX, RY, RZ, U1 and P on one qubit plus seven two-qubit gates from CPHASE to ISWAPTheta: 5 +
    // 7 = 12.
    EXPECT_EQ(countRegistered<double&>(names, std::ref(a)), 12u);
    EXPECT_EQ((countRegistered<double&, double&>(names, std::ref(a), std::ref(b))), 2u);
    EXPECT_EQ((countRegistered<double&, double&, double&>(names, std::ref(a), std::ref(b), std::ref(c))), 1u);
    EXPECT_EQ((countRegistered<double&, double&, double&, double&>(names, std::ref(a), std::ref(b), std::ref(c),
                                                                   std::ref(d))),
              2u);
    // const QStat& and QStat& are different template arguments and so different factories, which
    // is why this count differs from the last one.
    EXPECT_EQ(countRegistered<const QStat&>(names, std::cref(oracle)), 1u);
    EXPECT_EQ(countRegistered<std::string&>(names, std::ref(oracleName)), 1u);
    // U4, U3 and CU take the 4 entries; QDoubleGate refuses them.
    EXPECT_EQ(countRegistered<QStat&>(names, std::ref(four)), 4u);
}

TEST(QuantumGateFactory, MissesYieldNull)
{
    double angle = 0.5;
    // Each signature has its own table, so a name known under another signature is still a miss
    // here.
    auto& oneAngle = QuantumGateFactory<double&>::getInstance();
    EXPECT_EQ(oneAngle.createGate("U3", angle), nullptr) << "U3 is not a one-angle gate";
    EXPECT_EQ(oneAngle.createGate("rx", angle), nullptr) << "names are case-sensitive";
    EXPECT_EQ(oneAngle.createGate("RX_GATE", angle), nullptr);
    EXPECT_EQ(QuantumGateFactory<>::getInstance().createGate("RX"), nullptr);
    std::unique_ptr<QuantumGate> rx(oneAngle.createGate("RX", angle));
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->getGateType(), RX_GATE);
}

TEST(QuantumGateFactory, FirstRegistrationWins)
{
    auto& factory = QuantumGateFactory<>::getInstance();
    // The factory is a singleton shared with the other tests. A second claim on a taken name
    // returns false and leaves the first creator in place, so the lookup below still yields a
    // Hadamard gate.
    EXPECT_FALSE(factory.registClass("H", [] { return static_cast<QuantumGate*>(new X); }));
    std::unique_ptr<QuantumGate> h(factory.createGate("H"));
    EXPECT_EQ(h->getGateType(), HADAMARD_GATE);

    // An empty creator is refused at registration and leaves no entry, so the lookup misses as it
    // does for an unknown name.
    EXPECT_FALSE(factory.registClass("EmptyCreatorGate", {}));
    EXPECT_EQ(factory.createGate("EmptyCreatorGate"), nullptr);

    // Nothing here removes this entry again, so the name must not be one that another test in the
    // same process expects to be free.
    EXPECT_TRUE(factory.registClass("FactoryTestGate", [] { return static_cast<QuantumGate*>(new Y); }));
    EXPECT_FALSE(factory.registClass("FactoryTestGate", [] { return static_cast<QuantumGate*>(new Z); }));
    std::unique_ptr<QuantumGate> y(factory.createGate("FactoryTestGate"));
    EXPECT_EQ(y->getGateType(), PAULI_Y_GATE);
}

} // namespace Vessan::QGATE_SPACE
