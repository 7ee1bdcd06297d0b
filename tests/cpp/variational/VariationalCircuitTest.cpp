// Variational gates and circuits: fed circuits against closed-form unitaries,
// dagger and control unfolding, the var index and shifted feeds.
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/GateType.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "tests/cpp/ansatz/CircuitUnitary.h"

namespace Vessan::Variational {

namespace {

using CircuitTests::circuitUnitary;
using CircuitTests::Complex;
using CircuitTests::Dense;
using CircuitTests::flatGates;
using CircuitTests::maxDifference;
using CircuitTests::placedGate;
using CircuitTests::Qubits;

const Complex I(0, 1);

// Closed forms, written out here rather than taken from the gate classes.
QStat rotation(char axis, double t)
{
    const double c = std::cos(t / 2), s = std::sin(t / 2);
    switch (axis) {
    case 'X': return {c, -I * s, -I * s, c};
    case 'Y': return {c, -s, s, c};
    // Any axis letter other than 'X' and 'Y' lands here, so 'Z' is read as the default: a diagonal
    // of two opposite phases of half the angle each.
    default: return {std::exp(-I * (t / 2)), 0, 0, std::exp(I * (t / 2))};
    }
}
const QStat kH = {M_SQRT1_2, M_SQRT1_2, M_SQRT1_2, -M_SQRT1_2};
const QStat kX = {0, 1, 1, 0};
// The 4x4 matrices are written row by row. Rows 2 and 3 (binary 10 and 11) are exchanged here, so
// the high bit of the index is the control.
const QStat kCNOT = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
const QStat kCZ = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1};
QStat specialA(double t)
{
    // The full angle enters, not its half as in the rotations. At t = 0 the middle block is
    // diag(1, -1), so the gate is not the identity there; at t = pi/2 the block exchanges its two
    // states.
    const double c = std::cos(t), s = std::sin(t);
    return {1, 0, 0, 0, 0, c, s, 0, 0, s, -c, 0, 0, 0, 0, 1};
}

// Reads the angle back from a fed gate, so a test can check the number itself and not just the
// matrix. It works for gates with a single angle parameter, such as the RX, RY and RZ gates passed
// to it here.
double angleOf(QGate gate)
{
    return dynamic_cast<QGATE_SPACE::AbstractSingleAngleParameter*>(gate.getQGate())->getParameter();
}

// Run before a feed when the circuit holds a computed var such as twiceA; the tests whose circuits
// use plain vars feed them without it.
void evaluate(const VariationalQuantumCircuit& circuit)
{
    for (const var& v : circuit.get_vars())
        eval(v, true);
}

TEST(VariationalCircuit, FedCircuitEqualsTheClosedFormAndFollowsItsVars)
{
    Qubits q(3);
    var a(0.3), b(-1.1), c(0.7);
    // A var computed from another one: setting a to -0.45 below must turn the RZ angle into -0.9
    // without touching the gate.
    const var twiceA = var(2.0) * a;
    VariationalQuantumCircuit circuit;
    circuit << VariationalQuantumGate_RX(q.vec[0], a) << VariationalQuantumGate_RY(q.vec[1], b)
            << VariationalQuantumGate_CNOT(q.vec[0], q.vec[1]) << VariationalQuantumGate_SpecialA(q.vec[1], q.vec[2], c)
            << VariationalQuantumGate_RZ(q.vec[2], twiceA) << VariationalQuantumGate_H(q.vec[0])
            << VariationalQuantumGate_X(q.vec[1]) << VariationalQuantumGate_CZ(q.vec[0], q.vec[2]);
    // Takes plain numbers instead of vars, so the expected matrix cannot inherit a mistake in how
    // vars are evaluated. The list repeats the circuit's gates in the same order.
    auto closedForm = [&](double va, double vb, double vc) {
        const std::vector<Dense> gates = {
            placedGate(rotation('X', va), {q.vec[0]}, {}, false, 3),
            placedGate(rotation('Y', vb), {q.vec[1]}, {}, false, 3),
            placedGate(kCNOT, {q.vec[0], q.vec[1]}, {}, false, 3),
            placedGate(specialA(vc), {q.vec[1], q.vec[2]}, {}, false, 3),
            placedGate(rotation('Z', 2 * va), {q.vec[2]}, {}, false, 3),
            placedGate(kH, {q.vec[0]}, {}, false, 3),
            placedGate(kX, {q.vec[1]}, {}, false, 3),
            placedGate(kCZ, {q.vec[0], q.vec[2]}, {}, false, 3),
        };
        // Three qubits give 2^3 = 8 basis states. A later gate multiplies from the left, so
        // walking the list in circuit order ends with the last gate leftmost.
        Dense u = Dense::Identity(8, 8);
        for (const Dense& g : gates)
            u = g * u;
        return u;
    };
    evaluate(circuit);
    EXPECT_LT(maxDifference(circuitUnitary(circuit.feed(), 3), closedForm(0.3, -1.1, 0.7)), 1e-12);
    // The same circuit is fed again after two vars changed, while b keeps -1.1. This holds only if
    // feeding reads the current values and not those at insertion.
    a.set_value(-0.45);
    c.set_value(2.0);
    evaluate(circuit);
    EXPECT_LT(maxDifference(circuitUnitary(circuit.feed(), 3), closedForm(-0.45, -1.1, 2.0)), 1e-12);
    // The vars come in the order of their first use by a gate. twiceA is an entry of its own
    // beside a, since the RZ gate holds the product and not its factor.
    EXPECT_EQ(circuit.get_vars(), (std::vector<var>{a, b, c, twiceA}));
}

TEST(VariationalCircuit, DaggeredAndControlledCircuitsUnfoldIntoTheirGates)
{
    Qubits q(3);
    QCircuit ordinary;
    ordinary << RX(q.vec[0], 0.3) << CNOT(q.vec[0], q.vec[1]) << H(q.vec[1]) << RZ(q.vec[1], -0.8)
             << CZ(q.vec[1], q.vec[2]) << RY(q.vec[2], 1.2) << X(q.vec[0]);
    // The reference unitary comes from the ordinary circuit itself, so the comparison below tests
    // the conversion and not the gate definitions.
    const Dense u = circuitUnitary(ordinary, 3);

    VariationalQuantumCircuit daggered;
    daggered.insert(ordinary.dagger());
    EXPECT_LT(maxDifference(circuitUnitary(daggered.feed(), 3), Dense(u.adjoint())), 1e-12);
    // Reversed, each gate inverted: X first, RX last.
    const auto gates = flatGates(daggered.feed());
    // ASSERT, not EXPECT, because front() and back() below need a vector that is not empty.
    ASSERT_EQ(gates.size(), 7u);
    EXPECT_EQ(gates.front().type, PAULI_X_GATE);
    EXPECT_TRUE(gates.front().dagger);
    EXPECT_EQ(gates.back().type, RX_GATE);
    EXPECT_TRUE(gates.back().dagger);
    // The inverse is carried by the dagger flag; the angle stays 0.3 and does not become -0.3,
    // which together with the flag would undo the inversion.
    EXPECT_DOUBLE_EQ(gates.back().angle, 0.3);
    EXPECT_TRUE(daggered.get_vars().empty());

    QCircuit twoQubit;
    twoQubit << RX(q.vec[0], 0.3) << CNOT(q.vec[0], q.vec[1]);
    QCircuit controlled = twoQubit.control({q.vec[2]});
    VariationalQuantumCircuit withControl;
    withControl.insert(controlled);
    // The circuit's control moves onto each gate, and the circuit's own control list stays empty,
    // so the control is not counted twice when the circuit is fed.
    for (const auto& gate : withControl.getGates())
        EXPECT_EQ(gate->getControlQubit(), QVec{q.vec[2]});
    EXPECT_TRUE(withControl.getControlQubits().empty());
    EXPECT_LT(maxDifference(circuitUnitary(withControl.feed(), 3), circuitUnitary(controlled, 3)), 1e-12);

    // A daggered variational gate feeds the inverse.
    var v(0.9);
    VariationalQuantumGate_RY ry(q.vec[0], v);
    ry.setDagger(true);
    VariationalQuantumCircuit one;
    one << ry;
    // The flag set before insertion must survive it: the inverse of RY(0.9) is its adjoint, which
    // equals RY(-0.9).
    EXPECT_LT(maxDifference(circuitUnitary(one.feed(), 3),
                            Dense(placedGate(rotation('Y', 0.9), {q.vec[0]}, {}, false, 3).adjoint())),
              1e-12);
}

TEST(VariationalCircuit, UnsupportedGatesAreRefusedWithoutChange)
{
    Qubits q(2);
    VariationalQuantumCircuit circuit;
    // One supported gate goes in first, so the count checked further down shows whether a refused
    // insertion left anything behind.
    circuit.insert(H(q.vec[0]));
    try {
        circuit.insert(Y(q.vec[1]));
        // Reached only when nothing was thrown. The try block stands in for EXPECT_THROW because
        // the message text is checked too.
        ADD_FAILURE() << "Y was converted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported VQG type");
    }
    QCircuit mixed;
    // X can be converted and S cannot, with X first. The count of 1 afterwards shows that X was
    // not added before S was refused, so a circuit is taken whole or not at all.
    mixed << X(q.vec[0]) << S(q.vec[1]);
    EXPECT_THROW(circuit.insert(mixed), std::runtime_error);
    EXPECT_EQ(circuit.getGates().size(), 1u);

    circuit.insert(RX(q.vec[0], 0.3));
    // A plain angle becomes a constant of the gate and adds no var to the index.
    EXPECT_TRUE(circuit.get_vars().empty());
    EXPECT_EQ(circuit.getGates().back()->get_constants(), std::vector<double>{0.3});
}

TEST(VariationalCircuit, IndexListsEveryUseOfAVar)
{
    Qubits q(2);
    var a(0.2);
    VariationalQuantumCircuit circuit;
    circuit << VariationalQuantumGate_RY(q.vec[0], a) << VariationalQuantumGate_RZ(q.vec[1], a);
    auto shared = std::make_shared<VariationalQuantumGate_RX>(q.vec[0], a);
    circuit.insert(shared);
    // Inserting one gate object twice counts as two uses: RY, RZ and twice the shared RX make the
    // 4 entries that gatesUsing returns, while get_vars names a once.
    circuit.insert(shared);
    EXPECT_EQ(circuit.get_vars(), std::vector<var>{a});
    const auto uses = circuit.gatesUsing(a);
    ASSERT_EQ(uses.size(), 4u);
    EXPECT_EQ(uses[2].lock(), uses[3].lock());
    EXPECT_EQ(circuit.getGates().size(), 4u);

    // The copy has new gates on the same var nodes.
    const VariationalQuantumCircuit copy(circuit);
    EXPECT_EQ(copy.get_vars(), std::vector<var>{a});
    EXPECT_NE(copy.getGates()[2], shared);
}

TEST(VariationalGates, FeedWithOffsetsShiftsParameterZeroOnly)
{
    Qubits q(2);
    var v(0.3);
    VariationalQuantumGate_RX constant(q.vec[0], 0.3);
    VariationalQuantumGate_RX variable(q.vec[0], v);
    EXPECT_DOUBLE_EQ(angleOf(constant.feed()), 0.3);
    // The offset is added to the var's value: 0.3 + 1.5707963267948966 = 1.8707963267948966.
    EXPECT_DOUBLE_EQ(angleOf(variable.feed({{0, 1.5707963267948966}})), 1.8707963267948966);
    // An entry for index 3 is ignored as long as one for index 0 is present, giving 0.3 + 0.1 =
    // 0.4; without index 0, the next call throws.
    EXPECT_DOUBLE_EQ(angleOf(variable.feed({{0, 0.1}, {3, 9.0}})), 0.4);
    EXPECT_THROW(variable.feed({{1, 0.5}}), std::exception);
    // A constant angle cannot be shifted, even through index 0.
    EXPECT_THROW(constant.feed({{0, 0.5}}), std::exception);

    VariationalQuantumGate_CNOT cnot(q.vec[0], q.vec[1]);
    const auto plain = flatGates(QCircuit() << cnot.feed());
    // A gate without parameters accepts offsets and feeds the same gate as without them.
    const auto shifted = flatGates(QCircuit() << cnot.feed({{0, 2.0}}));
    EXPECT_EQ(plain[0].targets, shifted[0].targets);
    EXPECT_EQ(shifted[0].type, CNOT_GATE);

    var theta(0.0);
    VariationalQuantumGate_SpecialA a(q.vec[0], q.vec[1], theta);
    QStat m;
    a.feed().getQGate()->getMatrix(m);
    // Exact comparison is possible because cos(0) and sin(0) are exactly 1 and 0.
    EXPECT_EQ(m, specialA(0.0));
    a.feed({{0, M_PI / 2}}).getQGate()->getMatrix(m);
    // Entry 6 is row 1, column 2, which holds sin(t) = 1. Entry 5 holds cos(t), about 6e-17 for
    // the rounded pi/2, hence the tolerance.
    EXPECT_NEAR(std::abs(m[6] - 1.0), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(m[5]), 0.0, 1e-15);
}

TEST(VariationalGates, CopiesShareVarsAndKeepDaggerAndControls)
{
    Qubits q(3);
    var v(0.5);
    auto gate = std::make_shared<VariationalQuantumGate_RZ>(q.vec[0], v);
    gate->setControl({q.vec[1]});
    // setControl appends and does not remove repeats: 1 + 2 controls make 3, with qubit 1 listed
    // twice.
    gate->setControl({q.vec[1], q.vec[2]});
    EXPECT_EQ(gate->getControlQubit(), (QVec{q.vec[1], q.vec[1], q.vec[2]}));
    gate->setDagger(true);
    const auto copy = gate->copy();
    EXPECT_TRUE(copy->isDagger());
    EXPECT_EQ(copy->getControlQubit(), gate->getControlQubit());
    // Changed after the copy was made, so the 1.25 read from the copy shows that it shares the var
    // and did not freeze 0.5.
    v.set_value(1.25);
    EXPECT_DOUBLE_EQ(angleOf(copy->feed()), 1.25);
    QGate fed = copy->feed();
    EXPECT_TRUE(fed.isDagger());

    VariationalQuantumGate_RY ry(q.vec[0], v);
    const VariationalQuantumGate_RY controlled = ry.copyWithControls({q.vec[2]});
    EXPECT_EQ(controlled.getControlQubit(), QVec{q.vec[2]});
    EXPECT_TRUE(ry.getControlQubit().empty());

    VariationalQuantumGate_X x(q.vec[0]);
    QGate plain = x.feed();
    EXPECT_FALSE(plain.isDagger());
    QVec controls;
    EXPECT_EQ(plain.getControlVector(controls), 0u);

    VariationalQuantumGate_CNOT same(q.vec[0], q.vec[0]);
    gates_test::CerrCapture err;
    try {
        // Building the gate on one qubit twice is accepted; the refusal comes when it is fed.
        same.feed();
        ADD_FAILURE() << "a CNOT on one qubit was fed";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), " target bit is the same as the control bit");
    }
}

TEST(VariationalCircuit, OffsetsApplyToTheNamedGatesOnly)
{
    Qubits q(2);
    var a(0.2);
    auto first = std::make_shared<VariationalQuantumGate_RY>(q.vec[0], a);
    auto second = std::make_shared<VariationalQuantumGate_RY>(q.vec[1], a);
    VariationalQuantumCircuit circuit;
    circuit.insert(first);
    circuit.insert(second);
    // Two offsets name the same gate and parameter, and the first one counts: 0.2 + 0.5 = 0.7, not
    // 9.2 or 9.7. The second gate shares the var but stays at 0.2.
    const GateOffsets offsets = {{first, 0, 0.5}, {first, 0, 9.0}};
    const auto gates = flatGates(circuit.feed(offsets));
    EXPECT_DOUBLE_EQ(gates[0].angle, 0.7);
    EXPECT_DOUBLE_EQ(gates[1].angle, 0.2);
    const VariationalQuantumCircuit copy(circuit);
    // Offsets find gates by identity, and the copy has gates of its own, so none matches and the
    // angle stays 0.2.
    EXPECT_DOUBLE_EQ(flatGates(copy.feed(offsets))[0].angle, 0.2);

    std::weak_ptr<VariationalQuantumGate> expired;
    {
        // The inner scope ends the gate's only owner, which leaves the weak pointer expired.
        auto gone = std::make_shared<VariationalQuantumGate_RY>(q.vec[0], a);
        expired = gone;
    }
    EXPECT_THROW(circuit.feed({{expired, 0, 1.0}}), std::bad_weak_ptr);
    // With no gate to feed, the expired entry causes no exception.
    EXPECT_NO_THROW(VariationalQuantumCircuit().feed({{expired, 0, 1.0}}));
}

} // namespace

} // namespace Vessan::Variational
