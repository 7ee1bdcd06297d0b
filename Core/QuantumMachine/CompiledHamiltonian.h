#pragma once
// A fixed Pauli Hamiltonian prepared once for many exact expectation values:
// its terms grouped by the qubits they flip, each group's weights summed per
// amplitude pair into tables while those fit a memory budget (small states),
// or summed on the fly otherwise (no memory beyond the terms). A table that is
// mostly zeros (the pairs a number-conserving excitation does not connect)
// keeps its nonzero entries alone, with their positions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Foundation/QStat.h"
#include "Core/Utilities/Tools/PauliHamiltonian.h"

namespace Vessan {

class CompiledHamiltonian
{
public:
    // Term qubit q lies at state index bit addresses[q]; the states have
    // 2^stateQubits amplitudes. Tables are kept while they take at most
    // tableBudget bytes.
    CompiledHamiltonian(const PauliHamiltonian& hamiltonian, const std::vector<std::size_t>& addresses,
                        std::size_t stateQubits, std::size_t tableBudget = kDefaultTableBudget);

    // <psi|H|psi> for the normalised state s of 2^stateQubits amplitudes.
    double expectation(const qcomplex_t* s, int threads) const;

    std::uint64_t dimension() const { return m_dim; }

    static constexpr std::size_t kDefaultTableBudget = std::size_t(128) << 20;

private:
    struct Group
    {
        std::uint64_t xMask = 0;
        std::size_t firstTerm = 0;
        std::size_t count = 0;
        bool imaginary = false;
        std::size_t table = 0; // offset into m_tables when tabled
        bool sparse = false;   // the table holds the nonzero entries alone
        std::size_t entries = 0;
        std::size_t positions = 0; // offset into m_positions when sparse
    };

    double groupShare(const qcomplex_t* s, const Group& group, std::uint64_t first, std::uint64_t last) const;
    void makeTables();
    void keepTable(Group& group, const std::vector<double>& dense, std::uint64_t length);

    std::uint64_t m_dim = 0;
    double m_constant = 0.0;
    std::vector<Group> m_groups;
    std::vector<std::uint64_t> m_zMasks;
    std::vector<double> m_reWeights;
    std::vector<double> m_imWeights;
    std::vector<double> m_tables;
    std::vector<std::uint32_t> m_positions;
    bool m_tabled = false;
};

} // namespace Vessan
