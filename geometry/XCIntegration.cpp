// Per tile b of grid points (phi_b: its R x nao values, dkphi_b its gradients):
//   density:   T = phi_b D;  rho_b = rowsum(T .* phi_b);  drho_kb = 2 rowsum(T .* dkphi_b)
//   potential: X = phi_b .* (w vrho / 2) + sum_k dkphi_b .* (2 w vsigma drho_k)
//              A += phi_b^T X (+ sum_k dkphi_b^T (dkphi_b .* (w vtau / 4)));  V = A + A^T
//              (local potentials: X = phi_b .* (w vrho), lower triangle of phi_b^T X only)
// Tiles are spread over threads in a fixed order; per-thread sums are added in
// thread order, so a given thread count always gives the same bits.
#include "geometry/XCIntegration.h"

#include <algorithm>
#include <vector>

#include <omp.h>

#include "geometry/GTOValues.h"

namespace {

constexpr Eigen::Index R = kGridTileRows;

using TileMap = Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>>;

// Rounds up, so a partly filled last tile still counts: np = R gives 1, np = R + 1 gives 2, and np
// = 0 gives 0, which leaves the tile loops with nothing to do.
Eigen::Index tileCount(Eigen::Index np)
{
    return (np + R - 1) / R;
}

// Component c (0 value, 1..3 gradient) of tile b.
const double* tileComponent(const GridOrbitals& ao, Eigen::Index b, int c)
{
    // Each tile holds four consecutive planes of R * nao doubles, the value first and then the
    // three gradients. Within a plane the grid point runs fastest, so orbital m starts at offset m
    // * R.
    return ao.tiles + (4 * b + c) * R * ao.nao;
}

// A view without a copy. The outer stride stays R even when nb < R, because a short last tile
// keeps the full column spacing; a stride of nb would read the wrong columns.
TileMap tileMatrix(const GridOrbitals& ao, Eigen::Index b, int c, Eigen::Index nb)
{
    return TileMap(tileComponent(ao, b, c), nb, ao.nao, Eigen::OuterStride<>(R));
}

// out[i] = scale sum_m a[m R + i] b[m R + i] for i < nb, over n columns.
void columnDots(const double* a, const double* b, Eigen::Index n, Eigen::Index nb, double scale, double* out)
{
    // The output is overwritten, not accumulated, so callers that sum over k need a separate
    // buffer. Both inputs must have column stride R, which is why the scratch matrices are
    // allocated with R rows even for a short tile.
    for (Eigen::Index i = 0; i < nb; ++i)
        out[i] = 0.0;
    for (Eigen::Index m = 0; m < n; ++m) {
        const double* am = a + m * R;
        const double* bm = b + m * R;
#pragma omp simd
        for (Eigen::Index i = 0; i < nb; ++i)
            out[i] += am[i] * bm[i];
    }
    for (Eigen::Index i = 0; i < nb; ++i)
        out[i] *= scale;
}

// Arrays over the whole grid, indexed by global point. drho holds three runs of np values, one per
// axis, and tau may be null when it is not wanted.
struct DensityOutputs
{
    double* rho;
    double* drho;
    double* sigma;
    double* tau;
};

// rho, drho and sigma of a tile from T = phi_b D in T's first nb rows.
void densityFromProduct(const GridOrbitals& ao, Eigen::Index b, Eigen::Index nb, const double* T,
                        const DensityOutputs& out)
{
    const Eigen::Index g0 = b * R, nao = ao.nao;
    columnDots(T, tileComponent(ao, b, 0), nao, nb, 1.0, out.rho + g0);
    double* sigma = out.sigma + g0;
    for (Eigen::Index i = 0; i < nb; ++i)
        sigma[i] = 0.0;
    for (int k = 0; k < 3; ++k) {
        double* d = out.drho + k * ao.np + g0;
        // The factor 2 merges the two terms of the product rule, which are equal only for a
        // symmetric D.
        columnDots(T, tileComponent(ao, b, 1 + k), nao, nb, 2.0, d);
        for (Eigen::Index i = 0; i < nb; ++i)
            sigma[i] += d[i] * d[i];
    }
}

void clearTau(Eigen::Index g0, Eigen::Index nb, const DensityOutputs& out)
{
    for (Eigen::Index i = 0; i < nb; ++i)
        out.tau[g0 + i] = 0.0;
}

void densityTile(const GridOrbitals& ao, const Eigen::MatrixXd& D, Eigen::Index b, Eigen::Index nb,
                 Eigen::MatrixXd& T, double* work, const DensityOutputs& out)
{
    const Eigen::Index g0 = b * R, nao = ao.nao;
    T.topRows(nb).noalias() = tileMatrix(ao, b, 0, nb) * D;
    // Has to run before the tau loop, which reuses T for the gradient products.
    densityFromProduct(ao, b, nb, T.data(), out);
    if (!out.tau)
        return;
    clearTau(g0, nb, out);
    for (int k = 0; k < 3; ++k) {
        T.topRows(nb).noalias() = tileMatrix(ao, b, 1 + k, nb) * D;
        // work receives one axis at a time, since columnDots would otherwise wipe the sum already
        // held in tau.
        columnDots(T.data(), tileComponent(ao, b, 1 + k), nao, nb, 0.5, work);
        for (Eigen::Index i = 0; i < nb; ++i)
            out.tau[g0 + i] += work[i];
    }
}

// The same for D = s C C^T: T = (phi_b C)(s C^T), tau = s/2 sum_k |dkphi_b C|^2 by rows.
void orbitalDensityTile(const GridOrbitals& ao, const Eigen::MatrixXd& C, double s, Eigen::Index b,
                        Eigen::Index nb, Eigen::MatrixXd& U, Eigen::MatrixXd& T, double* work,
                        const DensityOutputs& out)
{
    const Eigen::Index g0 = b * R, nocc = C.cols();
    U.topRows(nb).noalias() = tileMatrix(ao, b, 0, nb) * C;
    // Going through the nocc columns of U avoids ever forming the nao x nao density. T then has
    // the same meaning as in densityTile, so densityFromProduct serves both.
    T.topRows(nb).noalias() = s * U.topRows(nb) * C.transpose();
    densityFromProduct(ao, b, nb, T.data(), out);
    if (!out.tau)
        return;
    clearTau(g0, nb, out);
    for (int k = 0; k < 3; ++k) {
        U.topRows(nb).noalias() = tileMatrix(ao, b, 1 + k, nb) * C;
        // With D = s C C^T the tau sum reduces to squares of U, so no second product with C^T is
        // needed. U may be overwritten here because T is already complete.
        columnDots(U.data(), U.data(), nocc, nb, 0.5 * s, work);
        for (Eigen::Index i = 0; i < nb; ++i)
            out.tau[g0 + i] += work[i];
    }
}

// Inputs over the whole grid. A null vsigma or vtau switches off its term, and drho is read only
// when vsigma is given; it has the layout densityOnGrid writes.
struct PotentialInputs
{
    const double* weights;
    const double* vrho;
    const double* vsigma;
    const double* drho;
    const double* vtau;
};

// X(:, m) = sum_c component_c(:, m) coef_c over the tile's rows, c = 0 and (with ck) 1..3.
void scaledColumns(const GridOrbitals& ao, Eigen::Index b, Eigen::Index nb, const double* c0,
                   const double* const* ck, int first_component, Eigen::MatrixXd& X)
{
    const Eigen::Index nao = ao.nao;
    // The first component assigns rather than adds, so X needs no clearing between tiles or
    // between calls.
    const double* p = tileComponent(ao, b, first_component);
    for (Eigen::Index mu = 0; mu < nao; ++mu) {
        const double* pm = p + mu * R;
        double* x = X.data() + mu * R;
#pragma omp simd
        for (Eigen::Index i = 0; i < nb; ++i)
            x[i] = pm[i] * c0[i];
        if (!ck)
            continue;
        for (int k = 0; k < 3; ++k) {
            const double* q = tileComponent(ao, b, 1 + k) + mu * R;
            const double* c = ck[k];
#pragma omp simd
            for (Eigen::Index i = 0; i < nb; ++i)
                x[i] += q[i] * c[i];
        }
    }
}

void potentialTile(const GridOrbitals& ao, const PotentialInputs& in, Eigen::Index b, Eigen::Index nb,
                   Eigen::MatrixXd& X, Eigen::MatrixXd& c, Eigen::MatrixXd& A)
{
    const Eigen::Index g0 = b * R;
    const double* w = in.weights + g0;
    double* c0 = c.col(0).data();
    // This test must agree with the one at the end of xcPotentialMatrix, which decides whether the
    // sum is mirrored or added to its transpose.
    const bool local = !in.vsigma && !in.vtau;
    // A local potential is symmetric as it stands: only its lower triangle is formed.
    const double half = local ? 1.0 : 0.5;
    // With w = 0.5 and vrho = -0.8, a local potential gets -0.4 here. Otherwise the coefficient is
    // -0.2, and A + A^T brings it back to -0.4.
    for (Eigen::Index i = 0; i < nb; ++i)
        c0[i] = half * w[i] * in.vrho[g0 + i];
    const double* ck[3] = {c.col(1).data(), c.col(2).data(), c.col(3).data()};
    if (in.vsigma) {
        for (int k = 0; k < 3; ++k) {
            double* ckk = c.col(1 + k).data();
            const double* d = in.drho + k * ao.np + g0;
            // Not halved, unlike the vrho term: A receives only the phi_mu dk phi_nu half of the
            // product rule, and the transpose supplies the other half.
            for (Eigen::Index i = 0; i < nb; ++i)
                ckk[i] = 2.0 * w[i] * in.vsigma[g0 + i] * d[i];
        }
    }
    scaledColumns(ao, b, nb, c0, in.vsigma ? ck : nullptr, 0, X);
    if (local) {
        // The strict upper triangle of A stays at the zeros set before the tile loop.
        A.triangularView<Eigen::Lower>() += tileMatrix(ao, b, 0, nb).transpose() * X.topRows(nb);
        return;
    }
    A.noalias() += tileMatrix(ao, b, 0, nb).transpose() * X.topRows(nb);
    if (!in.vtau)
        return;
    // c0 can be reused because the product with X above has already been added to A. The 0.25 is
    // the 1/2 in tau's definition, halved again for A + A^T.
    for (Eigen::Index i = 0; i < nb; ++i)
        c0[i] = 0.25 * w[i] * in.vtau[g0 + i];
    for (int k = 0; k < 3; ++k) {
        scaledColumns(ao, b, nb, c0, nullptr, 1 + k, X);
        A.noalias() += tileMatrix(ao, b, 1 + k, nb).transpose() * X.topRows(nb);
    }
}

} // namespace

std::size_t gridOrbitalTilesSize(Eigen::Index np, Eigen::Index nao)
{
    // Counts doubles, with the last tile at full size, padding included.
    return static_cast<std::size_t>(tileCount(np) * 4 * R * nao);
}

void evaluateGridOrbitals(const double* coords, Eigen::Index np, const int* atm, const int* bas, int nbas,
                          const double* env, bool cartesian, double* tiles)
{
    const Eigen::Index nao = gridOrbitalCount(bas, nbas, cartesian);
    const Eigen::Index tiles_n = tileCount(np);
    const Eigen::Index plane = R * nao;
#pragma omp parallel for schedule(dynamic, 2) if (tiles_n > 1)
    // Every tile writes only its own four planes, so dynamic scheduling cannot change the result.
    for (Eigen::Index b = 0; b < tiles_n; ++b) {
        const Eigen::Index nb = std::min(R, np - b * R);
        double* t = tiles + 4 * b * plane;
        // Only the first nb rows belong to grid points; the zeros give the padding rows defined
        // values.
        if (nb < R)
            std::fill(t, t + 4 * plane, 0.0);
        evaluateOrbitalBlock(coords, b * R, static_cast<int>(nb), atm, bas, nbas, env, cartesian, t, t + plane,
                             t + 2 * plane, t + 3 * plane, R);
    }
}

double gridOrbitalValue(const GridOrbitals& ao, Eigen::Index g, Eigen::Index mu)
{
    // Point g = R + 3, for example, is row 3 of tile 1.
    return tileComponent(ao, g / R, 0)[mu * R + g % R];
}

double gridOrbitalGradient(const GridOrbitals& ao, Eigen::Index g, Eigen::Index mu, int k)
{
    return tileComponent(ao, g / R, 1 + k)[mu * R + g % R];
}

void densityOnGrid(const GridOrbitals& ao, const Eigen::MatrixXd& D, double* rho, double* drho, double* sigma,
                   double* tau)
{
    const Eigen::Index tiles = tileCount(ao.np);
    const DensityOutputs out{rho, drho, sigma, tau};
#pragma omp parallel if (tiles > 1)
    {
        // Allocated inside the parallel region so that each thread has its own scratch. The
        // outputs are shared, but tiles cover disjoint point ranges.
        Eigen::MatrixXd T(R, ao.nao);
        std::vector<double> work(static_cast<std::size_t>(R));
#pragma omp for schedule(static)
        for (Eigen::Index b = 0; b < tiles; ++b)
            densityTile(ao, D, b, std::min(R, ao.np - b * R), T, work.data(), out);
    }
}

void orbitalDensityOnGrid(const GridOrbitals& ao, const Eigen::MatrixXd& C, double scale, double* rho, double* drho,
                          double* sigma, double* tau)
{
    const Eigen::Index tiles = tileCount(ao.np);
    const DensityOutputs out{rho, drho, sigma, tau};
#pragma omp parallel if (tiles > 1)
    {
        Eigen::MatrixXd U(R, C.cols());
        Eigen::MatrixXd T(R, ao.nao);
        std::vector<double> work(static_cast<std::size_t>(R));
#pragma omp for schedule(static)
        for (Eigen::Index b = 0; b < tiles; ++b)
            orbitalDensityTile(ao, C, scale, b, std::min(R, ao.np - b * R), U, T, work.data(), out);
    }
}

Eigen::MatrixXd xcPotentialMatrix(const GridOrbitals& ao, const double* weights, const double* vrho,
                                  const double* vsigma, const double* drho, const double* vtau)
{
    const PotentialInputs in{weights, vrho, vsigma, drho, vtau};
    const Eigen::Index tiles = tileCount(ao.np);
    // An upper bound on the team size; the runtime may start fewer threads.
    const int threads = tiles > 1 ? omp_get_max_threads() : 1;
    std::vector<Eigen::MatrixXd> partial(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads)
    {
        Eigen::MatrixXd& A = partial[static_cast<std::size_t>(omp_get_thread_num())];
        // Done by every thread, including one that gets no tile. Entries of partial whose thread
        // never started stay empty, and the size check in the summation skips them.
        A.setZero(ao.nao, ao.nao);
        Eigen::MatrixXd X(R, ao.nao);
        Eigen::MatrixXd c(R, 4);
#pragma omp for schedule(static)
        // The static schedule ties each tile to a fixed thread; a dynamic one would regroup the
        // floating-point sums and change the last bits from run to run.
        for (Eigen::Index b = 0; b < tiles; ++b)
            potentialTile(ao, in, b, std::min(R, ao.np - b * R), X, c, A);
    }
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(ao.nao, ao.nao);
    for (const Eigen::MatrixXd& p : partial)
        if (p.size() > 0)
            A += p;
    // Mirrors the lower triangle into a full matrix. Adding the transpose here would double the
    // diagonal, as the local coefficient was not halved.
    if (!vsigma && !vtau)
        return A.selfadjointView<Eigen::Lower>();
    return A + A.transpose();
}

double gridEnergy(Eigen::Index np, const double* weights, const double* rho, const double* e)
{
    // e is an energy per particle, hence the factor rho. The loop is serial, so the rounding does
    // not depend on the thread count.
    double sum = 0.0;
    for (Eigen::Index g = 0; g < np; ++g)
        sum += weights[g] * rho[g] * e[g];
    return sum;
}
