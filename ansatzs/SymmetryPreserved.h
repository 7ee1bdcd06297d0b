#pragma once
// A particle-number-preserving ansatz: one qubit set per electron, then layers of
// two-qubit gates that only mix |01> and |10> of neighbouring pairs.
#include <cstddef>
#include <utility>
#include <vector>

#include "ansatzs/AbstractAnsatz.h"

namespace Vessan {

class SymmetryPreservedAnsatz : public AbstractAnsatz
{
public:
    SymmetryPreservedAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options);
    ~SymmetryPreservedAnsatz() override;
    // C(qubits, electrons), checked on every call.
    std::size_t getParaNum() override;
    QCircuit circuit(const std::vector<double>& params) override;
    Variational::VariationalQuantumCircuit circuit(const std::vector<Variational::var>& params) override;
    // Reads nothing.
    virtual void setOptions();

    // The pairs of one layer, in order.
    std::vector<std::pair<std::size_t, std::size_t>> getQubitPairs() const;

private:
    void checkWorkable() const;
};

} // namespace Vessan
