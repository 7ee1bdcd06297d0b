// The gate application map: which back-end operation a gate node reaches,
// with which physical addresses, matrix and flags.
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QGateParseMap.h"
#include "GateTestSupport.h"

namespace Vessan {

using gates_test::matrixOf;

namespace {

// Records the last gate operation it was asked for; the matrix it receives is
// overwritten, as a back end applying the dagger in place would do.
class RecordingQPU : public QPUImpl
{
public:
    // Every recorded call replaces all fields, so nothing is left over from an earlier one. An
    // empty operation means that no gate operation was called.
    struct Call
    {
        std::string operation;
        std::vector<std::size_t> qubits; // the address arguments
        Qnum list;                       // the address list, when there is one
        Qnum targets;                    // the target list of the multi-qubit operations
        QStat matrix;
        bool dagger = false;
        int type = -100;
    } last;

    QError applySingleGate(std::size_t qn, QStat& m, bool dagger, int type) override
    {
        return record("applySingleGate", {qn}, {}, {}, m, dagger, type);
    }
    QError applyControlledSingleGate(std::size_t qn, Qnum& list, QStat& m, bool dagger, int type) override
    {
        return record("applyControlledSingleGate", {qn}, list, {}, m, dagger, type);
    }
    QError applyDoubleGate(std::size_t q0, std::size_t q1, QStat& m, bool dagger, int type) override
    {
        return record("applyDoubleGate", {q0, q1}, {}, {}, m, dagger, type);
    }
    QError applyControlledDoubleGate(std::size_t q0, std::size_t q1, Qnum& list, QStat& m, bool dagger,
                                     int type) override
    {
        return record("applyControlledDoubleGate", {q0, q1}, list, {}, m, dagger, type);
    }
    QError applyMultiQubitGate(Qnum& targets, QStat& m, bool dagger) override
    {
        // The multi-qubit operations receive no gate type, so -100 is stored in its place.
        return record("applyMultiQubitGate", {}, {}, targets, m, dagger, -100);
    }
    QError applyControlledMultiQubitGate(Qnum& targets, Qnum& list, QStat& m, bool dagger) override
    {
        return record("applyControlledMultiQubitGate", {}, list, targets, m, dagger, -100);
    }

    // From here to set_parallel_threads the operations return fixed values and do not touch last.
    bool measureQubit(std::size_t) override { return false; }
    QError probabilityMeasure(Qnum&, prob_vec&) override { return QPUStatus::Success; }
    QError initState(std::size_t, const QStat&) override { return QPUStatus::Success; }
    QError initState(std::size_t, std::size_t, std::size_t) override { return QPUStatus::Success; }
    QError process_noise(Qnum&, QStat&) override { return QPUStatus::Success; }
    QError debug(std::shared_ptr<AbstractQDebugNode>) override { return QPUStatus::Success; }
    QStat getQState() override { return {}; }
    QError resetQubit(std::size_t) override { return QPUStatus::Success; }
    void set_parallel_threads(std::size_t) override {}

private:
    QError record(const char* operation, std::vector<std::size_t> qubits, const Qnum& list, const Qnum& targets,
                  QStat& m, bool dagger, int type)
    {
        // The matrix is copied into last before the loop clears the caller's one. In the other
        // order each recorded matrix would be all zeros.
        last = {operation, std::move(qubits), list, targets, m, dagger, type};
        for (auto& z : m)
            z = 0.0;
        return QPUStatus::Success;
    }
};

// What the machines' execution does with a node: look its count up and call.
RecordingQPU::Call apply(const QGate& node, QVec controls = {}, bool dagger = false)
{
    // A new back end for each call, so the returned record can only come from this node.
    RecordingQPU qpu;
    QVec targets;
    node.getQuBitVector(targets);
    auto* gate = node.getQGate();
    // The gate's operation number is the key: 1 for one qubit, 2 for two, -1 for an oracle.
    QGateParseFunction function = QGateParseMap::getFunction(gate->getOperationNum());
    EXPECT_NE(function, nullptr);
    // Controls and dagger come from this helper's arguments. Those stored in the node are not
    // read, so a test has to pass them explicitly.
    function(gate, targets, &qpu, dagger, controls, gate->getGateType());
    return qpu.last;
}

} // namespace

// Follows each kind of gate with and without controls. The addresses are out of order and differ
// from the handle indices, so a mix-up of index and address, or a sorted list, shows in the
// result.
TEST(QGateParseMap, NodesReachTheirBackEndOperation)
{
    // Handle i sits on physical address address[i].
    gates_test::FakePool q({5, 2, 7, 0});
    const QStat cnotMatrix = matrixOf(CNOT(q[0], q[1]));

    auto call = apply(CNOT(q[0], q[1]));
    EXPECT_EQ(call.operation, "applyDoubleGate");
    EXPECT_EQ(call.qubits, (std::vector<std::size_t>{5, 2}));
    EXPECT_EQ(call.matrix, cnotMatrix);
    EXPECT_EQ(call.type, CNOT_GATE);

    // The address list holds the targets as well as the controls: q[2] gives 7, then q[1] gives 2
    // and q[0] gives 5. The separate qubit arguments keep the order 5, 2.
    call = apply(CNOT(q[0], q[1]), {q[2]});
    EXPECT_EQ(call.operation, "applyControlledDoubleGate");
    EXPECT_EQ(call.qubits, (std::vector<std::size_t>{5, 2}));
    EXPECT_EQ(call.list, (Qnum{7, 2, 5})) << "controls, then the second target, then the first";

    // The dagger is passed on as a flag next to the unchanged matrix, so applying the inverse is
    // left to the back end.
    call = apply(RX(q[3], 0.5), {}, true);
    EXPECT_EQ(call.operation, "applySingleGate");
    EXPECT_EQ(call.qubits, (std::vector<std::size_t>{0}));
    EXPECT_EQ(call.type, RX_GATE);
    EXPECT_TRUE(call.dagger);
    EXPECT_EQ(call.matrix, matrixOf(RX(q[3], 0.5))) << "the gate's own matrix, not its inverse";

    // The controls keep the order in which they were given, 2 then 5, and the target's address 0
    // is added at the end.
    call = apply(H(q[3]), {q[1], q[0]});
    EXPECT_EQ(call.operation, "applyControlledSingleGate");
    EXPECT_EQ(call.qubits, (std::vector<std::size_t>{0}));
    EXPECT_EQ(call.list, (Qnum{2, 5, 0}));
    EXPECT_EQ(call.type, HADAMARD_GATE);

    QStat identity8(64, 0.0);
    // In a row-major 8x8 matrix the diagonal entries are 8 + 1 = 9 apart: 0, 9, 18 and so on up to
    // 63.
    for (int i = 0; i < 8; ++i)
        identity8[i * 9] = 1.0;
    const QGate oracle = QOracle({q[0], q[1], q[2]}, identity8, 1e-10);
    call = apply(oracle);
    EXPECT_EQ(call.operation, "applyMultiQubitGate");
    EXPECT_EQ(call.targets, (Qnum{5, 2, 7}));
    EXPECT_EQ(call.matrix, identity8);
    // For an oracle the targets follow the controls in their own order, 0 then 5, 2, 7. This
    // differs from the two-qubit case, where the second target comes before the first.
    call = apply(oracle, {q[3]}, true);
    EXPECT_EQ(call.operation, "applyControlledMultiQubitGate");
    EXPECT_EQ(call.targets, (Qnum{5, 2, 7}));
    EXPECT_EQ(call.list, (Qnum{0, 5, 2, 7}));
    EXPECT_TRUE(call.dagger);
}

TEST(QGateParseMap, BackEndChangesLeaveTheGateAlone)
{
    gates_test::FakePool q({0});
    QGate node = H(q[0]);
    // Taken before the call, since the comparison needs the matrix as it was. Reusing the node
    // afterwards depends on the back end working on a copy.
    const QStat before = matrixOf(node);
    apply(node, {}, true); // the recording back end zeroes the matrix it receives
    EXPECT_EQ(matrixOf(node), before);
}

TEST(QGateParseMap, NullGatesAreRefused)
{
    gates_test::FakePool q({0, 1});
    RecordingQPU qpu;
    // Two targets are given for all three functions, so the missing gate is the only reason they
    // share for refusing.
    QVec targets{q[0], q[1]}, controls;
    gates_test::CerrCapture capture;
    // One capture spans the loop, so the lines checked below must appear in the order of these
    // keys: single, double, oracle.
    for (int key : {1, 2, -1}) {
        try {
            QGateParseMap::getFunction(key)(nullptr, targets, &qpu, false, controls, 0);
            ADD_FAILURE() << key;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "param error");
        }
    }
    EXPECT_EQ(capture.locations(), (std::vector<std::string>{"QGateParseSingleBit param error",
                                                             "QGateParseDoubleBit param error",
                                                             "QGateParseOracleBit param error"}));
    // The gate is checked before the back end is used, so nothing has been recorded.
    EXPECT_EQ(qpu.last.operation, "");
}

TEST(QGateParseMap, FirstRegistrationStays)
{
    // Key 1 is already taken, so this registration must have no effect. The map is reached through
    // static functions, and a replaced entry would send later one-qubit gates to the oracle
    // function.
    QGateParseMap::registerParser(1, QGateParseOracleBit);
    EXPECT_EQ(QGateParseMap::getFunction(1), &QGateParseSingleBit);
    EXPECT_EQ(QGateParseMap::getFunction(2), &QGateParseDoubleBit);
    EXPECT_EQ(QGateParseMap::getFunction(-1), &QGateParseOracleBit);
    // A key without a registration gives null instead of an exception, so callers have to test the
    // result before calling it.
    EXPECT_EQ(QGateParseMap::getFunction(3), nullptr);
}

} // namespace Vessan
