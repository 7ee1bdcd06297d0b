#pragma once
// Loops shared out among a given number of OpenMP threads: the state-vector
// kernels' and the tensor code's one form of a parallel loop.
#include <cstdint>

namespace Vessan {
namespace kernel {

// body(j) for j below count, on `threads` threads (static schedule, one
// contiguous block each). One thread runs a plain loop: small states pay no
// parallel-region cost.
template <class Body>
void parallelFor(std::uint64_t count, int threads, Body body)
{
    if (threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (std::uint64_t j = 0; j < count; ++j)
            body(j);
    } else {
        for (std::uint64_t j = 0; j < count; ++j)
            body(j);
    }
}

// The sum of term(j) for j below count, as parallelFor runs it.
template <class Term>
double parallelSum(std::uint64_t count, int threads, Term term)
{
    double sum = 0.0;
    if (threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : sum)
        for (std::uint64_t j = 0; j < count; ++j)
            sum += term(j);
    } else {
        for (std::uint64_t j = 0; j < count; ++j)
            sum += term(j);
    }
    return sum;
}

} // namespace kernel
} // namespace Vessan
