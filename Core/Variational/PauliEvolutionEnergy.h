#pragma once
// Energy of a product of Pauli exponentials on a fixed start state, for many
// parameter vectors: the rotations' strings and their linear dependence on
// the parameters are fixed once, each evaluation only sets the angles
//     phi_k = scale * sum_e weight_e * theta[param_e]   (e in row k)
// and applies exp(-i phi_k P_k) in order, then takes the exact expectation of
// a compiled Hamiltonian. Consecutive rotations go in runs (see RotationRuns).
// Memory: the work state, plus one saved state once
// shifted energies are asked for (two per thread when small states compute
// them side by side); nothing is allocated per evaluation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Foundation/QStat.h"
#include "Core/QuantumMachine/CompiledHamiltonian.h"
#include "Core/Variational/RotationRuns.h"

namespace Vessan {

struct LinearPauliRotations
{
    std::vector<std::uint64_t> xMasks;
    std::vector<std::uint64_t> zMasks;
    // Row k's entries are [rowStarts[k], rowStarts[k + 1]) of params and weights.
    std::vector<std::size_t> rowStarts{0};
    std::vector<std::size_t> params;
    std::vector<double> weights;
    double scale = 1.0;
    std::size_t paraCount = 0;
    // Shares and sums of a row at most this large may be left out of the
    // product by its source, which then gives the angles (see LinearEvolution).
    double nearCutoff = 0.0;

    std::size_t size() const { return xMasks.size(); }
};

class PauliEvolutionEnergy
{
public:
    PauliEvolutionEnergy(QStat start, LinearPauliRotations rotations, CompiledHamiltonian hamiltonian);

    double energy(const std::vector<double>& theta);
    // values[i] = energy at theta with theta[i] + step in place of theta[i]. The
    // rotations before the first one that parameter i moves are shared: the
    // parameters run in the order of their first rotation, from one saved state.
    // Small states take the parameters side by side, one per thread, each
    // thread with its own saved state: every value is then computed the same
    // way at every thread count.
    void shiftedEnergies(const std::vector<double>& theta, double step, std::vector<double>& values);

    // The same at angles the caller sets, for when the formula above does not
    // hold: angles[k] is row k's; the rotations parameter p moves are
    // columnRows()[c] for c in [columnStarts()[p], columnStarts()[p + 1]), and
    // columnAngles[c] is that row's angle with parameter p shifted.
    double energyAtAngles(const std::vector<double>& angles);
    void shiftedEnergiesAtAngles(const std::vector<double>& angles, const std::vector<double>& columnAngles,
                                 std::vector<double>& values);
    const std::vector<std::size_t>& columnStarts() const { return m_columnStarts; }
    const std::vector<std::size_t>& columnRows() const { return m_columnRows; }
    // Every row's angle at theta (angles[k] is row k's).
    void anglesAt(const std::vector<double>& theta, std::vector<double>& angles) const;
    // Row k's angle at theta, with theta[moved] read as movedValue.
    double rowAngle(std::size_t k, const std::vector<double>& theta, std::size_t moved = SIZE_MAX,
                    double movedValue = 0.0) const;

    const LinearPauliRotations& rotations() const { return m_rotations; }
    // At most this many threads (0: OpenMP's current maximum).
    void setThreads(int threads) { m_threads = threads; }
    int threads() const;

    // The state of the last energy() or energyAtAngles().
    const QStat& state() const { return m_work; }
    const QStat& startState() const { return m_start; }

private:
    // One thread's states and angles for shifted energies side by side.
    struct Lane
    {
        QStat saved;
        QStat work;
        std::vector<double> angles;
        std::vector<double> columnAngles;
        RunScratch scratch;
    };

    double energyOfAngles();
    void shiftedOfAngles(std::vector<double>& values);
    void shiftedSideBySide(std::vector<double>& values, int team);
    // The shifted energy of the parameter at m_paramOrder[i], from the lane's
    // saved state advanced to its first rotation (done: where the saved state is).
    double shiftedValue(Lane& lane, std::size_t i, std::size_t& done, int threads, RunScratch* scratch) const;
    int sideBySideTeam() const;
    // Rotations [first, last) on s; scratch holds one entry per thread of the
    // team. With stopAtFirsts a run also ends at every parameter's first
    // rotation, so that a saved state is the same however far it moved at once.
    void apply(qcomplex_t* s, const double* angles, std::size_t first, std::size_t last, int threads,
               RunScratch* scratch, bool stopAtFirsts = false) const;
    void applyShared(qcomplex_t* s, const double* angles, std::size_t first, std::size_t last, int team,
                     RunScratch* scratch, bool stopAtFirsts) const;
    std::size_t runEnd(std::size_t k, std::size_t last, bool stopAtFirsts) const;
    RunScratch* teamScratch(int team);

    QStat m_start;
    LinearPauliRotations m_rotations;
    CompiledHamiltonian m_hamiltonian;
    std::vector<double> m_angles;
    // Per column entry: the row's angle with that column's parameter shifted.
    std::vector<double> m_columnAngles;
    // Parameters in the order of their first rotation, and that rotation.
    std::vector<std::size_t> m_paramOrder;
    std::vector<std::size_t> m_firstRotation;
    // Rotations that each parameter moves (CSR by parameter).
    std::vector<std::size_t> m_columnStarts;
    std::vector<std::size_t> m_columnRows;
    // Where the run from row k ends, and the next parameter's first rotation after k.
    std::vector<std::size_t> m_runEnds;
    std::vector<std::size_t> m_nextFirst;
    QStat m_work;
    std::vector<Lane> m_lanes;
    std::vector<RunScratch> m_teamScratch;
    int m_threads = 0;
};

} // namespace Vessan
