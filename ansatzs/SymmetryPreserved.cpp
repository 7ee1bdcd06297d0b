/*
 * Prepares a state with one X per electron on the even qubits, then applies layers of two-qubit
 * gates along neighbouring pairs, one parameter per gate. The parameter count is a binomial
 * coefficient, and the number of layers follows from dividing it by the pairs in a layer. Both
 * circuit overloads check the length first, then that there is something to mix, and only then
 * divide. They share getQubitPairs and take parameters in the same running order, so equal values
 * describe the same gates.
 */
#include "ansatzs/SymmetryPreserved.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Variational/VariationalQuantumCircuit.h"

namespace Vessan {

using Variational::var;
using Variational::VariationalQuantumCircuit;
using Variational::VariationalQuantumGate_SpecialA;
using Variational::VariationalQuantumGate_X;

SymmetryPreservedAnsatz::SymmetryPreservedAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options)
    : AbstractAnsatz(qubits, electrons, std::move(options))
{
}

SymmetryPreservedAnsatz::~SymmetryPreservedAnsatz() = default;

void SymmetryPreservedAnsatz::setOptions() {}

std::size_t SymmetryPreservedAnsatz::getParaNum()
{
    const std::size_t n = m_qubits.size();
    const std::size_t electrons = m_electron_num;
    if (electrons > n)
        VESSAN_THROW(std::runtime_error, "Vessan::SymmetryPreservedAnsatz::getParaNum",
                     "Bad para of qubit number and paticle number!");
    if (n % 2 != 0)
        VESSAN_THROW(std::runtime_error, "Vessan::SymmetryPreservedAnsatz::getParaNum",
                     "The number of qbits must be an even number");
    // Choosing k or n - k gives the same binomial, so the smaller one keeps the products short: 3
    // electrons on 4 qubits use k = 1 and give 4.
    const std::size_t k = electrons <= n / 2 ? electrons : n - electrons;
    std::size_t numerator = 1;
    std::size_t denominator = 1;
    for (std::size_t i = 0; i < k; ++i) {
        numerator *= n - i;
        denominator *= i + 1;
    }
    // Dividing once at the end is exact, because the quotient is a whole number: n = 6 and k = 2
    // give 30 / 2 = 15. With no electrons the loop does not run and the result is 1.
    return numerator / denominator;
}

std::vector<std::pair<std::size_t, std::size_t>> SymmetryPreservedAnsatz::getQubitPairs() const
{
    const std::size_t n = m_qubits.size();
    const std::size_t electrons = m_electron_num;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Without this return, 2 * electrons - 1 below would wrap around, as the type is unsigned.
    if (electrons == 0)
        return pairs;
    // First the pairs that hold one electron each, then the links between them, then the tail of
    // empty qubits. With n = 6 and 2 electrons: (0,1) (2,3), then (1,2), then (3,4) (4,5).
    for (std::size_t i = 0; i < electrons; ++i)
        pairs.emplace_back(2 * i, 2 * i + 1);
    for (std::size_t i = 0; i + 1 < electrons; ++i)
        pairs.emplace_back(2 * i + 1, 2 * i + 2);
    for (std::size_t j = 2 * electrons - 1; j + 1 < n; ++j)
        pairs.emplace_back(j, j + 1);
    return pairs;
}

// Without electrons or qubits there is no pair to mix, and the layer count would
// divide by zero.
void SymmetryPreservedAnsatz::checkWorkable() const
{
    if (m_qubits.empty() || m_electron_num == 0)
        throw std::runtime_error("the symmetry-preserved ansatz needs at least one qubit and one electron");
}

QCircuit SymmetryPreservedAnsatz::circuit(const std::vector<double>& params)
{
    if (params.size() != getParaNum())
        VESSAN_THROW(std::runtime_error, "Vessan::SymmetryPreservedAnsatz::circuit", "Wrong number of parameters");
    // The length check does not cover this case, since getParaNum returns 1 for zero electrons and
    // a single parameter would pass.
    checkWorkable();
    QCircuit circuit;
    for (std::size_t i = 0; i < m_electron_num; ++i)
        circuit << X(m_qubits[2 * i]);
    const auto pairs = getQubitPairs();
    // With 4 qubits and 2 electrons there are 6 parameters and 3 pairs, hence 2 layers.
    const std::size_t layers = params.size() / pairs.size();
    std::size_t k = 0;
    for (std::size_t layer = 0; layer < layers; ++layer)
        for (const auto& [a, b] : pairs)
            circuit << QDouble(m_qubits[a], m_qubits[b], VariationalQuantumGate_SpecialA::matrix(params[k++]));
    return circuit;
}

VariationalQuantumCircuit SymmetryPreservedAnsatz::circuit(const std::vector<var>& params)
{
    if (params.size() != getParaNum())
        throw std::runtime_error("Wrong number of parameters");
    checkWorkable();
    VariationalQuantumCircuit circuit;
    for (std::size_t i = 0; i < m_electron_num; ++i)
        circuit << VariationalQuantumGate_X(m_qubits[2 * i]);
    const auto pairs = getQubitPairs();
    const std::size_t layers = params.size() / pairs.size();
    std::size_t k = 0;
    for (std::size_t layer = 0; layer < layers; ++layer)
        for (const auto& [a, b] : pairs)
            circuit << VariationalQuantumGate_SpecialA(m_qubits[a], m_qubits[b], params[k++]);
    return circuit;
}

} // namespace Vessan
