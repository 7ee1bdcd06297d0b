/*
 * Turns groups of Pauli terms into a short list of measurement bases and evaluates the energy of a
 * prepared state with them. The constructor rewrites each term as the Pauli product that its
 * outcome parity really measures, adds up duplicates, and lets buildBases spread the products over
 * shared bases. Evaluation then follows one of three paths: the machine's own exact expectation,
 * per-shot parities on a noisy machine, or one sampled program per basis started from a saved
 * state. All three start from the constant gathered in the constructor and leave the plan
 * unchanged, so one plan can serve many states on the same number of qubits.
 */
#include "utils/tools/MeasurementPlan.h"

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "Core/Foundation/BitOps.h"
#include "Core/Foundation/Constants.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "Core/QuantumMachine/NoiseQVM.h"

namespace Vessan {
namespace {

// A Pauli product as bit masks: X sets x, Z sets z, Y sets both.
struct Masks
{
    // Bit q of both words belongs to qubit q, which limits a product to qubits 0 to 63.
    std::uint64_t x = 0;
    std::uint64_t z = 0;
    std::uint64_t support() const { return x | z; }
};

// A letter that is neither 'X' nor 'Z' sets both bits, so it counts as Y. X on qubit 0 and Y on
// qubit 2 give x = 101b, z = 100b and the support 101b.
Masks masksOf(const QPauliMap& factors)
{
    Masks m;
    for (const auto& factor : factors) {
        const std::uint64_t bit = std::uint64_t(1) << factor.first;
        if (factor.second != 'Z')
            m.x |= bit;
        if (factor.second != 'X')
            m.z |= bit;
    }
    return m;
}

// Measurable in one basis: the same letter on every qubit both act on.
bool compatible(const Masks& a, const Masks& b)
{
    // The XORs mark the qubits whose letters differ, and the two supports keep those that both
    // products act on. X0 Z1 against X0 Z2 differs on qubits 1 and 2 but shares only qubit 0, so
    // it fits; X0 against Y0 differs in z on the shared qubit 0 and clashes.
    return (((a.x ^ b.x) | (a.z ^ b.z)) & a.support() & b.support()) == 0;
}

// Valid only for compatible masks: joining X and Z on the same qubit would silently produce Y.
Masks merged(const Masks& a, const Masks& b)
{
    return {a.x | b.x, a.z | b.z};
}

int popcount(std::uint64_t value)
{
    return __builtin_popcountll(value);
}

// Colours the observables so that each colour is one basis (DSATUR: the
// observable clashing with most bases goes next, into the first basis that fits;
// ties go to the heavier, then the more clashing observable).
std::vector<std::size_t> colourObservables(const std::vector<Masks>& masks, std::vector<Masks>& bases)
{
    const std::size_t count = masks.size();
    std::vector<std::size_t> degree(count, 0);
    // The degree is the number of observables that each one clashes with. It is fixed before
    // colouring starts and serves only as the last tie-breaker.
    for (std::size_t a = 0; a < count; ++a)
        for (std::size_t b = a + 1; b < count; ++b)
            if (!compatible(masks[a], masks[b])) {
                ++degree[a];
                ++degree[b];
            }
    // saturation[t] counts the bases that observable t no longer fits; clashes[t][b] remembers
    // which of them were counted, so that no basis counts twice. A colour of SIZE_MAX means not
    // placed yet.
    std::vector<std::size_t> saturation(count, 0);
    std::vector<std::vector<char>> clashes(count);
    std::vector<std::size_t> colour(count, SIZE_MAX);
    for (std::size_t step = 0; step < count; ++step) {
        std::size_t next = SIZE_MAX;
        for (std::size_t t = 0; t < count; ++t) {
            if (colour[t] != SIZE_MAX)
                continue;
            // The comparison is strict, so on a full tie the lowest index wins and the same input
            // gives the same bases.
            if (next == SIZE_MAX ||
                std::make_tuple(saturation[t], popcount(masks[t].support()), degree[t]) >
                    std::make_tuple(saturation[next], popcount(masks[next].support()), degree[next]))
                next = t;
        }
        std::size_t chosen = 0;
        while (chosen < bases.size() && !compatible(bases[chosen], masks[next]))
            ++chosen;
        if (chosen == bases.size())
            bases.push_back(masks[next]);
        else
            bases[chosen] = merged(bases[chosen], masks[next]);
        colour[next] = chosen;
        // A basis only gains letters: an observable that fitted it may no longer fit.
        for (std::size_t t = 0; t < count; ++t) {
            if (colour[t] != SIZE_MAX)
                continue;
            // Bases may have been opened since this row was last sized; the new entries start as
            // no known clash.
            clashes[t].resize(bases.size(), 0);
            // Only the chosen basis changed in this step, so the others need no new check. A
            // recorded clash is never taken back, because letters are never removed from a basis.
            if (!clashes[t][chosen] && !compatible(bases[chosen], masks[t])) {
                clashes[t][chosen] = 1;
                ++saturation[t];
            }
        }
    }
    return colour;
}

// The qubit a term factor is read from; a factor outside the measured qubits has
// no outcome to be read from.
std::size_t measuredQubit(std::size_t q, std::size_t n, bool inverse, const std::string& group)
{
    if (q >= n)
        throw std::invalid_argument("the measurement group \"" + group + "\" holds a term on qubit " +
                                    std::to_string(q) + ", but only " + std::to_string(n) +
                                    " qubits are measured: the groups and the qubit vector do not fit");
    // Without inverse the order is mirrored: with 4 measured qubits, factor 0 is read from qubit
    // 3.
    return inverse ? q : n - 1 - q;
}

// Outcome text (classical bit 0 last) as an index whose bit k is classical bit k.
std::uint64_t outcomeIndex(const std::string& text)
{
    // The text is read from its highest classical bit down: "110" becomes 6, whose bit 0 is 0 and
    // whose bits 1 and 2 are set.
    std::uint64_t index = 0;
    for (char c : text)
        index = (index << 1) | (c == '1' ? 1U : 0U);
    return index;
}

} // namespace

MeasurementPlan::MeasurementPlan(const PauliGroupMap& groups, const QVec& qubits, bool inverse)
    : m_qubitCount(qubits.size())
{
    // The masks and the amplitude count 2^n are built by shifting a 64-bit one, which is undefined
    // for a shift of 64 or more.
    if (m_qubitCount >= 64)
        throw std::invalid_argument("grouped measurement needs fewer than 64 qubits");
    // Maps the mask pair of a product to its position in m_observables, so that equal products
    // from different groups meet in one entry.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> seen;
    for (const auto& group : groups) {
        const QPauliMap basis = PauliOperator(group.first, 1.0).to_hamiltonian_or_throw().front().first;
        // The value is thrown away; the access is made for the range check of the qubit vector, so
        // that a bad key fails here and not halfway through a run.
        for (const auto& factor : basis)
            (void)qubits[factor.first];
        for (const auto& term : group.second) {
            QPauliMap observable;
            for (const auto& factor : term.first) {
                const std::size_t qubit = measuredQubit(factor.first, m_qubitCount, inverse, group.first);
                const auto found = basis.find(qubit);
                // The letter comes from the group's key, not from the term, because the key
                // decides how the qubit is rotated before it is read. A qubit absent from the key
                // is not rotated and is therefore read in Z.
                observable[qubit] = found == basis.end() ? 'Z' : found->second;
            }
            // A term without factors is a multiple of the identity, whose expectation is 1 in
            // every normalised state, so it needs no measurement.
            if (observable.empty()) {
                m_constant += term.second;
                continue;
            }
            const Masks m = masksOf(observable);
            // emplace leaves an existing entry alone and returns it, so coefficients 0.5 and 0.25
            // of the same product end up as one observable with 0.75.
            const auto inserted = seen.emplace(std::make_pair(m.x, m.z), m_observables.size());
            if (inserted.second)
                m_observables.emplace_back(observable, term.second);
            else
                m_observables[inserted.first->second].second += term.second;
        }
    }
    buildBases();
}

// Needs m_observables complete, since the position in that list links masks, colours and
// coefficients.
void MeasurementPlan::buildBases()
{
    std::vector<Masks> masks;
    for (const auto& observable : m_observables)
        masks.push_back(masksOf(observable.first));
    std::vector<Masks> bases;
    const std::vector<std::size_t> colour = colourObservables(masks, bases);
    m_bases.assign(bases.size(), Basis{std::vector<char>(m_qubitCount, 0), {}});
    for (std::size_t b = 0; b < bases.size(); ++b)
        for (std::size_t q = 0; q < m_qubitCount; ++q) {
            const std::uint64_t bit = std::uint64_t(1) << q;
            const bool x = (bases[b].x & bit) != 0;
            const bool z = (bases[b].z & bit) != 0;
            m_bases[b].letters[q] = x && z ? 'Y' : x ? 'X' : z ? 'Z' : 0;
        }
    // The support alone is enough to read a term: once the basis letters are rotated to Z, each
    // product is the parity of the outcome bits on its support.
    for (std::size_t t = 0; t < m_observables.size(); ++t)
        m_bases[colour[t]].terms.emplace_back(masks[t].support(), m_observables[t].second);
}

double MeasurementPlan::expectation(QuantumMachine& machine, QProg& state_program, const QVec& qubits,
                                    int shots) const
{
    // Letters and masks refer to positions in the qubit vector, so a vector of another length
    // would not match them.
    if (qubits.size() != m_qubitCount)
        throw std::invalid_argument("the measurement plan was made for " + std::to_string(m_qubitCount) +
                                    " qubits, not " + std::to_string(qubits.size()));
    if (shots > 0)
        return sampledEnergy(machine, state_program, qubits, shots);
    // Exact: the parities of the outcome probabilities in a basis are the expectations of the observables.
    return m_constant + machine.getHamiltonianExpectation(state_program, m_observables, qubits);
}

double MeasurementPlan::noisyEnergy(NoiseQVM& machine, QProg& state_program, const QVec& qubits, int shots) const
{
    // Every shot is a noise trajectory of its own, read in every basis.
    std::vector<ParityBasis> bases;
    for (const Basis& basis : m_bases) {
        ParityBasis measured;
        // A qubit with letter 0 lies in no mask of this basis, so reading it in Z cannot affect a
        // term.
        for (std::size_t q = 0; q < m_qubitCount; ++q)
            measured.letters.emplace_back(qubits[q], basis.letters[q] == 0 ? 'Z' : basis.letters[q]);
        for (const auto& term : basis.terms)
            measured.masks.push_back(term.first);
        bases.push_back(std::move(measured));
    }
    const auto even = machine.sampleParities(state_program, bases, shots);
    double energy = m_constant;
    // even[b][t] is the number of shots with even parity, in the order in which bases and masks
    // were pushed. Even shots count +1 and odd ones -1: 70 even out of 100 give (140 - 100) / 100
    // = 0.4.
    for (std::size_t b = 0; b < m_bases.size(); ++b)
        for (std::size_t t = 0; t < m_bases[b].terms.size(); ++t)
            energy += m_bases[b].terms[t].second * (2.0 * static_cast<double>(even[b][t]) - shots) / shots;
    return energy;
}

double MeasurementPlan::sampledEnergy(QuantumMachine& machine, QProg& state_program, const QVec& qubits,
                                      int shots) const
{
    // Noise has to act anew on the state preparation in every shot, so this case cannot share the
    // single saved state used below.
    if (auto* noisy = dynamic_cast<NoiseQVM*>(&machine))
        return noisyEnergy(*noisy, state_program, qubits, shots);
    StartStateReset reset{machine};
    // The program runs once for its final state; the result map is not needed. Each basis then
    // starts from the saved amplitudes instead of preparing the state again.
    machine.runAndGetResultMap(state_program, NoiseModel());
    QStat saved = machine.getQState();
    // The run's state may stop at the highest qubit the program touched; the rest are |0>.
    const std::size_t allocated = machine.getAllocatedQubitNum();
    // Higher qubits are higher index bits, so zeros appended at the end put the missing ones in
    // |0>. With 3 qubits allocated, a state of 4 amplitudes grows to 8. The test against 64 keeps
    // the shift defined.
    if (allocated < 64 && saved.size() < (std::uint64_t(1) << allocated))
        saved.resize(std::uint64_t(1) << allocated, qcomplex_t(0.0));
    std::vector<ClassicalCondition> cbits;
    for (std::size_t i = 0; i < m_qubitCount; ++i)
        cbits.push_back(machine.cAllocAt(i));
    double energy = m_constant;
    for (const Basis& basis : m_bases) {
        // The previous basis rotated and measured the machine's state, so the saved one must be
        // loaded again.
        machine.initState(saved, QVec());
        QProg measurement;
        for (std::size_t q = 0; q < m_qubitCount; ++q) {
            // H turns an X measurement into a Z one, and RX by half pi does the same for Y without
            // flipping the sign. Z and unused qubits need no gate.
            if (basis.letters[q] == 'X')
                measurement << H(qubits[q]);
            else if (basis.letters[q] == 'Y')
                measurement << RX(qubits[q], kHalfPi);
        }
        // Every qubit is measured into the classical bit of its own number, so bit k of the
        // outcome index matches bit k of the term masks.
        for (std::size_t q = 0; q < m_qubitCount; ++q)
            measurement << Measure(qubits[q], cbits[q]);
        const auto counts = machine.runWithConfiguration(measurement, cbits, shots, NoiseModel());
        for (const auto& entry : counts) {
            const std::uint64_t index = outcomeIndex(entry.first);
            const double share = static_cast<double>(entry.second) / static_cast<double>(shots);
            // The mask keeps the bits of the term's qubits: index 110b with mask 010b leaves one
            // set bit, so the parity is odd and the share is subtracted.
            for (const auto& term : basis.terms)
                energy += (oddParity(index & term.first) ? -share : share) * term.second;
        }
    }
    return energy;
}

} // namespace Vessan
