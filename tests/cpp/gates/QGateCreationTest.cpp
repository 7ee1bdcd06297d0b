// The gate creation functions: what node each makes, and their refusals with
// the exception type, text and location lines of each.
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "CountingGate.h"
#include "GateTestSupport.h"

namespace Vessan {

using gates_test::CerrCapture;
using gates_test::controlsOf;
using gates_test::expectRefusal;
using gates_test::matrixOf;
using gates_test::Refusal;
using gates_test::targetsOf;

namespace {

// Row-major n by n matrix: entry (i, i) is at i * n + i, so n = 4 puts the ones at 0, 5, 10 and
// 15. The argument is the side length, not the number of qubits.
QStat identity(std::size_t n)
{
    QStat m(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        m[i * n + i] = 1.0;
    return m;
}

} // namespace

// Runs every function on one qubit and checks the resulting node: gate type, single target, no
// controls, no dagger.
TEST(QGateCreation, SingleQubitFunctions)
{
    gates_test::FakePool q({3});
    struct Case
    {
        QGate node;
        GateType type;
    };
    const Case cases[] = {
        {H(q[0]), HADAMARD_GATE}, {X(q[0]), PAULI_X_GATE},     {Y(q[0]), PAULI_Y_GATE},
        {Z(q[0]), PAULI_Z_GATE},  {X1(q[0]), X_HALF_PI},       {Y1(q[0]), Y_HALF_PI},
        {Z1(q[0]), Z_HALF_PI},    {S(q[0]), S_GATE},           {T(q[0]), T_GATE},
        {RX(q[0], 0.25), RX_GATE}, {RY(q[0], 0.25), RY_GATE}, {RZ(q[0], 0.25), RZ_GATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.node.getQGate()->getGateType(), c.type);
        EXPECT_EQ(targetsOf(c.node), QVec({q[0]}));
        EXPECT_EQ(c.node.getControlQubitNum(), 0u);
        EXPECT_FALSE(c.node.isDagger());
        // The cast gives null for a gate without the single-angle interface, which skips the
        // check. A gate that has the interface must return the 0.25 passed in above.
        if (auto* angle = dynamic_cast<QGATE_SPACE::AbstractSingleAngleParameter*>(c.node.getQGate())) {
            EXPECT_EQ(angle->getParameter(), 0.25);
        }
    }
    // A matrix with off-diagonal imaginary entries; the exact comparison below shows that U4 keeps
    // each entry at its place.
    const QStat matrix{0.0, qcomplex_t(0, 1), qcomplex_t(0, 1), 0.0};
    QGate u4 = U4(q[0], matrix);
    EXPECT_EQ(u4.getQGate()->getGateType(), U4_GATE);
    EXPECT_EQ(matrixOf(u4), matrix);
}

TEST(QGateCreation, TwoQubitFunctionsHoldBothQubitsAsTargets)
{
    gates_test::FakePool q({0, 1});
    // The qubits are passed against their index order, so a node that sorted its targets would be
    // noticed.
    QGate cnot = CNOT(q[1], q[0]);
    EXPECT_EQ(targetsOf(cnot), QVec({q[1], q[0]})) << "the control first";
    // The control of a CNOT counts as a target of the node. The node's control list is separate
    // and holds only qubits added through setControl or control.
    EXPECT_EQ(cnot.getTargetQubitNum(), 2u);
    EXPECT_EQ(cnot.getControlQubitNum(), 0u);
    EXPECT_EQ(cnot.getQGate()->getGateType(), CNOT_GATE);
    EXPECT_EQ(CZ(q[0], q[1]).getQGate()->getGateType(), CZ_GATE);
    const QStat matrix = identity(4);
    QGate two = QDouble(q[0], q[1], matrix);
    EXPECT_EQ(two.getQGate()->getGateType(), TWO_QUBIT_GATE);
    EXPECT_EQ(matrixOf(two), matrix);
}

TEST(QGateCreation, OracleAndBarrier)
{
    gates_test::FakePool q({0, 1, 2, 3});
    const auto unitaries = gates_test::unitaryCases();
    // The last "unitary" line of the fixture must be the 8x8 one, since three qubits need 8 * 8 =
    // 64 entries. A line appended after it with another size stops this test at the assertion.
    const QStat& eightByEight = unitaries.back();
    ASSERT_EQ(eightByEight.size(), 64u);
    QGate oracle = QOracle({q[2], q[0], q[1]}, eightByEight, 1e-10);
    EXPECT_EQ(targetsOf(oracle), QVec({q[2], q[0], q[1]}));
    EXPECT_EQ(oracle.getQGate()->getGateType(), ORACLE_GATE);
    // Unlike the one- and two-qubit gates, an oracle reports -1 instead of a qubit count; the gate
    // application map holds its multi-qubit function under that key.
    EXPECT_EQ(oracle.getQGate()->getOperationNum(), -1);
    EXPECT_EQ(matrixOf(oracle), eightByEight);

    QGate barrier = BARRIER({q[0], q[1], q[2]});
    // Only the first qubit of a barrier becomes a target and the rest become controls. With a
    // single qubit, as in the last check, the control list is therefore empty.
    EXPECT_EQ(targetsOf(barrier), QVec({q[0]}));
    EXPECT_EQ(controlsOf(barrier), QVec({q[1], q[2]}));
    EXPECT_EQ(barrier.getQGate()->getGateType(), BARRIER_GATE);
    EXPECT_EQ(BARRIER({q[3]}).getControlQubitNum(), 0u);
}

TEST(QGateCreation, InvalidArgumentRefusals)
{
    gates_test::FakePool q({0, 1});
    const std::string same = " target bit is the same as the control bit";
    QStat nonUnitary = identity(4);
    // Column 0 now has squared norm 4 instead of 1, which is far outside the tolerance of 1e-10.
    nonUnitary[0] = 2.0;
    QGATE_SPACE::H untyped;
    // Only the type tag changes and the object is still an H. copy_qgate looks the class up by
    // this tag, so the lookup is what refuses.
    untyped.setGateType(P0_GATE);
    // The lambdas capture by reference, so the pool, the matrix and the gate above must stay alive
    // until the loop has run them. The non-unitary case passes 16 entries for one qubit, where 4
    // would fit: both checks would refuse it, and the expected text shows that unitarity is tested
    // first.
    const Refusal cases[] = {
        {"CNOT on one qubit", [&] { CNOT(q[0], q[0]); }, same, {"Vessan::CNOT " + same}},
        {"CZ on one qubit", [&] { CZ(q[1], q[1]); }, same, {"Vessan::CZ " + same}},
        {"QDouble on one qubit", [&] { QDouble(q[0], q[0], identity(4)); }, same, {"Vessan::QDouble " + same}},
        {"QDouble with 4 entries: the gate's own error", [&] { QDouble(q[0], q[1], identity(2)); },
         "Given matrix is invalid.", {"Vessan::QGATE_SPACE::QDoubleGate::QDoubleGate Given matrix is invalid."}},
        {"QOracle not unitary, checked before the size", [&] { QOracle({q[0]}, nonUnitary, 1e-10); },
         "\"Non-unitary matrix for QOracle-gate.\"", {"Vessan::QOracle Non-unitary matrix for QOracle-gate."}},
        {"QOracle on a repeated qubit", [&] { QOracle({q[0], q[0]}, identity(4), 1e-10); },
         "the QOracle qubit_vector has duplicate members",
         {"Vessan::QOracle the QOracle qubit_vector has duplicate members"}},
        {"copy_qgate of null", [&] { copy_qgate(nullptr, {q[0]}); }, "param error", {"Vessan::copy_qgate param error"}},
        {"copy_qgate of a type without a class", [&] { copy_qgate(&untyped, {q[0]}); }, "gate name is not support",
         {"Vessan::TransformQGateType::operator [] gate name is not support"}},
    };
    for (const auto& c : cases)
        expectRefusal<std::invalid_argument>(c);
}

TEST(QGateCreation, RuntimeErrorRefusals)
{
    gates_test::FakePool q({0, 1});
    // The unitarity check reads the leading square block, here 4x4 out of 16 + 4 = 20 entries, so
    // this matrix passes it and has to be stopped by the size check.
    QStat padded = identity(4); // a 4x4 unitary block followed by extra entries
    padded.resize(20, 0.0);
    // Two qubits need exactly 16 entries, and the oracle cases offer 4, 20, 25 and 64. For no
    // qubits a 1x1 matrix gets past the matrix checks, so the node's constructor is what refuses.
    // Its location line comes first, followed by the factory's, and the error reaches the caller
    // as std::runtime_error, although the same refusal from a directly built QGate is a
    // std::invalid_argument.
    const Refusal cases[] = {
        {"QOracle with 4 entries on 2 qubits", [&] { QOracle({q[0], q[1]}, identity(2), 1e-10); },
         "Error: QOracle matrix size", {}},
        {"QOracle with 20 entries on 2 qubits", [&] { QOracle({q[0], q[1]}, padded, 1e-10); },
         "Error: QOracle matrix size", {}},
        {"QOracle with a 5x5 unitary on 2 qubits", [&] { QOracle({q[0], q[1]}, identity(5), 1e-10); },
         "Error: QOracle matrix size", {}},
        {"QOracle with 64 entries on 2 qubits", [&] { QOracle({q[0], q[1]}, identity(8), 1e-10); },
         "Error: QOracle matrix size", {}},
        {"QOracle on no qubits", [&] { QOracle({}, identity(1), 1e-10); }, "qubit_vector err",
         {"Vessan::TavrenQGate::TavrenQGate qubit_vector err", "Vessan::QGateNodeFactory::getGateNode qubit_vector err"}},
        {"BARRIER on no qubits", [&] { BARRIER({}); }, "Error: BARRIER Create", {}},
        {"a name in the wrong factory", [&] { QGateNodeFactory::getInstance()->getGateNode("RX", {q[0]}); },
         "qgate param err",
         {"Vessan::QGate::QGate qgate param err", "Vessan::QGateNodeFactory::getGateNode qgate param err"}},
    };
    for (const auto& c : cases)
        expectRefusal<std::runtime_error>(c);
}

TEST(QGateCreation, FailedNodesLeakNoGate)
{
    // The factory finds gates by name, so the counting gate must be registered before it is asked
    // for.
    gates_test::CountingGate::registerOnce();
    gates_test::FakePool q({0});
    {
        // Keeps the location lines of the expected failure out of the test output; the inner scope
        // ends the capture before the next checks.
        CerrCapture quiet;
        // The name is valid and the qubit list is empty, so the gate object exists before the node
        // is refused. The count of 0 below shows that it was deleted on the way out.
        EXPECT_THROW(QGateNodeFactory::getInstance()->getGateNode("CountingGate", {}), std::runtime_error);
    }
    EXPECT_EQ(gates_test::CountingGate::alive, 0);
    {
        QGate node = QGateNodeFactory::getInstance()->getGateNode("CountingGate", {q[0]});
        EXPECT_EQ(gates_test::CountingGate::alive, 1);
    }
    EXPECT_EQ(gates_test::CountingGate::alive, 0) << "the last handle frees node and gate";
}

TEST(QGateCreation, CopyAndControl)
{
    gates_test::FakePool q({0, 1, 2, 3});
    QGate original = RY(q[0], 0.75);
    // Control and dagger are set so that the copy below can show that it takes over neither.
    original.setControl({q[2]});
    original.setDagger(true);

    // copy_qgate receives the gate object, not the node. Controls and the dagger flag belong to
    // the node, so the copy starts without them and carries only the gate's type and matrix.
    QGate copy = copy_qgate(original.getQGate(), {q[1]});
    EXPECT_NE(copy.getQGate(), original.getQGate()) << "a new gate object";
    EXPECT_EQ(matrixOf(copy), matrixOf(original));
    EXPECT_EQ(targetsOf(copy), QVec({q[1]}));
    EXPECT_EQ(copy.getControlQubitNum(), 0u);
    EXPECT_FALSE(copy.isDagger());

    // control returns a new node with its own gate object, keeping targets and dagger. The added
    // qubit goes before the existing ones: q[3] joined to {q[2]} gives {q[3], q[2]}.
    QGate controlled = original.control({q[3]});
    EXPECT_EQ(controlsOf(controlled), QVec({q[3], q[2]}));
    EXPECT_TRUE(controlled.isDagger());
    EXPECT_EQ(targetsOf(controlled), QVec({q[0]}));
    EXPECT_NE(controlled.getQGate(), original.getQGate());
    EXPECT_EQ(controlsOf(original), QVec({q[2]})) << "the original node is unchanged";
}

} // namespace Vessan
