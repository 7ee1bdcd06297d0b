#pragma once
// Pauli exponentials exp(-i phi P) and weighted sums of Pauli strings that
// flip the same qubits, on a state vector.
//
// Strings are masks over the state's index bits as in the Pauli expectation
// kernels: P|i> = i^y (-1)^popcount(i & zMask) |i ^ xMask>, y the number of
// Y factors. The kernels run over a range [first, last) of the loop index so
// that callers can share one parallel region among many strings: with flips
// the index k runs over dim / 2 pairs (i, i ^ xMask), without over the dim
// amplitudes. They allocate nothing.
#include <cstddef>
#include <cstdint>

#include "Core/Foundation/QStat.h"

namespace Vessan {
namespace kernel {

// Loop length of a string's kernels on dim amplitudes.
inline std::uint64_t pauliLoopLength(std::uint64_t dim, std::uint64_t xMask) { return xMask == 0 ? dim : dim / 2; }

// Threads worth a team for a loop of this many iterations, when a thread
// needs at least perThread of them to gain more than the team costs.
inline int usefulThreads(std::uint64_t iterations, std::uint64_t perThread, int threads)
{
    const std::uint64_t most = iterations / perThread;
    if (most <= 1 || threads <= 1)
        return 1;
    return most < static_cast<std::uint64_t>(threads) ? static_cast<int>(most) : threads;
}

// s <- exp(-i phi P) s on the loop indices [first, last).
void applyPauliRotation(qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, std::uint64_t zMask, double phi,
                        std::uint64_t first, std::uint64_t last);

// A rotation exp(-i phi P) as factors: the pair a = s[i], b = s[j], j = i ^ xMask,
// goes to (c a + w' Q(b), c b + w'' Q(a)), where w' is w signed by the parity
// of j & zMask, w'' by that of i & zMask, and Q multiplies by i when
// `imaginary`; without flips s[i] <- (c + i w') s[i], w' signed by i & zMask.
struct RotationFactors
{
    double c = 1.0;
    double w = 0.0;
    bool imaginary = false;
};

// The factors of exp(-i phi P) for a string with y Y factors (its phase i^y).
RotationFactors rotationFactors(bool flips, int y, double phi);

// Terms of a weighted sum sum_t c_t P_t whose strings all flip xMask: the
// pair (i, i ^ xMask) adds (-1)^popcount(i & zMasks[t]) (reWeights[t] Re w +
// imWeights[t] Im w), w = conj(s[i ^ xMask]) s[i]; without flips amplitude i
// adds (-1)^popcount(i & zMasks[t]) reWeights[t] |s[i]|^2.
struct FlipGroupTerms
{
    std::uint64_t xMask = 0;
    const std::uint64_t* zMasks = nullptr;
    const double* reWeights = nullptr;
    const double* imWeights = nullptr;
    std::size_t count = 0;
};

// The weights of a term c P with y Y factors: 2 Re(i^y w) c splits into a
// real-part and an imaginary-part weight (for a string without flips the
// real-part weight is c itself).
void pauliTermWeights(std::uint64_t xMask, std::uint64_t zMask, double coefficient, double& reWeight,
                      double& imWeight);

// The group's share of <psi|H|psi> from the loop indices [first, last).
double flipGroupExpectation(const qcomplex_t* s, std::uint64_t dim, const FlipGroupTerms& group,
                            std::uint64_t first, std::uint64_t last);

// The group's weights summed per loop index on [first, last): re[k] and im[k]
// (im may be null when every imaginary-part weight is zero).
void flipGroupTables(const FlipGroupTerms& group, std::uint64_t dim, double* re, double* im, std::uint64_t first,
                     std::uint64_t last);

// The same share from tables made by flipGroupTables.
double tabledGroupExpectation(const qcomplex_t* s, std::uint64_t dim, std::uint64_t xMask, const double* re,
                              const double* im, std::uint64_t first, std::uint64_t last);

// The same share from the nonzero entries alone: positions[j] is the loop index
// of weights re[j] and im[j] (im may be null), on the entries [begin, end).
double sparseGroupExpectation(const qcomplex_t* s, std::uint64_t xMask, const std::uint32_t* positions,
                              const double* re, const double* im, std::size_t begin, std::size_t end);

} // namespace kernel
} // namespace Vessan
