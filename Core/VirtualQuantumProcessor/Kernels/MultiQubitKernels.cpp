/*
 * Applies a dense dim x dim matrix in place to groups of amplitudes of a state vector.
 * groupOffsets turns target bits into offsets; denseMulti adds these to each group's base, gathers
 * two groups at a time into packs, multiplies row by row and stores the results back.
 */
#include "Core/VirtualQuantumProcessor/Kernels/MultiQubitKernels.h"

#include <vector>

#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"

namespace Vessan {
namespace kernel {

std::vector<std::uint64_t> groupOffsets(const std::uint64_t* targets, int k)
{
    // Targets {3, 0} give offsets 0, 8, 1, 9: j = 1 sets bit 3, j = 2 sets bit 0.
    std::vector<std::uint64_t> offsets(std::uint64_t{1} << k, 0);
    for (std::uint64_t j = 0; j < offsets.size(); ++j)
        for (int m = 0; m < k; ++m)
            if ((j >> m) & 1)
                offsets[j] |= std::uint64_t{1} << targets[m];
    return offsets;
}

namespace {

// One row times the gathered amplitudes.
inline Pack row(const qcomplex_t* m, const Term* x, std::uint64_t dim)
{
    Acc a = emptyAcc();
    for (std::uint64_t c = 0; c < dim; ++c)
        accumulate(a, m[c], x[c]);
    return finish(a);
}

} // namespace

void denseMulti(qcomplex_t* s, const GateSite& site, const std::uint64_t* offsets, std::uint64_t dim,
                const qcomplex_t* m)
{
    const bool contiguous = site.contiguous() && site.groups > 1;
    const std::uint64_t pairs = site.groups > 1 ? site.groups / 2 : 1;
    // A lone group fills both lanes with itself, so the two stores write equal values to the same
    // place.
    const std::uint64_t second = site.groups > 1 ? 1 : 0;
    // x holds the gathered amplitudes of the current two groups.
    auto pair = [&](std::vector<Term>& x, std::uint64_t j) {
        const std::uint64_t b0 = site.base(2 * j);
        const std::uint64_t b1 = contiguous ? b0 + 1 : site.base(2 * j + second);
        // All dim inputs are gathered before the first row is stored, since each row reads every
        // input and the stores overwrite them.
        for (std::uint64_t c = 0; c < dim; ++c)
            x[c] = term(contiguous ? load(s + b0 + offsets[c]) : load(s + b0 + offsets[c], s + b1 + offsets[c]));
        for (std::uint64_t r = 0; r < dim; ++r) {
            const Pack y = row(m + dim * r, x.data(), dim);
            if (contiguous)
                store(s + b0 + offsets[r], y);
            else
                store(s + b0 + offsets[r], s + b1 + offsets[r], y);
        }
    };
    if (site.threads <= 1) {
        std::vector<Term> x(dim);
        for (std::uint64_t j = 0; j < pairs; ++j)
            pair(x, j);
        return;
    }
#pragma omp parallel num_threads(site.threads)
    {
        // Declared inside the region so that each thread gathers into its own buffer.
        std::vector<Term> x(dim);
#pragma omp for schedule(static)
        for (std::uint64_t j = 0; j < pairs; ++j)
            pair(x, j);
    }
}

} // namespace kernel
} // namespace Vessan
