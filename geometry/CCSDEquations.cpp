// Closed-shell CCSD amplitude equations. The intermediates (Fae, Fmi, Fme, Wmnij,
// Wabef, Wmbej) and the residuals are those of J. F. Stanton, J. Gauss, J. D. Watts
// and R. J. Bartlett, J. Chem. Phys. 94, 4334 (1991), spin-adapted to a
// closed-shell reference in spatial orbitals (the ring intermediate split into its
// two spin cases, Wovvo and Wovov). Contractions run as matrix products
// over tensors laid out so that the contracted indices are contiguous (or as a few
// products over slices of them); rearrangements are explicit permuted copies.
//
// Tensors are column-major, so a tensor X(p,q,r,s) read as a matrix [(p q), (r s)]
// has rows (p,q) with p fastest. <pq|rs> = (pr|qs).
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include <omp.h>

#include "Core/VirtualQuantumProcessor/Kernels/ParallelFor.h"
#include "geometry/CCSD.h"
#include "geometry/DenseProducts.h"

namespace {

using Index = Eigen::Index;
using Map = Eigen::Map<Eigen::MatrixXd>;
using ConstMap = Eigen::Map<const Eigen::MatrixXd>;
using DenseProducts::gemm;

Map asMatrix(Tensor4& t, Index rows)
{
    return Map(t.data(), rows, rows == 0 ? 0 : t.size() / rows);
}

ConstMap asMatrix(const Tensor4& t, Index rows)
{
    return ConstMap(t.data(), rows, rows == 0 ? 0 : t.size() / rows);
}

// out(x0,x1,x2,x3) += alpha * in(x[q0], x[q1], x[q2], x[q3]): q names, for each index
// of in, the index of out that it takes.
void addPermuted(Tensor4& out, double alpha, const Tensor4& in, std::array<int, 4> q)
{
    std::array<Index, 4> stride{};
    Index step = 1;
    for (int k = 0; k < 4; ++k) {
        stride[q[k]] = step;
        step *= in.dimension(k);
    }
    const Index d0 = out.dimension(0), d1 = out.dimension(1), d2 = out.dimension(2), d3 = out.dimension(3);
    const double* src = in.data();
    double* dst = out.data();
#pragma omp parallel for collapse(2) schedule(static) if (out.size() > (1 << 16))
    for (Index x3 = 0; x3 < d3; ++x3)
        for (Index x2 = 0; x2 < d2; ++x2)
            for (Index x1 = 0; x1 < d1; ++x1) {
                const double* s = src + x1 * stride[1] + x2 * stride[2] + x3 * stride[3];
                double* t = dst + d0 * (x1 + d1 * (x2 + d2 * x3));
                for (Index x0 = 0; x0 < d0; ++x0)
                    t[x0] += alpha * s[x0 * stride[0]];
            }
}

// A new tensor out(x) = in(x[q0], ...), with the extents that follow from q.
Tensor4 permuted(const Tensor4& in, std::array<int, 4> q)
{
    std::array<Index, 4> dims{};
    for (int k = 0; k < 4; ++k)
        dims[q[k]] = in.dimension(k);
    Tensor4 out(dims);
    out.setZero();
    addPermuted(out, 1.0, in, q);
    return out;
}

// f(x) for x in [0, n), in parallel when there is enough of it.
template <class F>
void parallelFor(Index n, F&& f)
{
    const int threads = n > (1 << 16) ? omp_get_max_threads() : 1;
    Vessan::kernel::parallelFor(static_cast<std::uint64_t>(n), threads,
                                [&f](std::uint64_t x) { f(static_cast<Index>(x)); });
}

// f(first, count) over blocks of [0, n) that share out `work` among the threads.
template <class F>
void forColumnBlocks(Index n, Index work, F&& f)
{
    const Index blocks = work > (1 << 21) ? std::min<Index>(omp_get_max_threads(), n) : 1;
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (Index b = 0; b < blocks; ++b) {
        const Index first = n * b / blocks;
        f(first, n * (b + 1) / blocks - first);
    }
}

Tensor4 zeros(Index a, Index b, Index c, Index d)
{
    Tensor4 t(a, b, c, d);
    double* x = t.data();
    parallelFor(t.size(), [x](Index k) { x[k] = 0.0; });
    return t;
}

Tensor4 copyOf(const Tensor4& in)
{
    Tensor4 t(in.dimensions());
    const double* y = in.data();
    double* x = t.data();
    parallelFor(t.size(), [x, y](Index k) { x[k] = y[k]; });
    return t;
}

// t2(i,m,a,e) at (i,a,m,e) and t2(m,i,a,e) at (i,a,m,e): the two orders in which
// the ring terms read the doubles.
struct RingOrders
{
    Tensor4 t2r; // t2r(i,a,m,e) = t2(i,m,a,e)
    Tensor4 t2s; // t2s(i,a,m,e) = t2(m,i,a,e)
};

RingOrders ringOrders(const Tensor4& t2)
{
    return {permuted(t2, {0, 2, 1, 3}), permuted(t2, {2, 0, 1, 3})};
}

// alpha t2r + beta t2s + gamma t1(j,f) t1(n,b), at (n,f,j,b).
Tensor4 ringOperand(const RingOrders& r, const Eigen::MatrixXd& t1, double alpha, double beta, double gamma)
{
    const Index o = t1.rows(), v = t1.cols();
    Tensor4 out(o, v, o, v);
    const double* x = r.t2r.data();
    const double* y = r.t2s.data();
    double* z = out.data();
#pragma omp parallel for collapse(2) schedule(static) if (o * o * v * v > (1 << 16))
    for (Index b = 0; b < v; ++b)
        for (Index j = 0; j < o; ++j)
            for (Index f = 0; f < v; ++f)
                for (Index n = 0; n < o; ++n) {
                    const Index k = n + o * (f + v * (j + o * b));
                    z[k] = alpha * x[k] + beta * y[k] + gamma * t1(j, f) * t1(n, b);
                }
    return out;
}

// Wovvo(m,b,e,j) at (m,e,j,b), without its doubles terms:
// <mb|ej> + sum_f <mb|ef> t1(j,f) - sum_n <mn|ej> t1(n,b).
Tensor4 wovvoSingles(const Eigen::MatrixXd& t1, const CCIntegrals& I)
{
    const Index o = I.nocc, v = I.nvir;
    Tensor4 W = I.ovovC; // <mb|ej> = (me|jb)
    Tensor4 x(o, v, v, o);
    gemm(asMatrix(x, o * v * v), asMatrix(I.ovvv, o * v * v), t1.transpose(), 1.0, false);
    addPermuted(W, 1.0, x, {0, 3, 1, 2});
    // <mn|ej> = <nm|je>
    Tensor4 y(o, o, v, v);
    gemm(asMatrix(y, o * o * v), asMatrix(I.ooov, o).transpose(), t1, 1.0, false);
    addPermuted(W, -1.0, y, {0, 2, 1, 3});
    return W;
}

// Wovov(m,b,j,e) at (m,e,j,b), without its doubles term:
// -<mb|je> - sum_f <mb|fe> t1(j,f) + sum_n <mn|je> t1(n,b).
Tensor4 wovovSingles(const Eigen::MatrixXd& t1, const CCIntegrals& I)
{
    const Index o = I.nocc, v = I.nvir;
    Tensor4 W = zeros(o, v, o, v);
    addPermuted(W, -1.0, I.ovov, {0, 3, 2, 1});
    // <mb|fe> = <me|fb>: one product per b
#pragma omp parallel for schedule(static) if (o * o * v * v * v > (1 << 20))
    for (Index b = 0; b < v; ++b)
        Map(W.data() + b * o * v * o, o * v, o).noalias() -=
            ConstMap(I.ovvv.data() + b * o * v * v, o * v, v) * t1.transpose();
    Tensor4 y(o, o, v, v);
    gemm(asMatrix(y, o * o * v), asMatrix(I.ooovT, o).transpose(), t1, 1.0, false);
    addPermuted(W, 1.0, y, {0, 2, 1, 3});
    return W;
}

// The right operands of the doubles terms, at (n,f,j,b):
// a1 = t2(n,j,f,b) - t2(j,n,f,b)/2 - t1(j,f) t1(n,b), a3 = t2(j,n,f,b)/2 + t1(j,f) t1(n,b).
Tensor4 ringA1(const RingOrders& r, const Eigen::MatrixXd& t1)
{
    return ringOperand(r, t1, 1.0, -0.5, -1.0);
}

Tensor4 ringA3(const RingOrders& r, const Eigen::MatrixXd& t1)
{
    return ringOperand(r, t1, 0.0, 0.5, 1.0);
}

// Wovvo = singles part + sum_nf <mn|ef> a1 - 1/2 sum_nf <mn|fe> t2(n,j,f,b).
Tensor4 wovvo(const Eigen::MatrixXd& t1, const RingOrders& r, const CCIntegrals& I)
{
    const Index o = I.nocc, v = I.nvir;
    Tensor4 W = wovvoSingles(t1, I);
    auto w = asMatrix(W, o * v);
    gemm(w, asMatrix(I.ovovC, o * v), asMatrix(ringA1(r, t1), o * v), 1.0, true);
    gemm(w, asMatrix(I.ovovX, o * v), asMatrix(r.t2r, o * v), -0.5, true);
    return W;
}

// Wovov = singles part + sum_nf <mn|fe> a3.
Tensor4 wovov(const Eigen::MatrixXd& t1, const RingOrders& r, const CCIntegrals& I)
{
    const Index o = I.nocc, v = I.nvir;
    Tensor4 W = wovovSingles(t1, I);
    gemm(asMatrix(W, o * v), asMatrix(I.ovovX, o * v), asMatrix(ringA3(r, t1), o * v), 1.0, true);
    return W;
}

// The ring terms of R2 under P, added to X:
//   sum_me [2 t2(i,m,a,e) - t2(i,m,e,a)] Wovvo(m,b,e,j) + sum_me t2(i,m,a,e) Wovov(m,b,j,e)
//   + sum_me t2(m,j,a,e) Wovov(m,b,i,e).
// With theta = 2 t2r - t2s, t2r = (theta + t2s)/2, so the first line is
// theta (Wovvo + Wovov/2) + t2s Wovov / 2 at (i,a,j,b), and the doubles parts of
// Wovvo + Wovov/2 collapse into one product, (<mn|ef> - <mn|fe>/2) a1: four matrix
// products in all.
void addRingTerms(const Eigen::MatrixXd& t1, const RingOrders& r, const CCIntegrals& I, Tensor4& X)
{
    const Index o = I.nocc, v = I.nvir;
    Tensor4 wov = wovovSingles(t1, I);
    Tensor4 w = wovvoSingles(t1, I);
    parallelFor(w.size(), [&](Index k) { w.data()[k] += 0.5 * wov.data()[k]; });
    gemm(asMatrix(w, o * v), asMatrix(I.ovovCX, o * v), asMatrix(ringA1(r, t1), o * v), 1.0, true);
    gemm(asMatrix(wov, o * v), asMatrix(I.ovovX, o * v), asMatrix(ringA3(r, t1), o * v), 1.0, true);

    const Tensor4 theta = ringOperand(r, Eigen::MatrixXd::Zero(o, v), 2.0, -1.0, 0.0);
    Tensor4 g(o, v, o, v), y(o, v, o, v);
    gemm(asMatrix(g, o * v), asMatrix(theta, o * v), asMatrix(w, o * v), 1.0, false);
    gemm(asMatrix(y, o * v), asMatrix(r.t2s, o * v), asMatrix(wov, o * v), 1.0, false);
    parallelFor(g.size(), [&](Index k) { g.data()[k] += 0.5 * y.data()[k]; });
    addPermuted(X, 1.0, g, {0, 2, 1, 3}); // (i,a,j,b)
    addPermuted(X, 1.0, y, {1, 2, 0, 3}); // (j,a,i,b)
}

// Y(i,j,a,b) += sum_ef tau(i,j,e,f) <ab|ef> over symmetric and antisymmetric pair
// combinations: with tau(j,i,f,e) = tau(i,j,e,f) only pairs i >= j, a >= b, e >= f are
// formed, a quarter of the products of the plain contraction.
void addFourVirtualTerm(const Tensor4& tau, const CCIntegrals& I, Tensor4& Y)
{
    const Index o = I.nocc, v = I.nvir;
    const Index oPlus = o * (o + 1) / 2, oMinus = o * (o - 1) / 2;
    const Index vPlus = v * (v + 1) / 2, vMinus = v * (v - 1) / 2;
    Eigen::MatrixXd tp(oPlus, vPlus), tm(oMinus, vMinus);
#pragma omp parallel for schedule(static) if (o * o * v * v > (1 << 16))
    for (Index e = 0; e < v; ++e)
        for (Index f = 0; f <= e; ++f)
            for (Index i = 0; i < o; ++i)
                for (Index j = 0; j <= i; ++j) {
                    const double ef = tau(i, j, e, f), fe = tau(i, j, f, e);
                    tp(i * (i + 1) / 2 + j, e * (e + 1) / 2 + f) = e == f ? ef : ef + fe;
                    if (i > j && e > f)
                        tm(i * (i - 1) / 2 + j, e * (e - 1) / 2 + f) = ef - fe;
                }
    // The pair matrices are symmetric, so no transpose is needed.
    Eigen::MatrixXd sp(oPlus, vPlus), sm(oMinus, vMinus);
    gemm(sp, tp, I.vvvvPlus, 1.0, false);
    gemm(sm, tm, I.vvvvMinus, 1.0, false);
#pragma omp parallel for schedule(static) if (o * o * v * v > (1 << 16))
    for (Index a = 0; a < v; ++a)
        for (Index b = 0; b <= a; ++b)
            for (Index i = 0; i < o; ++i)
                for (Index j = 0; j <= i; ++j) {
                    const double plus = sp(i * (i + 1) / 2 + j, a * (a + 1) / 2 + b);
                    const double minus = i > j && a > b ? sm(i * (i - 1) / 2 + j, a * (a - 1) / 2 + b) : 0.0;
                    const double ab = 0.5 * (plus + minus), ba = 0.5 * (plus - minus);
                    Y(i, j, a, b) += ab;
                    if (a != b)
                        Y(i, j, b, a) += ba;
                    if (i != j) {
                        Y(j, i, b, a) += ab;
                        if (a != b)
                            Y(j, i, a, b) += ba;
                    }
                }
}

void requireShapes(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& I)
{
    const Index o = I.nocc, v = I.nvir;
    if (t1.rows() != o || t1.cols() != v || t2.dimension(0) != o || t2.dimension(1) != o ||
        t2.dimension(2) != v || t2.dimension(3) != v)
        throw std::invalid_argument("CCSD: the amplitudes do not fit the integral blocks");
}

// t2(i,j,a,b) + factor t1(i,a) t1(j,b)
Tensor4 t2PlusT1Pairs(const Eigen::MatrixXd& t1, const Tensor4& t2, double factor)
{
    Tensor4 tau = copyOf(t2);
    const Index o = t1.rows(), v = t1.cols();
#pragma omp parallel for collapse(2) schedule(static) if (o * o * v * v > (1 << 16))
    for (Index b = 0; b < v; ++b)
        for (Index a = 0; a < v; ++a)
            for (Index j = 0; j < o; ++j)
                for (Index i = 0; i < o; ++i)
                    tau(i, j, a, b) += factor * t1(i, a) * t1(j, b);
    return tau;
}

} // namespace

Eigen::MatrixXd CCSD::calc_D1(const Eigen::MatrixXd& F, int nocc, int nvir)
{
    Eigen::MatrixXd D1(nocc, nvir);
    for (int a = 0; a < nvir; ++a)
        for (int i = 0; i < nocc; ++i)
            D1(i, a) = F(i, i) - F(nocc + a, nocc + a);
    return D1;
}

Tensor4 CCSD::calc_D2(const Eigen::MatrixXd& F, int nocc, int nvir)
{
    Tensor4 D2(nocc, nocc, nvir, nvir);
    for (int b = 0; b < nvir; ++b)
        for (int a = 0; a < nvir; ++a)
            for (int j = 0; j < nocc; ++j)
                for (int i = 0; i < nocc; ++i)
                    D2(i, j, a, b) = F(i, i) + F(j, j) - F(nocc + a, nocc + a) - F(nocc + b, nocc + b);
    return D2;
}

Tensor4 CCSD::calc_t2_mp2(const Tensor4& D2, const CCIntegrals& ints)
{
    return ints.oovv / D2;
}

Tensor4 CCSD::calc_tau(const Eigen::MatrixXd& t1, const Tensor4& t2)
{
    return t2PlusT1Pairs(t1, t2, 1.0);
}

Tensor4 CCSD::calc_tau_half(const Eigen::MatrixXd& t1, const Tensor4& t2)
{
    return t2PlusT1Pairs(t1, t2, 0.5);
}

Eigen::MatrixXd CCSD::calc_Fvv(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& I)
{
    requireShapes(t1, t2, I);
    const Index o = I.nocc, v = I.nvir;
    const auto fov = I.fock.block(0, o, o, v);
    Eigen::MatrixXd Fvv = I.fock.bottomRightCorner(v, v) - 0.5 * t1.transpose() * fov;
    // + 2 sum_mf <ma|fe> t1(m,f) - sum_mf <ma|ef> t1(m,f), one column e per step
#pragma omp parallel for schedule(static) if (o * v * v * v > (1 << 20))
    for (Index e = 0; e < v; ++e)
        for (Index f = 0; f < v; ++f) {
            const ConstMap ma(I.ovvv.data() + o * v * (f + v * e), o, v); // <ma|fe> over (m,a)
            Fvv.col(e).noalias() += 2.0 * ma.transpose() * t1.col(f);
            const ConstMap mb(I.ovvv.data() + o * v * (e + v * f), o, v); // <ma|ef> over (m,a)
            Fvv.col(e).noalias() -= mb.transpose() * t1.col(f);
        }
    // - sum_mnf tau_half(m,n,a,f) [2<mn|ef> - <mn|fe>]
    // as one product per f, the columns e shared out among the threads.
    const Tensor4 th = calc_tau_half(t1, t2);
    forColumnBlocks(v, o * o * v * v * v, [&](Index e0, Index ne) {
        for (Index f = 0; f < v; ++f)
            Fvv.middleCols(e0, ne).noalias() -=
                ConstMap(th.data() + f * o * o * v, o * o, v).transpose() *
                ConstMap(I.oovvL.data() + f * o * o * v, o * o, v).middleCols(e0, ne);
    });
    return Fvv;
}

Eigen::MatrixXd CCSD::calc_Fov(const Eigen::MatrixXd& t1, const CCIntegrals& I)
{
    const Index o = I.nocc, v = I.nvir;
    Eigen::MatrixXd Fov = I.fock.block(0, o, o, v);
    // + sum_nf [2<mn|ef> - <mn|fe>] t1(n,f), one column e per step
#pragma omp parallel for schedule(static) if (o * o * v * v > (1 << 18))
    for (Index e = 0; e < v; ++e)
        for (Index f = 0; f < v; ++f)
            for (Index n = 0; n < o; ++n)
                for (Index m = 0; m < o; ++m)
                    Fov(m, e) += I.oovvL(m, n, e, f) * t1(n, f);
    return Fov;
}

Eigen::MatrixXd CCSD::calc_Foo(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& I)
{
    requireShapes(t1, t2, I);
    const Index o = I.nocc, v = I.nvir;
    const auto fov = I.fock.block(0, o, o, v);
    Eigen::MatrixXd Foo = I.fock.topLeftCorner(o, o) + 0.5 * fov * t1.transpose();
    // + sum_ne [2<mn|ie> - <mn|ei>] t1(n,e)
    for (Index e = 0; e < v; ++e)
        for (Index i = 0; i < o; ++i)
            for (Index n = 0; n < o; ++n)
                for (Index m = 0; m < o; ++m)
                    Foo(m, i) += I.ooovL(m, n, i, e) * t1(n, e);
    // + sum_nef [2<mn|ef> - <mn|fe>] tau_half(i,n,e,f)
    const Tensor4 th = calc_tau_half(t1, t2);
    gemm(Foo, asMatrix(I.oovvL, o), asMatrix(th, o).transpose(), 1.0, true);
    return Foo;
}

CCFockIntermediates CCSD::calc_F_intermediates(const Eigen::MatrixXd& t1, const Tensor4& t2,
                                               const CCIntegrals& ints)
{
    return {calc_Fvv(t1, t2, ints), calc_Fov(t1, ints), calc_Foo(t1, t2, ints)};
}

Tensor4 CCSD::calc_Wovvo(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints)
{
    requireShapes(t1, t2, ints);
    return wovvo(t1, ringOrders(t2), ints);
}

Tensor4 CCSD::calc_Wovov(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& ints)
{
    requireShapes(t1, t2, ints);
    return wovov(t1, ringOrders(t2), ints);
}

Tensor4 CCSD::calc_Woooo(const Eigen::MatrixXd& t1, const Tensor4& tau, const CCIntegrals& I)
{
    const Index o = I.nocc;
    Tensor4 W = I.oooo;
    // + sum_e <mn|ie> t1(j,e) + sum_e <mn|ej> t1(i,e); the second is the first at (n,m,j,i)
    Tensor4 y(o, o, o, o);
    gemm(asMatrix(y, o * o * o), asMatrix(I.ooov, o * o * o), t1.transpose(), 1.0, false);
    W += y;
    addPermuted(W, 1.0, y, {1, 0, 3, 2});
    // + sum_ef <mn|ef> tau(i,j,e,f)
    gemm(asMatrix(W, o * o), asMatrix(I.oovv, o * o), asMatrix(tau, o * o).transpose(), 1.0, true);
    return W;
}

Tensor4 CCSD::calc_Zovoo(const Tensor4& tau, const CCIntegrals& I)
{
    const Index o = I.nocc, v = I.nvir;
    Tensor4 Z(o, v, o, o);
    gemm(asMatrix(Z, o * v), asMatrix(I.ovvv, o * v), asMatrix(tau, o * o).transpose(), 1.0, false);
    return Z;
}

Eigen::MatrixXd CCSD::calc_R1(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& I,
                              const CCFockIntermediates& F)
{
    requireShapes(t1, t2, I);
    const Index o = I.nocc, v = I.nvir;
    Eigen::MatrixXd R1 = I.fock.block(0, o, o, v);
    if (o == 0 || v == 0)
        return R1;
    R1.noalias() += t1 * F.Fvv.transpose();
    R1.noalias() -= F.Foo.transpose() * t1;
    // + sum_me [2 t2(i,m,a,e) - t2(i,m,e,a)] Fov(m,e)
    // + sum_nf [2<na|fi> - <na|if>] t1(n,f), with <na|fi> = <ni|fa>
#pragma omp parallel for schedule(static) if (o * o * v * v > (1 << 18))
    for (Index a = 0; a < v; ++a)
        for (Index i = 0; i < o; ++i) {
            double sum = 0.0;
            for (Index e = 0; e < v; ++e)
                for (Index m = 0; m < o; ++m)
                    sum += (2.0 * t2(i, m, a, e) - t2(i, m, e, a)) * F.Fov(m, e) +
                           (2.0 * I.oovv(m, i, e, a) - I.ovov(m, a, i, e)) * t1(m, e);
            R1(i, a) += sum;
        }
    // + sum_mef [2 t2(m,i,e,f) - t2(m,i,f,e)] <ma|ef>; <ma|ef> = <mf|ea>, so the
    // contraction runs over (m,f,e) of both factors.
    Tensor4 u = zeros(o, v, v, o);
    addPermuted(u, 2.0, t2, {0, 3, 2, 1});  // u(m,f,e,i) = 2 t2(m,i,e,f)
    addPermuted(u, -1.0, t2, {0, 3, 1, 2}); // - t2(m,i,f,e)
    gemm(R1, asMatrix(u, o * v * v).transpose(), asMatrix(I.ovvv, o * v * v), 1.0, true);
    // - sum_mne t2(m,n,a,e) [2<nm|ei> - <nm|ie>] = - sum t2(m,n,a,e) [2<mn|ie> - <nm|ie>]
    Eigen::MatrixXd r1 = Eigen::MatrixXd::Zero(o, v);
    forColumnBlocks(v, o * o * o * v * v, [&](Index a0, Index na) {
        for (Index e = 0; e < v; ++e)
            r1.middleCols(a0, na).noalias() +=
                ConstMap(I.ooovL.data() + e * o * o * o, o * o, o).transpose() *
                ConstMap(t2.data() + e * o * o * v, o * o, v).middleCols(a0, na);
    });
    R1 -= r1;
    return R1;
}

Tensor4 CCSD::calc_R2(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& I,
                      const CCFockIntermediates& F)
{
    requireShapes(t1, t2, I);
    const Index o = I.nocc, v = I.nvir;
    if (o == 0 || v == 0)
        return I.oovv;
    const Tensor4 tau = calc_tau(t1, t2);
    const RingOrders ring = ringOrders(t2);
    // X collects the terms under P[X](i,j,a,b) = X(i,j,a,b) + X(j,i,b,a).
    Tensor4 X = zeros(o, o, v, v);
    auto x = asMatrix(X, o * o * v);
    // + sum_e t2(i,j,a,e) [Fvv(b,e) - 1/2 sum_m t1(m,b) Fov(m,e)]
    const Eigen::MatrixXd fvv = F.Fvv - 0.5 * t1.transpose() * F.Fov;
    gemm(x, asMatrix(t2, o * o * v), fvv.transpose(), 1.0, true);
    // - sum_m t2(i,m,a,b) [Foo(m,j) + 1/2 sum_e t1(j,e) Fov(m,e)]: with t2(i,m,a,b) =
    // t2(m,i,b,a) the product lands at (j,i,b,a), which P turns into the same sum.
    const Eigen::MatrixXd foo = F.Foo + 0.5 * (t1 * F.Fov.transpose()).transpose();
    gemm(asMatrix(X, o), foo.transpose(), asMatrix(t2, o), -1.0, true);
    {
        // - sum_m t1(m,a) [Zovoo(m,b,i,j) + <mb|ij> + sum_e t1(i,e) <mb|ej>]
        Tensor4 z = calc_Zovoo(tau, I);
        addPermuted(z, 1.0, I.ooov, {0, 3, 2, 1}); // <mb|ij> = <mj|ib>
        Tensor4 y(o, v, o, o);                     // sum_e (jb|me) t1(i,e) at (j,b,m,i)
        gemm(asMatrix(y, o * v * o), asMatrix(I.ovovC, o * v * o), t1.transpose(), 1.0, false);
        addPermuted(z, 1.0, y, {3, 1, 0, 2});
        Tensor4 w(v, v, o, o);
        gemm(asMatrix(w, v), t1.transpose(), asMatrix(z, o), 1.0, false);
        addPermuted(X, -1.0, w, {2, 3, 0, 1});
    }
    {
        // + sum_e t1(i,e) <ab|ej>, <ab|ej> = <ja|be>
        Tensor4 s(o, v, v, o);
        gemm(asMatrix(s, o * v * v), asMatrix(I.ovvv, o * v * v), t1.transpose(), 1.0, false);
        addPermuted(X, 1.0, s, {1, 2, 3, 0});
    }
    {
        // - sum_me t1(i,e) t1(m,b) <ma|je>
        Tensor4 u(o, v, o, o);
        gemm(asMatrix(u, o * v * o), asMatrix(I.ovov, o * v * o), t1.transpose(), 1.0, false);
        Tensor4 ub(v, v, o, o);
        gemm(asMatrix(ub, v), t1.transpose(), asMatrix(u, o), 1.0, false);
        addPermuted(X, -1.0, ub, {3, 2, 1, 0});
    }
    addRingTerms(t1, ring, I, X);
    // Terms outside P: <ij|ab> + sum_mn Woooo(m,n,i,j) tau(m,n,a,b) + sum_ef tau(i,j,e,f) <ab|ef>
    Tensor4 R2 = copyOf(I.oovv);
    const Tensor4 Woooo = calc_Woooo(t1, tau, I);
    gemm(asMatrix(R2, o * o), asMatrix(Woooo, o * o).transpose(), asMatrix(tau, o * o), 1.0, true);
    addFourVirtualTerm(tau, I, R2);
    addPermuted(R2, 1.0, X, {0, 1, 2, 3});
    addPermuted(R2, 1.0, X, {1, 0, 3, 2});
    return R2;
}

double CCSD::calc_energy(const Eigen::MatrixXd& t1, const Tensor4& t2, const CCIntegrals& I)
{
    requireShapes(t1, t2, I);
    const Index o = I.nocc, v = I.nvir;
    // 2 sum_ia F(i,a) t1(i,a) + sum_ijab tau(i,j,a,b) [2<ij|ab> - <ij|ba>]
    const double singles = 2.0 * I.fock.block(0, o, o, v).cwiseProduct(t1).sum();
    const Tensor4 tau = calc_tau(t1, t2);
    const double* x = tau.data();
    const double* y = I.oovvL.data();
    const Index size = tau.size();
    double doubles = 0.0;
#pragma omp parallel for reduction(+ : doubles) schedule(static) if (size > (1 << 16))
    for (Index k = 0; k < size; ++k)
        doubles += x[k] * y[k];
    return singles + doubles;
}
