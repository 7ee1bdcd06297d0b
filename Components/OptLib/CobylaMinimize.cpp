/*
 * Lets a caller work in its own variables while the main loop works in scaled ones.
 * cobyla_minimize chooses the factors, prepares scaled bounds and tolerances in a cobyla_state,
 * runs the loop and converts x back. For each evaluation the loop calls cobyla_evaluate, which
 * goes the other way and hands the user's functions an unscaled point. The total count, the
 * tolerances and the values written by cobyla_evaluate must follow one and the same order, so a
 * change to one needs the same change in the others.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "Components/OptLib/Cobyla.h"
#include "Components/OptLib/CobylaCheckpoint.h"

namespace Vessan {
namespace {

// Each finite bound takes one constraint value, while an infinite one takes none.
unsigned countFinite(unsigned n, const double* values)
{
    unsigned count = 0;
    for (unsigned j = 0; j < n; ++j)
        if (optlib_isfinite(values[j]))
            ++count;
    return count;
}

// Tolerances in the order of the constraint values: inequalities, each equality
// twice, then zero for the bounds.
std::vector<double> constraintTolerances(unsigned total, unsigned m, const optlib_constraint* fc, unsigned p,
                                         const optlib_constraint* h)
{
    // With one inequality record of 2 values, one equality record of 1 value and 3 finite bounds,
    // total is 7: slots 0 and 1 hold the inequality, 2 and 3 the equality twice, and 4 to 6 keep
    // the zero set here.
    std::vector<double> tol(total, 0.0);
    std::size_t i = 0;
    for (unsigned j = 0; j < m; ++j)
        for (unsigned k = 0; k < fc[j].m; ++k)
            tol[i++] = fc[j].tol[k];
    for (unsigned j = 0; j < p; ++j)
        for (int twice = 0; twice < 2; ++twice)
            for (unsigned k = 0; k < h[j].m; ++k)
                tol[i++] = h[j].tol[k];
    return tol;
}

// Radius at which the run ends: the relative tolerance of the first step, or the
// radius at which every variable meets its absolute tolerance, as the x stop test
// asks of every variable. (The largest of the scaled absolute tolerances would end
// a run as soon as the variable with the smallest scale meets its own, before the
// others have moved.)
double finalRadius(unsigned n, double rhobeg, const optlib_stopping* stop, const std::vector<double>& scale)
{
    // With absolute tolerances of 0.01 for both variables and scales 1 and 10, the scaled ones are
    // 0.01 and 0.001, and 0.001 is kept. The factor's magnitude is used because factors can be
    // negative.
    double absolute = std::numeric_limits<double>::infinity();
    for (unsigned j = 0; j < n; ++j)
        absolute = std::min(absolute, stop->xtol_abs[j] / std::fabs(scale[j]));
    return std::max(stop->xtol_rel * rhobeg, n > 0 ? absolute : 0.0);
}

} // namespace

// Divides each step by the first one: steps 2, 4, 1 give factors 1, 2, 0.5, and each scaled step
// is then 2. Steps of opposite sign give a negative factor. A zero first step among unequal ones
// gives infinity or NaN, which cobyla_minimize rejects.
std::vector<double> compute_rescaling(unsigned n, const double* dx)
{
    std::vector<double> scale(n, 1.0);
    bool equal = true;
    for (unsigned j = 1; j < n; ++j)
        if (dx[j] != dx[j - 1])
            equal = false;
    if (!equal)
        for (unsigned j = 1; j < n; ++j)
            scale[j] = dx[j] / dx[0];
    return scale;
}

std::vector<double> rescaled_copy(unsigned n, const double* scale, const double* x)
{
    std::vector<double> copy(x, x + n);
    rescale(n, scale, copy.data(), copy.data());
    return copy;
}

void reorder_bounds(unsigned n, double* lb, double* ub)
{
    for (unsigned j = 0; j < n; ++j)
        if (lb[j] > ub[j])
            std::swap(lb[j], ub[j]);
}

// Works element by element, so x and xs may be the same array. A null scale means a plain copy.
void rescale(unsigned n, const double* scale, const double* x, double* xs)
{
    for (unsigned j = 0; j < n; ++j)
        xs[j] = scale ? x[j] / scale[j] : x[j];
}

void unscale(unsigned n, const double* scale, const double* x, double* xs)
{
    for (unsigned j = 0; j < n; ++j)
        xs[j] = scale ? x[j] * scale[j] : x[j];
}

int cobyla_evaluate(int n, int m, const double* x, double* f, double* con, cobyla_state* state)
{
    const unsigned nu = static_cast<unsigned>(n);
    double* xtmp = state->xtmp.data();
    // The clamping happens in scaled variables, where lb and ub are kept; only then is the copy
    // unscaled in place.
    for (unsigned j = 0; j < nu; ++j)
        xtmp[j] = x[j] < state->lb[j] ? state->lb[j] : (x[j] > state->ub[j] ? state->ub[j] : x[j]);
    unscale(nu, state->scale.data(), xtmp, xtmp);
    const optlib_stopping* stop = state->stop;
    *f = state->f(nu, xtmp, nullptr, state->f_data, *stop->niters_p, *stop->nevals_p);
    // Asked after each user call, so a forced stop prevents further calls. The remaining entries
    // of con are then left unwritten.
    if (optlib_stop_forced(stop))
        return 1;
    std::size_t i = 0;
    for (unsigned j = 0; j < state->m_orig; ++j) {
        const optlib_constraint& c = state->fc[j];
        optlib_eval_constraint(con + i, nullptr, &c, nu, xtmp);
        if (optlib_stop_forced(stop))
            return 1;
        // The user's inequality holds when its value is <= 0, whereas the loop wants values >= 0.
        for (unsigned k = 0; k < c.m; ++k)
            con[i + k] = -con[i + k];
        i += c.m;
    }
    for (unsigned j = 0; j < state->p; ++j) {
        const optlib_constraint& c = state->h[j];
        optlib_eval_constraint(con + i, nullptr, &c, nu, xtmp);
        if (optlib_stop_forced(stop))
            return 1;
        // An equality becomes a pair that can only hold together at zero: a value of 0.3 gives 0.3
        // and -0.3, and the second counts as violated.
        for (unsigned k = 0; k < c.m; ++k)
            con[i + c.m + k] = -con[i + k];
        i += 2 * static_cast<std::size_t>(c.m);
    }
    // The bound constraints see the point itself, not its clamped copy.
    for (unsigned j = 0; j < nu && i < static_cast<std::size_t>(m); ++j) {
        // A lower bound of 1 with x at 0.5 gives -0.5, so the loop sees the violation; the clamped
        // copy would show 0.
        if (optlib_isfinite(state->lb[j]))
            con[i++] = x[j] - state->lb[j];
        if (optlib_isfinite(state->ub[j]))
            con[i++] = state->ub[j] - x[j];
    }
    return 0;
}

// Uses x as the loop's own array: it is scaled just before the call and converted back on each way
// out after that. The early error returns come before the scaling and leave x as given.
optlib_result cobyla_minimize(unsigned n, optlib_func f, void* f_data, unsigned m, optlib_constraint* fc, unsigned p,
                              optlib_constraint* h, const double* lb, const double* ub, double* x, double* minf,
                              optlib_stopping* stop, const double* dx, bool restore, std::string path)
{
    cobyla_state state;
    state.f = std::move(f);
    state.f_data = f_data;
    state.m_orig = m;
    state.fc = fc;
    state.p = p;
    state.h = h;
    state.stop = stop;
    unsigned total = 0;
    try {
        state.scale = compute_rescaling(n, dx);
        // Has to come before the bounds are scaled. If no fitting factors are found, those
        // computed from dx stay in use.
        if (restore)
            cobyla_saved_scales(path, state.scale);
        for (unsigned j = 0; j < n; ++j)
            if (state.scale[j] == 0.0 || !optlib_isfinite(state.scale[j])) {
                optlib_stop_msg(stop, "invalid scaling %g of dimension %d: possible over/underflow?", state.scale[j],
                                static_cast<int>(j));
                return OPTLIB_INVALID_ARGS;
            }
        state.lb = rescaled_copy(n, state.scale.data(), lb);
        state.ub = rescaled_copy(n, state.scale.data(), ub);
        reorder_bounds(n, state.lb.data(), state.ub.data());
        state.xtmp.assign(n, 0.0);
        // Equality values count twice because each is passed on with both signs.
        total = optlib_count_constraints(m, fc) + 2 * optlib_count_constraints(p, h) + countFinite(n, lb) +
                countFinite(n, ub);
        state.con_tol = constraintTolerances(total, m, fc, p, h);
    } catch (const std::bad_alloc&) {
        return OPTLIB_OUT_OF_MEMORY;
    }
    const double rhobeg = std::fabs(dx[0] / state.scale[0]);
    const double rhoend = finalRadius(n, rhobeg, stop, state.scale);
    // Dividing by a factor and multiplying again need not give back the same double, so the
    // original is kept for the case without evaluations.
    const std::vector<double> start(x, x + n);
    rescale(n, state.scale.data(), x, x);
    optlib_result result = OPTLIB_FAILURE;
    try {
        result = cobyla(static_cast<int>(n), static_cast<int>(total), x, minf, rhobeg, rhoend, stop, state.lb.data(),
                        state.ub.data(), 0, cobyla_evaluate, &state, restore, std::move(path));
    } catch (...) {
        // An exception from the user's functions leaves x in the caller's variables.
        unscale(n, state.scale.data(), x, x);
        throw;
    }
    if (*stop->nevals_p == 0) {
        // Nothing was evaluated: the start point comes back exactly as it was given.
        std::copy(start.begin(), start.end(), x);
        return result;
    }
    unscale(n, state.scale.data(), x, x);
    // The loop's point may lie outside the bounds, since cobyla_evaluate clamps only its copy, and
    // unscaling can round past a bound. Clamping to the caller's own bounds settles both.
    for (unsigned j = 0; j < n; ++j) {
        if (x[j] < lb[j])
            x[j] = lb[j];
        if (x[j] > ub[j])
            x[j] = ub[j];
    }
    return result;
}

} // namespace Vessan
