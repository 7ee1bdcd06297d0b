/*
 * Computes one- and two-electron integrals over Gaussian shells with libcint and places them in
 * matrices or tensors. Each public getter bundles its raw tables into one Arrays view and picks a
 * libcint routine together with a Cartesian or spherical flag; the two must agree, because the
 * flag alone decides block sizes and offsets. One-electron calls loop over shell pairs and mirror
 * each block. Two-electron calls merge shells first, then loop over unique shell quartets into
 * packed storage, which the full-tensor getters unpack. Threads share the input tables but write
 * to separate output elements.
 */
#include "geometry/Integrals.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <unsupported/Eigen/CXX11/Tensor>

#include "geometry/LibcintApi.h"
#include "geometry/PackedERI.h"
#include "geometry/SharedPrimitives.h"

namespace {

// libcint takes non-const arrays but only reads them.
int* mutableInts(const int* p) { return const_cast<int*>(p); }
double* mutableDoubles(const double* p) { return const_cast<double*>(p); }

// Maps shells to basis functions: shell s owns the indices offset[s] to offset[s] + count[s] - 1.
// maxCount is the largest count and sizes the block buffers.
struct ShellLayout
{
    std::vector<int> offset;
    std::vector<int> count;
    int nao = 0;
    int maxCount = 0;
};

// Offsets are a running sum of the counts. A spherical s shell followed by a p shell, one
// contraction each, gives counts 1 and 3, offsets 0 and 1, nao 4 and maxCount 3. With no shells
// the vectors stay empty and the totals 0.
ShellLayout shellLayout(const int* bas, int nbas, bool spherical)
{
    ShellLayout layout;
    for (int s = 0; s < nbas; ++s) {
        const int count = shellFunctionCount(bas, s, spherical);
        layout.offset.push_back(layout.nao);
        layout.count.push_back(count);
        layout.nao += count;
        layout.maxCount = std::max(layout.maxCount, count);
    }
    return layout;
}

// (0,0), (0,1), ..., (0,nbas-1), (1,1), ...
std::vector<std::pair<int, int>> shellPairs(int nbas)
{
    // The list has nbas * (nbas + 1) / 2 entries, so 3 shells give 6 pairs; callers get the other
    // triangle from symmetry.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < nbas; ++i)
        for (int j = i; j < nbas; ++j)
            pairs.emplace_back(i, j);
    return pairs;
}

// Non-owning view of the libcint tables. The memory behind the pointers must outlive the integral
// loop that uses it.
struct Arrays
{
    int* atm;
    int natm;
    int* bas;
    int nbas;
    double* env;
};

// Evaluates each shell pair once and writes its values to both triangles, which is right only for
// symmetric operators such as the overlap, kinetic and nuclear ones used here. Different pairs
// fill different blocks, so the threads need no lock on m.
Eigen::MatrixXd oneElectron(CintIntegralFunction integral, bool spherical, const Arrays& a)
{
    const ShellLayout layout = shellLayout(a.bas, a.nbas, spherical);
    const auto pairs = shellPairs(a.nbas);
    const int npairs = static_cast<int>(pairs.size());
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(layout.nao, layout.nao);
#pragma omp parallel if (npairs > 512)
    {
        // One buffer per thread, sized for the largest block, so that no pair has to allocate and
        // no two threads share scratch space.
        std::vector<double> buf(static_cast<std::size_t>(layout.maxCount) * layout.maxCount);
#pragma omp for schedule(dynamic, 8)
        for (int p = 0; p < npairs; ++p) {
            int shls[2] = {pairs[p].first, pairs[p].second};
            const int di = layout.count[shls[0]], dj = layout.count[shls[1]];
            const int oi = layout.offset[shls[0]], oj = layout.offset[shls[1]];
            std::fill(buf.begin(), buf.begin() + di * dj, 0.0);
            integral(buf.data(), nullptr, shls, a.atm, a.natm, a.bas, a.nbas, a.env, nullptr, nullptr);
            // In a diagonal block the later write wins, so both triangles hold buf(min, max).
            for (int b = 0; b < dj; ++b) {
                for (int i = 0; i < di; ++i) {
                    // The first shell's index runs fastest in a libcint block: with di = 3, the
                    // element i = 1, b = 2 is buf[7].
                    const double v = buf[i + di * b];
                    m(oi + i, oj + b) = v;
                    m(oj + b, oi + i) = v;
                }
            }
        }
    }
    return m;
}

// Given a null output buffer, libcint computes no integrals and returns the scratch length, in
// doubles, that the shells need. The largest answer over the quartets (s,s,s,s) then serves as the
// cache size for mixed quartets too.
int twoElectronCacheSize(CintIntegralFunction integral, const Arrays& a)
{
    int size = 0;
    for (int s = 0; s < a.nbas; ++s) {
        int shls[4] = {s, s, s, s};
        size = std::max(size, integral(nullptr, nullptr, shls, a.atm, a.natm, a.bas, a.nbas, a.env, nullptr, nullptr));
    }
    return size;
}

// Stores one shell quartet's block in the packed tensor (where both (pq|rs) and
// (rs|pq) lie in the block, the later one in block order is kept).
void storeQuartet(double* packed, const double* buf, const int* d, const int* o)
{
    // A plain counter is enough because the loops nest in libcint's order, first index fastest.
    // Reordering them would pair values with the wrong functions.
    std::size_t k = 0;
    for (int l = 0; l < d[3]; ++l) {
        for (int c = 0; c < d[2]; ++c) {
            const std::int64_t rs = aoPairIndex(o[2] + c, o[3] + l);
            for (int b = 0; b < d[1]; ++b) {
                for (int a = 0; a < d[0]; ++a, ++k)
                    packed[packedIndex(aoPairIndex(o[0] + a, o[1] + b), rs)] = buf[k];
            }
        }
    }
}

// Every unique integral once, into the packed tensor (the shell-quartet loop).
void computePacked(CintIntegralFunction integral, const Arrays& a, const ShellLayout& layout, double* packed)
{
    const auto pairs = shellPairs(a.nbas);
    const int npairs = static_cast<int>(pairs.size());
    // The optimizer holds precomputed screening and pair data for the whole shell table. It is
    // built once before the threads start, shared by them, and stays null when there are no
    // shells.
    CINTOpt* opt = nullptr;
    if (a.nbas > 0)
        int2e_optimizer(&opt, a.atm, a.natm, a.bas, a.nbas, a.env);
    const int cacheSize = twoElectronCacheSize(integral, a);
    const std::size_t maxBlock = static_cast<std::size_t>(layout.maxCount) * layout.maxCount * layout.maxCount *
                                 layout.maxCount;
#pragma omp parallel if (npairs > 16)
    {
        std::vector<double> buf(maxBlock);
        // The extra element keeps the pointer non-null for a cache size of 0; on a null cache
        // libcint would allocate its own scratch in each call.
        std::vector<double> cache(static_cast<std::size_t>(cacheSize) + 1);
#pragma omp for schedule(dynamic, 1)
        for (int ij = 0; ij < npairs; ++ij) {
            // Starting at ij visits each combination of two shell pairs once: 3 shells give 6
            // pairs and 21 quartets instead of 81. The work per ij shrinks as ij grows, hence the
            // dynamic schedule with chunks of 1.
            for (int kl = ij; kl < npairs; ++kl) {
                int shls[4] = {pairs[ij].first, pairs[ij].second, pairs[kl].first, pairs[kl].second};
                int d[4], o[4];
                std::size_t size = 1;
                for (int x = 0; x < 4; ++x) {
                    d[x] = layout.count[shls[x]];
                    o[x] = layout.offset[shls[x]];
                    size *= static_cast<std::size_t>(d[x]);
                }
                std::fill(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(size), 0.0);
                integral(buf.data(), nullptr, shls, a.atm, a.natm, a.bas, a.nbas, a.env, opt, cache.data());
                storeQuartet(packed, buf.data(), d, o);
            }
        }
    }
    // Released only after the parallel region, when no thread can still be reading it.
    if (opt)
        CINTdel_optimizer(&opt);
}

PackedERI twoElectron(CintIntegralFunction integral, bool spherical, const Arrays& a)
{
    // Each shell quartet is computed once and its values stored once per symmetry class.
    const ShellLayout layout = shellLayout(a.bas, a.nbas, spherical);
    PackedERI eri = allocatePackedERI(layout.nao);
    computePacked(integral, a, layout, eri.values.data());
    return eri;
}

Arrays arrays(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return {mutableInts(atm), natm, mutableInts(bas), nbas, mutableDoubles(env)};
}

} // namespace

// Counts the functions of one shell over all its contractions. For l = 2 with two contractions
// this is 5 * 2 = 10 spherical or 6 * 2 = 12 Cartesian functions.
int shellFunctionCount(const int* bas, int shell, bool spherical)
{
    const int l = bas[CINT_BAS_SLOTS * shell + CINT_ANG_OF];
    const int nctr = bas[CINT_BAS_SLOTS * shell + CINT_NCTR_OF];
    return (spherical ? 2 * l + 1 : (l + 1) * (l + 2) / 2) * nctr;
}

Eigen::MatrixXd getOverlapMatrixCart(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return oneElectron(int1e_ovlp_cart, false, arrays(atm, natm, bas, nbas, env));
}

Eigen::MatrixXd getOverlapMatrixSph(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return oneElectron(int1e_ovlp_sph, true, arrays(atm, natm, bas, nbas, env));
}

Eigen::MatrixXd getKineticMatrixCart(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return oneElectron(int1e_kin_cart, false, arrays(atm, natm, bas, nbas, env));
}

Eigen::MatrixXd getKineticMatrixSph(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return oneElectron(int1e_kin_sph, true, arrays(atm, natm, bas, nbas, env));
}

Eigen::MatrixXd getNuclearMatrixCart(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return oneElectron(int1e_nuc_cart, false, arrays(atm, natm, bas, nbas, env));
}

Eigen::MatrixXd getNuclearMatrixSph(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return oneElectron(int1e_nuc_sph, true, arrays(atm, natm, bas, nbas, env));
}

// Basis files list a general contraction as separate shells over one set of
// primitives; merged back, each primitive quartet is computed once.
PackedERI getERIPackedCart(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    // The view passed on points into merged, so this local must live until twoElectron returns.
    // The atom table is used as given; shells and environment must both come from merged, since
    // the shell entries index into that environment.
    ShellTable merged = mergeSharedPrimitives(atm, natm, bas, nbas, env);
    return twoElectron(int2e_cart, false, arrays(atm, natm, merged.bas.data(), merged.nbas, merged.env.data()));
}

PackedERI getERIPackedSph(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    ShellTable merged = mergeSharedPrimitives(atm, natm, bas, nbas, env);
    return twoElectron(int2e_sph, true, arrays(atm, natm, merged.bas.data(), merged.nbas, merged.env.data()));
}

ERITensor getERICart(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return unpackERI(getERIPackedCart(atm, natm, bas, nbas, env));
}

ERITensor getERISph(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    return unpackERI(getERIPackedSph(atm, natm, bas, nbas, env));
}
