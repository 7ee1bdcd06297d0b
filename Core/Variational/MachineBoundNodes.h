#pragma once
// Expression nodes whose value comes from a quantum machine: the expectation
// of a Pauli Hamiltonian and the probabilities of chosen outcomes in the state
// a variational circuit prepares, each exactly and from shots.
//
// A node's children are the parameter vars of its circuit, so that evaluating
// an expression brings them up to date before the machine runs the circuit
// fed with their values. The constructors make no parent links (like the
// operation constructor of `var`); wrap a node with `var(node)`.
#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "Components/Operator/PauliOperator.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumMachine/QuantumMachineInterface.h"
#include "Core/Variational/Expression/var.h"
#include "Core/Variational/VariationalQuantumCircuit.h"

namespace Vessan {
namespace Variational {

// Exact expectation value of the Hamiltonian (1x1).
class impl_vqp : public impl
{
public:
    // Hamiltonian index k acts on qubit_map[k]; the map must hold every index used.
    impl_vqp(std::map<std::size_t, Qubit*> qubit_map, PauliOp<std::complex<double>> hamiltonian,
             QuantumMachine* machine, VariationalQuantumCircuit circuit);

    Eigen::MatrixXd machine_value() override;
    std::shared_ptr<impl> copy() const override;

    double _get_value();

    std::map<std::size_t, Qubit*> m_qubit_map;
    PauliOp<std::complex<double>> m_hamiltonian;
    QuantumMachine* m_machine; // not owned
    VariationalQuantumCircuit m_circuit;
};

// Exact probabilities of the listed outcomes (1xn); bit k of an outcome is the
// value of m_qubits[k].
class impl_qop_pmeasure : public impl
{
public:
    impl_qop_pmeasure(QVec qubits, std::vector<std::size_t> components, QuantumMachine* machine,
                      VariationalQuantumCircuit circuit);

    Eigen::MatrixXd machine_value() override;
    std::shared_ptr<impl> copy() const override;

    std::vector<double> _get_value();
    std::vector<double> _get_circuit_value(QCircuit circuit);

    QVec m_qubits;
    std::vector<std::size_t> m_components;
    QuantumMachine* m_machine; // not owned; must offer IdealMachineInterface
    VariationalQuantumCircuit m_circuit;
};

// Expectation value of the Hamiltonian estimated from m_shots shots per term (1x1).
class impl_vqp_real_chip : public impl
{
public:
    impl_vqp_real_chip(int shots, std::map<std::size_t, Qubit*> qubit_map,
                       PauliOp<std::complex<double>> hamiltonian, QuantumMachine* machine,
                       VariationalQuantumCircuit circuit);

    Eigen::MatrixXd machine_value() override;
    std::shared_ptr<impl> copy() const override;

    double _get_value();
    // Parity expectation of one Pauli string after the circuit; the identity is 1.
    double _get_expectation_one_term(QCircuit circuit, QPauliMap term);

    int m_shots;
    std::map<std::size_t, Qubit*> m_qubit_map;
    PauliOp<std::complex<double>> m_hamiltonian;
    QuantumMachine* m_machine; // not owned
    VariationalQuantumCircuit m_circuit;
};

// Relative frequencies of the listed outcomes over m_shots shots (1xn); bit k
// of an outcome is the value measured on m_qubits[k] into m_cbits[k].
class impl_qop_pmeasure_real_chip : public impl
{
public:
    impl_qop_pmeasure_real_chip(std::size_t shots, QVec qubits, std::vector<ClassicalCondition> cbits,
                                std::vector<std::size_t> components, QuantumMachine* machine,
                                VariationalQuantumCircuit circuit);

    Eigen::MatrixXd machine_value() override;
    std::shared_ptr<impl> copy() const override;

    std::vector<double> _get_value();
    std::vector<double> _get_circuit_value(QCircuit circuit);

    std::size_t m_shots;
    QVec m_qubits;
    std::vector<ClassicalCondition> m_cbits;
    std::vector<std::size_t> m_components;
    QuantumMachine* m_machine; // not owned; must offer IdealMachineInterface
    VariationalQuantumCircuit m_circuit;
};

} // namespace Variational
} // namespace Vessan
