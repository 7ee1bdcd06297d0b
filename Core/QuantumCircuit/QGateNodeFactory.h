#pragma once
// Gate creation: gate nodes made by gate class name through the gate
// factories, and the creation functions built on them.
#include <string>

#include "Core/QuantumCircuit/QGate.h"

namespace Vessan {

class QGateNodeFactory
{
public:
    static QGateNodeFactory* getInstance();

    // A missing class name or a failed node construction writes a location
    // line and throws std::runtime_error with the failure's text; a gate
    // constructor's own error passes unchanged.
    QGate getGateNode(const std::string& name, QVec qubits);
    QGate getGateNode(const std::string& name, QVec qubits, double& angle);
    QGate getGateNode(const std::string& name, QVec qubits, QStat& matrix);
    QGate getGateNode(const std::string& name, QVec qubits, const QStat& matrix);
    QGate getGateNode(const std::string& name, QVec qubits, QGATE_SPACE::QuantumGate* gate);

private:
    QGateNodeFactory() = default;
};

QGate H(Qubit* qubit);
QGate X(Qubit* qubit);
QGate Y(Qubit* qubit);
QGate Z(Qubit* qubit);
QGate X1(Qubit* qubit);
QGate Y1(Qubit* qubit);
QGate Z1(Qubit* qubit);
QGate S(Qubit* qubit);
QGate T(Qubit* qubit);
QGate RX(Qubit* qubit, double angle);
QGate RY(Qubit* qubit, double angle);
QGate RZ(Qubit* qubit, double angle);
// A 2x2 matrix, row-major.
QGate U4(Qubit* qubit, QStat matrix);
// Both qubits are targets, the control first.
QGate CNOT(Qubit* control_qubit, Qubit* target_qubit);
QGate CZ(Qubit* control_qubit, Qubit* target_qubit);
// A 4x4 matrix, the first qubit on the high bit of the index.
QGate QDouble(Qubit* qubit1, Qubit* qubit2, QStat matrix);
// A unitary of exactly 4^n entries on n distinct qubits.
QGate QOracle(const QVec& qubits, const QStat& matrix, double precision);
// One node: the first qubit as target, the others as controls.
QGate BARRIER(QVec qubits);
// A new node on the qubits with a copy of the gate object; no controls, no dagger.
QGate copy_qgate(QGATE_SPACE::QuantumGate* gate, QVec qubits);

} // namespace Vessan
