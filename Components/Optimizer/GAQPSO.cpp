// Compiled without fused multiply-adds (-ffp-contract=off, set in CMakeLists.txt),
// here and in what is inlined from the headers: a seeded run gives the same
// numbers whatever the build machine supports.
#include "Components/Optimizer/GAQPSO.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/NumberText.h"

namespace Vessan {
namespace {

const char* const kReadOptions = "Vessan::GAQPSO::readOptions";

// Restores the console's precision however exec ends: the final values are printed
// with 12 digits, and that must not leak into the caller's output.
class PrecisionGuard
{
public:
    // The precision is captured at construction, so the guard must exist before anything changes
    // it.
    explicit PrecisionGuard(std::ostream& stream) : m_stream(stream), m_precision(stream.precision()) {}
    ~PrecisionGuard() { m_stream.precision(m_precision); }
    PrecisionGuard(const PrecisionGuard&) = delete;
    PrecisionGuard& operator=(const PrecisionGuard&) = delete;

private:
    std::ostream& m_stream;
    std::streamsize m_precision;
};

} // namespace

GAQPSO::GAQPSO() = default;

// Copies the text options into members through tables of member pointers, so a new numeric option
// needs just a table row. It then checks the counts, sizes the per-run and per-iteration records
// and seeds the generator; exec calls it before the first run because all of these are used there.
void GAQPSO::readOptions()
{
    static const struct
    {
        const char* key;
        double GAQPSO::*member;
    } realOptions[] = {{"learning_rate", &GAQPSO::m_learning_rate}, {"pso_canzhao", &GAQPSO::m_canzhao},
                       {"pso_canzhaoeps", &GAQPSO::m_canzhaoeps},   {"pso_wi", &GAQPSO::m_wi},
                       {"pso_we", &GAQPSO::m_we},                   {"pso_c1", &GAQPSO::m_c1},
                       {"pso_c2", &GAQPSO::m_c2},                   {"pso_glr", &GAQPSO::m_glr},
                       {"pso_deltap", &GAQPSO::m_deltap},           {"pso_thres", &GAQPSO::m_thres},
                       {"pso_thresf", &GAQPSO::m_thresf},           {"pso_nearenough", &GAQPSO::m_nearenough},
                       {"pso_alpha", &GAQPSO::m_alpha},             {"pso_alphae", &GAQPSO::m_alphae}};
    static const struct
    {
        const char* key;
        int GAQPSO::*member;
    } intOptions[] = {{"pso_repeatn", &GAQPSO::m_repeatn},
                      {"pso_seed", &GAQPSO::m_seed},
                      {"pso_n", &GAQPSO::m_particles},
                      {"pso_cmax", &GAQPSO::m_cmax}};

    m_half_width = (m_upper - m_lower) / 2.0;
    // Reset on each call, so a pso_cmax given to an earlier exec does not linger. The other
    // integer options keep their current member value when the key is absent or empty.
    m_cmax = 2;
    // The driver hands every key, the unset ones empty: a real option has no default.
    for (const auto& option : realOptions) {
        const auto it = m_optional_para.find(option.key);
        if (it == m_optional_para.end() || it->second.empty())
            VESSAN_THROW(std::invalid_argument, kReadOptions,
                         std::string("GAQPSO option \"") + option.key + "\" is missing or empty: it has no default");
        this->*option.member = textToDouble(it->second);
    }
    for (const auto& option : intOptions) {
        const auto it = m_optional_para.find(option.key);
        if (it != m_optional_para.end() && !it->second.empty())
            this->*option.member = textToInt(it->second);
    }
    const auto prefix = m_optional_para.find("pso_prefix");
    if (prefix != m_optional_para.end() && !prefix->second.empty())
        m_prefix = prefix->second + "/";
    const auto type = m_optional_para.find("pso_type");
    if (type != m_optional_para.end() && !type->second.empty())
        m_type = type->second;
    // A negative count would turn into a huge size in the casts to size_t below. Zero is allowed
    // and exec handles it.
    if (m_repeatn < 0)
        VESSAN_THROW(std::invalid_argument, kReadOptions, "GAQPSO option \"pso_repeatn\" must not be negative");
    // buildSwarm writes the starting parameters into particle 0, so at least one particle has to
    // exist.
    if (m_particles < 1)
        VESSAN_THROW(std::invalid_argument, kReadOptions, "GAQPSO option \"pso_n\" must be at least 1");

    m_ave_best.resize(m_max_iter, 0.0);
    m_ave_fe.resize(m_max_iter, 0.0);
    m_ave_sml.resize(m_max_iter, 0.0);
    // Zero means that the run has not reached the target yet, which is why iterate stores
    // iteration numbers counted from 1.
    m_success_iter.resize(static_cast<std::size_t>(m_repeatn), 0);
    m_success_fe.resize(static_cast<std::size_t>(m_repeatn), 0);
    // Seeded once per exec and not once per run: repeated runs continue the same random stream and
    // so differ from each other, while the whole sequence can be reproduced from the seed.
    m_generator.seed(static_cast<std::mt19937::result_type>(m_seed));
    // A normal distribution may hold a spare value from an earlier draw; dropping it makes the
    // sequence depend on the seed alone.
    m_normal.reset();
}

// Performs m_repeatn independent runs and then writes the statistics. The counters restart in each
// run, so the reported evaluation count is that of the last run, and the iteration count is the
// configured maximum because the loop has no early stop.
void GAQPSO::exec()
{
    const PrecisionGuard guard(std::cout);
    readOptions();
    m_dim = m_para.size();
    for (int r = 0; r < m_repeatn; ++r)
        run(r);
    // Without a run there is no value: report none rather than a number.
    if (m_repeatn == 0)
        m_result.fun_val = std::numeric_limits<double>::quiet_NaN();
    m_result.iters = m_max_iter;
    m_result.fcalls = static_cast<std::size_t>(m_fcalls);
    writeStatistics();
    std::cout.flush();
}

// The counters are cleared before buildSwarm because its initial evaluations already count and
// pass the iteration number to the loss function.
void GAQPSO::run(int r)
{
    m_fcalls = 0;
    m_iter = 0;
    PsoSwarm swarm = buildSwarm();
    RunFiles files;
    openRunFiles(files, r + 1);
    for (std::size_t L = 0; L < m_max_iter; ++L)
        iterate(swarm, L, r, files);
    finishRun(swarm);
}

// Creates the particles from the shared generator, then evaluates all of them so that each has a
// personal best before findBest looks for the leader.
PsoSwarm GAQPSO::buildSwarm()
{
    PsoSwarm swarm(m_particles, m_dim, {m_lower, m_upper}, m_generator);
    swarm.K = m_max_iter;
    swarm.near_enough = m_nearenough;
    swarm.alpha_initial = m_alpha;
    swarm.alpha_final = m_alphae;
    // The four coefficients are narrowed to float, so a value such as 0.1 is rounded to single
    // precision before the swarm uses it; widening them would change the numbers of a seeded run.
    swarm.w_initial = static_cast<float>(m_wi);
    swarm.w_final = static_cast<float>(m_we);
    swarm.c1 = static_cast<float>(m_c1);
    swarm.c2 = static_cast<float>(m_c2);
    std::cout << "alpha=" << swarm.alpha_initial << "\n";
    // The registered parameters take the place of the first particle's position, so the caller's
    // starting point is among the points evaluated.
    swarm.particles[0].position = m_para;
    for (PsoParticle& p : swarm.particles) {
        p.value = evaluate(p.position);
        p.best = p.position;
        p.best_value = p.value;
    }
    std::cout << "G.gbest=" << swarm.gbest_value << "\n";
    swarm.findBest();
    std::cout << "G.gbest=" << swarm.gbest_value << "\n";
    return swarm;
}

// Advances the whole swarm by one step. The type "GAQPSO" lets each particle follow its own state
// and adds one probe, "PSO" uses the inertia move, and any other text falls back to the quantum
// move.
void GAQPSO::iterate(PsoSwarm& swarm, std::size_t iteration, int r, RunFiles& files)
{
    m_iter = static_cast<int>(iteration);
    swarm.setIteration(iteration);
    if (m_type == "GAQPSO") {
        for (PsoParticle& p : swarm.particles)
            gaqpsoUpdate(swarm, p);
        probe(swarm, iteration);
    } else {
        const bool inertia = m_type == "PSO";
        for (PsoParticle& p : swarm.particles) {
            if (inertia)
                swarm.psoMove(p);
            else
                swarm.quantumMove(p);
            p.value = evaluate(p.position);
            swarm.keepBests(p);
        }
    }
    swarm.updateDiversity();
    // The iteration counts from 0, so positions are printed after iterations 99, 199 and so on.
    if ((iteration + 1) % 100 == 0) {
        for (const PsoParticle& p : swarm.particles) {
            std::cout << p.id << "号粒子position\n";
            for (double x : p.position)
                std::cout << x << "\t";
            std::cout << "----------------------\n";
        }
    }
    // NaN never succeeds.
    const auto run = static_cast<std::size_t>(r);
    // Records just the first time the best value comes within m_canzhaoeps of m_canzhao. With a
    // target of 0, a tolerance of 0.01 and a best of 0.005 at iteration 41, it stores 42 and the
    // evaluations used so far.
    if (m_canzhaoeps >= std::abs(swarm.gbest_value - m_canzhao) && m_success_iter[run] == 0) {
        m_success_iter[run] = static_cast<int>(iteration) + 1;
        m_success_fe[run] = m_fcalls;
    }
    recordIteration(swarm, iteration, files);
}

void GAQPSO::gaqpsoUpdate(PsoSwarm& swarm, PsoParticle& particle)
{
    if (particle.state == 1)
        swarmStateUpdate(swarm, particle);
    else
        gradientStateUpdate(swarm, particle);
}

// State 1: the particle explores with quantum moves until it lies close to the global best, then
// switches to state 0 and descends by gradient steps. The distance is taken after keepBests, so a
// particle whose position has just become gbest is at distance 0 and switches under any positive
// threshold.
void GAQPSO::swarmStateUpdate(PsoSwarm& swarm, PsoParticle& particle)
{
    swarm.quantumMove(particle);
    particle.value = evaluateCountedFirst(particle.position);
    swarm.keepBests(particle);
    if (euclideanDistance(particle.position, swarm.gbest) < swarm.near_enough) {
        particle.state = 0;
        particle.counter = 0;
    }
}

// Takes one gradient step and counts consecutive stagnant ones; at m_cmax of them the particle
// returns to state 1. Otherwise a personal best below the global best makes this particle the
// leader.
void GAQPSO::gradientStateUpdate(PsoSwarm& swarm, PsoParticle& particle)
{
    // Saved first because gradientStep overwrites the particle's value.
    const double old = particle.value;
    gradientStep(swarm, particle);
    const double c = particle.value;
    if (particle.best_value > c) {
        particle.best = particle.position;
        particle.best_value = c;
    }
    // The leader stagnates when its value barely changes, the others when they stop descending.
    const bool leader = particle.id == swarm.leader;
    // If the value rises from 5.0 to 5.2 with both thresholds at 0.001, the leader is not
    // stagnant, since it moved by 0.2, but another particle is, since its decrease is -0.2.
    const bool stagnant = leader ? m_thres > std::abs(c - old) : m_thresf > old - c;
    particle.counter = stagnant ? particle.counter + 1 : 0;
    if (particle.counter >= m_cmax) {
        particle.counter = 0;
        if (leader)
            std::cout << "leader>cmax!!!!!!\n";
        particle.state = 1;
        return;
    }
    // The position, value and leader id change together, because gradientStep picks its difference
    // scheme by the leader id.
    if (swarm.gbest_value > particle.best_value) {
        swarm.gbest = particle.best;
        swarm.gbest_value = particle.best_value;
        swarm.leader = particle.id;
        particle.state = 0;
        particle.counter = 0;
    }
}

// Estimates a slope, moves against it and evaluates the new point. The leader spends m_dim + 1
// evaluations for a full gradient, the others three whatever the dimension.
void GAQPSO::gradientStep(const PsoSwarm& swarm, PsoParticle& particle)
{
    std::vector<double>& x = particle.position;
    const double f0 = particle.value;
    m_step.resize(m_dim);
    if (particle.id == swarm.leader) {
        // Forward differences along every axis.
        for (std::size_t i = 0; i < m_dim; ++i) {
            x[i] += m_deltap;
            const double fi = evaluate(x);
            x[i] -= m_deltap;
            // With f0 = 4, fi = 4.04, m_deltap = 0.01 and m_glr = 0.1 the slope is 4 and the step
            // is -0.4.
            m_step[i] = -m_glr * ((fi - f0) / m_deltap);
        }
    } else {
        // Central difference along one random direction, divided back onto the axes.
        m_q.resize(m_dim);
        m_plus.resize(m_dim);
        m_minus.resize(m_dim);
        for (double& q : m_q)
            q = m_normal(m_generator);
        for (std::size_t i = 0; i < m_dim; ++i) {
            m_plus[i] = x[i] + m_deltap * m_q[i];
            m_minus[i] = x[i] - m_deltap * m_q[i];
        }
        const double fPlus = evaluate(m_plus);
        const double fMinus = evaluate(m_minus);
        // With values 2.02 and 1.98, m_deltap = 0.01 and a direction component of 0.5, the
        // directional slope is 2, the axis slope 4, and the step -4 times the learning rate.
        for (std::size_t i = 0; i < m_dim; ++i)
            m_step[i] = -m_learning_rate * ((fPlus - fMinus) * 0.5 / m_deltap / m_q[i]);
    }
    particle.velocity = m_step;
    for (std::size_t i = 0; i < m_dim; ++i)
        x[i] += particle.velocity[i];
    // Applied before the evaluation, so the stored value belongs to the position the particle
    // really keeps.
    zeroOutsideBox(x, {m_lower, m_upper});
    particle.value = evaluate(x);
}

// Spends one evaluation on an extra point and takes it as the global best only on a strict
// improvement, so NaN is never accepted. The leader id and the particles' own bests stay as they
// were.
void GAQPSO::probe(PsoSwarm& swarm, std::size_t iteration)
{
    swarm.probePoint(iteration, m_probe);
    const double value = evaluate(m_probe);
    if (value < swarm.gbest_value) {
        swarm.gbest = m_probe;
        swarm.gbest_value = value;
    }
}

// Overwrites m_result each time, so after several runs it describes the last one, while
// m_best_over_runs keeps the lowest value.
void GAQPSO::finishRun(const PsoSwarm& swarm)
{
    m_finals.push_back(swarm.gbest_value);
    m_best_over_runs = std::min(m_best_over_runs, swarm.gbest_value);
    // The mean builds up as a sum of shares: two runs ending at 2 and 4 add 1 and 2, giving 3.
    m_mean += swarm.gbest_value / static_cast<double>(m_repeatn);
    std::cout << "最优参数：\n";
    // Lines break after indices 4, 8 and so on, so the first line holds five values and later ones
    // four.
    for (std::size_t i = 0; i < swarm.gbest.size(); ++i)
        std::cout << swarm.gbest[i] << (i != 0 && i % 4 == 0 ? "\n" : "\t");
    std::cout << "\n";
    std::cout.precision(12);
    std::cout << "The final result: " << swarm.gbest_value << "\n";
    m_result.para = swarm.gbest;
    m_result.fun_val = swarm.gbest_value;
}

// Passes the number of evaluations made before this one. The gradient vector is emptied first, so
// its length does not match the parameters and the callback is not asked to fill it.
double GAQPSO::evaluate(const std::vector<double>& x)
{
    m_grad.clear();
    const double value = m_func(x, m_grad, static_cast<std::size_t>(m_iter), static_cast<std::size_t>(m_fcalls)).second;
    ++m_fcalls;
    return value;
}

// Counts before the call: with 7 evaluations done the callback receives 8, where evaluate would
// pass 7. Both leave the counter at 8, so only the number seen by the loss function differs.
double GAQPSO::evaluateCountedFirst(const std::vector<double>& x)
{
    ++m_fcalls;
    m_grad.clear();
    return m_func(x, m_grad, static_cast<std::size_t>(m_iter), static_cast<std::size_t>(m_fcalls)).second;
}

} // namespace Vessan
