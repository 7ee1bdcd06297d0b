/*
 * Minimises a function of one variable in two stages. bracketMinimum walks downhill with growing
 * steps until the value stops falling; brentMinimize then shrinks that bracket with parabolic
 * steps, or golden-section steps where the parabola is unusable. Only the numeric half of a
 * LineValue is compared. The key travels with it, so the final state holds the key that belongs to
 * xmin.
 */
#include "Components/Optimizer/PowellLineSearch.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Vessan {
namespace {

// kGrowth is the golden ratio, by which downhill steps lengthen; kGolden is 2 - 1.618034, the
// share of an interval a golden-section step covers.
const double kGrowth = 1.618034;
const double kGolden = 0.381966;
// kTiny keeps the parabola's denominator away from zero; kMinTolerance keeps the tolerance
// positive when x is 0.
const double kTiny = 1e-21;
const double kMinTolerance = 1e-11;

} // namespace

std::array<BracketPoint, 3> bracketMinimum(const LineFunction& f, double xa, double xb, double grow_limit,
                                           std::size_t iteration_limit)
{
    LineValue fa = f(xa);
    LineValue fb = f(xb);
    // Orders the points so that going from xa to xb never climbs. From 0 and 1 the third point is
    // 2.618034, or -1.618034 after a swap.
    if (fb.second > fa.second) {
        std::swap(xa, xb);
        std::swap(fa, fb);
    }
    double xc = xb + kGrowth * (xb - xa);
    LineValue fc = f(xc);
    std::size_t count = 0;
    while (fc.second < fb.second) {
        const double tmp1 = (xb - xa) * (fb.second - fc.second);
        const double tmp2 = (xb - xc) * (fb.second - fa.second);
        const double val = tmp2 - tmp1;
        const double denominator = std::abs(val) < kTiny ? 2.0 * kTiny : 2.0 * val;
        // The vertex of the parabola through the three points. For (x - 3)^2 at 0, 1 and 2.618034,
        // val is about 4.236 and w comes out as 3.
        double w = xb - ((xb - xc) * tmp2 - (xb - xa) * tmp1) / denominator;
        // Caps the jump at grow_limit times the last step, as a nearly straight parabola puts its
        // vertex very far away.
        const double wlim = xb + grow_limit * (xc - xb);
        if (count > iteration_limit) {
            std::cout << "Too many iterations." << std::endl;
            break;
        }
        ++count;
        LineValue fw;
        // The vertex lies between xb and xc: a value below fc or above fb completes a bracket at
        // once; otherwise the vertex is dropped for a plain step past xc.
        if ((w - xc) * (xb - w) > 0.0) {
            fw = f(w);
            if (fw.second < fc.second)
                return {BracketPoint{xb, fb}, BracketPoint{w, fw}, BracketPoint{xc, fc}};
            if (fw.second > fb.second)
                return {BracketPoint{xa, fa}, BracketPoint{xb, fb}, BracketPoint{w, fw}};
            w = xc + kGrowth * (xc - xb);
            fw = f(w);
        } else if ((w - wlim) * (wlim - xc) >= 0.0) {
            w = wlim;
            fw = f(w);
        } else if ((w - wlim) * (xc - w) > 0.0) {
            fw = f(w);
            // Still falling at w, so the points move up by one and a further step is tried beyond
            // it.
            if (fw.second < fc.second) {
                xb = xc;
                xc = w;
                w = xc + kGrowth * (xc - xb);
                fb = fc;
                fc = fw;
                fw = f(w);
            }
        } else {
            w = xc + kGrowth * (xc - xb);
            fw = f(w);
        }
        // Drops the oldest point. Each value is moved on before its variable is overwritten, so
        // this order matters.
        xa = xb;
        fa = std::move(fb);
        xb = xc;
        fb = std::move(fc);
        xc = w;
        fc = std::move(fw);
    }
    return {BracketPoint{xa, fa}, BracketPoint{xb, fb}, BracketPoint{xc, fc}};
}

void brentMinimize(const LineFunction& f, BrentState& state)
{
    const auto bracket = bracketMinimum(f, 0.0, 1.0, 110.0, 1000);
    // x is the best point so far, w the second best and v the earlier w; the parabola goes through
    // these three.
    double x = bracket[1].x;
    double w = x;
    double v = x;
    LineValue fx = f(x);
    LineValue fw = fx;
    LineValue fv = fx;
    // The bracket may run downwards, so its ends are sorted to keep a below b.
    double a = std::min(bracket[0].x, bracket[2].x);
    double b = std::max(bracket[0].x, bracket[2].x);
    double e = 0.0;
    for (std::size_t count = 0; count < state.iteration_limit; ++count) {
        const double tol1 = state.tolerance * std::abs(x) + kMinTolerance;
        const double tol2 = 2.0 * tol1;
        const double xmid = 0.5 * (a + b);
        // True once both ends of the interval lie within tol2 of x.
        if (std::abs(x - xmid) < tol2 - 0.5 * (b - a))
            break;
        double step;
        if (std::abs(e) <= tol1) {
            // Steps into the larger part of the interval. With x = 1 in [0, 2.618], e is 1.618 and
            // the step 0.618.
            e = x >= xmid ? a - x : b - x;
            step = kGolden * e;
        } else {
            const double r1 = (x - w) * (fx.second - fv.second);
            const double r2 = (x - v) * (fx.second - fw.second);
            double p = (x - v) * r2 - (x - w) * r1;
            double q = 2.0 * (r2 - r1);
            // Moves the sign into p so that q is not negative and the bounds can be tested by
            // multiplication.
            if (q > 0.0)
                p = -p;
            q = std::abs(q);
            const double e_old = e;
            e = 0.0;
            // The parabolic step must land strictly inside (a, b) and be shorter than half of
            // e_old. With q = 0 these tests fail, so p / q never divides by zero.
            if (p > q * (a - x) && p < q * (b - x) && std::abs(p) < std::abs(0.5 * q * e_old)) {
                step = p / q;
                const double u = x + step;
                if (u - a < tol2 || b - u < tol2)
                    step = xmid - x >= 0.0 ? tol1 : -tol1;
            } else {
                e = x >= xmid ? a - x : b - x;
                step = kGolden * e;
            }
        }
        // No trial is closer than tol1 to x, where differences in value would be mostly rounding.
        const double u = std::abs(step) >= tol1 ? x + step : (step >= 0.0 ? x + tol1 : x - tol1);
        LineValue fu = f(u);
        // A worse trial becomes the interval's end on its own side, so x stays inside; it may
        // still replace w or v.
        if (fu.second > fx.second) {
            if (u < x)
                a = u;
            else
                b = u;
            if (fu.second <= fw.second || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu.second <= fv.second || v == x || v == w) {
                v = u;
                fv = fu;
            }
        } else {
            // A trial at least as good takes over as x, and the old x becomes the end behind it.
            // v, w and x shift in this order so that no point is lost.
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        }
    }
    // Also reached when the iteration limit runs out, with the best point found so far.
    state.xmin = x;
    state.value = fx;
}

} // namespace Vessan
