#pragma once
// An ansatz given by the user as text: a circuit text (rotations that are not
// +-pi/2 become parameters), fermion terms or Pauli terms (one parameter per term,
// evolved by Trotter steps), with an optional linear map of the user's parameters.
#include <cstddef>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Components/Operator/PauliOperator.h"
#include "ansatzs/AbstractAnsatz.h"
#include "mappings/Mappings.h"

namespace Vessan {

class UserDefineAnsatz : public AbstractAnsatz
{
public:
    UserDefineAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options);
    ~UserDefineAnsatz() override;
    // The number of columns of the parameter matrix.
    std::size_t getParaNum() override;
    QCircuit circuit(const std::vector<double>& params) override;
    // Built for the fermion and Pauli forms; the circuit-text form has none.
    Variational::VariationalQuantumCircuit circuit(const std::vector<Variational::var>& params) override;

    void setOptions();
    void readParameterMatrix(const std::string& text);
    // Internal parameters: the parameter matrix times the user's.
    std::vector<double> mapParameters(const std::vector<double>& params) const;
    std::vector<Variational::var> mapParameters(const std::vector<Variational::var>& params) const;

    QCircuit circuitFromText(const std::vector<double>& params);
    QCircuit circuitFromFermion(const std::vector<double>& params);
    QCircuit circuitFromPauli(const std::vector<double>& params);

    std::vector<int> parseQubitList(const std::string& operand) const;
    double parseAngle(const std::string& operand) const;
    void checkQubitIndices(const std::vector<int>& indices) const;
    template <class T>
    void checkMaxIndex(const PauliOp<T>& pauli) const;

private:
    void readForms();
    std::vector<std::string> readItems(const std::string& text) const;
    bool fixedAngle(double angle) const;
    template <class T>
    PauliOp<T> generator(const std::vector<T>& coefficients, bool fermionForm) const;

    std::size_t m_para_num = 0;
    std::string m_circuit_text;
    std::string m_mode = "circuit";
    std::vector<std::string> m_fermion_items;
    std::vector<std::string> m_pauli_items;
    std::vector<std::string> m_gate_names = {"X",       "Y", "Z", "H",  "RX", "RY", "RZ", "CZ",
                                             "CNOT",    "BARRIER", "T", "S", "X1", "Y1", "Z1"};
    MappingType m_mapping = Jordan_Wigner;
    double m_evolution_time = 1.0;
    std::size_t m_slices = 1;
    bool m_with_ucc = true;
    bool m_delete_similar = false;
    double m_fixed_angle_tolerance = 1e-5;
    double m_fixed_angle = 1.570796;
    std::size_t m_qubit_num = 0;
    Eigen::MatrixXd m_parameter_matrix;
    bool m_null_circuit = false;
};

} // namespace Vessan
