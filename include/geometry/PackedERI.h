#pragma once
// Two-electron integrals of real orbitals stored once per eight-fold symmetry
// class, and the Coulomb and exchange matrices contracted from that form.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "geometry/Integrals.h"

// Allocates without zero-filling: the integral code writes every element, and
// the first touch then happens in the threads that write.
template <class T>
struct UninitialisedAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// (pq|rs) for p >= q, r >= s and pair(p, q) >= pair(r, s), where
// pair(p, q) = p (p + 1) / 2 + q; element pair(p, q) (pair(p, q) + 1) / 2 + pair(r, s).
struct PackedERI
{
    int nao = 0;
    std::vector<double, UninitialisedAllocator<double>> values;

    bool empty() const { return values.empty(); }
};

// Index of the AO pair p >= q (either order) among the n (n + 1) / 2 unordered pairs.
inline std::int64_t aoPairIndex(std::int64_t p, std::int64_t q)
{
    return p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p;
}

// Index of (pq|rs) in PackedERI::values for pair indices pq and rs (either order).
inline std::int64_t packedIndex(std::int64_t pq, std::int64_t rs)
{
    return pq >= rs ? pq * (pq + 1) / 2 + rs : rs * (rs + 1) / 2 + pq;
}

// An empty packed tensor of n orbitals: values sized, not filled.
PackedERI allocatePackedERI(int n);

// The full tensor (every index order filled) and back.
ERITensor unpackERI(const PackedERI& eri);
PackedERI packERI(const ERITensor& eri);

// Per-chunk accumulators of the Coulomb/exchange build, allocated once per SCF run.
struct JKWorkspace
{
    int nao = 0;
    int chunks = 0;
    std::vector<std::int64_t> bounds; // pair rows of chunk c: [bounds[c], bounds[c + 1])
    std::vector<double> coulomb;      // chunks blocks of nao x nao
    std::vector<double> exchange;
};

// A workspace for tensors of n orbitals; the partition depends on n only, so the
// sums are the same whatever the thread count.
JKWorkspace makeJKWorkspace(int n);

// J(p, q) = sum_rs (pq|rs) D(r, s) and, when K is given, K(p, r) = sum_qs (pq|rs) D(q, s),
// for a symmetric D. J and K are resized to n x n.
void coulombExchange(const PackedERI& eri, const Eigen::MatrixXd& D, JKWorkspace& work, Eigen::MatrixXd& J,
                     Eigen::MatrixXd* K);
