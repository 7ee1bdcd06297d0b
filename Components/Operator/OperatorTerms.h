#pragma once
// Term and coefficient helpers shared by the Pauli and fermion operator templates.
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/Variational/var.h"

namespace Vessan {
namespace OperatorTerms {

constexpr double kDefaultThreshold = 1e-6;

// printf "%f" text (six decimals), in the "C" locale whatever the process's.
std::string formatFixed(double value);

// Value of one coefficient part, brought up to date from its leaves.
double evaluatePart(const Variational::var& part);

// (a.re b.re - a.im b.im) + (a.re b.im + a.im b.re) i, as numbers or as nodes.
std::complex<double> product(const std::complex<double>& a, const std::complex<double>& b);
complex_var product(const complex_var& a, const complex_var& b);

// Which part of a variational sum is built first (the node order is observable
// through the parents' link order).
enum class PartOrder { RealFirst, ImaginaryFirst };

inline std::complex<double> sum(const std::complex<double>& a, const std::complex<double>& b, PartOrder)
{
    return a + b;
}
complex_var sum(const complex_var& a, const complex_var& b, PartOrder order);

inline bool modulusAbove(const std::complex<double>& c, double threshold)
{
    return std::hypot(c.real(), c.imag()) > std::fabs(threshold);
}

// Terms ((structure, key), coefficient) with equal keys combined: the first term
// of a key gives the structure, `add(sum, next)` folds the coefficients, and the
// result lists the keys in byte order, keeping those that `keep(sum)` accepts.
template <class Term, class Add, class Keep>
std::vector<Term> mergeByKey(const std::vector<Term>& terms, Add add, Keep keep)
{
    using Structure = typename Term::first_type::first_type;
    using Coefficient = typename Term::second_type;
    std::map<std::string, Coefficient> sums;
    std::map<std::string, Structure> structures;
    for (const Term& term : terms) {
        const std::string& key = term.first.second;
        auto found = sums.find(key);
        if (found == sums.end()) {
            sums.emplace(key, term.second);
            structures.emplace(key, term.first.first);
        } else {
            found->second = add(found->second, term.second);
        }
    }
    std::vector<Term> merged;
    for (const auto& [key, sum] : sums)
        if (keep(sum))
            merged.emplace_back(std::make_pair(structures.at(key), key), sum);
    return merged;
}

// "{", one "\n"-led line per term (`separator` between them), "\n" when there was a term, "}".
template <class Term, class Line>
std::string bracedLines(const std::vector<Term>& terms, Line line, const char* separator)
{
    std::string text = "{";
    for (std::size_t i = 0; i < terms.size(); ++i) {
        text += "\n" + line(terms[i]);
        if (i + 1 < terms.size())
            text += separator;
    }
    if (!terms.empty())
        text += "\n";
    return text + "}";
}

} // namespace OperatorTerms
} // namespace Vessan
