// Compiled without fused multiply-adds (-ffp-contract=off, set in CMakeLists.txt),
// here and in what is inlined from the headers: a seeded run gives the same
// numbers whatever the build machine supports.
#include "Components/Optimizer/PsoSwarm.h"

#include <algorithm>
#include <cmath>

#include "Components/Optimizer/PolarNormal.h"

namespace Vessan {

// Sets an offending coordinate to 0, not to the nearest bound: in [-6.28, 6.28], 7 becomes 0 while
// 6.28 stays. The negated test also catches NaN.
void zeroOutsideBox(std::vector<double>& x, PsoBox box)
{
    for (double& v : x)
        if (!(v >= box.lower && v <= box.upper))
            v = 0.0;
}

// b must have at least as many elements as a.
double euclideanDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

// Spreads the particles uniformly over the box, at rest, each with its start as its own best. No
// function value is computed here. The generator arrives by value, so the caller's one does not
// advance.
PsoSwarm::PsoSwarm(int count, std::size_t dim, PsoBox box, std::mt19937 generator_)
    : mbest(dim, 0.0), lower(box.lower), upper(box.upper), half_width((box.upper - box.lower) / 2.0), N(count),
      n(dim), generator(generator_), m_centre(dim, 0.0)
{
    particles.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        PsoParticle& p = particles[static_cast<std::size_t>(i)];
        p.position.resize(dim);
        // Drawn particle by particle and coordinate by coordinate; another order would change the
        // results of a seeded run.
        for (double& x : p.position)
            x = lower + (upper - lower) * uniform();
        p.velocity.assign(dim, 0.0);
        p.best = p.position;
        p.id = i;
    }
}

double PsoSwarm::uniform()
{
    return canonicalUniform(generator);
}

// Takes the swarm's best from the current values and positions, so the values must already belong
// to those positions. Ties go to the lowest index, and an empty swarm leaves gbest alone.
void PsoSwarm::findBest()
{
    if (particles.empty())
        return;
    std::size_t best = 0;
    for (std::size_t k = 1; k < particles.size(); ++k)
        if (particles[k].value < particles[best].value)
            best = k;
    gbest_value = particles[best].value;
    gbest = particles[best].position;
}

void PsoSwarm::setIteration(std::size_t iteration)
{
    const double L = static_cast<double>(iteration);
    const double k = static_cast<double>(K);
    // Linear in the iteration: from 1.0 to 0.5 with K = 100, iteration 50 gives 0.75. w follows
    // the same ramp.
    alpha = alpha_initial - (alpha_initial - alpha_final) * L / k;
    w = w_initial - (w_initial - w_final) * static_cast<float>(iteration) / static_cast<float>(K);
}

void PsoSwarm::meanBest()
{
    // A fresh distribution for every mean-best point: no deviate is kept between moves.
    PolarNormal normal;
    std::fill(mbest.begin(), mbest.end(), 0.0);
    const double count = static_cast<double>(N);
    // Every coordinate of every particle's best gets its own deviate: 20 particles in 3 dimensions
    // use 60 per call.
    for (const PsoParticle& p : particles)
        for (std::size_t i = 0; i < n; ++i)
            mbest[i] += (p.best[i] + noise * normal(generator)) / count;
}

void PsoSwarm::quantumMove(PsoParticle& particle)
{
    // Must come before the uniform draws, because it takes its deviates from the same generator.
    meanBest();
    // One draw of each serves the whole move, so all coordinates share the mix, the spread and the
    // side.
    const double phi = uniform();
    const double u = uniform();
    const double s = uniform();
    const double spread = std::log(1.0 / u);
    std::vector<double>& x = particle.position;
    for (std::size_t i = 0; i < n; ++i) {
        const double p = (1.0 - phi) * gbest[i] + phi * particle.best[i];
        // With alpha 0.5, a distance of 2 and u = 0.5, the step is about 0.693.
        const double step = alpha * std::abs(x[i] - mbest[i]) * spread;
        x[i] = s < 0.5 ? p + step : p - step;
    }
    // u can be 0, which makes the spread infinite; the resulting infinite or NaN coordinates
    // become 0 here.
    zeroOutsideBox(x, {lower, upper});
}

void PsoSwarm::psoMove(PsoParticle& particle)
{
    const double r1 = uniform();
    const double r2 = uniform();
    std::vector<double>& x = particle.position;
    std::vector<double>& v = particle.velocity;
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = c1 * r1 * (particle.best[i] - x[i]) + w * v[i] + c2 * r2 * (gbest[i] - x[i]);
        // One step covers at most half the box width: in [-6.28, 6.28] a velocity of 9 is cut to
        // 6.28.
        v[i] = std::min(std::max(v[i], -half_width), half_width);
        x[i] += v[i];
        // Unlike the other moves, a crossed bound stops the particle at the bound.
        if (x[i] < lower)
            x[i] = lower;
        else if (x[i] > upper)
            x[i] = upper;
    }
}

void PsoSwarm::probePoint(std::size_t iteration, std::vector<double>& probe)
{
    // The weight of the random part shrinks as the run goes on: with K = 100, iteration 1 gives 1,
    // so gbest has no influence, and iteration 100 gives 0.01. iteration must not exceed K.
    const double e = static_cast<double>(K - iteration + 1) / static_cast<double>(K);
    // A single number shared by all coordinates, so the probe is a scaled gbest shifted equally in
    // each dimension.
    const double m = lower + (upper - lower) * uniform();
    probe.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        probe[i] = (1.0 - e) * gbest[i] + m * e;
}

void PsoSwarm::keepBests(PsoParticle& particle)
{
    // The particle's own best is settled first, because the swarm's best is copied from it. Both
    // tests are strict, so a tie keeps the earlier point, and value must have been computed for
    // the current position.
    if (particle.best_value > particle.value) {
        particle.best = particle.position;
        particle.best_value = particle.value;
    }
    if (gbest_value > particle.best_value) {
        gbest = particle.best;
        gbest_value = particle.best_value;
    }
}

void PsoSwarm::updateDiversity()
{
    std::fill(m_centre.begin(), m_centre.end(), 0.0);
    for (const PsoParticle& p : particles)
        for (std::size_t i = 0; i < n; ++i)
            m_centre[i] += p.position[i];
    const double count = static_cast<double>(N);
    for (double& c : m_centre)
        c /= count;
    double sum = 0.0;
    for (const PsoParticle& p : particles)
        sum += euclideanDistance(p.position, m_centre);
    // The mean distance to the centre in units of half the box width. Two particles at -3.14 and
    // 3.14 in [-6.28, 6.28] give 0.5; particles that coincide give 0.
    diversity = sum / count / half_width;
}

} // namespace Vessan
