#pragma once
// Swarm optimizer: independent runs of a particle swarm in the box [-6.28, 6.28]^n,
// each lasting exactly the maximum number of iterations. In the mode "GAQPSO" a
// particle alternates between numerical-gradient steps and quantum-behaved swarm
// moves; "PSO" is the inertia-weight swarm, any other type the quantum-behaved one.
// Every run and the averages over runs are written to text files under pso_prefix.
#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Components/Optimizer/AbstractOptimizer.h"
#include "Components/Optimizer/PolarNormal.h"
#include "Components/Optimizer/PsoSwarm.h"

namespace Vessan {

class GAQPSO : public AbstractOptimizer
{
public:
    GAQPSO();

    void exec() override;

    // Applies the option map; every real option must be given, the others keep their defaults.
    void readOptions();
    // Computes the variance, standard deviation and success count over the runs and
    // writes the average and summary files.
    void writeStatistics();

private:
    // The texts of a run's three files, each file replaced whole after every iteration.
    struct RunFiles
    {
        std::string stem;
        std::ostringstream funcval;
        std::ostringstream funceval;
        std::ostringstream psosml;
    };

    void run(int r);
    PsoSwarm buildSwarm();
    void iterate(PsoSwarm& swarm, std::size_t iteration, int r, RunFiles& files);
    void finishRun(const PsoSwarm& swarm);
    void gaqpsoUpdate(PsoSwarm& swarm, PsoParticle& particle);
    void swarmStateUpdate(PsoSwarm& swarm, PsoParticle& particle);
    void gradientStateUpdate(PsoSwarm& swarm, PsoParticle& particle);
    void gradientStep(const PsoSwarm& swarm, PsoParticle& particle);
    void probe(PsoSwarm& swarm, std::size_t iteration);
    void recordIteration(const PsoSwarm& swarm, std::size_t iteration, RunFiles& files);
    double evaluate(const std::vector<double>& x);
    double evaluateCountedFirst(const std::vector<double>& x);
    void openRunFiles(RunFiles& files, int k) const;
    static void saveRunFiles(const RunFiles& files);

    // Options
    double m_learning_rate = 0.0;
    double m_canzhao = 0.0;
    double m_canzhaoeps = 0.0;
    double m_wi = 0.0;
    double m_we = 0.0;
    double m_c1 = 0.0;
    double m_c2 = 0.0;
    double m_glr = 0.0;
    double m_deltap = 0.0;
    double m_thres = 0.0;
    double m_thresf = 0.0;
    double m_nearenough = 0.0;
    double m_alpha = 0.0;
    double m_alphae = 0.0;
    int m_repeatn = 50;
    int m_seed = 1000;
    int m_particles = 20;
    int m_cmax = 2;
    std::string m_prefix = "func0/";
    std::string m_type = "GAQPSO";

    double m_lower = -6.28;
    double m_upper = 6.28;
    double m_half_width = 6.28;

    int m_fcalls = 0;
    int m_iter = 0;
    std::size_t m_dim = 0;
    std::mt19937 m_generator;
    PolarNormal m_normal;

    // Per iteration, summed over runs (each run adds its share 1/R)
    std::vector<double> m_ave_best;
    std::vector<double> m_ave_fe;
    std::vector<double> m_ave_sml;
    // Per run
    std::vector<double> m_finals;
    std::vector<int> m_success_iter; // first successful iteration, 1-based; 0: none
    std::vector<int> m_success_fe;   // evaluations at that moment
    double m_best_over_runs = kPsoUnsetValue;
    double m_mean = 0.0;
    double m_variance = 0.0;
    double m_standard_deviation = 0.0;
    int m_success_count = 0;

    // Scratch of the gradient steps and the probe
    std::vector<double> m_grad; // handed to the loss function, always empty
    std::vector<double> m_step;
    std::vector<double> m_q;
    std::vector<double> m_plus;
    std::vector<double> m_minus;
    std::vector<double> m_probe;
};

} // namespace Vessan
