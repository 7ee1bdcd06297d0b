/*
 * Applies one- and two-qubit channels to a density matrix in place, and turns its diagonal into
 * outcome probabilities that readout errors can then blur. A channel acts on small blocks of
 * entries that differ only in the row and column bits of its qubits, so each block is gathered,
 * multiplied by the sparse superoperator and written back independently.
 */
#include "Core/VirtualQuantumProcessor/Kernels/DensityMatrixKernels.h"

#include <algorithm>

namespace Vessan {
namespace density {

namespace {

// i with a zero bit inserted at each of the ascending positions.
inline std::uint64_t insertZeros(std::uint64_t i, const int* positions, int count)
{
    for (int k = 0; k < count; ++k) {
        // Ascending order matters, since each position refers to the already widened index. With
        // positions 0 and 2, i = 3 (binary 11) becomes 110, then 1010.
        const std::uint64_t low = (std::uint64_t{1} << positions[k]) - 1;
        i = ((i & ~low) << 1) | (i & low);
    }
    return i;
}

template <int Count>
void applyChannel(qcomplex_t* rho, std::size_t n, const LocalChannel& channel)
{
    constexpr int d = 1 << Count;
    constexpr int pairs = d * d;
    int positions[2 * Count];
    std::uint64_t offsets[pairs];
    for (int j = 0; j < Count; ++j) {
        positions[j] = static_cast<int>(channel.qubits[j]);
        positions[Count + j] = static_cast<int>(channel.qubits[j] + n);
    }
    std::sort(positions, positions + 2 * Count);
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c) {
            // Row bits go to the high half of the index, column bits to the low half. With n = 3
            // and qubit 1, r = 1 and c = 0 give o = 2 and offset 1 << 4 = 16.
            std::uint64_t offset = 0;
            for (int j = 0; j < Count; ++j) {
                offset |= static_cast<std::uint64_t>(r >> j & 1) << (channel.qubits[j] + n);
                offset |= static_cast<std::uint64_t>(c >> j & 1) << channel.qubits[j];
            }
            offsets[r * d + c] = offset;
        }
    double* data = reinterpret_cast<double*>(rho);
    const std::uint64_t blocks = (std::uint64_t{1} << (2 * n)) >> (2 * Count);
    double inRe[pairs], inIm[pairs];
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::uint64_t base = insertZeros(b, positions, 2 * Count);
        // The whole block is copied out first, because the outputs overwrite entries that later
        // sums still read.
        for (int o = 0; o < pairs; ++o) {
            inRe[o] = data[2 * (base + offsets[o])];
            inIm[o] = data[2 * (base + offsets[o]) + 1];
        }
        for (int o = 0; o < pairs; ++o) {
            double sumRe = 0.0, sumIm = 0.0;
            // An empty range leaves the sums at 0, so that entry is cleared.
            for (std::uint32_t k = channel.begin[o]; k < channel.begin[o + 1]; ++k) {
                const int from = channel.inputs[k];
                sumRe += channel.re[k] * inRe[from] - channel.im[k] * inIm[from];
                sumIm += channel.re[k] * inIm[from] + channel.im[k] * inRe[from];
            }
            data[2 * (base + offsets[o])] = sumRe;
            data[2 * (base + offsets[o]) + 1] = sumIm;
        }
    }
}

} // namespace

void applyLocalChannel(qcomplex_t* rho, std::size_t n, const LocalChannel& channel)
{
    // Any count other than 1 runs as a two-qubit channel and reads both qubits.
    if (channel.count == 1)
        applyChannel<1>(rho, n, channel);
    else
        applyChannel<2>(rho, n, channel);
}

void diagonal(const qcomplex_t* rho, std::size_t n, double* p)
{
    const std::uint64_t dim = std::uint64_t{1} << n;
    for (std::uint64_t i = 0; i < dim; ++i)
        p[i] = std::max(0.0, rho[i * dim + i].real());
}

void readoutConfusion(double* p, std::size_t n, std::size_t q, double oneIfZero, double oneIfOne)
{
    const std::uint64_t dim = std::uint64_t{1} << n, bit = std::uint64_t{1} << q;
    for (std::uint64_t i = 0; i < dim; ++i) {
        if (i & bit)
            continue;
        // Both old values are saved before either is replaced. With 0.8 and 0.2, oneIfZero 0.1 and
        // oneIfOne 0.9, they become 0.74 and 0.26, so the total is kept.
        const double zero = p[i], one = p[i | bit];
        p[i] = zero * (1.0 - oneIfZero) + one * (1.0 - oneIfOne);
        p[i | bit] = zero * oneIfZero + one * oneIfOne;
    }
}

} // namespace density
} // namespace Vessan
