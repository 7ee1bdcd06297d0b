#pragma once
// The coupled-cluster excitation terms of the unitary coupled-cluster ansatz:
// doubles (four blocks) and then singles from the occupied to the virtual spin
// orbitals, one parameter per excitation (or per spin-adapted pair), consumed in
// a fixed order that initial-parameter producers follow.
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Core/Variational/Expression/var.h"

namespace Vessan {
namespace CCExcitations {

// Excitations whose parameter is smaller than this in magnitude are left out
// when the cutoff is on.
constexpr double kCutoff = 0.0001;

inline double valueOf(double p) { return p; }
inline double valueOf(const Variational::var& p) { return p.scalar(); }

inline std::complex<double> coefficientOf(double p) { return {p, 0.0}; }
inline complex_var coefficientOf(const Variational::var& p) { return complex_var(p, Variational::var(0.0)); }

// Same-spin coefficient of a restricted double: the difference of the two
// parameters; under the cutoff the variational form keeps its build-time value.
inline std::complex<double> differenceOf(double p1, double p2, bool) { return {p1 - p2, 0.0}; }
inline complex_var differenceOf(const Variational::var& p1, const Variational::var& p2, bool cutoff)
{
    using Variational::var;
    if (cutoff)
        return complex_var(var(p1.scalar() - p2.scalar()), var(0.0));
    return complex_var(p1 - p2, var(0.0));
}

inline std::string doubleText(std::size_t c1, std::size_t c2, std::size_t a1, std::size_t a2)
{
    return std::to_string(c1) + "+ " + std::to_string(c2) + "+ " + std::to_string(a1) + " " + std::to_string(a2);
}

inline std::string singleText(std::size_t c, std::size_t a) { return std::to_string(c) + "+ " + std::to_string(a); }

struct Settings {
    std::size_t qubits;
    std::size_t electrons;
    std::string level;
    bool restricted;
    bool cutoff;
};

// Terms keyed by text (byte order). Assumes qubits >= electrons; a parameter
// vector shorter than the count raises std::out_of_range instead of being overread.
template <class Param, class Coef>
std::map<std::string, Coef> generate(const Settings& s, const std::vector<Param>& params)
{
    std::map<std::string, Coef> terms;
    if (s.qubits == s.electrons)
        return terms;
    const std::size_t o = s.electrons / 2;
    const std::size_t n = s.qubits / 2;
    std::size_t cursor = 0;
    auto take = [&]() -> const Param& { return params.at(cursor++); };
    auto kept = [&](double value) { return !s.cutoff || std::fabs(value) >= kCutoff; };
    auto add = [&](const std::string& text, const Coef& c) { terms.emplace(text, c); };
    // One parameter for both spin partners (restricted) or one each.
    auto pair = [&](const std::string& first, const std::string& second) {
        if (s.restricted) {
            const Param& p = take();
            if (kept(valueOf(p))) {
                add(first, coefficientOf(p));
                add(second, coefficientOf(p));
            }
            return;
        }
        const Param& p1 = take();
        if (kept(valueOf(p1)))
            add(first, coefficientOf(p1));
        const Param& p2 = take();
        if (kept(valueOf(p2)))
            add(second, coefficientOf(p2));
    };

    if (s.level.find('D') != std::string::npos) {
        for (std::size_t i = 0; i < o; ++i)
            for (std::size_t a = o; a < n; ++a) {
                const Param& p = take();
                if (kept(valueOf(p)))
                    add(doubleText(2 * a + 1, 2 * a, 2 * i, 2 * i + 1), coefficientOf(p));
            }
        for (std::size_t i = 0; i < o; ++i)
            for (std::size_t a = o; a < n; ++a)
                for (std::size_t b = a + 1; b < n; ++b)
                    pair(doubleText(2 * b + 1, 2 * a, 2 * i, 2 * i + 1), doubleText(2 * b, 2 * a + 1, 2 * i + 1, 2 * i));
        for (std::size_t i = 0; i < o; ++i)
            for (std::size_t j = i + 1; j < o; ++j)
                for (std::size_t a = o; a < n; ++a)
                    pair(doubleText(2 * a + 1, 2 * a, 2 * i, 2 * j + 1), doubleText(2 * a, 2 * a + 1, 2 * i + 1, 2 * j));
        for (std::size_t i = 0; i < o; ++i)
            for (std::size_t j = i + 1; j < o; ++j)
                for (std::size_t a = o; a < n; ++a)
                    for (std::size_t b = a + 1; b < n; ++b) {
                        const std::string t1 = doubleText(2 * b + 1, 2 * a, 2 * i, 2 * j + 1);
                        const std::string t2 = doubleText(2 * b, 2 * a + 1, 2 * i + 1, 2 * j);
                        const std::string t3 = doubleText(2 * b + 1, 2 * a, 2 * j, 2 * i + 1);
                        const std::string t4 = doubleText(2 * b, 2 * a + 1, 2 * j + 1, 2 * i);
                        const std::string t5 = doubleText(2 * b, 2 * a, 2 * i, 2 * j);
                        const std::string t6 = doubleText(2 * b + 1, 2 * a + 1, 2 * i + 1, 2 * j + 1);
                        if (!s.restricted) {
                            for (const std::string* t : {&t1, &t2, &t3, &t4, &t5, &t6}) {
                                const Param& p = take();
                                if (kept(valueOf(p)))
                                    add(*t, coefficientOf(p));
                            }
                            continue;
                        }
                        const Param& p1 = take();
                        const Param& p2 = take();
                        if (kept(valueOf(p1))) {
                            add(t1, coefficientOf(p1));
                            add(t2, coefficientOf(p1));
                        }
                        if (kept(valueOf(p2))) {
                            add(t3, coefficientOf(p2));
                            add(t4, coefficientOf(p2));
                        }
                        if (kept(valueOf(p1) - valueOf(p2))) {
                            add(t5, differenceOf(p1, p2, s.cutoff));
                            add(t6, differenceOf(p1, p2, s.cutoff));
                        }
                    }
    }
    if (s.level.find('S') != std::string::npos)
        for (std::size_t i = 0; i < o; ++i)
            for (std::size_t a = o; a < n; ++a)
                pair(singleText(2 * a, 2 * i), singleText(2 * a + 1, 2 * i + 1));
    return terms;
}

} // namespace CCExcitations
} // namespace Vessan
