/*
 * Stores a COBYLA run as named values and reads them back into a run of the same problem. Saving
 * gathers everything in a CheckpointWriter and hands the text over in one call. Loading fills
 * local copies, compares them with the problem in the state record and copies them out only after
 * the last check has passed. Bounds are compared in scaled variables, so the saved scale factors
 * have to be taken over before the state's bounds are built and the load is called.
 */
#include "Components/OptLib/CobylaCheckpoint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "Components/OptLib/OptlibCheckpoint.h"

namespace Vessan {
namespace {

// Compares bound by bound through optlib_same_bound with the run's scaled bounds; the first
// difference refuses the file and names the key.
bool readBounds(CheckpointReader& in, const char* key, const std::vector<double>& run)
{
    std::vector<double> read(run.size());
    if (!in.numbers(key, read.size(), read.data()))
        return false;
    for (std::size_t i = 0; i < run.size(); ++i)
        if (!optlib_same_bound(read[i], run[i]))
            return in.refuse(std::string("its \"") + key + "\" differ from this run's bounds");
    return true;
}

// The expected count arrives as long long, which holds the whole unsigned range, so the comparison
// cannot wrap.
bool readCount(CheckpointReader& in, const char* key, long long expected)
{
    long long read = 0;
    if (in.integer(key, 0, UINT_MAX, read) && read != expected)
        return in.refuse(std::string("its \"") + key + "\" is " + std::to_string(read) + ", this run's is " +
                         std::to_string(expected));
    return in.good();
}

// Leaves value alone unless the number read is 0 or 1.
bool readFlag(CheckpointReader& in, const char* key, int& value)
{
    long long read = 0;
    if (!in.integer(key, 0, 1, read))
        return false;
    value = static_cast<int>(read);
    return true;
}

} // namespace

std::size_t cobyla_workspace_size(int n, int m)
{
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t mm = static_cast<std::size_t>(m);
    // For n = 2 and m = 3 this is 2 * (6 + 6 + 11) + 12 + 6 = 64. The operands are widened first,
    // so the products are not formed in int.
    return nn * (3 * nn + 2 * mm + 11) + 4 * mm + 6;
}

bool cobyla_save_break_point(std::string path, const cobyla_state* state, int nevals, int niters, const double* x,
                             const double* w, const int* iact, int n, int m, const CobylaScalars& scalars)
{
    CheckpointWriter out;
    out.integer("nevals_p", nevals);
    out.integer("niters_p", niters);
    out.numbers("w", w, cobyla_workspace_size(n, m));
    out.numbers("x", x, static_cast<std::size_t>(n));
    out.numbers("lb", state->lb.data(), state->lb.size());
    out.numbers("ub", state->ub.data(), state->ub.size());
    out.numbers("xtmp", state->xtmp.data(), state->xtmp.size());
    // One entry more than there are constraints, because the objective is numbered m + 1 in the
    // active list.
    out.integers("iact", iact, static_cast<std::size_t>(m) + 1);
    out.unsignedInteger("m_orig", state->m_orig);
    out.unsignedInteger("p", state->p);
    // Without constraint values there is no first tolerance.
    out.number("con_tol", m > 0 ? state->con_tol[0] : 0.0);
    out.number("scale", state->scale[0]);
    out.numbers("scales", state->scale.data(), state->scale.size());
    out.integer("iflag", scalars.iflag);
    out.integer("ibrnch", scalars.ibrnch);
    out.number("parsig", scalars.parsig);
    out.number("minf", scalars.minf);
    out.number("rhobeg", scalars.rhobeg);
    out.number("rhoend", scalars.rhoend);
    out.number("rho", scalars.rho);
    out.number("parmu", scalars.parmu);
    return optlib_write_checkpoint(path, out.text());
}

// Reads into a local vector first, so a failed read or a bad factor leaves scale as it was. Zero
// is turned down because variables are divided by these factors.
bool cobyla_saved_scales(const std::string& path, std::vector<double>& scale)
{
    CheckpointReader in;
    std::vector<double> read(scale.size());
    if (!in.parse(path) || !in.numbers("scales", read.size(), read.data()))
        return false;
    if (!std::all_of(read.begin(), read.end(), [](double v) { return std::isfinite(v) && v != 0.0; }))
        return false;
    scale = read;
    return true;
}

bool cobyla_load_break_point(std::string path, cobyla_state* state, int* nevals, int* niters, double* x, double* w,
                             int* iact, int n, int m, CobylaScalars& scalars)
{
    CheckpointReader in;
    in.parse(path);
    CobylaScalars read;
    long long evals = 0, iters = 0;
    std::vector<double> workspace(cobyla_workspace_size(n, m));
    std::vector<double> point(static_cast<std::size_t>(n));
    std::vector<double> xtmp(static_cast<std::size_t>(n));
    std::vector<int> active(static_cast<std::size_t>(m) + 1);
    double conTol = 0.0, scale = 0.0;
    // The results of the single reads are not looked at here; in.good() decides once, before
    // anything reaches the caller.
    readFlag(in, "iflag", read.iflag);
    readFlag(in, "ibrnch", read.ibrnch);
    in.number("parsig", read.parsig);
    in.number("minf", read.minf);
    in.number("rhobeg", read.rhobeg);
    in.number("rhoend", read.rhoend);
    in.number("rho", read.rho);
    in.number("parmu", read.parmu);
    in.numbers("w", workspace.size(), workspace.data());
    in.numbers("x", point.size(), point.data());
    in.numbers("xtmp", xtmp.size(), xtmp.data());
    readBounds(in, "lb", state->lb);
    readBounds(in, "ub", state->ub);
    in.integers("iact", active.size(), 0, m + 1, active.data());
    readCount(in, "m_orig", state->m_orig);
    readCount(in, "p", state->p);
    if (m > 0)
        in.number("con_tol", conTol);
    // An exact comparison, which holds when the run has taken its factors from this same file.
    if (in.number("scale", scale) && scale != state->scale[0])
        in.refuse("its first scale factor differs from this run's");
    in.integer("nevals_p", 0, INT_MAX, evals);
    in.integer("niters_p", 0, INT_MAX, iters);
    if (in.good() && !(std::isfinite(read.rho) && read.rho > 0))
        in.refuse("its trust-region radius is not a positive number");
    if (in.good() && !std::all_of(point.begin(), point.end(), [](double v) { return std::isfinite(v); }))
        in.refuse("its point is not finite");
    // Written as a negated comparison so that NaN is refused as well.
    if (in.good() && m > 0 && !(conTol >= 0))
        in.refuse("its constraint tolerance is negative");
    if (!in.good()) {
        optlib_report_refused_restore(path, in.reason());
        return false;
    }
    // null stands for a value that was not finite; the best value starts at +inf.
    if (std::isnan(read.minf))
        read.minf = std::numeric_limits<double>::infinity();
    // Nothing can be refused from here on. The array w must have room for cobyla_workspace_size(n,
    // m) values, and x receives the point in scaled variables.
    scalars = read;
    std::copy(workspace.begin(), workspace.end(), w);
    std::copy(point.begin(), point.end(), x);
    state->xtmp = xtmp;
    std::copy(active.begin(), active.end(), iact);
    if (m > 0)
        state->con_tol[0] = conTol;
    *nevals = static_cast<int>(evals);
    *niters = static_cast<int>(iters);
    return true;
}

} // namespace Vessan
