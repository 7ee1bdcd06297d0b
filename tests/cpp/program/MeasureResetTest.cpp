/*
 * Checks that measurement and reset nodes keep the qubit and classical bit they are given, and
 * that unusable arguments are refused when the node is created. Handles are built through the
 * public constructors and Measure, or directly through the factories when the class name itself is
 * under test. The refusal cases also pin down which layer reports the error. The last test
 * registers a creator with the reset factory's instance, which outlives the test.
 */
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QReset.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

TEST(MeasureReset, NodesHoldWhatTheyWereMadeWith)
{
    FakePool q({3});
    FakeCMem c(2);
    // Index 1 is used so that a mix-up with the first classical bit would be noticed.
    QMeasure measure = Measure(q[0], c.condition(1));
    EXPECT_EQ(measure.getQuBit(), q[0]);
    EXPECT_EQ(measure.getCBit(), c[1]);
    EXPECT_EQ(std::dynamic_pointer_cast<QNode>(measure.getImplementationPtr())->getNodeType(), MEASURE_NODE);
    QMeasure copy = measure;
    // Copying a handle does not copy the node; both handles share one implementation.
    EXPECT_EQ(copy.getImplementationPtr(), measure.getImplementationPtr());

    QReset reset(q[0]);
    EXPECT_EQ(reset.getQuBit(), q[0]);
    EXPECT_EQ(std::dynamic_pointer_cast<QNode>(reset.getImplementationPtr())->getNodeType(), RESET_NODE);
}

TEST(MeasureReset, Refusals)
{
    FakePool q({0});
    FakeCMem c(1);
    // The expression c0 + 1 contains a bit but is not a plain bit, so it cannot serve as the
    // target of a measurement.
    CExpr* sum = CExprFactory::getInstance().makeFromOperation(CExprFactory::getInstance().makeFromCBit(c[0]),
                                                               CExprFactory::getInstance().makeFromValue(1), OP_PLUS);
    // The first three entries fail in Measure because the condition does not name a bit. A null
    // qubit gets past that check and is refused by the factory, and a null bit already fails while
    // the condition is being built.
    const Refusal invalid[] = {
        {"operator condition", [&] { Measure(q[0], ClassicalCondition(sum)); }, "param error",
         {"Vessan::Measure param error"}},
        {"constant condition",
         [&] { Measure(q[0], ClassicalCondition(CExprFactory::getInstance().makeFromValue(0))); }, "param error",
         {"Vessan::Measure param error"}},
        {"no expression", [&] { Measure(q[0], ClassicalCondition(static_cast<CExpr*>(nullptr))); }, "param error",
         {"Vessan::Measure param error"}},
        {"null qubit", [&] { Measure(nullptr, c.condition(0)); }, "param error",
         {"Vessan::QuantumMeasureFactory::getQuantumMeasure param error"}},
        {"null reset qubit", [&] { QReset r(nullptr); }, "param error",
         {"Vessan::QResetFactory::getQuantumReset param error"}},
        {"null bit", [&] { ClassicalCondition cc(static_cast<CBit*>(nullptr)); }, "param error",
         {"Vessan::ClassicalCondition::ClassicalCondition param error"}},
    };
    for (const auto& r : invalid)
        expectRefusal<std::invalid_argument>(r);
    // An unknown class name is a runtime error, unlike the invalid arguments above, even though
    // the qubit and bit passed here are valid.
    expectRefusal<std::runtime_error>(
        {"unknown measure class", [&] { QuantumMeasureFactory::getInstance().getQuantumMeasure("Nope", q[0], c[0]); },
         "can not find targit measure class",
         {"Vessan::QuantumMeasureFactory::getQuantumMeasure can not find targit measure class"}});
    expectRefusal<std::runtime_error>(
        {"unknown reset class", [&] { QResetFactory::getInstance().getQuantumReset("Nope", q[0]); },
         "can not find targit reset class",
         {"Vessan::QResetFactory::getQuantumReset can not find targit reset class"}});
}

TEST(MeasureReset, FirstRegistrationStays)
{
    FakePool q({0});
    // Static storage lets the lambda count calls without a capture and keeps the counter valid
    // after the test body ends.
    static int calls = 0;
    QResetFactory::getInstance().registClass("TavrenReset", [](Qubit*) -> AbstractQuantumReset* {
        ++calls;
        return nullptr;
    });
    QReset reset(q[0]);
    // A count of 0 and a working reset show that the later creator, which would return null, did
    // not take over.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(reset.getQuBit(), q[0]);
}

} // namespace Vessan::program_test
