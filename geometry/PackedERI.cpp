// The packed two-electron tensor: packing, unpacking and the Coulomb/exchange build.
//
// The build is the plain sum over every index order,
//   for p, q, r, s: J(p, q) += (pq|rs) D(r, s);  K(p, r) += (pq|rs) D(q, s),
// taken over the stored classes only: each stored value stands for its eight
// index orders, weighted by 1 / (number of orders that coincide). The four
// orders (pq|rs), (qp|rs), (pq|sr), (qp|sr) go into X and the other four are
// their transposes, so K = X + X^T; likewise J = Y + Y^T.
#include "geometry/PackedERI.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <unsupported/Eigen/CXX11/Tensor>

#include <sys/mman.h>
#include <unistd.h>

#include <omp.h>

namespace {

using Index = std::int64_t;

// Large arrays written once right after allocation: transparent huge pages
// spare most of the page faults of the first touch (a hint; ignored where unsupported).
void adviseHugePages(void* data, std::size_t bytes)
{
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

Index pairCount(Index n) { return n * (n + 1) / 2; }

constexpr Index kPrefetchAhead = 512; // doubles

// The p >= q of pair index pq.
void pairOf(Index pq, Index& p, Index& q)
{
    p = static_cast<Index>((std::sqrt(8.0 * static_cast<double>(pq) + 1.0) - 1.0) / 2.0);
    while (p * (p + 1) / 2 > pq)
        --p;
    while ((p + 1) * (p + 2) / 2 <= pq)
        ++p;
    q = pq - p * (p + 1) / 2;
}

// One pair row pq = (p, q) of the packed tensor holds (pq|rs) for r = 0..p,
// s = 0..r (s = 0..q when r = p). All elements but the last of each r are
// free of coinciding orders apart from p = q (weight w); the last one, s = r
// or (r, s) = (p, q), is handled alone with its own weight.
template <bool withExchange>
void pairRows(const double* eri, Index n, const double* D, Index first, Index end, double* Y, double* X)
{
    Index p, q;
    pairOf(first, p, q);
    for (Index pq = first; pq < end; ++pq) {
        const double* row = eri + pq * (pq + 1) / 2;
        const double w = p == q ? 0.5 : 1.0;
        const double* Dp = D + p * n;
        const double* Dq = D + q * n;
        double* Xp = X + p * n;
        double* Xq = X + q * n;
        const double dpq = Dp[q];
        const double cy = 2.0 * w * dpq;
        double jy = 0.0;
        for (Index r = 0; r <= p; ++r) {
            const double* v = row + r * (r + 1) / 2;
            const Index last = r < p ? r : q;
            // The tensor streams from memory: ask for it 4 KiB ahead, a cache line at a time.
            for (Index ahead = 0; ahead <= last; ahead += 8)
                __builtin_prefetch(v + kPrefetchAhead + ahead);
            const double* Dr = D + r * n;
            double* Yr = Y + r * n;
            double jr = 0.0;
            if constexpr (withExchange) {
                const double cxp = w * Dq[r], cxq = w * Dp[r];
                double a1 = 0.0, a2 = 0.0;
                if (p != q) {
#pragma omp simd reduction(+ : jr, a1, a2)
                    for (Index s = 0; s < last; ++s) {
                        const double vs = v[s];
                        jr += vs * Dr[s];
                        a1 += vs * Dq[s];
                        a2 += vs * Dp[s];
                        Yr[s] += cy * vs;
                        Xp[s] += cxp * vs;
                        Xq[s] += cxq * vs;
                    }
                } else {
                    const double cx = 2.0 * cxp;
#pragma omp simd reduction(+ : jr, a1)
                    for (Index s = 0; s < last; ++s) {
                        const double vs = v[s];
                        jr += vs * Dr[s];
                        a1 += vs * Dp[s];
                        Yr[s] += cy * vs;
                        Xp[s] += cx * vs;
                    }
                    a2 = a1;
                }
                Xp[r] += w * a1; // K(p, r) += (pq|rs) D(q, s)
                Xq[r] += w * a2; // K(q, r) += (qp|rs) D(p, s)
            } else {
#pragma omp simd reduction(+ : jr)
                for (Index s = 0; s < last; ++s) {
                    jr += v[s] * Dr[s];
                    Yr[s] += cy * v[s];
                }
            }
            jy += w * jr;
            double w0 = w * v[last];
            if (last == r)
                w0 *= 0.5;
            if (r == p && last == q)
                w0 *= 0.5;
            jy += w0 * Dr[last];
            Yr[last] += 2.0 * w0 * dpq;
            if constexpr (withExchange) {
                Xp[r] += w0 * Dq[last];
                Xq[r] += w0 * Dp[last];
                Xp[last] += w0 * Dq[r];
                Xq[last] += w0 * Dp[r];
            }
        }
        Y[p + q * n] += 2.0 * jy;
        if (++q > p) {
            ++p;
            q = 0;
        }
    }
}

// sum over the chunks' blocks, then M + M^T.
void symmetrisedSum(const std::vector<double>& blocks, int chunks, Index n, Eigen::MatrixXd& out)
{
    Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(n, n);
    for (int c = 0; c < chunks; ++c)
        sum += Eigen::Map<const Eigen::MatrixXd>(blocks.data() + static_cast<std::size_t>(c) * n * n, n, n);
    out = sum + sum.transpose();
}

// Columns rs0 .. rs0 + count - 1 of the symmetric pair matrix M(pq, rs) = (pq|rs):
// reading pq outer and rs inner keeps both the rows and the columns of the packed
// triangle streaming.
void pairColumns(const double* packed, Index npair, Index rs0, Index count, double* columns)
{
    for (Index pq = 0; pq < npair; ++pq) {
        for (Index b = 0; b < count; ++b) {
            const Index rs = rs0 + b;
            columns[b * npair + pq] = packed[packedIndex(pq, rs)];
        }
    }
}

// Block (r, s) of the tensor (all p, q) from column rs of the pair matrix.
void writeBlock(const double* column, Index n, double* out)
{
    for (Index q = 0; q < n; ++q, out += n) {
        const Index tq = q * (q + 1) / 2;
        std::copy(column + tq, column + tq + q, out);
        for (Index p = q; p < n; ++p)
            out[p] = column[p * (p + 1) / 2 + q];
    }
}

} // namespace

PackedERI allocatePackedERI(int n)
{
    PackedERI eri;
    eri.nao = n;
    const Index npair = pairCount(n);
    eri.values.resize(static_cast<std::size_t>(pairCount(npair)));
    adviseHugePages(eri.values.data(), eri.values.size() * sizeof(double));
    return eri;
}

ERITensor unpackERI(const PackedERI& eri)
{
    const Index n = eri.nao;
    const Index npair = pairCount(n);
    ERITensor t(n, n, n, n);
    adviseHugePages(t.data(), static_cast<std::size_t>(t.size()) * sizeof(double));
    constexpr Index kBlock = 32;
    const Index blocks = (npair + kBlock - 1) / kBlock;
    double* out = t.data();
#pragma omp parallel if (n > 8)
    {
        std::vector<double> columns(static_cast<std::size_t>(kBlock * npair));
#pragma omp for schedule(dynamic, 1)
        for (Index b = 0; b < blocks; ++b) {
            const Index rs0 = b * kBlock, count = std::min(kBlock, npair - rs0);
            pairColumns(eri.values.data(), npair, rs0, count, columns.data());
            for (Index k = 0; k < count; ++k) {
                Index r, s;
                pairOf(rs0 + k, r, s);
                const double* column = columns.data() + k * npair;
                writeBlock(column, n, out + n * n * (r + n * s));
                if (r != s)
                    writeBlock(column, n, out + n * n * (s + n * r));
            }
        }
    }
    return t;
}

PackedERI packERI(const ERITensor& eri)
{
    const Index n = eri.dimension(0);
    if (eri.dimension(1) != n || eri.dimension(2) != n || eri.dimension(3) != n)
        throw std::invalid_argument("packERI: the tensor is not n x n x n x n");
    PackedERI packed = allocatePackedERI(static_cast<int>(n));
    const double* t = eri.data();
#pragma omp parallel for schedule(dynamic, 4) if (n > 16)
    for (Index p = 0; p < n; ++p) {
        for (Index q = 0; q <= p; ++q) {
            const Index pq = p * (p + 1) / 2 + q;
            double* row = packed.values.data() + pq * (pq + 1) / 2;
            Index rs = 0;
            for (Index r = 0; r <= p; ++r)
                for (Index s = 0; s <= (r < p ? r : q); ++s)
                    row[rs++] = t[p + n * (q + n * (r + n * s))];
        }
    }
    return packed;
}

JKWorkspace makeJKWorkspace(int n)
{
    // Enough chunks to balance the threads of one machine; their partial sums
    // are added in chunk order.
    constexpr int kChunks = 32;
    JKWorkspace work;
    work.nao = n;
    const Index npair = pairCount(n);
    work.chunks = static_cast<int>(std::max<Index>(1, std::min<Index>(kChunks, npair / 4)));
    const double total = static_cast<double>(pairCount(npair));
    work.bounds.assign(static_cast<std::size_t>(work.chunks) + 1, npair);
    work.bounds[0] = 0;
    // Chunk c starts at the first row whose elements reach c / chunks of the total.
    Index row = 0;
    for (int c = 1; c < work.chunks; ++c) {
        const double target = total * c / work.chunks;
        while (row < npair && static_cast<double>(pairCount(row)) < target)
            ++row;
        work.bounds[static_cast<std::size_t>(c)] = row;
    }
    const auto block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    work.coulomb.resize(block * static_cast<std::size_t>(work.chunks));
    work.exchange.resize(block * static_cast<std::size_t>(work.chunks));
    return work;
}

void coulombExchange(const PackedERI& eri, const Eigen::MatrixXd& D, JKWorkspace& work, Eigen::MatrixXd& J,
                     Eigen::MatrixXd* K)
{
    const Index n = eri.nao;
    if (D.rows() != n || D.cols() != n || work.nao != eri.nao)
        throw std::invalid_argument("coulombExchange: the density, tensor and workspace differ in size");
    const int chunks = work.chunks;
    const auto block = static_cast<std::size_t>(n * n);
    const bool exchange = K != nullptr;
#pragma omp parallel for schedule(dynamic, 1) if (n > 16)
    for (int c = 0; c < chunks; ++c) {
        double* Y = work.coulomb.data() + block * static_cast<std::size_t>(c);
        double* X = work.exchange.data() + block * static_cast<std::size_t>(c);
        std::fill(Y, Y + block, 0.0);
        if (exchange)
            std::fill(X, X + block, 0.0);
        const Index first = work.bounds[static_cast<std::size_t>(c)];
        const Index end = work.bounds[static_cast<std::size_t>(c) + 1];
        if (first >= end)
            continue;
        if (exchange)
            pairRows<true>(eri.values.data(), n, D.data(), first, end, Y, X);
        else
            pairRows<false>(eri.values.data(), n, D.data(), first, end, Y, X);
    }
    symmetrisedSum(work.coulomb, chunks, n, J);
    if (exchange)
        symmetrisedSum(work.exchange, chunks, n, *K);
}
