/*
 * Builds a layered circuit out of single-qubit rotations and a ring of controlled RY gates, in a
 * plain and a variational form. Options are read once during construction and fix the layer count,
 * from which getParaNum derives the exact length both circuit overloads demand. The overloads walk
 * the flat parameter list with the same index arithmetic, so a change to the gate order or the
 * offsets in one has to be repeated in the other.
 */
#include "ansatzs/HardwareEfficient.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Variational/VariationalQuantumCircuit.h"

namespace Vessan {

using Variational::var;
using Variational::VariationalQuantumCircuit;

namespace {

// The qubit that closes the ring controls the first; with one qubit it would
// control itself, so that gate is left out.
bool ringCloses(std::size_t n) { return n > 1; }

} // namespace

HardwareEfficientAnsatz::HardwareEfficientAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options)
    : AbstractAnsatz(qubits, electrons, std::move(options))
{
    // A virtual call inside a constructor runs this class's own version, so an override of
    // setOptions in a derived class has no effect here.
    setOptions();
}

HardwareEfficientAnsatz::~HardwareEfficientAnsatz() = default;

void HardwareEfficientAnsatz::setOptions() { readCount("layer_number", m_layer_number); }

std::size_t HardwareEfficientAnsatz::getParaNum() { return 4 * m_qubits.size() * m_layer_number; }

QCircuit HardwareEfficientAnsatz::circuit(const std::vector<double>& params)
{
    if (params.size() != getParaNum())
        VESSAN_THROW(std::runtime_error, "Vessan::HardwareEfficientAnsatz::circuit", "Wrong number of parameters");
    const std::size_t n = m_qubits.size();
    QCircuit circuit;
    for (std::size_t layer = 0; layer < m_layer_number; ++layer) {
        // Start of this layer's block of 4n parameters: 3n for the single-qubit rotations, then n
        // for the ring. With n = 3 and layer = 1, b is 12, the rotations use 12 to 20, the chain
        // 21 and 22, and the closing gate 23.
        const std::size_t b = 4 * n * layer;
        for (std::size_t i = 0; i < n; ++i)
            circuit << RZ(m_qubits[i], params[b + 3 * i]) << RX(m_qubits[i], params[b + 3 * i + 1])
                    << RZ(m_qubits[i], params[b + 3 * i + 2]);
        // The target of one gate is the control of the next, so the order matters. Writing i + 1 <
        // n instead of i < n - 1 avoids unsigned wraparound when there are no qubits.
        for (std::size_t i = 0; i + 1 < n; ++i)
            circuit << RY(m_qubits[i + 1], params[b + 3 * n + i]).control({m_qubits[i]});
        if (ringCloses(n))
            circuit << RY(m_qubits[0], params[b + 4 * n - 1]).control({m_qubits[n - 1]});
    }
    return circuit;
}

VariationalQuantumCircuit HardwareEfficientAnsatz::circuit(const std::vector<var>& params)
{
    using Variational::VariationalQuantumGate_RX;
    using Variational::VariationalQuantumGate_RY;
    using Variational::VariationalQuantumGate_RZ;
    if (params.size() != getParaNum())
        VESSAN_THROW(std::runtime_error, "Vessan::HardwareEfficientAnsatz::circuit", "Wrong number of parameters");
    const std::size_t n = m_qubits.size();
    VariationalQuantumCircuit circuit;
    for (std::size_t layer = 0; layer < m_layer_number; ++layer) {
        const std::size_t b = 4 * n * layer;
        for (std::size_t i = 0; i < n; ++i)
            circuit << VariationalQuantumGate_RZ(m_qubits[i], params[b + 3 * i])
                    << VariationalQuantumGate_RX(m_qubits[i], params[b + 3 * i + 1])
                    << VariationalQuantumGate_RZ(m_qubits[i], params[b + 3 * i + 2]);
        for (std::size_t i = 0; i + 1 < n; ++i)
            circuit << VariationalQuantumGate_RY(m_qubits[i + 1], params[b + 3 * n + i]).copyWithControls({m_qubits[i]});
        // With one qubit the layer's fourth parameter is still counted but turns no gate.
        if (ringCloses(n))
            circuit << VariationalQuantumGate_RY(m_qubits[0], params[b + 4 * n - 1]).copyWithControls({m_qubits[n - 1]});
    }
    return circuit;
}

} // namespace Vessan
