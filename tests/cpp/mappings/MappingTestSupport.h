#pragma once
// Test support for the mappings: fixture readers, operators from text rows,
// dense matrices by occupation-number sign counting, basis changes of the
// encodings written from their definitions, and molecular Hamiltonians.
#include <complex>
#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "tests/cpp/operators/DenseOperators.h"

namespace Vessan::MappingTests {

using Complex = std::complex<double>;
using Dense = Eigen::MatrixXcd;
using Vessan::FermionOperator;
using Vessan::PauliOperator;

struct Row {
    Complex c;
    std::string text;
};
using Rows = std::vector<Row>;

// "re im text..." lines.
inline Rows readRows(std::istream& in, std::size_t count)
{
    Rows rows;
    std::string line;
    for (std::size_t k = 0; k < count && std::getline(in, line); ++k) {
        std::istringstream fields(line);
        double re = 0, im = 0;
        fields >> re >> im;
        std::string rest;
        std::getline(fields, rest);
        rows.push_back({Complex(re, im), Vessan::trim(rest)});
    }
    return rows;
}

inline std::ifstream openFixture(const std::string& name)
{
    std::ifstream in(std::string(ZARNEX_TEST_FIXTURES_DIR) + name);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    return in;
}

// "<tag> <count>" followed by the rows.
inline Rows readBlock(std::istream& in, const std::string& tag)
{
    std::string line;
    while (std::getline(in, line) && line.empty()) {
    }
    std::istringstream head(line);
    std::string found;
    std::size_t count = 0;
    head >> found >> count;
    if (found != tag)
        throw std::runtime_error("expected block " + tag + ", found " + found);
    return readRows(in, count);
}

inline FermionOperator fermionFromRows(const Rows& rows)
{
    FermionOperator op;
    for (const Row& row : rows)
        op.insertData(row.text, row.c);
    return op;
}

// Key text to coefficient; keys are the canonical texts.
inline std::map<std::string, Complex> termMap(const PauliOperator& op)
{
    std::map<std::string, Complex> out;
    for (const auto& term : op.data())
        out[term.first.second] += term.second;
    return out;
}

inline std::map<std::string, Complex> termMap(const Rows& rows)
{
    std::map<std::string, Complex> out;
    for (const Row& row : rows)
        out[row.text] += row.c;
    return out;
}

// Largest coefficient difference over the union of keys.
inline double termDistance(const std::map<std::string, Complex>& a, const std::map<std::string, Complex>& b)
{
    double worst = 0;
    for (const auto& [key, c] : a) {
        auto it = b.find(key);
        worst = std::max(worst, std::abs(c - (it == b.end() ? Complex() : it->second)));
    }
    for (const auto& [key, c] : b)
        if (!a.count(key))
            worst = std::max(worst, std::abs(c));
    return worst;
}

// Fermion operator on n modes; bit p of a basis index is the occupation of mode p.
// Each term's ladder operators act right to left on every basis state, with the
// sign (-1)^(occupied modes below p).
inline Dense fermionDense(const FermionOperator& op, int n)
{
    const unsigned dim = 1u << n;
    Dense out = Dense::Zero(dim, dim);
    for (const auto& term : op.data()) {
        const auto& acts = term.first.first;
        for (unsigned b = 0; b < dim; ++b) {
            unsigned state = b;
            double sign = 1;
            bool alive = true;
            for (auto it = acts.rbegin(); it != acts.rend() && alive; ++it) {
                const unsigned bit = 1u << it->first;
                const bool occupied = (state & bit) != 0;
                if (occupied == it->second) {
                    alive = false;
                    break;
                }
                if (__builtin_popcount(state & (bit - 1)) % 2)
                    sign = -sign;
                state ^= bit;
            }
            if (alive)
                out(state, b) += term.second * sign;
        }
    }
    return out;
}

inline Dense pauliDense(const PauliOperator& op, int n) { return OperatorTests::densePauli(op.data(), n); }

// Permutation E with E(encode(f), f) = 1: the qubit state that stores occupation f.
inline Dense encodingMatrix(const std::function<unsigned(unsigned)>& encode, int n)
{
    const unsigned dim = 1u << n;
    Dense e = Dense::Zero(dim, dim);
    for (unsigned f = 0; f < dim; ++f)
        e(encode(f), f) = 1;
    return e;
}

// Qubit q stores the parity of the modes in ranges[q] (bit masks).
inline std::function<unsigned(unsigned)> parityEncoding(const std::vector<unsigned>& ranges)
{
    return [ranges](unsigned f) {
        unsigned b = 0;
        for (std::size_t q = 0; q < ranges.size(); ++q)
            if (__builtin_popcount(f & ranges[q]) % 2)
                b |= 1u << q;
        return b;
    };
}

inline unsigned rangeMask(unsigned lo, unsigned hi) // modes lo..hi
{
    return ((hi >= 31 ? ~0u : (1u << (hi + 1)) - 1)) & ~((1u << lo) - 1);
}

// ranges[q]: the modes whose occupation parity qubit q stores.
inline std::vector<unsigned> identityRanges(int n)
{
    std::vector<unsigned> r;
    for (int q = 0; q < n; ++q)
        r.push_back(1u << q);
    return r;
}

inline std::vector<unsigned> parityRanges(int n)
{
    std::vector<unsigned> r;
    for (int q = 0; q < n; ++q)
        r.push_back(rangeMask(0, q));
    return r;
}

inline std::vector<unsigned> fenwickRanges(int n) // n a power of two
{
    std::vector<unsigned> r;
    for (unsigned q = 0; q < static_cast<unsigned>(n); ++q)
        r.push_back(rangeMask(q & (q + 1), q));
    return r;
}

// Every segment [lo, hi] of two or more modes stores its parity on hi; a qubit that
// closes several segments keeps the largest (outer segments are visited first).
inline void cutSegments(unsigned lo, unsigned size, const std::vector<std::size_t>& segments, std::size_t level,
                        std::vector<unsigned>& ranges, std::vector<bool>& set)
{
    if (size == 0)
        return;
    const unsigned hi = lo + size - 1;
    if (!set[hi]) {
        ranges[hi] = rangeMask(lo, hi);
        set[hi] = true;
    }
    if (size == 1 || level == segments.size())
        return;
    const unsigned k = static_cast<unsigned>(segments[level]);
    unsigned start = lo;
    for (unsigned i = 0; i < k; ++i) {
        const unsigned part = size / k + (i < size % k ? 1 : 0);
        cutSegments(start, part, segments, level + 1, ranges, set);
        start += part;
    }
}

inline std::vector<unsigned> segmentRanges(int n, const std::vector<std::size_t>& segments)
{
    std::vector<unsigned> ranges = identityRanges(n); // a qubit that closes no segment stores its own mode
    std::vector<bool> set(n, false);
    cutSegments(0, static_cast<unsigned>(n), segments, 0, ranges, set);
    return ranges;
}

// The qubit state that stores occupation f.
inline unsigned encode(unsigned f, const std::vector<unsigned>& ranges) { return parityEncoding(ranges)(f); }

inline double maxDifference(const Dense& a, const Dense& b) { return (a - b).cwiseAbs().maxCoeff(); }

inline Eigen::VectorXd eigenvalues(const Dense& h)
{
    return Eigen::SelfAdjointEigenSolver<Dense>(h, Eigen::EigenvaluesOnly).eigenvalues();
}

// Lowest eigenvalue of h restricted to the basis states that `keep` accepts.
inline double lowestIn(const Dense& h, const std::function<bool(unsigned)>& keep)
{
    std::vector<Eigen::Index> basis;
    for (Eigen::Index b = 0; b < h.rows(); ++b)
        if (keep(static_cast<unsigned>(b)))
            basis.push_back(b);
    if (basis.empty())
        throw std::runtime_error("no basis state in the sector");
    Dense block(basis.size(), basis.size());
    for (std::size_t i = 0; i < basis.size(); ++i)
        for (std::size_t j = 0; j < basis.size(); ++j)
            block(i, j) = h(basis[i], basis[j]);
    return eigenvalues(block)(0);
}

struct Molecule {
    std::string name;
    int norb = 0, nalpha = 0, nbeta = 0;
    double ecore = 0, ehf = 0, efci = 0;
    std::vector<double> h1, eri;
};

inline std::vector<Molecule> readMolecules()
{
    std::ifstream in = openFixture("mapping_molecules.txt");
    std::vector<Molecule> out;
    std::string line;
    auto numbers = [](std::istringstream& s) {
        std::vector<double> v;
        double x;
        while (s >> x)
            v.push_back(x);
        return v;
    };
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "system") {
            out.emplace_back();
            s >> out.back().name >> out.back().norb >> out.back().nalpha >> out.back().nbeta;
        } else if (tag == "ecore") {
            s >> out.back().ecore;
        } else if (tag == "ehf") {
            s >> out.back().ehf;
        } else if (tag == "efci") {
            s >> out.back().efci;
        } else if (tag == "h1") {
            out.back().h1 = numbers(s);
        } else if (tag == "eri") {
            out.back().eri = numbers(s);
        }
    }
    return out;
}

// Second-quantised electronic Hamiltonian in interleaved spin orbitals (alpha 2p,
// beta 2p+1): ecore + h_pq a+_p a_q + 1/2 (pq|rs) a+_p a+_r a_s a_q.
inline FermionOperator molecularHamiltonian(const Molecule& m)
{
    const int n = m.norb;
    FermionOperator op;
    op.insertData("", Complex(m.ecore));
    auto so = [](int p, int spin) { return std::to_string(2 * p + spin); };
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            for (int s = 0; s < 2; ++s)
                if (std::abs(m.h1[p * n + q]) > 1e-12)
                    op.insertData(so(p, s) + "+ " + so(q, s), Complex(m.h1[p * n + q]));
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            for (int r = 0; r < n; ++r)
                for (int t = 0; t < n; ++t) {
                    const double v = m.eri[((p * n + q) * n + r) * n + t];
                    if (std::abs(v) < 1e-12)
                        continue;
                    for (int s1 = 0; s1 < 2; ++s1)
                        for (int s2 = 0; s2 < 2; ++s2) {
                            if (2 * p + s1 == 2 * r + s2 || 2 * q + s1 == 2 * t + s2)
                                continue;
                            op.insertData(so(p, s1) + "+ " + so(r, s2) + "+ " + so(t, s2) + " " + so(q, s1),
                                          Complex(0.5 * v));
                        }
                }
    return op;
}

// Sum of a+_p a_p over the listed spin orbitals.
inline FermionOperator numberOperator(const std::vector<int>& modes)
{
    FermionOperator op;
    for (int p : modes)
        op.insertData(std::to_string(p) + "+ " + std::to_string(p), Complex(1.0));
    return op;
}

} // namespace Vessan::MappingTests
