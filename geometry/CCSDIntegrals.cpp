// The molecular-orbital Fock matrix and the integral blocks of CCSD, cut from the
// atomic-orbital tensor one fourth MO index at a time, so that no nmo^4 copy is made.
//
// For every MO r the slab S_r(p,q,s) = (pq|sr) is formed from the AO tensor by four
// matrix products (sigma -> r, lambda -> s, nu -> q, mu -> p); occupied r give every
// block with an occupied index, virtual r the <ov|vv> block and the pair matrices
// of <vv|vv>.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "geometry/CCSD.h"
#include "geometry/DenseProducts.h"

namespace {

using Index = Eigen::Index;
using Map = Eigen::Map<Eigen::MatrixXd>;
using ConstMap = Eigen::Map<const Eigen::MatrixXd>;

// Columns of C transformed per pass over the AO tensor: about 16M doubles of
// quarter-transformed integrals at a time.
Index passWidth(Index n, Index nmo)
{
    const Index perColumn = std::max<Index>(1, n * n * n);
    return std::clamp<Index>((Index(1) << 24) / perColumn, 1, std::max<Index>(nmo, 1));
}

// Slab of one MO r: S(p,q,s) = (pq|sr) for p in [0,nmo), q and s in the given
// column ranges of C. Q(mu,nu,lambda) = sum_sigma (mu nu|lambda sigma) C(sigma,r),
// symmetric in mu and nu; scratch y1 and y2 are resized as needed.
struct SlabWork
{
    Eigen::MatrixXd y1, y2;
};

// out(q, p, s): q over Cq's columns, p over all MOs, s over Cs's columns.
void slab(const double* Q, const Eigen::MatrixXd& C, const Eigen::Ref<const Eigen::MatrixXd>& Cq,
          const Eigen::Ref<const Eigen::MatrixXd>& Cs, SlabWork& w, double* out)
{
    const Index n = C.rows(), nmo = C.cols(), nq = Cq.cols(), ns = Cs.cols();
    // y1(mu nu, s) = Q(mu nu, lambda) Cs(lambda, s)
    w.y1.resize(n * n, ns);
    DenseProducts::gemm(w.y1, ConstMap(Q, n * n, n), Cs, 1.0, false);
    // y2(q, mu s) = sum_nu Cq(nu, q) y1(nu, mu, s)   (y1 symmetric in mu and nu)
    w.y2.resize(nq, n * ns);
    DenseProducts::gemm(w.y2, Cq.transpose(), ConstMap(w.y1.data(), n, n * ns), 1.0, false);
    // out(q, p, s) = sum_mu y2(q, mu, s) C(mu, p)
#pragma omp parallel for schedule(static) if (ns * nq * nmo * n > (1 << 18))
    for (Index s = 0; s < ns; ++s)
        Map(out + s * nq * nmo, nq, nmo).noalias() = ConstMap(w.y2.data() + s * nq * n, nq, n) * C;
}

struct BlockSizes
{
    Index o, v, nmo;
};

// Blocks with occupied r = j: S(q,p,s) = (pq|s j) = (qp|s j), all q, p, s.
void storeOccupiedSlab(const double* S, Index j, const BlockSizes& z, CCIntegrals& I)
{
    const Index o = z.o, v = z.v, nmo = z.nmo;
    auto at = [&](Index q, Index p, Index s) { return S[q + nmo * (p + nmo * s)]; };
    for (Index i = 0; i < o; ++i)
        for (Index n = 0; n < o; ++n)
            for (Index m = 0; m < o; ++m)
                I.oooo(m, n, i, j) = at(m, i, n); // <mn|ij> = (mi|nj)
    for (Index e = 0; e < v; ++e)
        for (Index i = 0; i < o; ++i)
            for (Index m = 0; m < o; ++m)
                I.ooov(m, j, i, e) = at(m, i, o + e); // <mj|ie> = (mi|ej)
    for (Index f = 0; f < v; ++f)
        for (Index e = 0; e < v; ++e)
            for (Index m = 0; m < o; ++m)
                I.oovv(m, j, e, f) = at(m, o + e, o + f); // <mj|ef> = (me|fj)
    for (Index e = 0; e < v; ++e)
        for (Index m = 0; m < o; ++m)
            for (Index b = 0; b < v; ++b)
                I.ovov(m, b, j, e) = at(o + b, o + e, m); // <mb|je> = (be|mj)
}

// Blocks with virtual r = f: S(e,p,b) = (pe|bf) for virtual e, b and every p.
void storeVirtualSlab(const double* S, Index f, const BlockSizes& z, CCIntegrals& I)
{
    const Index o = z.o, v = z.v, nmo = z.nmo;
    auto at = [&](Index e, Index p, Index b) { return S[e + v * (p + nmo * b)]; };
    for (Index e = 0; e < v; ++e)
        for (Index b = 0; b < v; ++b)
            for (Index m = 0; m < o; ++m)
                I.ovvv(m, b, e, f) = at(e, m, b); // <mb|ef> = (me|bf)
    // Pair matrices: column pair (e, f), e >= f; row pair (a, b), a >= b.
    for (Index e = f; e < v; ++e) {
        const Index plusColumn = e * (e + 1) / 2 + f;
        for (Index a = 0; a < v; ++a) {
            for (Index b = 0; b <= a; ++b) {
                const double direct = at(e, o + a, b);   // (ae|bf)
                const double exchange = at(e, o + b, a); // (be|af) = (af|be)
                I.vvvvPlus(a * (a + 1) / 2 + b, plusColumn) = direct + exchange;
                if (a > b && e > f)
                    I.vvvvMinus(a * (a - 1) / 2 + b, e * (e - 1) / 2 + f) = direct - exchange;
            }
        }
    }
}

void allocate(CCIntegrals& I, Index o, Index v)
{
    I.oooo.resize(o, o, o, o);
    I.ooov.resize(o, o, o, v);
    I.oovv.resize(o, o, v, v);
    I.ovov.resize(o, v, o, v);
    I.ovvv.resize(o, v, v, v);
    I.vvvvPlus.resize(v * (v + 1) / 2, v * (v + 1) / 2);
    I.vvvvMinus.resize(v * (v - 1) / 2, v * (v - 1) / 2);
}

// The rearranged copies of the occupied blocks.
void deriveLayouts(CCIntegrals& I)
{
    const std::array<int, 4> swapMiddle{0, 2, 1, 3};
    I.ovovC = I.oovv.shuffle(swapMiddle);                                          // (m,e,n,f)
    I.ovovX = I.oovv.shuffle(std::array<int, 4>{0, 3, 1, 2});                      // (mf|ne) at (m,e,n,f)
    I.ovovCX = I.ovovC - I.ovovX * 0.5;
    I.oovvL = I.oovv * 2.0 - I.oovv.shuffle(std::array<int, 4>{0, 1, 3, 2});       // 2<mn|ef> - <mn|fe>
    I.ooovT = I.ooov.shuffle(std::array<int, 4>{1, 0, 2, 3});                      // at (n,m,i,e)
    I.ooovL = I.ooov * 2.0 - I.ooovT;                                              // 2<mn|ie> - <nm|ie>
}

} // namespace

Eigen::MatrixXd CCSD::calc_fock(const Eigen::MatrixXd& A, const ERITensor& aoEri, const Eigen::MatrixXd& C, int nocc)
{
    // F(p,q) = h(p,q) + sum_j [2 (pq|jj) - (pj|jq)] is C^T (A + G(D)) C for the
    // density D = C_occ C_occ^T of the occupied orbitals (no factor 2 in D).
    const Eigen::MatrixXd occupied = C.leftCols(nocc);
    const Eigen::MatrixXd D = occupied * occupied.transpose();
    return C.transpose() * Mole::makeFock(A, D, aoEri) * C;
}

CCIntegrals CCSD::calc_integrals(const ERITensor& aoEri, const Eigen::MatrixXd& C, Eigen::MatrixXd fock, int nocc)
{
    const Index n = C.rows(), nmo = C.cols();
    if (aoEri.dimension(0) != n || aoEri.size() != n * n * n * n)
        throw std::invalid_argument("CCSD: the integral tensor and the orbitals differ in size");
    if (nocc < 0 || nocc > nmo)
        throw std::invalid_argument("CCSD: the occupied count does not fit the orbitals");
    const BlockSizes z{nocc, nmo - nocc, nmo};
    CCIntegrals I;
    I.nocc = nocc;
    I.nvir = static_cast<int>(z.v);
    I.fock = std::move(fock);
    allocate(I, z.o, z.v);
    const auto Cv = C.rightCols(z.v);
    const Index width = passWidth(n, nmo);
    Eigen::MatrixXd Q;
    std::vector<double> S(static_cast<std::size_t>(nmo * nmo * nmo));
    SlabWork work;
    for (Index r0 = 0; r0 < nmo; r0 += width) {
        const Index k = std::min(width, nmo - r0);
        // Q(mu nu lambda, r) = sum_sigma (mu nu|lambda sigma) C(sigma, r)
        Q.resize(n * n * n, k);
        DenseProducts::gemm(Q, ConstMap(aoEri.data(), n * n * n, n), C.middleCols(r0, k), 1.0, false);
        for (Index r = r0; r < r0 + k; ++r) {
            const double* Qr = Q.data() + (r - r0) * n * n * n;
            if (r < z.o) {
                slab(Qr, C, C, C, work, S.data());
                storeOccupiedSlab(S.data(), r, z, I);
            } else {
                slab(Qr, C, Cv, Cv, work, S.data());
                storeVirtualSlab(S.data(), r - z.o, z, I);
            }
        }
    }
    deriveLayouts(I);
    return I;
}
