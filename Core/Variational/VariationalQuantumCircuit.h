#pragma once
// A circuit of variational gates: absorbs ordinary gates and circuits by
// converting them, indexes which gates use each var, and `feed`s an ordinary
// circuit for the current parameter values, optionally with shifted parameters.
#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QGate.h"
#include "Core/Variational/Expression/var.h"
#include "Core/Variational/VariationalQuantumGate.h"

namespace Vessan {
namespace Variational {

// (gate, parameter position within the gate, amount added to that parameter)
using GateOffsets = std::vector<std::tuple<std::weak_ptr<VariationalQuantumGate>, std::size_t, double>>;

class VariationalQuantumCircuit
{
public:
    VariationalQuantumCircuit() = default;
    // New copies of the gates on the same var nodes; flag and controls copied.
    VariationalQuantumCircuit(const VariationalQuantumCircuit& other);
    VariationalQuantumCircuit& operator=(const VariationalQuantumCircuit& other) = default;

    void insert(std::shared_ptr<VariationalQuantumGate> gate);
    // Copies of the other circuit's gates, reversed and inverted when it is
    // daggered, each with its control qubits added.
    VariationalQuantumCircuit& insert(VariationalQuantumCircuit circuit);
    // Ordinary X, H, RX, RY, RZ, CNOT and CZ gates; others: "Unsupported VQG type".
    VariationalQuantumCircuit& insert(QGate gate);
    VariationalQuantumCircuit& insert(QCircuit circuit);

    // Shared copy of a variational gate of any kind.
    template <class Gate, class = std::enable_if_t<std::is_base_of<VariationalQuantumGate, Gate>::value>>
    VariationalQuantumCircuit& operator<<(Gate gate)
    {
        insert(std::make_shared<Gate>(gate));
        return *this;
    }
    VariationalQuantumCircuit& operator<<(std::shared_ptr<VariationalQuantumGate> gate);
    VariationalQuantumCircuit& operator<<(VariationalQuantumCircuit circuit);
    VariationalQuantumCircuit& operator<<(QGate gate);
    VariationalQuantumCircuit& operator<<(QCircuit circuit);

    // The ordinary circuit for the current values of the vars (the expressions
    // must be evaluated beforehand).
    QCircuit feed(GateOffsets offsets = {}) const;

    const std::vector<var>& get_vars() const { return m_vars; }
    const std::vector<std::shared_ptr<VariationalQuantumGate>>& getGates() const { return m_gates; }
    // The gates using the var, one entry per use.
    std::vector<std::weak_ptr<VariationalQuantumGate>> gatesUsing(const var& v) const;
    bool isDagger() const { return m_is_dagger; }
    QVec getControlQubits() const { return m_control_qubits; }

private:
    std::vector<var> m_vars;
    std::vector<std::shared_ptr<VariationalQuantumGate>> m_gates;
    std::unordered_map<var, std::vector<std::weak_ptr<VariationalQuantumGate>>> m_var_in_which_gate;
    bool m_is_dagger = false;
    QVec m_control_qubits;
};

} // namespace Variational
} // namespace Vessan
