#pragma once
// Dense matrices of operators, built independently of the operator code:
// Pauli strings as Kronecker products of 2x2 matrices (qubit 0 lowest bit), and
// fermion ladder operators by counting occupied modes below the acted-on mode.
#include <complex>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include <Eigen/Core>

namespace OperatorTests {

using Dense = Eigen::MatrixXcd;
using cd = std::complex<double>;

inline Dense pauliMatrix(char letter)
{
    Dense m = Dense::Zero(2, 2);
    switch (letter) {
    case 'X': m << 0, 1, 1, 0; break;
    case 'Y': m << 0, cd(0, -1), cd(0, 1), 0; break;
    case 'Z': m << 1, 0, 0, -1; break;
    default: m = Dense::Identity(2, 2);
    }
    return m;
}

inline Dense kron(const Dense& a, const Dense& b)
{
    Dense out(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < a.cols(); ++j)
            out.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
    return out;
}

// One Pauli string on n qubits: kron(P_{n-1}, ..., P_0).
inline Dense pauliString(const std::map<std::size_t, char>& letters, int n)
{
    Dense out = Dense::Identity(1, 1);
    for (int q = n - 1; q >= 0; --q) {
        auto it = letters.find(static_cast<std::size_t>(q));
        out = kron(out, pauliMatrix(it == letters.end() ? 'I' : it->second));
    }
    return out;
}

// Terms (string, coefficient) summed on n qubits.
template <class Terms>
Dense densePauli(const Terms& terms, int n)
{
    Dense out = Dense::Zero(1 << n, 1 << n);
    for (const auto& term : terms)
        out += term.second * pauliString(term.first.first, n);
    return out;
}

// a^dagger_p (creation) or a_p on n modes; bit p of a basis index is mode p's occupation.
inline Dense ladder(std::size_t p, bool creation, int n)
{
    const int dim = 1 << n;
    Dense out = Dense::Zero(dim, dim);
    const unsigned bit = 1u << p;
    for (unsigned b = 0; b < static_cast<unsigned>(dim); ++b) {
        const bool occupied = (b & bit) != 0;
        if (occupied == creation)
            continue;
        const int below = __builtin_popcount(b & (bit - 1));
        out(b ^ bit, b) = (below % 2) ? -1.0 : 1.0;
    }
    return out;
}

template <class Terms>
Dense denseFermion(const Terms& terms, int n)
{
    Dense out = Dense::Zero(1 << n, 1 << n);
    for (const auto& term : terms) {
        Dense product = Dense::Identity(1 << n, 1 << n);
        for (const auto& act : term.first.first)
            product = product * ladder(act.first, act.second, n);
        out += term.second * product;
    }
    return out;
}

inline double maxDifference(const Dense& a, const Dense& b) { return (a - b).cwiseAbs().maxCoeff(); }

} // namespace OperatorTests
