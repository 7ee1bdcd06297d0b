#pragma once
// Layers of RZ RX RZ on every qubit followed by a ring of controlled RY rotations;
// it needs nothing of the molecule but the qubit count.
#include <cstddef>
#include <vector>

#include "ansatzs/AbstractAnsatz.h"

namespace Vessan {

class HardwareEfficientAnsatz : public AbstractAnsatz
{
public:
    HardwareEfficientAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options);
    ~HardwareEfficientAnsatz() override;
    // 4 per qubit and layer.
    std::size_t getParaNum() override;
    QCircuit circuit(const std::vector<double>& params) override;
    Variational::VariationalQuantumCircuit circuit(const std::vector<Variational::var>& params) override;
    virtual void setOptions();

private:
    std::size_t m_layer_number = 1;
};

} // namespace Vessan
