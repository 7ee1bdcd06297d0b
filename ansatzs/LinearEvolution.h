#pragma once
// An ansatz whose circuit is a product of Pauli exponentials with angles
// linear in its parameters, read once as rotations over the state's index
// bits, so that an evaluation only has to set the angles.
#include <cstddef>
#include <memory>
#include <vector>

#include "Core/Variational/PauliEvolutionEnergy.h"
#include "ansatzs/AbstractAnsatz.h"

namespace Vessan {

// One slice's terms in row order, and the time and slices they were read
// with: what the ansatz's generator is matched against.
struct GeneratorRows
{
    std::vector<QPauliMap> terms;
    double time = 0.0;
    std::size_t slices = 0;
};

// The ansatz's circuit as rotations (weights are the terms' coefficients per
// parameter, scale the time step); false when it is no such product or its
// coefficients are not linear in the parameters.
bool linearRotations(AbstractAnsatz& ansatz, std::size_t paraCount, LinearPauliRotations& rotations,
                     GeneratorRows* rows = nullptr);

// The ansatz's operators drop terms whose coefficient is at most 1e-6 (some
// ansatzes more: rotations.nearCutoff is the band found for this one). True
// when every coefficient at theta, and every parameter's share of it, is zero
// or clear of that band: the rotations then give the circuit's state.
bool clearOfCutoff(const LinearPauliRotations& rotations, const std::vector<double>& theta);

// The same for row k alone, with theta[moved] read as movedValue.
bool rowClearOfCutoff(const LinearPauliRotations& rotations, std::size_t k, const std::vector<double>& theta,
                      std::size_t moved = SIZE_MAX, double movedValue = 0.0);

// Every row's angle (all slices) from the ansatz's own generator at theta:
// scale times its term's coefficient, 0 where the generator dropped the term.
// False when the generator's terms are not the rows' in their order, or its
// time or slices differ.
bool generatorAngles(AbstractAnsatz& ansatz, const GeneratorRows& rows, double scale,
                     const std::vector<double>& theta, PauliHamiltonian& scratch, std::vector<double>& angles);

// The energies of such an ansatz's circuit from its rotations: at parameters
// clear of the cutoff by the linear formula, near it at the angles of that
// evaluation's own generator. False where neither is sure to give the circuit's
// state; the caller runs the circuit then.
class LinearEvolution
{
public:
    LinearEvolution(AbstractAnsatz& ansatz, GeneratorRows rows, std::unique_ptr<PauliEvolutionEnergy> energy);

    bool energy(const std::vector<double>& theta, double& value);
    // values[i]: the energy with theta[i] + step in place of theta[i].
    bool shiftedEnergies(const std::vector<double>& theta, double step, std::vector<double>& values);

    PauliEvolutionEnergy& evaluator() { return *m_energy; }

    // What the calls so far took, for the log and the benchmarks.
    struct Counts
    {
        std::size_t energies = 0, energiesNearCutoff = 0, energiesRefused = 0;
        std::size_t gradients = 0, gradientsNearCutoff = 0, gradientsRefused = 0;
        std::size_t generatorBuilds = 0;
    };
    const Counts& counts() const { return m_counts; }
    std::size_t generatorBuilds() const { return m_counts.generatorBuilds; }

private:
    // Every row's angle at theta, by the formula or the generator.
    bool baseAngles(const std::vector<double>& theta, bool& near);
    // m_angles from the generator at theta, unless they already are.
    bool generatorBase(const std::vector<double>& theta);
    bool fromGenerator(const std::vector<double>& theta, std::vector<double>& angles);
    bool shifted(const std::vector<double>& theta, double step, std::vector<double>& values, bool& near);
    // The column angles of the parameters in m_nearParams, each from the
    // generator with that parameter moved by step: side by side where the
    // ansatz allows it.
    bool nearColumnAngles(const std::vector<double>& theta, double step);

    // One thread's scratch for a generator with one parameter moved.
    struct MovedBuild
    {
        std::vector<double> moved;
        std::vector<double> angles;
        PauliHamiltonian terms;
    };

    AbstractAnsatz& m_ansatz;
    GeneratorRows m_rows;
    std::unique_ptr<PauliEvolutionEnergy> m_energy;
    std::vector<double> m_angles;
    std::vector<double> m_columnAngles;
    std::vector<std::size_t> m_nearParams;
    std::vector<MovedBuild> m_builds;
    PauliHamiltonian m_terms;
    // The point m_angles were last taken from the generator at.
    std::vector<double> m_baseTheta;
    bool m_baseValid = false;
    Counts m_counts;
};

} // namespace Vessan
