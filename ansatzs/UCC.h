#pragma once
// The unitary coupled-cluster ansatz: the coupled-cluster excitation operator of
// the parameters, mapped to qubits, turned into the generator i(T - T^dagger) and
// evolved by Trotter steps.
#include <cstddef>
#include <string>
#include <vector>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"
#include "ansatzs/AbstractAnsatz.h"
#include "mappings/Mappings.h"

namespace Vessan {

class UCCAnsatz : public AbstractAnsatz
{
public:
    UCCAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options);
    ~UCCAnsatz() override;
    std::size_t getParaNum() override;
    QCircuit circuit(const std::vector<double>& params) override;
    Variational::VariationalQuantumCircuit circuit(const std::vector<Variational::var>& params) override;
    bool evolutionTerms(const std::vector<double>& params, PauliHamiltonian& terms, double& time,
                        std::size_t& slices) override;
    // The generator is made from the parameters alone; the term images it
    // shares are locked.
    bool concurrentEvolutionTerms() const override { return true; }
    virtual void setOptions();

    // Counts the parameters of the settings and stores the count.
    void nPara();
    // Doubles, then singles, in the parameter order every initial-parameter
    // producer follows; terms keyed by their text. The variational form shares
    // the caller's variables.
    FermionOperator getCC(const std::vector<double>& params) const;
    VarFermionOperator getCC(const std::vector<Variational::var>& params) const;

private:
    template <class Param, class Coef>
    FermionOp<Coef> buildCC(const std::vector<Param>& params) const;
    template <class T>
    PauliOp<T> generator(FermionOp<T> cc) const;
    PauliOperator mapToQubits(const FermionOperator& cc) const;
    VarPauliOperator mapToQubits(const VarFermionOperator& cc) const;

    MappingType m_mapping = Jordan_Wigner;
    bool m_reorder = false;
    std::string m_excited_level = "D";
    bool m_restricted = true;
    bool m_cutoff = true;
    double m_evolution_time = 1.0;
    std::size_t m_slices = 3;
    bool m_delete_similar = false;
    std::size_t m_para_num = 0;
    // The excitations' Pauli images, the same at every parameter list.
    mutable TermImageCache m_term_images;
};

// Keeps the first term of every group of terms on the same qubits with the same
// number of factors, dropping near-zero ones; the rest is ordered by that key.
void deleteSimilarTerms(PauliOperator& pauli);
void deleteSimilarTerms(VarPauliOperator& pauli);

} // namespace Vessan
