/*
 * Gives tests two separate routes from a circuit to numbers. circuitUnitary recurses over the node
 * tree and multiplies full 2^n matrices made by placedGate; flatten turns the same tree into a
 * list in execution order, which stateAfter applies in place to one state vector. Both routes hand
 * the controls of enclosing circuits down to the gates, and both undo a circuit's dagger by
 * reversing the order and taking adjoints: the first through the adjoint of the finished product,
 * the second by walking the list backwards. The bit masks need qubit addresses in 0 .. n-1, which
 * is what Qubits provides.
 */
#pragma once
// Dense unitaries of circuits, computed by walking their nodes: each gate's own
// matrix (first target qubit on the high bit of the gate's index) placed on the
// circuit's qubits, with its controls and dagger flag and those of the enclosing
// circuits. Basis index bit q is the qubit at address q.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QGate.h"
#include "tests/cpp/gates/GateTestSupport.h"

namespace Vessan::CircuitTests {

using Dense = Eigen::MatrixXcd;
using Complex = std::complex<double>;

// Fills the result column by column: column b is the image of basis state b. With targets at
// addresses {0, 3}, address 0 is the high bit of the gate index, so b = 1 gives s = 2 and rest =
// 0, and entry g(3, 2) lands in row 9, column 1.
inline Dense placedGate(const Vessan::QStat& m, const Vessan::QVec& targets, const Vessan::QVec& controls, bool dagger,
                        int n)
{
    const int k = static_cast<int>(targets.size());
    const int sub = 1 << k;
    Dense g(sub, sub);
    for (int r = 0; r < sub; ++r)
        for (int c = 0; c < sub; ++c)
            g(r, c) = m[static_cast<std::size_t>(r * sub + c)];
    // The eval() makes a temporary; assigning a matrix its own adjoint without it would read
    // entries that were already overwritten.
    if (dagger)
        g = g.adjoint().eval();
    std::vector<unsigned> bits;
    for (Vessan::Qubit* q : targets)
        bits.push_back(1u << q->getQubitAddr());
    unsigned controlMask = 0;
    for (Vessan::Qubit* q : controls)
        controlMask |= 1u << q->getQubitAddr();
    const unsigned dim = 1u << n;
    Dense out = Dense::Zero(dim, dim);
    for (unsigned b = 0; b < dim; ++b) {
        // With a control qubit off the gate does nothing, so this column is that of the identity.
        // An empty control list gives mask 0 and never takes this branch.
        if ((b & controlMask) != controlMask) {
            out(b, b) = 1;
            continue;
        }
        int s = 0;
        unsigned rest = b;
        for (int j = 0; j < k; ++j) {
            if (b & bits[j])
                s |= 1 << (k - 1 - j);
            // The target bits are cleared so that each row index can set its own; the other qubits
            // keep their value from b.
            rest &= ~bits[j];
        }
        for (int r = 0; r < sub; ++r) {
            unsigned row = rest;
            for (int j = 0; j < k; ++j)
                if (r & (1 << (k - 1 - j)))
                    row |= bits[j];
            out(row, b) += g(r, s);
        }
    }
    return out;
}

inline Dense gateUnitary(Vessan::QGate gate, const Vessan::QVec& outerControls, int n)
{
    Vessan::QStat m;
    gate.getQGate()->getMatrix(m);
    // The gate's own controls are added to a copy of the outer ones. A qubit found in both does no
    // harm, since placedGate ORs the addresses into one mask.
    Vessan::QVec targets, controls = outerControls;
    gate.getQuBitVector(targets);
    gate.getControlVector(controls);
    return placedGate(m, targets, controls, gate.isDagger(), n);
}

// The outer controls are taken by value because this circuit's own are added before the nodes are
// visited; sibling circuits therefore don't see each other's controls.
inline Dense circuitUnitary(Vessan::QCircuit circuit, int n, Vessan::QVec outerControls = {})
{
    circuit.getControlVector(outerControls);
    Dense u = Dense::Identity(1 << n, 1 << n);
    // Each new factor multiplies from the left, since the node visited first acts on the state
    // first.
    for (auto it = circuit.getFirstNodeIter(); it != circuit.getEndNodeIter(); ++it) {
        const std::shared_ptr<Vessan::QNode> node = *it;
        if (node->getNodeType() == Vessan::GATE_NODE)
            u = gateUnitary(Vessan::QGate(std::dynamic_pointer_cast<Vessan::AbstractQGateNode>(node)), outerControls, n) * u;
        else if (node->getNodeType() == Vessan::CIRCUIT_NODE)
            u = circuitUnitary(Vessan::QCircuit(std::dynamic_pointer_cast<Vessan::AbstractQuantumCircuit>(node)), n,
                               outerControls) *
                u;
        else
            throw std::runtime_error("unexpected node in a circuit");
    }
    // The adjoint is taken once, of the whole product, so nested circuits need not know of an
    // outer dagger. The controls are already in u, and the adjoint of a controlled gate has the
    // same controls. The explicit Dense gives both branches one type.
    return circuit.isDagger() ? Dense(u.adjoint()) : u;
}

// Gates of a circuit flattened in execution order: (gate type, target addresses,
// control addresses, dagger, angle or 0).
struct FlatGate {
    int type;
    std::vector<std::size_t> targets;
    std::vector<std::size_t> controls;
    // Net flag after all enclosing circuits: two nested daggers cancel.
    bool dagger;
    // The gate's own parameter; a dagger does not change its sign, so read it together with the
    // flag.
    double angle;
    // Stored as the gate gives it, before the dagger, which the reader has to apply as stateAfter
    // does.
    Vessan::QStat matrix;
};

inline void flatten(Vessan::QCircuit circuit, std::vector<FlatGate>& out, std::vector<std::size_t> outerControls = {},
                    bool outerDagger = false)
{
    Vessan::QVec own;
    circuit.getControlVector(own);
    for (Vessan::Qubit* q : own)
        outerControls.push_back(q->getQubitAddr());
    // Inequality of two booleans is an exclusive or, so a daggered circuit under a dagger runs
    // forwards.
    const bool dagger = outerDagger != circuit.isDagger();
    std::vector<FlatGate> inner;
    for (auto it = circuit.getFirstNodeIter(); it != circuit.getEndNodeIter(); ++it) {
        const std::shared_ptr<Vessan::QNode> node = *it;
        if (node->getNodeType() == Vessan::CIRCUIT_NODE) {
            std::vector<FlatGate> sub;
            // The sub-circuit gets false here because this level's own reversal below also covers
            // the gates it returns; passing the dagger down would apply it twice.
            flatten(Vessan::QCircuit(std::dynamic_pointer_cast<Vessan::AbstractQuantumCircuit>(node)), sub,
                    outerControls, false);
            inner.insert(inner.end(), sub.begin(), sub.end());
            continue;
        }
        Vessan::QGate gate(std::dynamic_pointer_cast<Vessan::AbstractQGateNode>(node));
        FlatGate flat{gate.getQGate()->getGateType(), {}, outerControls, gate.isDagger(), 0.0, {}};
        gate.getQGate()->getMatrix(flat.matrix);
        Vessan::QVec targets, controls;
        gate.getQuBitVector(targets);
        gate.getControlVector(controls);
        for (Vessan::Qubit* q : targets)
            flat.targets.push_back(q->getQubitAddr());
        for (Vessan::Qubit* q : controls)
            flat.controls.push_back(q->getQubitAddr());
        if (auto* p = dynamic_cast<Vessan::QGATE_SPACE::AbstractSingleAngleParameter*>(gate.getQGate()))
            flat.angle = p->getParameter();
        inner.push_back(flat);
    }
    // The adjoint of a product reverses its factors: gates A, B come out as B daggered, then A
    // daggered. Order and flags must change together.
    if (dagger) {
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
            it->dagger = !it->dagger;
            out.push_back(*it);
        }
    } else {
        out.insert(out.end(), inner.begin(), inner.end());
    }
}

inline std::vector<FlatGate> flatGates(const Vessan::QCircuit& circuit)
{
    std::vector<FlatGate> out;
    flatten(circuit, out);
    return out;
}

// The state after the circuit, from a basis state, gate by gate.
inline Eigen::VectorXcd stateAfter(const Vessan::QCircuit& circuit, int n, unsigned basis)
{
    Eigen::VectorXcd psi = Eigen::VectorXcd::Zero(1 << n);
    psi(basis) = 1;
    for (const FlatGate& g : flatGates(circuit)) {
        const int k = static_cast<int>(g.targets.size());
        const int sub = 1 << k;
        Dense m(sub, sub);
        for (int r = 0; r < sub; ++r)
            for (int c = 0; c < sub; ++c)
                m(r, c) = g.matrix[static_cast<std::size_t>(r * sub + c)];
        if (g.dagger)
            m = m.adjoint().eval();
        unsigned targetMask = 0, controlMask = 0;
        for (std::size_t t : g.targets)
            targetMask |= 1u << t;
        for (std::size_t c : g.controls)
            controlMask |= 1u << c;
        // Sets the target bits of rest according to gate index s, first target on the high bit, as
        // in placedGate.
        auto index = [&](unsigned rest, int s) {
            for (int j = 0; j < k; ++j)
                if (s & (1 << (k - 1 - j)))
                    rest |= 1u << g.targets[j];
            return rest;
        };
        Eigen::VectorXcd in(sub);
        for (unsigned rest = 0; rest < (1u << n); ++rest) {
            // Each group of 2^k amplitudes is visited once, through its member with all target
            // bits zero; without this test the gate would act on a group repeatedly.
            if ((rest & targetMask) || (rest & controlMask) != controlMask)
                continue;
            // The whole group is read before any of it is written back, since each new amplitude
            // depends on the old ones.
            for (int s = 0; s < sub; ++s)
                in(s) = psi(index(rest, s));
            const Eigen::VectorXcd out = m * in;
            for (int s = 0; s < sub; ++s)
                psi(index(rest, s)) = out(s);
        }
    }
    return psi;
}

// n qubits at addresses 0 .. n-1.
struct Qubits {
    explicit Qubits(int n) : pool(addresses(n))
    {
        for (int i = 0; i < n; ++i)
            vec.push_back(pool[static_cast<std::size_t>(i)]);
    }
    static std::vector<std::size_t> addresses(int n)
    {
        std::vector<std::size_t> a;
        for (int i = 0; i < n; ++i)
            a.push_back(static_cast<std::size_t>(i));
        return a;
    }
    // The pointers in vec are taken from this pool, so the object must outlive the circuits built
    // on them.
    gates_test::FakePool pool;
    Vessan::QVec vec;
};

// Largest modulus of an entry of a - b, for matrices of equal size. A global phase counts as a
// difference.
inline double maxDifference(const Dense& a, const Dense& b) { return (a - b).cwiseAbs().maxCoeff(); }

} // namespace Vessan::CircuitTests
