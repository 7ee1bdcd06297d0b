/*
 * Turns a noise model number and a probability into a list of weighted outcomes, and supplies the
 * small matrix algebra this needs. setNoiseModel checks the probability, stores the model and the
 * qubit count in the record, then hands it to one of three builders, which read that count back to
 * choose the one- or two-qubit form. Entry k of probabilities, opLists and qubitGroups describes
 * the same outcome, so the three lists have to change together.
 */
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoiseErrorRecord.h"

#include <cmath>
#include <stdexcept>

namespace Vessan {

namespace {

// Entries this close to zero, or to each other, count as equal.
constexpr double kTiny = 1.1920928955078125e-07;

const qcomplex_t kI(0.0, 1.0);

bool isZeroMatrix(const QStat& m)
{
    for (const auto& entry : m)
        if (std::fabs(entry.real()) > kTiny || std::fabs(entry.imag()) > kTiny)
            return false;
    return true;
}

bool nearlyEqual(const QStat& a, const QStat& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i].real() - b[i].real()) > kTiny || std::fabs(a[i].imag() - b[i].imag()) > kTiny)
            return false;
    return true;
}

// The modulus of the first entry of largest modulus.
double largestModulus(const QStat& m)
{
    // Squared moduli order the same way as moduli, so one root at the end is enough. The matrix
    // must not be empty, because front() is read first; simplifyKrausSet skips empty ones before
    // calling this.
    double best = std::norm(m.front());
    for (const auto& entry : m)
        if (std::norm(entry) > best)
            best = std::norm(entry);
    return std::sqrt(best);
}

// With p = 0.36 the operators are diag(1, 0.8) and a lone 0.6 in the upper right corner, which
// carries state 1 to state 0. The squares in column 1, 0.64 and 0.36, add up to 1, so the set
// preserves the total probability.
void buildDamping(NoiseErrorRecord& record, double p)
{
    const QStat k0 = {1.0, 0.0, 0.0, std::sqrt(1.0 - p)};
    const QStat k1 = {0.0, std::sqrt(p), 0.0, 0.0};
    if (record.qubitNum == 1) {
        record.probabilities = {1.0};
        record.opLists = {{k0, k1}};
        record.qubitGroups = {{0}};
        return;
    }
    if (record.qubitNum != 2)
        throw std::runtime_error("Error: noise qubit num");
    const QStat* kraus[2] = {&k0, &k1};
    // Both qubits damp independently, which takes all four products. At p = 0 the three that
    // contain k1 are zero and get dropped, leaving the identity alone.
    std::vector<QStat> products;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            products.push_back(kronecker(*kraus[a], *kraus[b]));
    record.probabilities = {1.0};
    record.opLists = {simplifyKrausSet(products)};
    record.qubitGroups = {{0, 1}};
}

void buildPauli(NoiseErrorRecord& record, int model, double p)
{
    QStat pauli;
    switch (model) {
    case DEPHASING_KRAUS_OPERATOR: pauli = pauliZ(); break;
    case BITFLIP_KRAUS_OPERATOR: pauli = pauliX(); break;
    case BIT_PHASE_FLIP_OPRATOR: pauli = pauliY(); break;
    case PHASE_DAMPING_OPRATOR:
        pauli = pauliZ();
        // Phase damping is rewritten as a Z flip of smaller probability: p = 0.36 gives (1 - 0.8)
        // / 2 = 0.1, and the rest of the function treats it as dephasing with 0.1.
        p = (1.0 - std::sqrt(1.0 - p)) / 2.0;
        break;
    default: throw std::runtime_error("Error: noise model");
    }
    const QStat identity = pauliI();
    if (record.qubitNum == 1) {
        record.probabilities = {p, 1.0 - p};
        record.opLists = {{pauli}, {identity}};
        record.qubitGroups = {{0}, {0}};
        return;
    }
    if (record.qubitNum != 2)
        throw std::runtime_error("Error: noise qubit num");
    // Independent flips on two qubits: p = 0.1 gives 0.01 for both, 0.09 for either one alone and
    // 0.81 for neither. The identity outcome stays listed so that the weights add up to 1.
    record.probabilities = {p * p, p * (1.0 - p), p * (1.0 - p), (1.0 - p) * (1.0 - p)};
    record.opLists = {{pauli, pauli}, {pauli}, {pauli}, {identity}};
    record.qubitGroups = {{0, 1}, {1}, {0}, {0}};
}

void buildDepolarizing(NoiseErrorRecord& record, double p)
{
    const QStat paulis[4] = {pauliI(), pauliX(), pauliY(), pauliZ()};
    if (record.qubitNum == 1) {
        // The identity's own share of p / 4 is folded into the last weight: p = 0.4 gives 0.1 for
        // each Pauli and 0.7 for no error.
        record.probabilities = {p / 4, p / 4, p / 4, 1.0 - 3.0 * p / 4};
        record.opLists = {{paulis[1]}, {paulis[2]}, {paulis[3]}, {paulis[0]}};
        record.qubitGroups = {{0}, {0}, {0}, {0}};
        return;
    }
    if (record.qubitNum != 2)
        throw std::runtime_error("Error: noise qubit num");
    // Every product but the identity, by the second qubit's Pauli, then the
    // first's; identity factors are left out, and the identity comes last.
    record.probabilities.clear();
    // The loop below appends, so the outcomes of an earlier model have to go first; the other
    // branches assign whole lists.
    record.opLists.clear();
    record.qubitGroups.clear();
    for (int second = 0; second < 4; ++second) {
        for (int first = 0; first < 4; ++first) {
            if (first == 0 && second == 0)
                continue;
            std::vector<QStat> ops;
            std::vector<std::size_t> positions;
            if (first != 0) {
                ops.push_back(paulis[first]);
                positions.push_back(0);
            }
            if (second != 0) {
                ops.push_back(paulis[second]);
                positions.push_back(1);
            }
            // Fifteen products get p / 16 each: p = 0.16 gives 0.01 apiece and leaves 0.85 for the
            // identity outcome.
            record.probabilities.push_back(p / 16);
            record.opLists.push_back(ops);
            record.qubitGroups.push_back(positions);
        }
    }
    record.probabilities.push_back(1.0 - 15.0 * p / 16);
    record.opLists.push_back({paulis[0]});
    record.qubitGroups.push_back({0});
}

} // namespace

QStat pauliI() { return {1.0, 0.0, 0.0, 1.0}; }
QStat pauliX() { return {0.0, 1.0, 1.0, 0.0}; }
QStat pauliY() { return {0.0, -kI, kI, 0.0}; }
QStat pauliZ() { return {1.0, 0.0, 0.0, -1.0}; }

// The qubit of a is the high bit of the row and column numbers, and that of b the low bit. For
// example, r = 1, s = 0, c = 0, t = 1 writes product[9] from a[2] and b[1].
QStat kronecker(const QStat& a, const QStat& b)
{
    QStat product(16);
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s < 2; ++s)
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < 2; ++t)
                    product[(2 * r + s) * 4 + 2 * c + t] = a[2 * r + c] * b[2 * s + t];
    return product;
}

// Each matrix is first scaled so that its largest modulus is 1, which lets one absolute tolerance
// compare matrices of any size. The factors are kept in weights and multiplied back at the end.
// Matrices that differ by a sign or phase are not merged, since only a positive factor is divided
// out.
std::vector<QStat> simplifyKrausSet(const std::vector<QStat>& matrices)
{
    std::vector<QStat> kept;
    std::vector<double> weights;
    for (const QStat& m : matrices) {
        if (m.empty() || isZeroMatrix(m))
            continue;
        const double weight = largestModulus(m);
        QStat scaled = m;
        for (auto& entry : scaled)
            entry /= weight;
        kept.push_back(scaled);
        weights.push_back(weight);
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        for (std::size_t j = k + 1; j < kept.size();) {
            if (nearlyEqual(kept[k], kept[j])) {
                // A channel is quadratic in its operators, so weights combine as squares: 0.6 and
                // 0.8 times the same matrix become 1.0 times it. After the erase, j already points
                // at the next candidate and must not advance.
                weights[k] = std::sqrt(weights[k] * weights[k] + weights[j] * weights[j]);
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
                weights.erase(weights.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
    for (std::size_t k = 0; k < kept.size(); ++k)
        for (auto& entry : kept[k])
            entry *= weights[k];
    return kept;
}

int compareMatrixUpToPhase(const QStat& a, const QStat& b, double precision)
{
    if (a.size() != b.size())
        return -1;
    if (a.empty())
        return 0;
    // The factor is read from the first entry of b that is not negligible, then tested on every
    // entry. For a = diag(i, i) and b = the identity it is i, and the result is 0. If b is all but
    // zero the factor stays 0, so a matches only when it is all but zero too.
    qcomplex_t ratio = 0.0;
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (std::fabs(b[j].real()) > precision || std::fabs(b[j].imag()) > precision) {
            ratio = a[j] / b[j];
            if (!std::isfinite(ratio.real()) || !std::isfinite(ratio.imag()) ||
                std::fabs(std::abs(ratio) - 1.0) > precision)
                return -1;
            break;
        }
    }
    for (std::size_t j = 0; j < a.size(); ++j) {
        const qcomplex_t difference = a[j] - ratio * b[j];
        if (std::fabs(difference.real()) > precision || std::fabs(difference.imag()) > precision)
            return -1;
    }
    return 0;
}

void NoiseErrorRecord::clear()
{
    qubitNum = 0;
    model = 0;
    probabilities.clear();
    qubitGroups.clear();
    opLists.clear();
    readoutProbabilities.clear();
}

void NoiseErrorRecord::setNoiseModel(NOISE_MODEL noise_model, double p, unsigned qubit_num)
{
    // Written as a negated range test because NaN fails both comparisons and so is refused as
    // well.
    if (!(p >= 0.0 && p <= 1.0))
        throw std::runtime_error("Error: noise prob range");
    model = noise_model;
    qubitNum = qubit_num;
    // Models 6 to 9 end in the default branch. By then model and qubitNum are already overwritten,
    // as they are when a builder refuses the qubit count.
    switch (static_cast<unsigned>(noise_model)) {
    case DAMPING_KRAUS_OPERATOR: return buildDamping(*this, p);
    case DEPOLARIZING_KRAUS_OPERATOR: return buildDepolarizing(*this, p);
    case DEPHASING_KRAUS_OPERATOR:
    case BITFLIP_KRAUS_OPERATOR:
    case BIT_PHASE_FLIP_OPRATOR:
    case PHASE_DAMPING_OPRATOR: return buildPauli(*this, noise_model, p);
    default: throw std::runtime_error("Error: NOISE_MODEL");
    }
}

} // namespace Vessan
