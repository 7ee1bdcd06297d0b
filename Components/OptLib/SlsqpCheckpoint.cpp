/*
 * Saves and restores a run of the iteration as keyed entries in a checkpoint file. Saving gathers
 * the counters, arrays, state scalars and the driver's pending request in a writer and hands the
 * text to one write call. Loading parses the file, checks integers against ranges and sizes
 * against the problem, and fills local copies; the caller's storage is touched after the last
 * check has passed. Both directions repeat the same key names, so a key changed on one side must
 * change on the other.
 */
#include "Components/OptLib/SlsqpCheckpoint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "Components/OptLib/OptlibCheckpoint.h"

namespace Vessan {
namespace {

constexpr long long kIntMin = INT_MIN;
constexpr long long kIntMax = INT_MAX;

// The pointer x0 is left out here; slsqp_save_break_point() adds the value behind it as an entry
// of its own.
void writeState(CheckpointWriter& out, const slsqp_state& s)
{
    out.number("t", s.t);
    out.number("f0", s.f0);
    out.number("h1", s.h1);
    out.number("h2", s.h2);
    out.number("h3", s.h3);
    out.number("h4", s.h4);
    out.number("n1", s.n1);
    out.number("n2", s.n2);
    out.number("n3", s.n3);
    out.number("t0", s.t0);
    out.number("gs", s.gs);
    out.number("tol", s.tol);
    out.number("line", s.line);
    out.number("alpha", s.alpha);
    out.number("iexact", s.iexact);
    out.number("incons", s.incons);
    out.number("ireset", s.ireset);
    out.number("itermx", s.itermx);
}

// A refused entry leaves value alone. The cast loses nothing as long as the caller's bounds lie
// within the range of int.
bool readInt(CheckpointReader& in, const char* key, long long minimum, long long maximum, int& value)
{
    long long read = 0;
    if (!in.integer(key, minimum, maximum, read))
        return false;
    value = static_cast<int>(read);
    return true;
}

// The objective values: null stands for a value that was not finite, which for
// these two can only be the +infinity of "nothing evaluated yet" or of a point
// whose value was unusable (both act the same in the driver).
bool readObjective(CheckpointReader& in, const char* key, double& value)
{
    if (!in.number(key, value))
        return false;
    if (std::isnan(value))
        value = std::numeric_limits<double>::infinity();
    return true;
}

bool readPending(CheckpointReader& in, SlsqpPending& p)
{
    return readInt(in, "iter", 0, kIntMax, p.iter) && readInt(in, "want_grad", 0, 1, p.want_grad) &&
           readInt(in, "mode", kIntMin, kIntMax, p.mode) && readInt(in, "prev_mode", kIntMin, kIntMax, p.prev_mode) &&
           readObjective(in, "fcur", p.fcur) && readObjective(in, "fprev", p.fprev);
}

// The state, whose sizes must be those of this problem: the iteration indexes its
// arrays with them.
bool readState(CheckpointReader& in, unsigned n, slsqp_state& s)
{
    // Computed in long long because n1 * n no longer fits an int from n = 46341 on. For n = 3 the
    // file must hold 4, 6 and 7.
    const long long n1 = static_cast<long long>(n) + 1;
    const long long n2 = n1 * n / 2;
    // Equal lower and upper bounds for n1, n2 and n3 demand an exact match, so a file from a
    // problem of another size is refused.
    bool good = in.number("t", s.t) && in.number("f0", s.f0) && in.number("h1", s.h1) && in.number("h2", s.h2) &&
                in.number("h3", s.h3) && in.number("h4", s.h4) && readInt(in, "n1", n1, n1, s.n1) &&
                readInt(in, "n2", n2, n2, s.n2) && readInt(in, "n3", n2 + 1, n2 + 1, s.n3) &&
                in.number("t0", s.t0) && in.number("gs", s.gs) && in.number("tol", s.tol) &&
                readInt(in, "line", 0, kIntMax, s.line) && in.number("alpha", s.alpha) &&
                readInt(in, "iexact", 0, 1, s.iexact) && readInt(in, "incons", 0, kIntMax, s.incons) &&
                readInt(in, "ireset", 0, kIntMax, s.ireset) && readInt(in, "itermx", kIntMin, kIntMax, s.itermx);
    // The entry has to be present, but its value is dropped: the caller's array stays the source
    // of x0.
    double x0 = 0.0;
    return good && in.number("x0", x0);
}

} // namespace

bool slsqp_save_break_point(const std::string& path, slsqp_state state, const double* work, const double* w,
                            const int* jw, int nevals, int niters, int len_work, int len_w, int len_jw,
                            const SlsqpPending& pending)
{
    CheckpointWriter out;
    out.integer("nevals_p", nevals);
    out.integer("niters_p", niters);
    out.numbers("work", work, static_cast<std::size_t>(len_work));
    out.numbers("w", w, static_cast<std::size_t>(len_w));
    out.integers("jw", jw, static_cast<std::size_t>(len_jw));
    writeState(out, state);
    // n1 stays 0 until the iteration has started, so n1 > 1 tells that there is at least one
    // variable and x0[0] may be read.
    out.number("x0", state.x0 && state.n1 > 1 ? state.x0[0] : 0.0);
    out.integer("iter", pending.iter);
    out.integer("want_grad", pending.want_grad);
    out.integer("mode", pending.mode);
    out.integer("prev_mode", pending.prev_mode);
    out.number("fcur", pending.fcur);
    out.number("fprev", pending.fprev);
    return optlib_write_checkpoint(path, out.text());
}

bool slsqp_load_break_point(const std::string& path, unsigned n, slsqp_state* state, double* work, double* w,
                            int* jw, int* nevals, int* niters, int len_work, int len_w, int len_jw,
                            SlsqpPending* pending, std::string& reason)
{
    CheckpointReader in;
    SlsqpPending p;
    std::vector<double> readWork(static_cast<std::size_t>(len_work));
    std::vector<double> readW(static_cast<std::size_t>(len_w));
    std::vector<int> readJw(static_cast<std::size_t>(len_jw));
    int readEvals = 0, readIters = 0;
    slsqp_state s;
    // Parsing has to come first, and the chain stops at the first entry that fails, before any
    // later one is looked at.
    const bool good = in.parse(path) && readPending(in, p) && in.numbers("work", readWork.size(), readWork.data()) &&
                      in.numbers("w", readW.size(), readW.data()) &&
                      in.integers("jw", readJw.size(), kIntMin, kIntMax, readJw.data()) &&
                      readInt(in, "nevals_p", 0, kIntMax, readEvals) && readInt(in, "niters_p", 0, kIntMax, readIters) &&
                      readState(in, n, s);
    if (!good) {
        reason = in.reason();
        return false;
    }
    std::copy(readWork.begin(), readWork.end(), work);
    std::copy(readW.begin(), readW.end(), w);
    std::copy(readJw.begin(), readJw.end(), jw);
    *nevals = readEvals;
    *niters = readIters;
    // s was built with a null x0, so without this line the assignment below would wipe the
    // caller's reference to its array.
    s.x0 = state->x0;
    *state = s;
    *pending = p;
    return true;
}

} // namespace Vessan
