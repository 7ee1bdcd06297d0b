#pragma once
// An ansatz given by the user as text: a circuit text (rotations that are not
// +-pi/2 become parameters), fermion terms or Pauli terms (one parameter per term,
// evolved by Trotter steps), with an optional linear map of the user's parameters.
#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Components/Operator/PauliOperator.h"
#include "ansatzs/AbstractAnsatz.h"
#include "mappings/Mappings.h"

namespace Vessan {

// Why the user-defined ansatz cannot read a line of its "pauli" (or
// "fermion") block, or an empty text: the term before any ":" must read as
// the operator reads its terms. Writes nothing.
std::string userPauliLineFault(const std::string& line);
std::string userFermionLineFault(const std::string& line);
// Why the ansatz cannot read a line of its circuit text, or an empty text: an
// instruction it does not know, a missing operand, a qubit not written
// q[index], too few qubits for the gate or an angle that is not a number. A
// qubit past the register is the ansatz's own check. Writes nothing.
std::string userCircuitLineFault(const std::string& line);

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
    // The terms that circuit(params) exponentiates (none for "null_circuit"),
    // for the fermion and Pauli forms whose generator has no imaginary part;
    // false for the circuit text and with "delete_similar" (which depends on
    // the values).
    bool evolutionTerms(const std::vector<double>& params, PauliHamiltonian& terms, double& time,
                        std::size_t& slices) override;

    void setOptions();
    void readParameterMatrix(const std::string& text);
    // Internal parameters: the parameter matrix times the user's.
    std::vector<double> mapParameters(const std::vector<double>& params) const;
    std::vector<Variational::var> mapParameters(const std::vector<Variational::var>& params) const;

    QCircuit circuitFromText(const std::vector<double>& params);
    QCircuit circuitFromFermion(const std::vector<double>& params);
    QCircuit circuitFromPauli(const std::vector<double>& params);

    static std::vector<int> parseQubitList(const std::string& operand);
    static double parseAngle(const std::string& operand);
    void checkQubitIndices(const std::vector<int>& indices) const;
    template <class T>
    void checkMaxIndex(const PauliOp<T>& pauli) const;

private:
    void readForms();
    std::vector<std::string> readItems(const std::string& text) const;
    bool fixedAngle(double angle) const;
    template <class T>
    PauliOp<T> generator(const std::vector<T>& coefficients, bool fermionForm) const;
    // The items with these coefficients: the fermion form mapped to qubits and
    // merged, or the Pauli form as written.
    PauliOperator mappedItems(const std::vector<std::complex<double>>& coefficients, bool fermionForm) const;
    VarPauliOperator mappedItems(const std::vector<complex_var>& coefficients, bool fermionForm) const;
    // The items parsed once (zero coefficients; the fermion form with its
    // padding term); a text that does not parse raises at every build, as before.
    const FermionOperator& fermionLayout() const;
    const PauliOperator& pauliLayout() const;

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
    mutable std::optional<FermionOperator> m_fermion_layout;
    mutable std::optional<PauliOperator> m_pauli_layout;
    // The images of the fermion terms under the mapping, made at the first build.
    mutable TermImageCache m_term_images;
};

} // namespace Vessan
