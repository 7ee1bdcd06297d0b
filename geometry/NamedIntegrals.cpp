/*
 * Fills matrices of one-electron integrals over atomic orbitals by calling a libcint-style
 * function one shell pair at a time. The offsets from makeAOLoc must exist before either fill
 * runs, since they place each shell's block; an optimizer is passed along to the integral calls.
 * Both fills size one scratch buffer through calls with a null output, then let the integral write
 * straight into the caller's column-major array. With a nonzero hermi they compute only pairs
 * whose second shell is not before the first, and mirror the rest at the end.
 */
#include "geometry/NamedIntegrals.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "geometry/Integrals.h"

namespace {

// Also the grid range used to size the scratch buffer in fillInt1eGrids, so no later call may
// cover more points than this.
constexpr int kGridBlock = 312;
// Columns mirrored together in fillLowerTriangle, which keeps the strided side of the
// transposition within a small stretch of memory.
constexpr int kTile = 104;

// Other nonzero values make the mirrored copy change sign.
bool mirrorsPlain(int hermi) { return hermi == 1 || hermi == 3; }

} // namespace

// The library takes the address of a pointer, so it gets that of the local parameter; the owner's
// own copy is not touched.
void IntegralOptimizerDeleter::operator()(CINTOpt* opt) const
{
    CINTdel_optimizer(&opt);
}

// Running offsets, so ao_loc needs nbas + 1 entries: shells of 1, 3 and 5 functions give 0, 1, 4,
// 9.
void makeAOLoc(int* ao_loc, const int* bas, int nbas, const std::string& name)
{
    const bool spherical = name.find("_sph") != std::string::npos;
    ao_loc[0] = 0;
    for (int s = 0; s < nbas; ++s)
        ao_loc[s + 1] = ao_loc[s] + shellFunctionCount(bas, s, spherical);
}

IntegralOptimizer makeIntegralOptimizer(int* atm, int natm, int* bas, int nbas, double* env,
                                        const std::string& name)
{
    // Stays null for the int1e_grids_ names, which pass the checks below without building
    // anything.
    CINTOpt* opt = nullptr;
    if (name == "int1e_rinv")
        int1e_rinv_optimizer(&opt, atm, natm, bas, nbas, env);
    else if (name == "int1e_iprinv")
        int1e_iprinv_optimizer(&opt, atm, natm, bas, nbas, env);
    else if (name.find("int1e_grids_") == std::string::npos)
        throw std::runtime_error("Unsupported parameter: " + name + "\n Please use int1e_rinv or int1e_iprinv");
    return IntegralOptimizer(opt);
}

int maxCacheSize(CintIntegralFunction integral, const int* shls_slice, int ncenter, int* atm, int natm, int* bas,
                 int nbas, double* env)
{
    if (ncenter <= 0)
        return 0;
    // One range spanning all centres' slices; shells in a gap between two slices are queried too.
    int first = shls_slice[0], last = shls_slice[1];
    for (int c = 1; c < ncenter; ++c) {
        first = std::min(first, shls_slice[2 * c]);
        last = std::max(last, shls_slice[2 * c + 1]);
    }
    int size = 0;
    for (int s = first; s < last; ++s) {
        // The same shell on four centres, so integrals over fewer centres simply ignore the tail.
        int shls[4] = {s, s, s, s};
        size = std::max(size, integral(nullptr, nullptr, shls, atm, natm, bas, nbas, env, nullptr, nullptr));
    }
    return size;
}

void fillLowerTriangle(int n, double* mat, int hermi)
{
    // Only the strict lower triangle is written: an anti-Hermitian copy keeps its diagonal.
    const double sign = mirrorsPlain(hermi) ? 1.0 : -1.0;
    const std::int64_t ld = n;
    for (int j0 = 0; j0 < n; j0 += kTile) {
        const int j1 = std::min(j0 + kTile, n);
        // Starting at j0 and stopping at min(j1, k) keeps every write below the diagonal. With n =
        // 250 the tiles begin at 0, 104 and 208; in the second, row k = 105 takes only j = 104.
        for (int k = j0; k < n; ++k)
            for (int j = j0; j < std::min(j1, k); ++j)
                mat[k + ld * j] = sign * mat[j + ld * k];
    }
}

// A nonzero hermi needs the same shells on both sides: the mirror treats each component as a
// square of side naoi.
void fillInt1eMatrix(CintIntegralFunction integral, double* out, int comp, int hermi, const int* shls_slice,
                     const int* ao_loc, CINTOpt* opt, int* atm, int natm, int* bas, int nbas, double* env)
{
    const int ish0 = shls_slice[0], ish1 = shls_slice[1], jsh0 = shls_slice[2], jsh1 = shls_slice[3];
    const int naoi = ao_loc[ish1] - ao_loc[ish0], naoj = ao_loc[jsh1] - ao_loc[jsh0];
    // The extra element keeps cache.data() a real pointer when the query returns 0.
    std::vector<double> cache(static_cast<std::size_t>(maxCacheSize(integral, shls_slice, 2, atm, natm, bas, nbas, env)) + 1);
    const int nj = jsh1 - jsh0;
    const int npairs = (ish1 - ish0) * nj;
    for (int p = 0; p < npairs; ++p) {
        const int ish = ish0 + p / nj, jsh = jsh0 + p % nj;
        // Diagonal shell pairs are still computed whole; the mirror later overwrites their strict
        // lower part.
        if (hermi != 0 && jsh - jsh0 < ish - ish0)
            continue;
        int shls[2] = {ish, jsh};
        int dims[2] = {naoi, naoj};
        // Start of the shell block inside the full matrix. Since dims gives the full matrix size,
        // the integral strides over the other blocks; the cast keeps large offsets from
        // overflowing int.
        const std::int64_t at = static_cast<std::int64_t>(naoi) * (ao_loc[jsh] - ao_loc[jsh0]) + (ao_loc[ish] - ao_loc[ish0]);
        integral(out + at, dims, shls, atm, natm, bas, nbas, env, opt, cache.data());
    }
    if (hermi == 0)
        return;
    for (int k = 0; k < comp; ++k)
        fillLowerTriangle(naoi, out + static_cast<std::int64_t>(k) * naoi * naoj, hermi);
}

void fillInt1eGrids(CintIntegralFunction integral, double* out, int comp, int hermi, const int* shls_slice,
                    const int* ao_loc, CINTOpt* opt, int* atm, int natm, int* bas, int nbas, double* env)
{
    const int ish0 = shls_slice[0], ish1 = shls_slice[1], jsh0 = shls_slice[2], jsh1 = shls_slice[3];
    const int naoi = ao_loc[ish1] - ao_loc[ish0], naoj = ao_loc[jsh1] - ao_loc[jsh0];
    // The grid count travels in env as a double.
    const auto ng = static_cast<std::int64_t>(env[CINT_NGRIDS]);
    int cacheSize = 0;
    for (int s = std::min(ish0, jsh0); s < std::max(ish1, jsh1); ++s) {
        // The last two entries are a grid range here, not shells, so maxCacheSize cannot be used.
        int shls[4] = {s, s, 0, kGridBlock};
        cacheSize = std::max(cacheSize, integral(nullptr, nullptr, shls, atm, natm, bas, nbas, env, nullptr, nullptr));
    }
    std::vector<double> cache(static_cast<std::size_t>(cacheSize) + 1);
    const int nj = jsh1 - jsh0;
    const int npairs = (ish1 - ish0) * nj;
    for (int p = 0; p < npairs && ng > 0; ++p) {
        const int ish = ish0 + p / nj, jsh = jsh0 + p % nj;
        if (hermi != 0 && jsh - jsh0 < ish - ish0)
            continue;
        // Counted in orbital pairs; the grid index runs fastest, so it is multiplied by ng below.
        const std::int64_t pair = static_cast<std::int64_t>(naoi) * (ao_loc[jsh] - ao_loc[jsh0]) + (ao_loc[ish] - ao_loc[ish0]);
        for (std::int64_t g0 = 0; g0 < ng; g0 += kGridBlock) {
            // Half-open grid range: 700 points are split into 0-312, 312-624 and 624-700.
            int shls[4] = {ish, jsh, static_cast<int>(g0), static_cast<int>(std::min<std::int64_t>(g0 + kGridBlock, ng))};
            // The full grid count rather than the block's, because successive blocks interleave in
            // the same output.
            int dims[3] = {naoi, naoj, static_cast<int>(ng)};
            integral(out + ng * pair + g0, dims, shls, atm, natm, bas, nbas, env, opt, cache.data());
        }
    }
    if (hermi == 0)
        return;
    const double sign = mirrorsPlain(hermi) ? 1.0 : -1.0;
    for (int k = 0; k < comp; ++k) {
        double* block = out + static_cast<std::int64_t>(k) * naoi * naoj * ng;
        for (int j = 0; j < naoi; ++j)
            for (int i = j + 1; i < naoi; ++i)
                for (std::int64_t g = 0; g < ng; ++g)
                    block[ng * (i + static_cast<std::int64_t>(naoi) * j) + g] =
                        sign * block[ng * (j + static_cast<std::int64_t>(naoi) * i) + g];
    }
}
