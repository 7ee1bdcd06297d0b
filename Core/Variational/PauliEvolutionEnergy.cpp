/*
 * Computes the energy a Hamiltonian has after a fixed sequence of Pauli rotations on a fixed start
 * state, and the same energy with each parameter shifted in turn. The constructor checks the
 * rotation rows and transposes them, so that a parameter leads to the rotations it moves. An
 * evaluation fills the angles, then rotates a copy of the start state in place, run by run, and
 * takes the expectation. Shifted energies keep the state before a parameter's first rotation and
 * reuse it for the next parameter. These buffers are members, so one object serves one evaluation
 * at a time.
 */
#include "Core/Variational/PauliEvolutionEnergy.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include <omp.h>

#include "Core/VirtualQuantumProcessor/Kernels/PauliRotationKernels.h"

namespace Vessan {

namespace {

// Below this many pairs per thread the barriers between rotations cost more
// than the thread saves.
constexpr std::uint64_t kPairsPerThread = 2048;
// Shifted energies run side by side up to this many amplitudes; larger states
// share each rotation among the threads instead.
constexpr std::uint64_t kSideBySideLargest = std::uint64_t(1) << 20;
// What the side-by-side states may take together.
constexpr std::uint64_t kLaneBudget = std::uint64_t(1) << 30;

// Thread slices of the pair loop cut at multiples of 2^bits.
struct BlockSplit
{
    std::uint64_t pairs = 0;
    int team = 1;
    int bits = 0;

    // Start of a thread's slice; cut(rank + 1) is its end, so neighbours meet without gap or
    // overlap. With 2^20 pairs, a team of 6 and 14 bits, cut(1) is 174762 rounded down to 163840.
    std::uint64_t cut(int rank) const
    {
        // The final bound stays unrounded, as rounding down could drop the last pairs.
        if (rank >= team)
            return pairs;
        return ((pairs * static_cast<std::uint64_t>(rank) / static_cast<std::uint64_t>(team)) >> bits) << bits;
    }
};

// A team of a power of two splits the pairs exactly; others on a finer grid,
// to keep the slices within about an eighth of each other.
BlockSplit blockSplit(std::uint64_t pairs, int team)
{
    int log2Pairs = 0;
    while ((std::uint64_t(1) << (log2Pairs + 1)) <= pairs)
        ++log2Pairs;
    int log2Team = 0;
    while ((1 << log2Team) < team)
        ++log2Team;
    const bool power = (1 << log2Team) == team;
    // For 2^20 pairs, 4 threads give 20 - 2 = 18 bits and four equal slices; 6 threads give 20 - 3
    // - 3 = 14 bits and slices of 10 or 11 blocks.
    return {pairs, team, std::max(0, log2Pairs - log2Team - (power ? 0 : 3))};
}

void requireLength(const std::vector<double>& values, std::size_t count, const char* what = "parameters")
{
    if (values.size() != count)
        throw std::invalid_argument("expected " + std::to_string(count) + " " + what + ", got " +
                                    std::to_string(values.size()));
}

} // namespace

PauliEvolutionEnergy::PauliEvolutionEnergy(QStat start, LinearPauliRotations rotations,
                                           CompiledHamiltonian hamiltonian)
    : m_start(std::move(start)), m_rotations(std::move(rotations)), m_hamiltonian(std::move(hamiltonian))
{
    // The checks read the member because the argument has already been moved from.
    const LinearPauliRotations& r = m_rotations;
    if (m_start.size() != m_hamiltonian.dimension())
        throw std::invalid_argument("the start state and the Hamiltonian differ in size");
    // The extra row start closes the last row. Later loops index these arrays without checking
    // again.
    if (r.zMasks.size() != r.size() || r.rowStarts.size() != r.size() + 1 || r.params.size() != r.weights.size() ||
        r.rowStarts.back() != r.params.size())
        throw std::invalid_argument("inconsistent rotation rows");
    // Has to pass before the columns are counted, where p + 1 is used as an index.
    for (std::size_t p : r.params)
        if (p >= r.paraCount)
            throw std::invalid_argument("a rotation refers to parameter " + std::to_string(p) + " of " +
                                        std::to_string(r.paraCount));
    for (std::uint64_t mask : r.xMasks)
        if (mask >= m_start.size())
            throw std::invalid_argument("a rotation acts outside the state");
    for (std::uint64_t mask : r.zMasks)
        if (mask >= m_start.size())
            throw std::invalid_argument("a rotation acts outside the state");
    m_angles.assign(r.size(), 0.0);
    // Columns: the rotations each parameter moves, ascending.
    m_columnStarts.assign(r.paraCount + 1, 0);
    // Counts go one place up so that the running sum turns them into starts. Rows {1} and {0, 1}
    // give counts 0, 1, 2, then starts 0, 1, 3 and column rows 1, 0, 1.
    for (std::size_t p : r.params)
        ++m_columnStarts[p + 1];
    std::partial_sum(m_columnStarts.begin(), m_columnStarts.end(), m_columnStarts.begin());
    m_columnRows.resize(r.params.size());
    std::vector<std::size_t> fill(m_columnStarts.begin(), m_columnStarts.end() - 1);
    // Visiting rows in ascending order leaves every column sorted, so its first entry is the
    // parameter's first rotation. A row that lists a parameter twice appears twice in the column.
    for (std::size_t k = 0; k < r.size(); ++k)
        for (std::size_t e = r.rowStarts[k]; e < r.rowStarts[k + 1]; ++e) {
            m_columnRows[fill[r.params[e]]++] = k;
        }
    // A parameter that moves nothing keeps the row count here: it sorts last, and its shifted
    // energy equals the unshifted one.
    m_firstRotation.assign(r.paraCount, r.size());
    for (std::size_t p = 0; p < r.paraCount; ++p)
        if (m_columnStarts[p] < m_columnStarts[p + 1])
            m_firstRotation[p] = m_columnRows[m_columnStarts[p]];
    m_paramOrder.resize(r.paraCount);
    std::iota(m_paramOrder.begin(), m_paramOrder.end(), std::size_t(0));
    std::stable_sort(m_paramOrder.begin(), m_paramOrder.end(),
                     [this](std::size_t a, std::size_t b) { return m_firstRotation[a] < m_firstRotation[b]; });
    m_columnAngles.assign(m_columnRows.size(), 0.0);
    m_work.resize(m_start.size());
    m_runEnds = rotationRunEnds(r.xMasks, kRunSpan);
    m_nextFirst.assign(r.size(), r.size());
    std::vector<bool> isFirst(r.size() + 1, false);
    for (std::size_t row : m_firstRotation)
        isFirst[row] = true;
    // Filled from the back, each entry taking over its successor's unless the next row is itself a
    // first rotation. Five rotations with first rotations 0 and 3 give 3, 3, 3, 5, 5.
    for (std::size_t k = r.size(); k-- > 0;)
        m_nextFirst[k] = isFirst[k + 1] ? k + 1 : (k + 1 < r.size() ? m_nextFirst[k + 1] : r.size());
}

int PauliEvolutionEnergy::threads() const { return m_threads > 0 ? m_threads : omp_get_max_threads(); }

// Sums the row afresh instead of adding a weighted step to the old angle, so every entry naming
// the moved parameter is replaced, duplicates included. With scale 2, weights 1 and 0.5 and theta
// 0.1 and 0.4 the angle is 2 * (0.1 + 0.2) = 0.6; moving the second parameter to 0.6 gives 0.8. An
// empty row gives 0.
double PauliEvolutionEnergy::rowAngle(std::size_t k, const std::vector<double>& theta, std::size_t moved,
                                      double movedValue) const
{
    const LinearPauliRotations& r = m_rotations;
    double sum = 0.0;
    for (std::size_t e = r.rowStarts[k]; e < r.rowStarts[k + 1]; ++e)
        sum += r.weights[e] * (r.params[e] == moved ? movedValue : theta[r.params[e]]);
    return r.scale * sum;
}

// For k < last the result is at least k + 1, which keeps the callers' loops moving. If the run
// table says 9 and the next first rotation is 7, the run ends at 7 with stopAtFirsts and at 9
// without.
std::size_t PauliEvolutionEnergy::runEnd(std::size_t k, std::size_t last, bool stopAtFirsts) const
{
    std::size_t end = std::min(m_runEnds[k], last);
    if (stopAtFirsts)
        end = std::min(end, m_nextFirst[k]);
    return end;
}

// Growing reserves all entries again and may move them, so the pointer holds only until the next
// growth. Call it before a parallel region, not inside one.
RunScratch* PauliEvolutionEnergy::teamScratch(int team)
{
    if (m_teamScratch.size() < static_cast<std::size_t>(team)) {
        m_teamScratch.resize(static_cast<std::size_t>(team));
        for (RunScratch& scratch : m_teamScratch)
            scratch.reserve(m_rotations.size(), kRunSpan);
    }
    return m_teamScratch.data();
}

// Works on s in place and in row order, since rotations need not commute. A lone rotation goes
// straight to its kernel, without the copying into registers and back that a run needs. An empty
// range leaves s as it is.
void PauliEvolutionEnergy::apply(qcomplex_t* s, const double* angles, std::size_t first, std::size_t last,
                                 int threads, RunScratch* scratch, bool stopAtFirsts) const
{
    const LinearPauliRotations& r = m_rotations;
    const std::uint64_t dim = m_start.size();
    const int team = kernel::usefulThreads(dim / 2, kPairsPerThread, threads);
    if (team > 1) {
        applyShared(s, angles, first, last, team, scratch, stopAtFirsts);
        return;
    }
    for (std::size_t k = first; k < last;) {
        const std::size_t end = runEnd(k, last, stopAtFirsts);
        if (end == k + 1) {
            kernel::applyPauliRotation(s, dim, r.xMasks[k], r.zMasks[k], angles[k], 0,
                                       kernel::pauliLoopLength(dim, r.xMasks[k]));
        } else {
            const RunLayout layout = prepareRun(r.xMasks.data(), r.zMasks.data(), angles, k, end, dim, *scratch);
            applyRunCosets(s, layout, *scratch, 0, layout.cosets);
        }
        k = end;
    }
}

// The team shares each run's cosets, or a lone rotation's pairs, in one region.
void PauliEvolutionEnergy::applyShared(qcomplex_t* s, const double* angles, std::size_t first, std::size_t last,
                                       int team, RunScratch* scratch, bool stopAtFirsts) const
{
    const LinearPauliRotations& r = m_rotations;
    const std::uint64_t dim = m_start.size();
    const BlockSplit split = blockSplit(dim / 2, team);
#pragma omp parallel num_threads(team)
    {
        const int rank = omp_get_thread_num();
        RunScratch& mine = scratch[rank];
        const std::uint64_t from = split.cut(rank), to = split.cut(rank + 1);
        for (std::size_t k = first; k < last;) {
            const std::size_t end = runEnd(k, last, stopAtFirsts);
            // A step may pair amplitudes that different threads wrote in the step before, so all
            // must finish one before any starts the next. Every thread walks the same run bounds
            // and so meets the same number of barriers.
            if (k > first) {
#pragma omp barrier
            }
            if (end == k + 1) {
                // A string without flips is diagonal and loops over single amplitudes instead of
                // pairs, so the bounds double: pairs 0 to 512 become amplitudes 0 to 1024.
                const std::uint64_t x = r.xMasks[k];
                kernel::applyPauliRotation(s, dim, x, r.zMasks[k], angles[k], x == 0 ? 2 * from : from,
                                           x == 0 ? 2 * to : to);
            } else {
                // Each thread prepares the same layout in its own scratch, because applying a run
                // overwrites the registers there.
                const RunLayout layout = prepareRun(r.xMasks.data(), r.zMasks.data(), angles, k, end, dim, mine);
                // Cosets share no amplitudes and can be divided anywhere: 1024 of them among 3
                // threads split at 341 and 682.
                const std::uint64_t n = layout.cosets, t = static_cast<std::uint64_t>(team);
                applyRunCosets(s, layout, mine, n * static_cast<std::uint64_t>(rank) / t,
                               n * static_cast<std::uint64_t>(rank + 1) / t);
            }
            k = end;
        }
    }
}

void PauliEvolutionEnergy::anglesAt(const std::vector<double>& theta, std::vector<double>& angles) const
{
    angles.resize(m_rotations.size());
    for (std::size_t k = 0; k < m_rotations.size(); ++k)
        angles[k] = rowAngle(k, theta);
}

double PauliEvolutionEnergy::energy(const std::vector<double>& theta)
{
    requireLength(theta, m_rotations.paraCount);
    anglesAt(theta, m_angles);
    return energyOfAngles();
}

double PauliEvolutionEnergy::energyAtAngles(const std::vector<double>& angles)
{
    // Checked before the copy, which relies on m_angles already having one place per rotation.
    requireLength(angles, m_rotations.size(), "angles");
    std::copy(angles.begin(), angles.end(), m_angles.begin());
    return energyOfAngles();
}

double PauliEvolutionEnergy::energyOfAngles()
{
    // The rotations overwrite their input, so the start state is copied for each evaluation. The
    // result stays in m_work for state().
    std::copy(m_start.begin(), m_start.end(), m_work.begin());
    apply(m_work.data(), m_angles.data(), 0, m_rotations.size(), threads(), teamScratch(threads()));
    return m_hamiltonian.expectation(m_work.data(), threads());
}

// Works out all base and shifted angles up front, so the evolution itself never reads theta.
// m_work is not touched, and state() still belongs to the last unshifted energy.
void PauliEvolutionEnergy::shiftedEnergies(const std::vector<double>& theta, double step, std::vector<double>& values)
{
    requireLength(theta, m_rotations.paraCount);
    anglesAt(theta, m_angles);
    for (std::size_t p = 0; p < m_rotations.paraCount; ++p)
        for (std::size_t c = m_columnStarts[p]; c < m_columnStarts[p + 1]; ++c)
            m_columnAngles[c] = rowAngle(m_columnRows[c], theta, p, theta[p] + step);
    shiftedOfAngles(values);
}

void PauliEvolutionEnergy::shiftedEnergiesAtAngles(const std::vector<double>& angles,
                                                   const std::vector<double>& columnAngles,
                                                   std::vector<double>& values)
{
    requireLength(angles, m_rotations.size(), "angles");
    requireLength(columnAngles, m_columnRows.size(), "shifted angles");
    std::copy(angles.begin(), angles.end(), m_angles.begin());
    std::copy(columnAngles.begin(), columnAngles.end(), m_columnAngles.begin());
    shiftedOfAngles(values);
}

// From m_angles, with each parameter's column rows at m_columnAngles in turn.
void PauliEvolutionEnergy::shiftedOfAngles(std::vector<double>& values)
{
    values.assign(m_rotations.paraCount, 0.0);
    const int team = sideBySideTeam();
    if (m_lanes.size() < static_cast<std::size_t>(team))
        m_lanes.resize(static_cast<std::size_t>(team));
    // Every lane needs its own angles, since shiftedValue temporarily swaps shifted ones in. The
    // saved states get their contents later.
    for (int t = 0; t < team; ++t) {
        Lane& lane = m_lanes[static_cast<std::size_t>(t)];
        lane.saved.resize(m_start.size());
        lane.work.resize(m_start.size());
        lane.angles.assign(m_angles.begin(), m_angles.end());
        lane.columnAngles.assign(m_columnAngles.begin(), m_columnAngles.end());
        if (lane.scratch.factors.size() < m_rotations.size())
            lane.scratch.reserve(m_rotations.size(), kRunSpan);
    }
    const auto count = static_cast<std::int64_t>(m_paramOrder.size());
    if (team <= 1) {
        // One after another, the rotations and the expectation on every thread.
        std::size_t done = SIZE_MAX;
        RunScratch* scratch = teamScratch(threads());
        for (std::int64_t i = 0; i < count; ++i)
            values[m_paramOrder[static_cast<std::size_t>(i)]] =
                shiftedValue(m_lanes[0], static_cast<std::size_t>(i), done, threads(), scratch);
        return;
    }
    // Chunks go out in ascending order, so each thread's saved state only moves forward.
#pragma omp parallel num_threads(team)
    {
        Lane& lane = m_lanes[static_cast<std::size_t>(omp_get_thread_num())];
        // Larger than any first rotation, so the lane's first parameter reloads the start state. A
        // saved state left from an earlier call would carry old angles.
        std::size_t done = SIZE_MAX;
#pragma omp for schedule(dynamic, 1)
        // Each iteration writes a different element of values, so the threads need no lock.
        for (std::int64_t i = 0; i < count; ++i)
            values[m_paramOrder[static_cast<std::size_t>(i)]] =
                shiftedValue(lane, static_cast<std::size_t>(i), done, 1, &lane.scratch);
    }
}

// Cheapest when i ascends: with first rotations 3 and then 7, the second call applies only
// rotations 3 to 6 to the saved state, then 7 to the end on a copy. A smaller first rotation
// restarts from the start state.
double PauliEvolutionEnergy::shiftedValue(Lane& lane, std::size_t i, std::size_t& done, int threads,
                                          RunScratch* scratch) const
{
    const std::size_t p = m_paramOrder[i];
    const std::size_t first = m_firstRotation[p];
    if (done > first) {
        std::copy(m_start.begin(), m_start.end(), lane.saved.begin());
        done = 0;
    }
    // Base angles are right here, because every row the parameter moves lies at first or later.
    // The saved state therefore stays valid for the parameters that follow.
    apply(lane.saved.data(), lane.angles.data(), done, first, threads, scratch, true);
    done = first;
    // Swapping parks the base angles in columnAngles until they are put back, so both arrays leave
    // as they came.
    for (std::size_t c = m_columnStarts[p]; c < m_columnStarts[p + 1]; ++c)
        std::swap(lane.angles[m_columnRows[c]], lane.columnAngles[c]);
    std::copy(lane.saved.begin(), lane.saved.end(), lane.work.begin());
    apply(lane.work.data(), lane.angles.data(), first, m_rotations.size(), threads, scratch);
    const double value = m_hamiltonian.expectation(lane.work.data(), threads);
    // Back in reverse, so that a row listed twice ends at its base angle.
    for (std::size_t c = m_columnStarts[p + 1]; c-- > m_columnStarts[p];)
        std::swap(lane.angles[m_columnRows[c]], lane.columnAngles[c]);
    return value;
}

// Threads for shifted energies side by side: while a rotation has too few
// pairs to share among the threads, and two states per thread fit the budget.
int PauliEvolutionEnergy::sideBySideTeam() const
{
    // With 16 bytes per amplitude, two states of 2^20 amplitudes take 2^25 bytes, and 32 threads
    // fit the budget.
    const std::uint64_t bytes = 2 * m_start.size() * sizeof(qcomplex_t);
    const std::size_t fit = static_cast<std::size_t>(kLaneBudget / std::max<std::uint64_t>(bytes, 1));
    // More lanes than parameters would idle. With no parameters, or a budget too small for one
    // lane, the minimum is 0 and the function still answers 1.
    const std::size_t team = std::min({static_cast<std::size_t>(std::max(threads(), 1)), m_paramOrder.size(), fit});
    if (team <= 1 || m_start.size() > kSideBySideLargest)
        return 1;
    return static_cast<int>(team);
}

} // namespace Vessan
