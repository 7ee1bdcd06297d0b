// Nested circuits against a small dense reference: the unitary of a program
// built directly from the tree (a daggered block is the adjoint of its
// product, a controlled block acts only where its controls are 1) must equal
// the product of the flattened program's gates and that of its deep copy.
#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "Core/QuantumCircuit/QProgFlattening.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

using Dense = Eigen::MatrixXcd;

namespace {

// The dense matrices are 16 by 16 and built for addresses 0 to 3, so the pools in these tests must
// hand out exactly that address range.
constexpr int kQubits = 4;
constexpr int kDim = 1 << kQubits;

// The qubit address is the bit position in the basis index, so q0 is the lowest bit: index 5
// (0101) has q0 and q2 at 1.
std::size_t bitOf(std::size_t index, Qubit* qubit)
{
    return (index >> qubit->getQubitAddr()) & 1U;
}

// An empty control list gives true, which lets an uncontrolled gate go through the same code and
// act on every column. A control listed twice is just tested twice.
bool controlsSet(std::size_t index, const QVec& controls)
{
    for (Qubit* c : controls)
        if (!bitOf(index, c))
            return false;
    return true;
}

// The gate matrix on the full register: the first target is the high bit of
// the gate's own index, the gate acts where every control is 1.
Dense embed(const Dense& m, const QVec& targets, const QVec& controls)
{
    const std::size_t k = targets.size();
    Dense full = Dense::Zero(kDim, kDim);
    for (std::size_t col = 0; col < kDim; ++col) {
        // A basis state with some control at 0 maps to itself, so its column is that of the
        // identity.
        if (!controlsSet(col, controls)) {
            full(col, col) = 1.0;
            continue;
        }
        // Gathers the target bits of the column into the gate's own column index. For targets (q0,
        // q1) and col 1, q0 is 1 and q1 is 0, so sub becomes 2.
        std::size_t sub = 0;
        for (std::size_t j = 0; j < k; ++j)
            sub |= bitOf(col, targets[j]) << (k - 1 - j);
        for (std::size_t r = 0; r < (std::size_t{1} << k); ++r) {
            // Starting from col keeps the bits of controls and bystanders; only the target bits
            // are then replaced by those of r. In the case above, r = 3 sets both bits and gives
            // row 3.
            std::size_t row = col;
            for (std::size_t j = 0; j < k; ++j) {
                const std::size_t mask = std::size_t{1} << targets[j]->getQubitAddr();
                row = ((r >> (k - 1 - j)) & 1U) ? (row | mask) : (row & ~mask);
            }
            full(row, col) = m(r, sub);
        }
    }
    return full;
}

Dense gateUnitary(AbstractQGateNode& gate)
{
    QStat flat;
    gate.getQGate()->getMatrix(flat);
    // The gate hands out a flat row-major list, so its side is the square root of the length: 4
    // entries give 2, 16 give 4. Rounding guards against a root just below the whole number.
    const int side = static_cast<int>(std::lround(std::sqrt(flat.size())));
    Dense m(side, side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            m(r, c) = flat[r * side + c];
    // The adjoint is taken on the small matrix, before embedding. This is enough because a
    // controlled gate's adjoint is the controlled adjoint.
    if (gate.isDagger())
        m.adjointInPlace();
    QVec targets, controls;
    gate.getQuBitVector(targets);
    gate.getControlVector(controls);
    return embed(m, targets, controls);
}

Dense controlled(const Dense& u, const QVec& controls)
{
    // Columns with all controls at 1 are kept from u as they are. This is the controlled operator
    // only if u leaves the control qubits alone, so a circuit's controls must not be among the
    // qubits its children change.
    Dense result = u;
    for (std::size_t col = 0; col < kDim; ++col)
        if (!controlsSet(col, controls)) {
            result.col(col).setZero();
            result(col, col) = 1.0;
        }
    return result;
}

// The unitary of a node read from the tree itself.
Dense treeUnitary(const std::shared_ptr<QNode>& node)
{
    if (node->getNodeType() == GATE_NODE)
        return gateUnitary(*std::dynamic_pointer_cast<AbstractQGateNode>(node));
    Dense u = Dense::Identity(kDim, kDim);
    auto* list = dynamic_cast<AbstractNodeManager*>(node.get());
    // The first child acts first on a state and so stands rightmost in the product; each later one
    // is multiplied on from the left.
    for (auto& child : children(*list))
        u = treeUnitary(child) * u;
    // Flags and controls are read from circuits alone; any other container, such as a program, is
    // just the product of its children.
    if (node->getNodeType() != CIRCUIT_NODE)
        return u;
    auto* circuit = dynamic_cast<AbstractQuantumCircuit*>(node.get());
    // Taking the adjoint of the finished product reverses the order of the children and inverts
    // each of them at once, including those that were already daggered.
    if (circuit->isDagger())
        u.adjointInPlace();
    QVec controls;
    circuit->getControlVector(controls);
    return controlled(u, controls);
}

// The product of a flat program's gates, each with its own flag and controls.
Dense flatUnitary(QProg& prog)
{
    Dense u = Dense::Identity(kDim, kDim);
    for (auto& node : children(prog)) {
        // A nested circuit left in the program would fail here. EXPECT is used because the ASSERT
        // macros cannot return from a function with a result.
        EXPECT_EQ(node->getNodeType(), GATE_NODE);
        u = gateUnitary(*std::dynamic_pointer_cast<AbstractQGateNode>(node)) * u;
    }
    return u;
}

QGate twoQubit(const char* name, Qubit* a, Qubit* b, double angle)
{
    return QGateNodeFactory::getInstance()->getGateNode(name, {a, b}, angle);
}

double distance(const Dense& a, const Dense& b)
{
    // The largest entry of the difference, so a tolerance in the tests bounds every matrix entry
    // separately.
    return (a - b).cwiseAbs().maxCoeff();
}

// Two levels of daggered and controlled circuits with rotations, two-qubit
// gates, own controls and daggered gates.
QProg nestedProgram(FakePool& q)
{
    QCircuit inner;
    QGate ry = RY(q[1], 0.7);
    ry.setDagger(true);
    // The last gate carries the Hadamard matrix as a U4, so a gate defined by its matrix entries
    // passes through copying and flattening too.
    inner << RX(q[0], 0.3) << ry << CNOT(q[0], q[1]) << U4(q[1], [] {
        QStat m;
        QGATE_SPACE::H gate;
        gate.getMatrix(m);
        return m;
    }());
    inner.setDagger(true);
    inner.setControl({q[3]});

    QCircuit undaggered;
    undaggered << RX(q[0], 0.5) << CNOT(q[1], q[0]) << RY(q[1], 0.2);

    QCircuit outer;
    QGate crz = RZ(q[1], 1.1);
    // The outer circuit is controlled by q2 as well, so this gate meets the same control twice,
    // once of its own and once inherited.
    crz.setControl({q[2]});
    outer << H(q[0]) << crz << inner << S(q[1]) << undaggered << twoQubit("RZZ", q[0], q[1], 0.4);
    // Inside inner the two daggers cancel, so its children run in forward order again and ry keeps
    // just its own flag. The children of undaggered, in contrast, are reversed and inverted.
    outer.setDagger(true);
    outer.setControl({q[2]});

    QCircuit daggered;
    daggered << H(q[3]) << RX(q[3], 0.8) << CNOT(q[3], q[1]);
    daggered.setDagger(true);

    QCircuit plain;
    plain << T(q[3]) << daggered << CZ(q[3], q[0]);
    QProg prog;
    // H on q2 does not commute with a circuit controlled by q2, so a wrong order at the top level
    // would show in the product.
    prog << H(q[2]) << outer << plain << RY(q[0], 0.9);
    return prog;
}

} // namespace

TEST(Unitary, ReferenceFollowsTheGateIndexOrder)
{
    FakePool q({0, 1, 2, 3});
    QGate cnot = CNOT(q[0], q[1]);
    Dense u = gateUnitary(*cnot.getImplementationPtr());
    EXPECT_EQ(u(3, 1), std::complex<double>(1.0));   // |q0=1,q1=0> -> |q0=1,q1=1>
    EXPECT_EQ(u(2, 2), std::complex<double>(1.0));   // q0 = 0: untouched
}

TEST(Unitary, NestedEqualsFlattenedAndDeepCopied)
{
    FakePool q({0, 1, 2, 3});
    QProg prog = nestedProgram(q);
    const Dense reference = treeUnitary(nodeOf(prog));
    // Checks the reference itself first: if it were not unitary, agreement with it would prove
    // little.
    EXPECT_LT(distance(reference * reference.adjoint(), Dense::Identity(kDim, kDim)), 1e-12);

    QNodeDeepCopy copier;
    QProg copy = copier.copy_node(prog.getImplementationPtr());
    EXPECT_LT(distance(treeUnitary(nodeOf(copy)), reference), 1e-12);

    QProg flat = copy;
    QProgFlattening().flatten(flat);
    EXPECT_LT(distance(flatUnitary(flat), reference), 1e-12);

    // Flattens a program made straight from prog rather than from the deep copy, so the last check
    // can tell whether flattening changed the tree that prog still holds.
    QProg flat_source = prog;
    QProgFlattening().flatten(flat_source);
    EXPECT_LT(distance(flatUnitary(flat_source), reference), 1e-12);
    EXPECT_LT(distance(treeUnitary(nodeOf(prog)), reference), 1e-15);   // the source is untouched
}

TEST(Unitary, DaggerIsTheAdjointAndControlRestricts)
{
    FakePool q({0, 1, 2, 3});
    QGATE_SPACE::U3 u3(0.1, 0.2, 0.3);
    QCircuit circuit;
    QGate cry = RY(q[1], 0.25);
    cry.setControl({q[0]});
    circuit << H(q[0]) << cry << twoQubit("RZX", q[0], q[1], 0.6) << copy_qgate(&u3, {q[2]});
    const Dense u = treeUnitary(nodeOf(circuit));

    QCircuit dagger = circuit.dagger();
    EXPECT_LT(distance(treeUnitary(nodeOf(dagger)), u.adjoint()), 1e-12);
    EXPECT_LT(distance(treeUnitary(nodeOf(dagger.dagger())), u), 1e-12);

    QCircuit controlled_copy = circuit.control({q[3]});
    // With q3 as control, the controlled half is the indices from 8 up. The circuit uses q0 to q2
    // only, so u never leads out of that half and copying its lower right block is enough.
    Dense by_hand = Dense::Identity(kDim, kDim);
    for (std::size_t col = 8; col < kDim; ++col)
        for (std::size_t row = 8; row < kDim; ++row)
            by_hand(row, col) = u(row, col);
    EXPECT_LT(distance(treeUnitary(nodeOf(controlled_copy)), by_hand), 1e-12);

    QProg prog;
    // Here one circuit has both a control and a dagger, and flattening must push both down to the
    // gates.
    prog << controlled_copy.dagger();
    QProgFlattening().flatten(prog);
    EXPECT_LT(distance(flatUnitary(prog), by_hand.adjoint()), 1e-12);
}

} // namespace Vessan::program_test
