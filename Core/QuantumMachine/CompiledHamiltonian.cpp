#include "Core/QuantumMachine/CompiledHamiltonian.h"

#include <map>
#include <string>

#include <omp.h>
#include <stdexcept>

#include "Core/VirtualQuantumProcessor/Kernels/PauliRotationKernels.h"

namespace Vessan {

namespace {

// Below this many loop iterations per thread a parallel region costs more than it saves.
constexpr std::uint64_t kIterationsPerThread = 4096;

} // namespace

CompiledHamiltonian::CompiledHamiltonian(const PauliHamiltonian& hamiltonian,
                                         const std::vector<std::size_t>& addresses, std::size_t stateQubits,
                                         std::size_t tableBudget)
{
    if (stateQubits >= 63)
        throw std::invalid_argument("a state of " + std::to_string(stateQubits) + " qubits is too large");
    m_dim = std::uint64_t(1) << stateQubits;
    std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, double>>> byFlips;
    for (const auto& [term, coefficient] : hamiltonian) {
        std::uint64_t x = 0, z = 0;
        for (const auto& [index, letter] : term) {
            if (index >= addresses.size() || addresses[index] >= stateQubits)
                throw std::runtime_error("Error: a term's qubit lies outside the prepared state.");
            const std::uint64_t bit = std::uint64_t(1) << addresses[index];
            if (letter == 'X' || letter == 'Y')
                x |= bit;
            if (letter != 'X')
                z |= bit;
        }
        if (term.empty())
            m_constant += coefficient;
        else
            byFlips[x].emplace_back(z, coefficient);
    }
    for (const auto& [x, terms] : byFlips) {
        Group group;
        group.xMask = x;
        group.firstTerm = m_zMasks.size();
        group.count = terms.size();
        for (const auto& [z, coefficient] : terms) {
            double re = 0.0, im = 0.0;
            kernel::pauliTermWeights(x, z, coefficient, re, im);
            m_zMasks.push_back(z);
            m_reWeights.push_back(re);
            m_imWeights.push_back(im);
            group.imaginary = group.imaginary || im != 0.0;
        }
        m_groups.push_back(group);
    }
    std::size_t tableEntries = 0;
    for (const Group& group : m_groups)
        tableEntries += kernel::pauliLoopLength(m_dim, group.xMask) * (group.imaginary ? 2 : 1);
    if (tableEntries * sizeof(double) <= tableBudget)
        makeTables();
}

void CompiledHamiltonian::makeTables()
{
    std::size_t offset = 0;
    for (Group& group : m_groups) {
        group.table = offset;
        offset += kernel::pauliLoopLength(m_dim, group.xMask) * (group.imaginary ? 2 : 1);
    }
    m_tables.assign(offset, 0.0);
    for (const Group& group : m_groups) {
        const std::uint64_t length = kernel::pauliLoopLength(m_dim, group.xMask);
        const kernel::FlipGroupTerms terms{group.xMask, &m_zMasks[group.firstTerm], &m_reWeights[group.firstTerm],
                                           &m_imWeights[group.firstTerm], group.count};
        double* re = m_tables.data() + group.table;
        kernel::flipGroupTables(terms, m_dim, re, group.imaginary ? re + length : nullptr, 0, length);
    }
    m_tabled = true;
}

double CompiledHamiltonian::groupShare(const qcomplex_t* s, const Group& group, std::uint64_t first,
                                       std::uint64_t last) const
{
    if (m_tabled) {
        const double* re = m_tables.data() + group.table;
        const double* im = group.imaginary ? re + kernel::pauliLoopLength(m_dim, group.xMask) : nullptr;
        return kernel::tabledGroupExpectation(s, m_dim, group.xMask, re, im, first, last);
    }
    const kernel::FlipGroupTerms terms{group.xMask, &m_zMasks[group.firstTerm], &m_reWeights[group.firstTerm],
                                       &m_imWeights[group.firstTerm], group.count};
    return kernel::flipGroupExpectation(s, m_dim, terms, first, last);
}

double CompiledHamiltonian::expectation(const qcomplex_t* s, int threads) const
{
    double total = 0.0;
    const int team = kernel::usefulThreads(m_dim / 2, kIterationsPerThread, threads);
    if (team <= 1) {
        for (const Group& group : m_groups)
            total += groupShare(s, group, 0, kernel::pauliLoopLength(m_dim, group.xMask));
        return total + m_constant;
    }
    // One region for all groups; each thread takes its slice of every group's loop.
#pragma omp parallel num_threads(team) reduction(+ : total)
    {
        const auto rank = static_cast<std::uint64_t>(omp_get_thread_num());
        const auto size = static_cast<std::uint64_t>(omp_get_num_threads());
        for (const Group& group : m_groups) {
            const std::uint64_t length = kernel::pauliLoopLength(m_dim, group.xMask);
            total += groupShare(s, group, length * rank / size, length * (rank + 1) / size);
        }
    }
    return total + m_constant;
}

} // namespace Vessan
