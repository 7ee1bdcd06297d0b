/*
 * Prepares a Pauli Hamiltonian so that its expectation value can be computed repeatedly for
 * different states. The constructor turns each term into bit masks and weights, gathers terms with
 * the same flip mask into groups, and builds tables if they fit the budget. expectation then adds
 * up groupShare over the groups, on one thread or several, and finishes with the constant of the
 * identity terms. After construction the data is only read.
 */
#include "Core/QuantumMachine/CompiledHamiltonian.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    // Keeps the shift below, and the dimension it yields, well inside 64 bits.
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
            // X sets only the flip mask, Z only the sign mask and Y both. X on bit 0, Y on bit 1
            // and Z on bit 2 give x = 0b011 and z = 0b110.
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
        // A group's terms lie side by side in the three parallel arrays, so firstTerm and count
        // describe its slice of each.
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
    // Counts every table at its dense size. Sparse storage is chosen only when smaller, so the
    // kept tables stay within this estimate.
    std::size_t tableEntries = 0;
    for (const Group& group : m_groups)
        tableEntries += kernel::pauliLoopLength(m_dim, group.xMask) * (group.imaginary ? 2 : 1);
    if (tableEntries * sizeof(double) <= tableBudget)
        makeTables();
}

void CompiledHamiltonian::makeTables()
{
    std::vector<double> dense;
    for (Group& group : m_groups) {
        const std::uint64_t length = kernel::pauliLoopLength(m_dim, group.xMask);
        const kernel::FlipGroupTerms terms{group.xMask, &m_zMasks[group.firstTerm], &m_reWeights[group.firstTerm],
                                           &m_imWeights[group.firstTerm], group.count};
        // Real weights fill the first length entries; imaginary ones, if the group has them, fill
        // the next length.
        dense.assign(length * (group.imaginary ? 2 : 1), 0.0);
        kernel::flipGroupTables(terms, m_dim, dense.data(), group.imaginary ? dense.data() + length : nullptr, 0,
                                length);
        keepTable(group, dense, length);
    }
    m_tables.shrink_to_fit();
    m_positions.shrink_to_fit();
    // Set only once every group has its table, because groupShare takes it as valid for all of
    // them.
    m_tabled = true;
}

void CompiledHamiltonian::keepTable(Group& group, const std::vector<double>& dense, std::uint64_t length)
{
    // Weights that cancel to rounding residue count as zero: they are below
    // the rounding error of the weights that do not cancel.
    double scale = 0.0;
    for (std::size_t t = group.firstTerm; t < group.firstTerm + group.count; ++t)
        scale += std::abs(m_reWeights[t]) + std::abs(m_imWeights[t]);
    // The threshold grows with the group's weights: for magnitudes summing to 1 it is about
    // 1.8e-15.
    const double negligible = 8.0 * std::numeric_limits<double>::epsilon() * scale;
    const double* re = dense.data();
    const double* im = group.imaginary ? re + length : nullptr;
    auto nonzero = [&](std::uint64_t k) { return std::abs(re[k]) > negligible || (im && std::abs(im[k]) > negligible); };
    std::size_t count = 0;
    for (std::uint64_t k = 0; k < length; ++k)
        count += nonzero(k) ? 1 : 0;
    group.table = m_tables.size();
    // A position costs half a weight: keep entries alone when they save reading.
    const std::size_t weights = group.imaginary ? 2 : 1;
    // Sizes are counted in half weights, and the sparse form must need under three quarters of the
    // dense one. With length 1024 and real weights only, count * 3 must be below 1536, so at most
    // 511 entries may be nonzero. The first condition makes each index fit the 32-bit positions.
    group.sparse = length <= std::numeric_limits<std::uint32_t>::max() &&
                   count * (2 * weights + 1) < length * 2 * weights * 3 / 4;
    if (!group.sparse) {
        group.entries = length;
        m_tables.insert(m_tables.end(), dense.begin(), dense.end());
        return;
    }
    group.entries = count;
    group.positions = m_positions.size();
    // Resized before the pointers are taken, since growth may move the storage.
    m_tables.resize(group.table + count * weights);
    double* keptRe = m_tables.data() + group.table;
    double* keptIm = im ? keptRe + count : nullptr;
    std::size_t j = 0;
    // Walking k upwards leaves the positions sorted, as the binary searches in groupShare require.
    for (std::uint64_t k = 0; k < length; ++k) {
        if (!nonzero(k))
            continue;
        m_positions.push_back(static_cast<std::uint32_t>(k));
        keptRe[j] = re[k];
        if (keptIm)
            keptIm[j] = im[k];
        ++j;
    }
}

// Gives the group's part of the sum for loop indices first up to but not including last. Shares of
// adjoining ranges add up to the whole, which lets expectation split the work.
double CompiledHamiltonian::groupShare(const qcomplex_t* s, const Group& group, std::uint64_t first,
                                       std::uint64_t last) const
{
    if (!m_tabled) {
        const kernel::FlipGroupTerms terms{group.xMask, &m_zMasks[group.firstTerm], &m_reWeights[group.firstTerm],
                                           &m_imWeights[group.firstTerm], group.count};
        return kernel::flipGroupExpectation(s, m_dim, terms, first, last);
    }
    const double* re = m_tables.data() + group.table;
    const double* im = group.imaginary ? re + group.entries : nullptr;
    if (!group.sparse)
        return kernel::tabledGroupExpectation(s, m_dim, group.xMask, re, im, first, last);
    // The entries whose loop index lies in [first, last).
    const std::uint32_t* positions = m_positions.data() + group.positions;
    const std::uint32_t* end = positions + group.entries;
    // With positions 2, 5, 9 and the range [3, 9), begin is 1 and stop is 2, so only the entry at
    // 5 is summed.
    const std::size_t begin = static_cast<std::size_t>(std::lower_bound(positions, end, first) - positions);
    // Positions have 32 bits, so from this bound on every entry lies below last and no search is
    // needed.
    const std::size_t stop = last >= (std::uint64_t(1) << 32)
                                 ? group.entries
                                 : static_cast<std::size_t>(std::lower_bound(positions, end, last) - positions);
    return kernel::sparseGroupExpectation(s, group.xMask, positions, re, im, begin, stop);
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
        // The team actually running may be smaller than requested, so the slices use its real
        // size.
        const auto size = static_cast<std::uint64_t>(omp_get_num_threads());
        for (const Group& group : m_groups) {
            const std::uint64_t length = kernel::pauliLoopLength(m_dim, group.xMask);
            // Neighbouring slices share a boundary, so no index is missed or taken twice: length
            // 10 on 4 threads is cut at 0, 2, 5, 7 and 10.
            total += groupShare(s, group, length * rank / size, length * (rank + 1) / size);
        }
    }
    // Added after the reduction, so the constant counts once and not once per thread.
    return total + m_constant;
}

} // namespace Vessan
