#include "ansatzs/LinearEvolution.h"

#include <cctype>
#include <cmath>
#include <map>

namespace Vessan {

namespace {

// Shares and sums at most this far above the operators' 1e-6 cutoff count as
// near it (a share may be halved on its way through the operators).
constexpr double kNearCutoff = 4e-6;
// Sums this small are rounding left from shares that cancel.
constexpr double kCancelled = 1e-12;

// The string's masks over the qubits' addresses; false for letters other than X, Y, Z.
bool masks(const QPauliMap& term, const QVec& qubits, std::uint64_t& x, std::uint64_t& z)
{
    x = 0;
    z = 0;
    for (const auto& [index, letter] : term) {
        if (index >= qubits.size())
            return false;
        const std::size_t address = qubits[index]->getQubitAddr();
        if (address >= 63)
            return false;
        const std::uint64_t bit = std::uint64_t(1) << address;
        const int upper = std::toupper(static_cast<unsigned char>(letter));
        if (upper == 'X' || upper == 'Y')
            x |= bit;
        if (upper == 'Y' || upper == 'Z')
            z |= bit;
        if (upper != 'X' && upper != 'Y' && upper != 'Z')
            return false;
    }
    return true;
}

} // namespace

bool linearRotations(AbstractAnsatz& ansatz, std::size_t paraCount, LinearPauliRotations& rotations)
{
    // A probe with every parameter nonzero and distinct shows every term and their order.
    std::vector<double> probe(paraCount);
    for (std::size_t j = 0; j < paraCount; ++j)
        probe[j] = 0.3 + 0.6 * std::fmod(0.6180339887498949 * static_cast<double>(j + 1), 1.0);
    PauliHamiltonian base;
    double time = 0.0;
    std::size_t slices = 0;
    if (!ansatz.evolutionTerms(probe, base, time, slices))
        return false;
    std::map<QPauliMap, std::size_t> index;
    std::vector<std::size_t> terms;
    for (std::size_t t = 0; t < base.size(); ++t)
        if (!base[t].first.empty() && index.emplace(base[t].first, terms.size()).second)
            terms.push_back(t);
        else if (!base[t].first.empty())
            return false;
    std::vector<std::vector<std::pair<std::size_t, double>>> rows(terms.size());
    std::vector<double> unit(paraCount, 0.0);
    for (std::size_t j = 0; j < paraCount; ++j) {
        PauliHamiltonian single;
        double singleTime = 0.0;
        std::size_t singleSlices = 0;
        unit[j] = 1.0;
        const bool made = ansatz.evolutionTerms(unit, single, singleTime, singleSlices);
        unit[j] = 0.0;
        if (!made || singleTime != time || singleSlices != slices)
            return false;
        for (const auto& [term, coefficient] : single) {
            if (term.empty() || coefficient == 0.0)
                continue;
            const auto found = index.find(term);
            if (found == index.end())
                return false;
            rows[found->second].emplace_back(j, coefficient);
        }
    }
    for (std::size_t k = 0; k < terms.size(); ++k) {
        double sum = 0.0;
        for (const auto& [j, weight] : rows[k])
            sum += weight * probe[j];
        const double expected = base[terms[k]].second;
        if (std::fabs(sum - expected) > 1e-9 * std::max(1.0, std::fabs(expected)))
            return false;
    }
    const QVec& qubits = ansatz.qubits();
    LinearPauliRotations result;
    result.paraCount = paraCount;
    result.scale = slices == 0 ? 0.0 : time / static_cast<double>(slices);
    if (qubits.empty())
        slices = 0;
    for (std::size_t slice = 0; slice < slices; ++slice)
        for (std::size_t k = 0; k < terms.size(); ++k) {
            std::uint64_t x = 0, z = 0;
            if (!masks(base[terms[k]].first, qubits, x, z))
                return false;
            result.xMasks.push_back(x);
            result.zMasks.push_back(z);
            for (const auto& [j, weight] : rows[k]) {
                result.params.push_back(j);
                result.weights.push_back(weight);
            }
            result.rowStarts.push_back(result.params.size());
        }
    rotations = std::move(result);
    return true;
}

bool clearOfCutoff(const LinearPauliRotations& rotations, const std::vector<double>& theta)
{
    if (theta.size() != rotations.paraCount)
        return false;
    for (std::size_t k = 0; k < rotations.size(); ++k) {
        double sum = 0.0;
        for (std::size_t e = rotations.rowStarts[k]; e < rotations.rowStarts[k + 1]; ++e) {
            const double share = rotations.weights[e] * theta[rotations.params[e]];
            if (share != 0.0 && std::fabs(share) <= kNearCutoff)
                return false;
            sum += share;
        }
        if (std::fabs(sum) > kCancelled && std::fabs(sum) <= kNearCutoff)
            return false;
    }
    return true;
}

} // namespace Vessan
