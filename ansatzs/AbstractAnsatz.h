#pragma once
// The interface of every ansatz kind: a parameterised circuit over a fixed qubit
// list for a fixed electron count, configured by a map of option texts.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/Utilities/Tools/PauliHamiltonian.h"
#include "mappings/Mappings.h"

namespace Vessan {

namespace Variational {
class var;
class VariationalQuantumCircuit;
} // namespace Variational

using AnsatzOptions = std::map<std::string, std::string>;

class AbstractAnsatz
{
public:
    AbstractAnsatz(const QVec& qubits, std::size_t electrons, AnsatzOptions options);
    virtual ~AbstractAnsatz();
    virtual std::size_t getParaNum() = 0;
    virtual QCircuit circuit(const std::vector<double>& params) = 0;
    virtual Variational::VariationalQuantumCircuit circuit(const std::vector<Variational::var>& params) = 0;
    // When circuit(params) is the product of exp(-i c_t (time / slices) P_t)
    // over the terms in order, repeated slices times: those terms, time and
    // slices, and true. False for any other form.
    virtual bool evolutionTerms(const std::vector<double>& params, PauliHamiltonian& terms, double& time,
                                std::size_t& slices);
    // Whether several threads may call evolutionTerms at once.
    virtual bool concurrentEvolutionTerms() const { return false; }
    const QVec& qubits() const { return m_qubits; }
    std::size_t electrons() const { return m_electron_num; }
    const AnsatzOptions& options() const { return m_options; }

protected:
    // Option readers: absent keys leave `value` as it is. A boolean is true only
    // for "T"; numbers convert as std::stoi / std::stod do, with their error texts.
    void readBool(const std::string& key, bool& value) const;
    void readDouble(const std::string& key, double& value) const;
    // A count; a negative number is refused with std::invalid_argument.
    void readCount(const std::string& key, std::size_t& value) const;
    // "Jordan-Wigner", "Parity", "Bravyi-Kitaev" or "SegmentParity"; any other
    // text leaves the mapping unchanged.
    void readMapping(const std::string& key, MappingType& value) const;
    const std::string* option(const std::string& key) const;

    QVec m_qubits;
    std::size_t m_electron_num;
    AnsatzOptions m_options;
};

} // namespace Vessan
