/*
 * Keeps a list of variational gates and turns it into an ordinary circuit for the current
 * parameter values. Ordinary gates and circuits are first converted by convertGate and
 * convertCircuit; all insertions then end in the shared-pointer insert, which keeps the gate list,
 * the distinct vars and the var-to-gates index in step. Inserting a circuit copies its gates,
 * while inserting a gate by pointer shares it. feed leaves the list unchanged and asks each gate
 * for its ordinary counterpart.
 */
#include "Core/Variational/VariationalQuantumCircuit.h"

#include <map>
#include <stdexcept>

#include "Core/Foundation/GateType.h"
#include "Core/QuantumCircuit/QNode.h"

namespace Vessan {
namespace Variational {

namespace {

[[noreturn]] void unsupported() { throw std::runtime_error("Unsupported VQG type"); }

QVec targetsOf(QGate& gate)
{
    QVec qubits;
    gate.getQuBitVector(qubits);
    return qubits;
}

// The cast gives null for a gate that stores no single angle, which ends in the same exception as
// an unknown gate type.
double angleOf(QGate& gate)
{
    auto* parameter = dynamic_cast<QGATE_SPACE::AbstractSingleAngleParameter*>(gate.getQGate());
    if (!parameter)
        unsupported();
    return parameter->getParameter();
}

// The angle read here becomes a constant, so a converted gate has no vars and adds nothing to the
// var index. A daggered rotation keeps its angle and carries the flag instead of a negated angle.
// at() throws std::out_of_range if the gate has fewer qubits than its type needs.
std::shared_ptr<VariationalQuantumGate> convertGate(QGate& gate)
{
    const QVec q = targetsOf(gate);
    std::shared_ptr<VariationalQuantumGate> made;
    switch (gate.getQGate()->getGateType()) {
    case PAULI_X_GATE:
        made = std::make_shared<VariationalQuantumGate_X>(q.at(0));
        break;
    case HADAMARD_GATE:
        made = std::make_shared<VariationalQuantumGate_H>(q.at(0));
        break;
    case RX_GATE:
        made = std::make_shared<VariationalQuantumGate_RX>(q.at(0), angleOf(gate));
        break;
    case RY_GATE:
        made = std::make_shared<VariationalQuantumGate_RY>(q.at(0), angleOf(gate));
        break;
    case RZ_GATE:
        made = std::make_shared<VariationalQuantumGate_RZ>(q.at(0), angleOf(gate));
        break;
    case CNOT_GATE:
        made = std::make_shared<VariationalQuantumGate_CNOT>(q.at(0), q.at(1));
        break;
    case CZ_GATE:
        made = std::make_shared<VariationalQuantumGate_CZ>(q.at(0), q.at(1));
        break;
    default:
        unsupported();
    }
    made->setDagger(gate.isDagger());
    QVec controls;
    gate.getControlVector(controls);
    made->setControl(controls);
    return made;
}

// The whole circuit converted before anything is inserted anywhere.
VariationalQuantumCircuit convertCircuit(QCircuit& circuit)
{
    VariationalQuantumCircuit converted;
    for (NodeIter it = circuit.getFirstNodeIter(); it != circuit.getEndNodeIter(); ++it) {
        const std::shared_ptr<QNode> node = *it;
        if (!node)
            unsupported();
        if (node->getNodeType() == GATE_NODE) {
            auto gateNode = std::dynamic_pointer_cast<AbstractQGateNode>(node);
            if (!gateNode)
                unsupported();
            QGate gate(gateNode);
            converted.insert(convertGate(gate)->copy());
        } else if (node->getNodeType() == CIRCUIT_NODE) {
            auto circuitNode = std::dynamic_pointer_cast<AbstractQuantumCircuit>(node);
            if (!circuitNode)
                unsupported();
            QCircuit inner(circuitNode);
            converted.insert(convertCircuit(inner));
        } else {
            unsupported();
        }
    }
    return converted;
}

} // namespace

// Goes through insert instead of copying the members, so the index points at this circuit's new
// gates. Copied index entries would still refer to other's gates, and feed, which matches offsets
// by gate identity, would find none of them here.
VariationalQuantumCircuit::VariationalQuantumCircuit(const VariationalQuantumCircuit& other)
{
    for (const auto& gate : other.m_gates)
        insert(gate->copy());
    m_is_dagger = other.m_is_dagger;
    m_control_qubits = other.m_control_qubits;
}

void VariationalQuantumCircuit::insert(std::shared_ptr<VariationalQuantumGate> gate)
{
    m_gates.push_back(gate);
    // Each use of a var adds an index entry, so a gate listing one var twice appears twice, while
    // m_vars takes the var on first sight only. The index holds weak pointers, so it does not keep
    // a gate alive; m_gates does.
    for (const var& v : gate->get_vars()) {
        auto found = m_var_in_which_gate.find(v);
        if (found == m_var_in_which_gate.end()) {
            m_var_in_which_gate.emplace(v, std::vector<std::weak_ptr<VariationalQuantumGate>>{gate});
            m_vars.push_back(v);
        } else {
            found->second.push_back(gate);
        }
    }
}

// circuit arrives as a copy with gates of its own, so setting controls on them below leaves the
// caller's gates alone.
VariationalQuantumCircuit& VariationalQuantumCircuit::insert(VariationalQuantumCircuit circuit)
{
    // The inverse of a sequence is the inverses in reverse order: A then B becomes B-dagger then
    // A-dagger, and a gate already daggered loses its flag.
    if (circuit.m_is_dagger) {
        for (auto it = circuit.m_gates.rbegin(); it != circuit.m_gates.rend(); ++it) {
            std::shared_ptr<VariationalQuantumGate> made = (*it)->copy();
            made->setDagger(made->isDagger() ^ true);
            made->setControl(circuit.m_control_qubits);
            insert(made);
        }
        return *this;
    }
    for (const auto& gate : circuit.m_gates) {
        gate->setControl(circuit.m_control_qubits);
        insert(gate->copy());
    }
    return *this;
}

VariationalQuantumCircuit& VariationalQuantumCircuit::insert(QGate gate)
{
    insert(convertGate(gate));
    return *this;
}

VariationalQuantumCircuit& VariationalQuantumCircuit::insert(QCircuit circuit)
{
    // Conversion finishes before this circuit changes, so an unsupported gate throws with nothing
    // inserted. The outer flag and controls are set on the converted circuit, and the final insert
    // moves them onto its gates.
    VariationalQuantumCircuit converted = convertCircuit(circuit);
    converted.m_is_dagger = circuit.isDagger();
    QVec controls;
    circuit.getControlVector(controls);
    converted.m_control_qubits = controls;
    return insert(converted);
}

// Stores the pointer itself, so later changes made through the caller's pointer show up in the
// next feed.
VariationalQuantumCircuit& VariationalQuantumCircuit::operator<<(std::shared_ptr<VariationalQuantumGate> gate)
{
    insert(gate);
    return *this;
}

VariationalQuantumCircuit& VariationalQuantumCircuit::operator<<(VariationalQuantumCircuit circuit)
{
    return insert(circuit);
}

VariationalQuantumCircuit& VariationalQuantumCircuit::operator<<(QGate gate) { return insert(gate); }

VariationalQuantumCircuit& VariationalQuantumCircuit::operator<<(QCircuit circuit) { return insert(circuit); }

QCircuit VariationalQuantumCircuit::feed(GateOffsets offsets) const
{
    QCircuit circuit;
    for (const auto& gate : m_gates) {
        // Collects the offsets aimed at this gate by parameter position. emplace keeps the first
        // amount when a position repeats; amounts are not summed. An offset for a gate outside
        // this circuit has no effect, and an expired weak pointer makes the shared_ptr constructor
        // throw std::bad_weak_ptr.
        std::map<std::size_t, double> shifts;
        for (const auto& [weak, position, amount] : offsets)
            if (std::shared_ptr<VariationalQuantumGate>(weak) == gate)
                shifts.emplace(position, amount);
        circuit << (shifts.empty() ? gate->feed() : gate->feed(shifts));
    }
    // The circuit's own flag and controls go on the finished circuit, apart from those the gates
    // carry.
    circuit.setDagger(m_is_dagger);
    circuit.setControl(m_control_qubits);
    return circuit;
}

// An unknown var gives an empty list. The result is a copy, so later insertions do not change it.
std::vector<std::weak_ptr<VariationalQuantumGate>> VariationalQuantumCircuit::gatesUsing(const var& v) const
{
    auto found = m_var_in_which_gate.find(v);
    return found == m_var_in_which_gate.end() ? std::vector<std::weak_ptr<VariationalQuantumGate>>{} : found->second;
}

} // namespace Variational
} // namespace Vessan
