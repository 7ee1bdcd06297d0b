#pragma once
// Term and coefficient helpers shared by the Pauli and fermion operator templates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <complex>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Vessan {

class complex_var;
namespace Variational {
class var;
}

namespace OperatorTerms {

constexpr double kDefaultThreshold = 1e-6;

// printf "%f" text (six decimals), in the "C" locale whatever the process's.
std::string formatFixed(double value);

// Value of one coefficient part, brought up to date from its leaves.
double evaluatePart(const Variational::var& part);

// (a.re b.re - a.im b.im) + (a.re b.im + a.im b.re) i, as numbers or as nodes.
std::complex<double> product(const std::complex<double>& a, const std::complex<double>& b);
complex_var product(const complex_var& a, const complex_var& b);

// Each part times -1 on its own: numbers negate, nodes become multiply(part,
// new leaf -1.0), the real part's first. Not the complex product with (-1, 0).
inline std::complex<double> eachPartNegated(const std::complex<double>& c) { return -c; }
complex_var eachPartNegated(const complex_var& c);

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
std::vector<Term> mergeByKey(std::vector<Term> terms, Add add, Keep keep)
{
    // Positions sorted by key (equal keys in list order) give each key its group
    // and its first term; the sums then fold in list order, as the terms come.
    std::vector<std::size_t> order(terms.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&terms](std::size_t a, std::size_t b) {
        return terms[a].first.second < terms[b].first.second;
    });
    std::vector<std::size_t> group(terms.size());
    std::vector<std::size_t> firsts;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || terms[order[k]].first.second != terms[order[k - 1]].first.second)
            firsts.push_back(order[k]);
        group[order[k]] = firsts.size() - 1;
    }
    std::vector<typename Term::second_type> sums;
    sums.reserve(firsts.size());
    for (std::size_t first : firsts)
        sums.push_back(terms[first].second);
    for (std::size_t i = 0; i < terms.size(); ++i)
        if (firsts[group[i]] != i)
            sums[group[i]] = add(sums[group[i]], terms[i].second);
    std::vector<Term> merged;
    for (std::size_t g = 0; g < firsts.size(); ++g)
        if (keep(sums[g]))
            merged.emplace_back(std::move(terms[firsts[g]].first), std::move(sums[g]));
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
