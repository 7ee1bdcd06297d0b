#include "ansatzs/LinearEvolution.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>

#include <omp.h>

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

using Rows = std::vector<std::vector<std::pair<std::size_t, double>>>;

// Each parameter's smallest and largest weight over the rows (0 for a parameter in none).
struct WeightRange
{
    std::vector<double> low, high;
};

WeightRange weightRange(const Rows& rows, std::size_t paraCount)
{
    WeightRange range{std::vector<double>(paraCount, 0.0), std::vector<double>(paraCount, 0.0)};
    for (const auto& row : rows)
        for (const auto& [j, weight] : row) {
            const double w = std::fabs(weight);
            range.low[j] = range.low[j] == 0.0 ? w : std::min(range.low[j], w);
            range.high[j] = std::max(range.high[j], w);
        }
    return range;
}

// Whether the generator keeps every term the formula gives above `band`, at a
// probe whose every parameter is 2 to 3 times the band over its smallest weight.
bool keptAbove(AbstractAnsatz& ansatz, const Rows& rows, const std::map<QPauliMap, std::size_t>& index,
               const std::vector<double>& smallest, double time, std::size_t slices, double band)
{
    std::vector<double> probe(smallest.size(), 0.0);
    for (std::size_t j = 0; j < smallest.size(); ++j)
        if (smallest[j] > 0.0)
            probe[j] = band / smallest[j] * (2.0 + std::fmod(0.6180339887498949 * static_cast<double>(j + 1), 1.0));
    PauliHamiltonian made;
    double madeTime = 0.0;
    std::size_t madeSlices = 0;
    if (!ansatz.evolutionTerms(probe, made, madeTime, madeSlices) || madeTime != time || madeSlices != slices)
        return false;
    std::vector<double> got(rows.size(), 0.0);
    for (const auto& [term, coefficient] : made) {
        if (term.empty())
            continue;
        const auto found = index.find(term);
        if (found == index.end())
            return false;
        got[found->second] = coefficient;
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        double sum = 0.0;
        for (const auto& [j, weight] : rows[k])
            sum += weight * probe[j];
        // Sums inside the band (parameters' differences) say nothing here.
        if (std::fabs(sum) > band && std::fabs(got[k] - sum) > 1e-9 * std::fabs(sum))
            return false;
    }
    return true;
}

// The largest ratio of one parameter's weights.
double weightSpread(const WeightRange& range)
{
    double spread = 1.0;
    for (std::size_t j = 0; j < range.low.size(); ++j)
        if (range.low[j] > 0.0)
            spread = std::max(spread, range.high[j] / range.low[j]);
    return spread;
}

// Runs job(i, thread) for i in [0, count) on `team` threads, handed out one at
// a time; true when every job returned true. A job's exception is rethrown here.
template <class Job>
bool sideBySide(std::size_t count, int team, Job job)
{
    bool made = true;
    std::exception_ptr failure;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) reduction(&& : made)
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(count); ++i) {
        try {
            made = job(static_cast<std::size_t>(i), omp_get_thread_num()) && made;
        } catch (...) {
#pragma omp critical(linear_evolution_side_by_side)
            if (!failure)
                failure = std::current_exception();
            made = false;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return made;
}

// singles[j]: the generator's terms with parameter j at 1 and the others at 0,
// side by side where the ansatz allows it. False where one is not made or
// differs in time or slices.
bool unitGenerators(AbstractAnsatz& ansatz, std::size_t paraCount, double time, std::size_t slices,
                    std::vector<PauliHamiltonian>& singles)
{
    singles.assign(paraCount, PauliHamiltonian());
    const int team = ansatz.concurrentEvolutionTerms() ? omp_get_max_threads() : 1;
    std::vector<std::vector<double>> units(static_cast<std::size_t>(team), std::vector<double>(paraCount, 0.0));
    return sideBySide(paraCount, team, [&](std::size_t j, int thread) {
        std::vector<double>& unit = units[static_cast<std::size_t>(thread)];
        double singleTime = 0.0;
        std::size_t singleSlices = 0;
        unit[j] = 1.0;
        const bool made = ansatz.evolutionTerms(unit, singles[j], singleTime, singleSlices);
        unit[j] = 0.0;
        return made && singleTime == time && singleSlices == slices;
    });
}

} // namespace

bool linearRotations(AbstractAnsatz& ansatz, std::size_t paraCount, LinearPauliRotations& rotations,
                     GeneratorRows* generatorRows)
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
    std::vector<PauliHamiltonian> singles;
    if (!unitGenerators(ansatz, paraCount, time, slices, singles))
        return false;
    Rows rows(terms.size());
    for (std::size_t j = 0; j < paraCount; ++j)
        for (const auto& [term, coefficient] : singles[j]) {
            if (term.empty() || coefficient == 0.0)
                continue;
            const auto found = index.find(term);
            if (found == index.end())
                return false;
            rows[found->second].emplace_back(j, coefficient);
        }
    for (std::size_t k = 0; k < terms.size(); ++k) {
        double sum = 0.0;
        for (const auto& [j, weight] : rows[k])
            sum += weight * probe[j];
        const double expected = base[terms[k]].second;
        if (std::fabs(sum - expected) > 1e-9 * std::max(1.0, std::fabs(expected)))
            return false;
    }
    // Some ansatzes leave out terms well above the operators' threshold (UCC's
    // "cutoff" drops excitations under 1e-4): the band is then widened to
    // three times the first candidate above which the generator keeps every
    // term (a share above it has a parameter above that probe's).
    const WeightRange range = weightRange(rows, paraCount);
    double band = 0.0;
    if (keptAbove(ansatz, rows, index, range.low, time, slices, kNearCutoff))
        band = kNearCutoff;
    for (double candidate : {4e-5, 4e-4, 4e-3})
        if (band == 0.0 && keptAbove(ansatz, rows, index, range.low, time, slices, candidate))
            band = 3.0 * candidate * weightSpread(range);
    if (band == 0.0)
        return false;
    const QVec& qubits = ansatz.qubits();
    GeneratorRows read;
    read.time = time;
    read.slices = slices;
    for (std::size_t t : terms)
        read.terms.push_back(base[t].first);
    LinearPauliRotations result;
    result.paraCount = paraCount;
    result.nearCutoff = band;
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
    if (generatorRows)
        *generatorRows = std::move(read);
    return true;
}

bool rowClearOfCutoff(const LinearPauliRotations& rotations, std::size_t k, const std::vector<double>& theta,
                      std::size_t moved, double movedValue)
{
    double sum = 0.0;
    for (std::size_t e = rotations.rowStarts[k]; e < rotations.rowStarts[k + 1]; ++e) {
        const std::size_t j = rotations.params[e];
        const double share = rotations.weights[e] * (j == moved ? movedValue : theta[j]);
        if (share != 0.0 && std::fabs(share) <= rotations.nearCutoff)
            return false;
        sum += share;
    }
    return !(std::fabs(sum) > kCancelled && std::fabs(sum) <= rotations.nearCutoff);
}

bool clearOfCutoff(const LinearPauliRotations& rotations, const std::vector<double>& theta)
{
    if (theta.size() != rotations.paraCount)
        return false;
    for (std::size_t k = 0; k < rotations.size(); ++k)
        if (!rowClearOfCutoff(rotations, k, theta))
            return false;
    return true;
}

bool generatorAngles(AbstractAnsatz& ansatz, const GeneratorRows& rows, double scale,
                     const std::vector<double>& theta, PauliHamiltonian& scratch, std::vector<double>& angles)
{
    double time = 0.0;
    std::size_t slices = 0;
    if (!ansatz.evolutionTerms(theta, scratch, time, slices) || time != rows.time || slices != rows.slices)
        return false;
    const std::size_t n = rows.terms.size();
    if (n == 0 ? !angles.empty() : angles.size() % n != 0)
        return false;
    std::fill(angles.begin(), angles.begin() + static_cast<std::ptrdiff_t>(std::min(n, angles.size())), 0.0);
    // Both lists are in the operators' term order: one walk matches them, and a
    // term that is not a row, or comes out of order, is not found.
    std::size_t row = 0;
    for (const auto& [term, coefficient] : scratch) {
        if (term.empty())
            continue;
        while (row < n && rows.terms[row] != term)
            ++row;
        if (row == n)
            return false;
        if (!angles.empty())
            angles[row] = scale * coefficient;
        ++row;
    }
    for (std::size_t k = n; k < angles.size(); ++k)
        angles[k] = angles[k - n];
    return true;
}

LinearEvolution::LinearEvolution(AbstractAnsatz& ansatz, GeneratorRows rows,
                                 std::unique_ptr<PauliEvolutionEnergy> energy)
    : m_ansatz(ansatz), m_rows(std::move(rows)), m_energy(std::move(energy))
{
    const LinearPauliRotations& r = m_energy->rotations();
    m_angles.assign(r.size(), 0.0);
    m_columnAngles.assign(m_energy->columnRows().size(), 0.0);
}

bool LinearEvolution::fromGenerator(const std::vector<double>& theta, std::vector<double>& angles)
{
    ++m_counts.generatorBuilds;
    return generatorAngles(m_ansatz, m_rows, m_energy->rotations().scale, theta, m_terms, angles);
}

// The driver asks for the energy and then the gradient at the same point:
// the second needs no generator build.
bool LinearEvolution::generatorBase(const std::vector<double>& theta)
{
    if (m_baseValid && theta == m_baseTheta)
        return true;
    m_baseValid = fromGenerator(theta, m_angles);
    if (m_baseValid)
        m_baseTheta.assign(theta.begin(), theta.end());
    return m_baseValid;
}

bool LinearEvolution::energy(const std::vector<double>& theta, double& value)
{
    const LinearPauliRotations& r = m_energy->rotations();
    if (clearOfCutoff(r, theta)) {
        value = m_energy->energy(theta);
        ++m_counts.energies;
        return true;
    }
    if (theta.size() != r.paraCount || !generatorBase(theta)) {
        ++m_counts.energiesRefused;
        return false;
    }
    value = m_energy->energyAtAngles(m_angles);
    ++m_counts.energies;
    ++m_counts.energiesNearCutoff;
    return true;
}

bool LinearEvolution::baseAngles(const std::vector<double>& theta, bool& near)
{
    const LinearPauliRotations& r = m_energy->rotations();
    if (!clearOfCutoff(r, theta)) {
        near = true;
        return generatorBase(theta);
    }
    m_baseValid = false;
    m_energy->anglesAt(theta, m_angles);
    return true;
}

bool LinearEvolution::shiftedEnergies(const std::vector<double>& theta, double step, std::vector<double>& values)
{
    bool near = false;
    const bool made = shifted(theta, step, values, near);
    ++(made ? m_counts.gradients : m_counts.gradientsRefused);
    if (made && near)
        ++m_counts.gradientsNearCutoff;
    return made;
}

bool LinearEvolution::shifted(const std::vector<double>& theta, double step, std::vector<double>& values, bool& near)
{
    const LinearPauliRotations& r = m_energy->rotations();
    if (theta.size() != r.paraCount || !baseAngles(theta, near))
        return false;
    const std::vector<std::size_t>& starts = m_energy->columnStarts();
    const std::vector<std::size_t>& columnRows = m_energy->columnRows();
    m_nearParams.clear();
    for (std::size_t p = 0; p < r.paraCount; ++p) {
        const double value = theta[p] + step;
        bool clear = true;
        for (std::size_t c = starts[p]; c < starts[p + 1] && clear; ++c)
            clear = rowClearOfCutoff(r, columnRows[c], theta, p, value);
        if (!clear) {
            m_nearParams.push_back(p);
            continue;
        }
        for (std::size_t c = starts[p]; c < starts[p + 1]; ++c)
            m_columnAngles[c] = m_energy->rowAngle(columnRows[c], theta, p, value);
    }
    if (!m_nearParams.empty()) {
        near = true;
        if (!nearColumnAngles(theta, step))
            return false;
    }
    m_energy->shiftedEnergiesAtAngles(m_angles, m_columnAngles, values);
    return true;
}

bool LinearEvolution::nearColumnAngles(const std::vector<double>& theta, double step)
{
    const LinearPauliRotations& r = m_energy->rotations();
    const std::vector<std::size_t>& starts = m_energy->columnStarts();
    const std::vector<std::size_t>& columnRows = m_energy->columnRows();
    const auto count = static_cast<std::int64_t>(m_nearParams.size());
    const int team = m_ansatz.concurrentEvolutionTerms()
                         ? static_cast<int>(std::min<std::int64_t>(std::max(m_energy->threads(), 1), count))
                         : 1;
    if (m_builds.size() < static_cast<std::size_t>(team))
        m_builds.resize(static_cast<std::size_t>(team));
    for (MovedBuild& build : m_builds) {
        build.moved.assign(theta.begin(), theta.end());
        build.angles.assign(r.size(), 0.0);
    }
    m_counts.generatorBuilds += m_nearParams.size();
    // Only this parameter's rows differ from the base angles; each parameter's
    // columns are its own, so the threads write apart.
    return sideBySide(m_nearParams.size(), team, [&](std::size_t i, int thread) {
        MovedBuild& build = m_builds[static_cast<std::size_t>(thread)];
        const std::size_t p = m_nearParams[i];
        build.moved[p] = theta[p] + step;
        const bool made = generatorAngles(m_ansatz, m_rows, r.scale, build.moved, build.terms, build.angles);
        build.moved[p] = theta[p];
        for (std::size_t c = starts[p]; made && c < starts[p + 1]; ++c)
            m_columnAngles[c] = build.angles[columnRows[c]];
        return made;
    });
}

} // namespace Vessan
