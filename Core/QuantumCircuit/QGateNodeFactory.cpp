/*
 * Creates gate objects by class name and wraps each one in a new gate node. The free creation
 * functions check their arguments where needed, then call the getGateNode overload that fits the
 * gate's parameters; that overload asks the matching QuantumGateFactory instance for the object
 * and leaves ownership to makeNode. Copying and adding controls take the same path, starting from
 * the type of an existing gate.
 */
#include "Core/QuantumCircuit/QGateNodeFactory.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/QStatMatrix.h"
#include "Core/Utilities/Tools/TransformQGateType.h"

namespace Vessan {

using QGATE_SPACE::QuantumGate;
using QGATE_SPACE::QuantumGateFactory;

namespace {

const char* const kSameQubit = " target bit is the same as the control bit";

// Places a factory-made gate object on the qubits; the gate object is freed
// when the node cannot be built.
QGate makeNode(QuantumGate* created, const QVec& qubits)
{
    // Holds the gate until the node has taken it. Releasing before the QGate constructor returns
    // would leak the gate on failure, and not releasing at all would delete it twice. A null
    // pointer is refused by that constructor and ends in the handler below.
    std::unique_ptr<QuantumGate> gate(created);
    try {
        QGate node(qubits, gate.get());
        gate.release();
        return node;
    } catch (const std::exception& e) {
        // Whatever standard exception the node raised, callers see std::runtime_error with the
        // same text.
        VESSAN_LOCATION("Vessan::QGateNodeFactory::getGateNode", e.what());
        throw std::runtime_error(e.what());
    }
}

} // namespace

QGateNodeFactory* QGateNodeFactory::getInstance()
{
    static QGateNodeFactory instance;
    return &instance;
}

QGate QGateNodeFactory::getGateNode(const std::string& name, QVec qubits)
{
    return makeNode(QuantumGateFactory<>::getInstance().createGate(name), qubits);
}

QGate QGateNodeFactory::getGateNode(const std::string& name, QVec qubits, double& angle)
{
    return makeNode(QuantumGateFactory<double&>::getInstance().createGate(name, angle), qubits);
}

QGate QGateNodeFactory::getGateNode(const std::string& name, QVec qubits, QStat& matrix)
{
    return makeNode(QuantumGateFactory<QStat&>::getInstance().createGate(name, matrix), qubits);
}

QGate QGateNodeFactory::getGateNode(const std::string& name, QVec qubits, const QStat& matrix)
{
    // Overload resolution picks between the two matrix factories: U4 and QDouble pass a non-const
    // matrix and reach the QStat& one, while QOracle passes a const matrix and arrives here.
    return makeNode(QuantumGateFactory<const QStat&>::getInstance().createGate(name, matrix), qubits);
}

QGate QGateNodeFactory::getGateNode(const std::string& name, QVec qubits, QuantumGate* gate)
{
    return makeNode(QuantumGateFactory<QuantumGate*>::getInstance().createGate(name, gate), qubits);
}

// ---- Creation functions ------------------------------------------------------

#define VESSAN_FIXED_GATE_FUNCTION(Name) \
    QGate Name(Qubit* qubit) { return QGateNodeFactory::getInstance()->getGateNode(#Name, {qubit}); }

// The function's name is also the class name looked up in the factory, so renaming one of these
// changes the lookup.
VESSAN_FIXED_GATE_FUNCTION(H)
VESSAN_FIXED_GATE_FUNCTION(X)
VESSAN_FIXED_GATE_FUNCTION(Y)
VESSAN_FIXED_GATE_FUNCTION(Z)
VESSAN_FIXED_GATE_FUNCTION(X1)
VESSAN_FIXED_GATE_FUNCTION(Y1)
VESSAN_FIXED_GATE_FUNCTION(Z1)
VESSAN_FIXED_GATE_FUNCTION(S)
VESSAN_FIXED_GATE_FUNCTION(T)

#undef VESSAN_FIXED_GATE_FUNCTION

#define VESSAN_ROTATION_FUNCTION(Name)                                             \
    QGate Name(Qubit* qubit, double angle)                                         \
    {                                                                              \
        return QGateNodeFactory::getInstance()->getGateNode(#Name, {qubit}, angle); \
    }

VESSAN_ROTATION_FUNCTION(RX)
VESSAN_ROTATION_FUNCTION(RY)
VESSAN_ROTATION_FUNCTION(RZ)

#undef VESSAN_ROTATION_FUNCTION

QGate U4(Qubit* qubit, QStat matrix)
{
    return QGateNodeFactory::getInstance()->getGateNode("U4", {qubit}, matrix);
}

QGate CNOT(Qubit* control_qubit, Qubit* target_qubit)
{
    if (control_qubit == target_qubit)
        VESSAN_THROW(std::invalid_argument, "Vessan::CNOT", kSameQubit);
    // The control sits in the target list, so getControlVector adds nothing for a plain CNOT.
    return QGateNodeFactory::getInstance()->getGateNode("CNOT", {control_qubit, target_qubit});
}

QGate CZ(Qubit* control_qubit, Qubit* target_qubit)
{
    if (control_qubit == target_qubit)
        VESSAN_THROW(std::invalid_argument, "Vessan::CZ", kSameQubit);
    return QGateNodeFactory::getInstance()->getGateNode("CZ", {control_qubit, target_qubit});
}

QGate QDouble(Qubit* qubit1, Qubit* qubit2, QStat matrix)
{
    if (qubit1 == qubit2)
        VESSAN_THROW(std::invalid_argument, "Vessan::QDouble", kSameQubit);
    return QGateNodeFactory::getInstance()->getGateNode("QDoubleGate", {qubit1, qubit2}, matrix);
}

QGate QOracle(const QVec& qubits, const QStat& matrix, double precision)
{
    if (!isUnitaryMatrix(matrix, precision)) {
        const std::string message = "Non-unitary matrix for QOracle-gate.";
        VESSAN_LOCATION("Vessan::QOracle", message);
        throw std::invalid_argument("\"" + message + "\"");
    }
    // Exactly 4^n entries for n qubits.
    const std::size_t n = qubits.size();
    // The bound on n keeps the shift below 64 bits: n = 31 shifts by 62, n = 32 would shift by 64.
    // Two qubits need 1 << 4 = 16 entries.
    if (n >= 32 || matrix.size() != (std::size_t(1) << (2 * n)))
        throw std::runtime_error("Error: QOracle matrix size");
    for (Qubit* qubit : qubits) {
        if (std::count(qubits.begin(), qubits.end(), qubit) > 1)
            VESSAN_THROW(std::invalid_argument, "Vessan::QOracle", "the QOracle qubit_vector has duplicate members");
    }
    return QGateNodeFactory::getInstance()->getGateNode("OracularGate", qubits, matrix);
}

QGate BARRIER(QVec qubits)
{
    if (qubits.empty())
        throw std::runtime_error("Error: BARRIER Create");
    // For {q0, q1, q2} the gate is made on q0, then q1 and q2 are added as controls.
    QGate node = QGateNodeFactory::getInstance()->getGateNode("BARRIER", {qubits.front()});
    if (qubits.size() > 1)
        node.setControl(QVec(qubits.begin() + 1, qubits.end()));
    return node;
}

QGate copy_qgate(QuantumGate* gate, QVec qubits)
{
    if (gate == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::copy_qgate", "param error");
    // The type number is turned back into a class name, which selects the class to build from the
    // existing gate.
    const std::string name = TransformQGateType::getInstance()[static_cast<GateType>(gate->getGateType())];
    return QGateNodeFactory::getInstance()->getGateNode(name, qubits, gate);
}

QGate QGate::control(QVec qubits)
{
    QVec targets;
    getQuBitVector(targets);
    // The list is a by-value copy, so the caller's stays as it was. Controlling a node that has
    // control q1 with {q2} gives {q2, q1}.
    getControlVector(qubits);
    QGate controlled = copy_qgate(getQGate(), targets);
    controlled.setControl(qubits);
    controlled.setDagger(isDagger());
    return controlled;
}

} // namespace Vessan
