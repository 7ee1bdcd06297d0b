/*
 * Chooses one Kraus operator at random, weighted by the saved state vector, and rescales it so
 * that applying it keeps the state's norm. Probabilities are computed one operator at a time until
 * the draw is covered, since each costs a pass over the whole state. The saved state must
 * therefore be the one the noise is about to act on.
 */
#include "Core/QuantumMachine/NoiseNodes.h"

#include <cmath>
#include <complex>
#include <stdexcept>

#include "Core/VirtualQuantumProcessor/NoiseQPU/NoiseModel.h"
#include "Core/VirtualQuantumProcessor/SavedQState.h"

namespace Vessan {

namespace {

// Sums the squared norm of K times the state without storing the product. With row-major K = {0,
// s, 0, 0}, s^2 = 0.1 and state (0.6, 0.8), only s * 0.8 remains, giving 0.064.
template <typename Amplitude>
double probabilityOn(const std::vector<Amplitude>& state, const std::vector<std::size_t>& addresses, const QStat& k)
{
    auto at = [&state](std::uint64_t i) { return std::complex<double>(state[i]); };
    const std::uint64_t size = state.size();
    double sum = 0.0;
    if (addresses.size() == 1) {
        const std::uint64_t m = std::uint64_t{1} << addresses[0];
        for (std::uint64_t i = 0; i < size; ++i) {
            // Indices with the target bit set are reached as i + m, so each pair counts once: for
            // address 1 and four amplitudes the pairs are (0, 2) and (1, 3).
            if (i & m)
                continue;
            const qcomplex_t a0 = at(i), a1 = at(i + m);
            sum += std::norm(k[0] * a0 + k[1] * a1) + std::norm(k[2] * a0 + k[3] * a1);
        }
        return sum;
    }
    // A state this small has no second qubit, and the four-amplitude reads below would run past
    // its end.
    if (size <= 2)
        return 0.0;
    const std::uint64_t m0 = std::uint64_t{1} << addresses[0], m1 = std::uint64_t{1} << addresses[1];
    for (std::uint64_t i = 0; i < size; ++i) {
        if (i & (m0 | m1))
            continue;
        const qcomplex_t a[4] = {at(i), at(i + m0), at(i + m1), at(i + m0 + m1)};
        for (int r = 0; r < 4; ++r)
            sum += std::norm(k[4 * r] * a[0] + k[4 * r + 1] * a[1] + k[4 * r + 2] * a[2] + k[4 * r + 3] * a[3]);
    }
    return sum;
}

QStat scaled(const QStat& k, double p)
{
    QStat result = k;
    const double root = std::sqrt(p);
    for (auto& entry : result)
        entry /= root;
    return result;
}

} // namespace

double krausOpProbability(const std::vector<std::size_t>& addresses, const QStat& kraus)
{
    SavedQState& saved = SavedQState::instance().check();
    if (addresses.empty() || addresses.size() > 2)
        throw std::runtime_error("Error: noise ops qubit");
    if (kraus.size() != (addresses.size() == 1 ? 4u : 16u))
        throw std::runtime_error("Error: noise ops qubit");
    if (saved.doubleState)
        return probabilityOn(*saved.doubleState, addresses, kraus);
    if (saved.floatState)
        return probabilityOn(*saved.floatState, addresses, kraus);
    throw std::runtime_error("no valid qstate to calculate kraus noise");
}

namespace NoiseGateGenerator {

QStat KrausOpGenerator::generateOp()
{
    const std::size_t n = krausOps.size();
    if (n == 0)
        throw std::runtime_error("Error: noise kruas");
    // A lone operator is returned unscaled, without a draw or a look at the saved state.
    if (n == 1)
        return krausOps[0];
    double u;
    {
        NoiseEngine& source = gateNoiseEngine();
        std::lock_guard<std::mutex> lock(source.mutex);
        u = drawUnit(source.engine);
    }
    double sum = 0.0;
    // With probabilities 0.7, 0.2, 0.1 and u = 0.75, the sum passes u at the second operator,
    // which is divided by sqrt(0.2). An operator of probability zero leaves the sum unchanged and
    // cannot be picked here, so scaled does not divide by zero.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double p = krausOpProbability(qubits, krausOps[k]);
        sum += p;
        if (u < sum)
            return scaled(krausOps[k], p);
    }
    // The remainder saves a pass for the last operator. When it is too small to rely on after
    // rounding, the probability is computed directly; the negated comparisons also catch NaN.
    double last = 1.0 - sum;
    if (!(last >= kKrausProbabilityFloor))
        last = krausOpProbability(qubits, krausOps[n - 1]);
    if (!(last > 0.0))
        throw std::runtime_error("Error: normlize prob");
    return scaled(krausOps[n - 1], last);
}

} // namespace NoiseGateGenerator

std::shared_ptr<QNode> makeKrausNoiseNode(QVec qubits, const KrausOpGenerator& generator)
{
    return std::make_shared<DynamicTavrenNoise<KrausOpGenerator>>(std::move(qubits), generator);
}

} // namespace Vessan
