// The saved state record: what a debug node leaves there, its refusals, and
// that it never points into a destroyed or resized state vector.
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Core/Foundation/GateType.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/QDebugNode.h"
#include "Core/VirtualQuantumProcessor/SavedQState.h"

namespace Vessan {

namespace {

// Saves into the process-wide record, as the machines' debug node does.
class RecordingNode : public AbstractQDebugNode
{
public:
    // Hands the reference on without copying, so the record refers to the caller's vector itself.
    void saveStateVector(std::vector<std::complex<float>>& state) override
    {
        SavedQState::instance().setFloatState(state);
    }
    void saveStateVector(QStat& state) override { SavedQState::instance().setDoubleState(state); }
};

// Passes when check() throws std::runtime_error with exactly this text. A normal return is
// reported through ADD_FAILURE, and an exception of another type escapes to the test that called.
void expectCheckFails(const char* text)
{
    try {
        SavedQState::instance().check();
        ADD_FAILURE() << "check passed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

// The record outlives a single test, so a pointer left by one would be seen by the next. Both
// fields are reset directly, which brings back the "not saved yet" condition.
void clearRecord()
{
    auto& record = SavedQState::instance();
    record.floatState = nullptr;
    record.doubleState = nullptr;
}

} // namespace

TEST(SavedQState, CheckTexts)
{
    clearRecord();
    expectCheckFails("QVM state vector not saved yet.");
    std::vector<std::complex<float>> single(2);
    QStat both(2);
    auto& record = SavedQState::instance();
    record.setFloatState(single);
    // The field is written directly because setDoubleState clears floatState, as the end of this
    // test confirms. Through that setter the record could not hold both pointers at once.
    record.doubleState = &both;
    expectCheckFails("QVM state vector saved double complex same time.");
    record.setDoubleState(both);
    EXPECT_EQ(record.check().doubleState, &both);
    EXPECT_EQ(record.floatState, nullptr);
    // The two vectors are locals, so the record must let go of them before they are destroyed.
    clearRecord();
}

TEST(SavedQState, DebugNodeSeesTheLiveStateOfTheOpenMPBackEnd)
{
    clearRecord();
    auto node = std::make_shared<RecordingNode>();
    {
        CPUImplQPU<double> qpu;
        qpu.initState(2);
        EXPECT_EQ(qpu.debug(node), 2);
        QStat* saved = SavedQState::instance().check().doubleState;
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(*saved, qpu.getQState());
        QStat x = {0, 1, 1, 0};
        // The X gate moves the amplitude 1 from index 0 to index 1. Reading it through the pointer
        // taken before the gate shows that the record refers to the live vector.
        qpu.applySingleGate(0, x, false, PAULI_X_GATE);
        EXPECT_EQ((*saved)[1], qcomplex_t(1.0)) << "no copy: later gates show through";

        qpu.initState(2);
        EXPECT_NO_THROW(SavedQState::instance().check()) << "a run of the same size keeps the record";
        // Three qubits need 8 amplitudes instead of 4, so the vector changes size and the earlier
        // pointer must be dropped.
        qpu.initState(3);
        expectCheckFails("QVM state vector not saved yet.");
        // Saves again, so that the destructor at the end of the block has a record to clear.
        qpu.debug(node);
    }
    expectCheckFails("QVM state vector not saved yet.");
}

TEST(SavedQState, AnotherBackEndsDestructionLeavesTheRecord)
{
    clearRecord();
    auto node = std::make_shared<RecordingNode>();
    CPUImplQPU<double> kept;
    kept.initState(1);
    // The record now belongs to this back end. Destroying another one of the same size must not
    // clear it, so clearing has to depend on whose state is recorded.
    kept.debug(node);
    {
        CPUImplQPU<double> other;
        other.initState(1);
    }
    EXPECT_EQ(SavedQState::instance().check().doubleState->size(), 2u);
    clearRecord();
}

} // namespace Vessan
