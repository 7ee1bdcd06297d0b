/*
 * Merges neighbouring shells with nested exponent lists into one contracted shell, so that shared
 * primitives need not be repeated for each shell. The shells are scanned once in order, and each
 * either extends the latest run or starts a new one. A run of several shells gets a new exponent
 * list and coefficient matrix appended to a copy of env, while a lone shell keeps its row
 * unchanged. Contractions follow the order of the input shells, and offsets into the old env stay
 * valid because the copy keeps it as its prefix.
 */
#include "geometry/SharedPrimitives.h"

#include <algorithm>
#include <cstddef>

#include "geometry/LibcintApi.h"

namespace {

// libcint's limits on primitives and contracted functions per shell.
constexpr int kMaxPrimitives = 64;
constexpr int kMaxContractions = 64;

const int* row(const int* bas, int shell)
{
    return bas + static_cast<std::ptrdiff_t>(CINT_BAS_SLOTS) * shell;
}

// Number of env entries that atm and bas point into.
std::size_t usedEnvLength(const int* atm, int natm, const int* bas, int nbas)
{
    // Starting here keeps the reserved head of env in the copy even without atoms or shells.
    std::size_t length = CINT_PTR_ENV_START;
    for (int a = 0; a < natm; ++a) {
        const int* r = atm + static_cast<std::ptrdiff_t>(CINT_ATM_SLOTS) * a;
        length = std::max<std::size_t>(length, static_cast<std::size_t>(r[CINT_PTR_COORD]) + 3);
        length = std::max<std::size_t>(length, static_cast<std::size_t>(r[CINT_PTR_ZETA]) + 1);
        // An offset of zero or less counts as no fractional charge.
        if (r[CINT_PTR_FRAC_CHARGE] > 0)
            length = std::max<std::size_t>(length, static_cast<std::size_t>(r[CINT_PTR_FRAC_CHARGE]) + 1);
    }
    for (int s = 0; s < nbas; ++s) {
        const int* r = row(bas, s);
        length = std::max<std::size_t>(length, static_cast<std::size_t>(r[CINT_PTR_EXP]) + r[CINT_NPRIM_OF]);
        // One coefficient for each primitive of each contraction.
        length = std::max<std::size_t>(length, static_cast<std::size_t>(r[CINT_PTR_COEFF]) +
                                                   static_cast<std::size_t>(r[CINT_NPRIM_OF]) * r[CINT_NCTR_OF]);
    }
    return length;
}

std::vector<double> exponents(const int* r, const double* env)
{
    const double* e = env + r[CINT_PTR_EXP];
    return std::vector<double>(e, e + r[CINT_NPRIM_OF]);
}

// Compares exactly and ignores repeats: exponents differing in the last bit are distinct, while
// {2, 2} is contained in {2}.
bool contains(const std::vector<double>& set, const std::vector<double>& part)
{
    return std::all_of(part.begin(), part.end(),
                       [&](double x) { return std::find(set.begin(), set.end(), x) != set.end(); });
}

// A run of shells [first, end) that share primitives; `exps` is the largest exponent list.
struct Group
{
    int first;
    int end;
    std::vector<double> exps;
};

bool joins(const Group& g, const int* bas, int shell, const double* env)
{
    const int* a = row(bas, g.first);
    const int* b = row(bas, shell);
    if (a[CINT_ATOM_OF] != b[CINT_ATOM_OF] || a[CINT_ANG_OF] != b[CINT_ANG_OF] ||
        a[CINT_KAPPA_OF] != b[CINT_KAPPA_OF])
        return false;
    // Contractions add up over the whole run, so the limit applies to the merged shell, not to the
    // newcomer alone.
    int nctr = b[CINT_NCTR_OF];
    for (int s = g.first; s < g.end; ++s)
        nctr += row(bas, s)[CINT_NCTR_OF];
    const std::vector<double> e = exponents(b, env);
    if (nctr > kMaxContractions || e.size() > static_cast<std::size_t>(kMaxPrimitives))
        return false;
    // One list must hold the other. {10, 2, 0.5} and {2, 0.5} merge, but {10, 2} and {2, 0.5} do
    // not, as their union would be longer than either.
    return contains(g.exps, e) || contains(e, g.exps);
}

std::vector<Group> groups(const int* bas, int nbas, const double* env)
{
    std::vector<Group> out;
    for (int s = 0; s < nbas; ++s) {
        if (!out.empty() && joins(out.back(), bas, s, env)) {
            Group& g = out.back();
            std::vector<double> e = exponents(row(bas, s), env);
            // joins has accepted the shell, so a list not contained in the run's must itself
            // contain the run's. Replacing it therefore loses no exponent of an earlier shell.
            if (!contains(g.exps, e))
                g.exps = std::move(e);
            g.end = s + 1;
        } else {
            out.push_back(Group{s, s + 1, exponents(row(bas, s), env)});
        }
    }
    return out;
}

// Appends the group's exponents and its coefficient columns (nprim x nctr,
// column-major) to env and returns its bas row.
std::vector<int> appendGroup(const Group& g, const int* bas, const double* env, std::vector<double>& out)
{
    const int nprim = static_cast<int>(g.exps.size());
    int nctr = 0;
    for (int s = g.first; s < g.end; ++s)
        nctr += row(bas, s)[CINT_NCTR_OF];
    // Positions are kept as indices because growing the vector can move its storage.
    const std::size_t expAt = out.size();
    out.insert(out.end(), g.exps.begin(), g.exps.end());
    const std::size_t coeffAt = out.size();
    // The zeros matter: a primitive that a shell lacks must contribute nothing to that shell's
    // columns.
    out.resize(coeffAt + static_cast<std::size_t>(nprim) * nctr, 0.0);
    int column = 0;
    for (int s = g.first; s < g.end; ++s) {
        const int* r = row(bas, s);
        for (int c = 0; c < r[CINT_NCTR_OF]; ++c, ++column) {
            for (int p = 0; p < r[CINT_NPRIM_OF]; ++p) {
                const double x = env[r[CINT_PTR_EXP] + p];
                // The search succeeds because the run's list contains each member's exponents. For
                // a run list {10, 2, 0.5}, a shell with {2, 0.5} puts its first coefficient at k =
                // 1; in column 1 that is coeffAt + 1 * 3 + 1.
                const auto k = std::find(g.exps.begin(), g.exps.end(), x) - g.exps.begin();
                // A repeated exponent is one primitive: its coefficients add up.
                out[coeffAt + static_cast<std::size_t>(column) * nprim + k] +=
                    env[r[CINT_PTR_COEFF] + c * r[CINT_NPRIM_OF] + p];
            }
        }
    }
    const int* first = row(bas, g.first);
    // The order must match libcint's bas slots, as the caller copies these values in as a complete
    // row.
    return {first[CINT_ATOM_OF], first[CINT_ANG_OF], nprim, nctr, first[CINT_KAPPA_OF],
            static_cast<int>(expAt), static_cast<int>(coeffAt), 0};
}

} // namespace

ShellTable mergeSharedPrimitives(const int* atm, int natm, const int* bas, int nbas, const double* env)
{
    ShellTable table;
    // Must precede the loop: appendGroup takes its offsets from the current end of this vector,
    // while still reading from the caller's env.
    table.env.assign(env, env + usedEnvLength(atm, natm, bas, nbas));
    for (const Group& g : groups(bas, nbas, env)) {
        if (g.end - g.first == 1) {
            const int* r = row(bas, g.first);
            table.bas.insert(table.bas.end(), r, r + CINT_BAS_SLOTS);
        } else {
            const std::vector<int> r = appendGroup(g, bas, env, table.env);
            table.bas.insert(table.bas.end(), r.begin(), r.end());
        }
        ++table.nbas;
    }
    return table;
}
