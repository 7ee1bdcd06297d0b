#pragma once
// The particles of the swarm optimizer and the moves that need no loss evaluation.
#include <cstddef>
#include <random>
#include <vector>

namespace Vessan {

// Loss value of a point not evaluated yet.
constexpr double kPsoUnsetValue = 2147483647.0;

struct PsoParticle
{
    std::vector<double> position;
    std::vector<double> velocity;
    double value = kPsoUnsetValue;
    std::vector<double> best; // personal best position
    double best_value = kPsoUnsetValue;
    int state = 0; // 0: gradient steps, 1: quantum-behaved swarm moves
    int id = 0;
    int counter = 0; // iterations of stagnation
};

struct PsoBox
{
    double lower;
    double upper;
};

class PsoSwarm
{
public:
    // `count` particles at uniform points of the box, drawn particle by particle,
    // component by component, from `generator` (the swarm keeps it as its own).
    PsoSwarm(int count, std::size_t dim, PsoBox box, std::mt19937 generator);

    double uniform();
    // The particle with the smallest value, the first of equal ones, becomes the global best.
    void findBest();
    // Contraction-expansion factor (double) and inertia weight (single precision) of iteration L of K.
    void setIteration(std::size_t iteration);
    void quantumMove(PsoParticle& particle);
    void psoMove(PsoParticle& particle);
    // A point between the global best and a uniform point of the box's diagonal.
    void probePoint(std::size_t iteration, std::vector<double>& probe);
    // Replaces the personal best, then the global best, by strictly smaller values.
    void keepBests(PsoParticle& particle);
    void updateDiversity();

    std::vector<PsoParticle> particles;
    std::vector<double> gbest;
    double gbest_value = kPsoUnsetValue;
    int leader = 0;
    std::vector<double> mbest;
    double diversity = 0.0;
    double lower;
    double upper;
    double half_width;
    int N;
    std::size_t n;
    double alpha = 0.0;
    double alpha_initial = 0.0;
    double alpha_final = 0.0;
    float w = 0.0f;
    float w_initial = 0.0f;
    float w_final = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    std::size_t K = 0;
    double near_enough = 0.0;
    double noise = 0.001;
    std::mt19937 generator;

private:
    void meanBest();
    std::vector<double> m_centre;
};

// Components outside [lower, upper] (or not numbers) become 0.
void zeroOutsideBox(std::vector<double>& x, PsoBox box);
double euclideanDistance(const std::vector<double>& a, const std::vector<double>& b);

} // namespace Vessan
