/*
 * Builds random inputs and known gate matrices, computes the expected result of a gate on a state,
 * and compares it with a measured one. Matrices are flat row-major lists, entry (r, c) at r * dim
 * + c, and their dimension follows from the length. The drawing helpers take the caller's
 * generator, so the seed and the order of calls fix the sequence a test sees. A typical test draws
 * a state and qubits, obtains a matrix from gateMatrix, passes them to applyReference and hands
 * both states to expectStatesNear.
 */
#pragma once
// Independent references for the back-end tests: random states and unitaries,
// gate matrices written out by hand, and a direct dense application of a
// matrix to a state vector (no kernel code involved).
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "Core/Foundation/GateType.h"
#include "Core/Foundation/QStat.h"

namespace Vessan::simtest {

using Vessan::QStat;
using Vessan::qcomplex_t;
using Qlist = std::vector<std::size_t>;

const qcomplex_t I1(0.0, 1.0);

// Draws normally distributed real and imaginary parts for 2^n amplitudes, then divides by the root
// of the summed squared magnitudes, so the result has norm 1.
inline QStat randomState(std::size_t n, std::mt19937_64& rng)
{
    std::normal_distribution<double> g;
    QStat psi(std::size_t{1} << n);
    double norm = 0.0;
    for (auto& a : psi) {
        a = qcomplex_t(g(rng), g(rng));
        norm += std::norm(a);
    }
    for (auto& a : psi)
        a /= std::sqrt(norm);
    return psi;
}

// The entries are independent normal draws. Nothing makes the matrix unitary, so it can stand for
// a general linear map.
inline QStat randomMatrix(std::size_t dim, std::mt19937_64& rng)
{
    std::normal_distribution<double> g;
    QStat m(dim * dim);
    for (auto& a : m)
        a = qcomplex_t(g(rng), g(rng));
    return m;
}

// Takes the Q factor of a random matrix's QR decomposition, which is unitary whatever the input.
// Entries are copied by (r, c) because Eigen stores matrices by column by default, while the flat
// form goes by row.
inline QStat randomUnitary(std::size_t dim, std::mt19937_64& rng)
{
    QStat m = randomMatrix(dim, rng);
    Eigen::MatrixXcd a(dim, dim);
    for (std::size_t r = 0; r < dim; ++r)
        for (std::size_t c = 0; c < dim; ++c)
            a(r, c) = m[r * dim + c];
    // Naming the type MatrixXcd forces the product of reflections to be evaluated here, while the
    // temporary decomposition it refers to still exists. With auto it would be left dangling.
    Eigen::MatrixXcd q = Eigen::HouseholderQR<Eigen::MatrixXcd>(a).householderQ();
    for (std::size_t r = 0; r < dim; ++r)
        for (std::size_t c = 0; c < dim; ++c)
            m[r * dim + c] = q(r, c);
    return m;
}

// Conjugate transpose of a square matrix. The dimension is the rounded square root of the length,
// so 16 entries give 4; a length that is no perfect square is not supported.
inline QStat dagger(const QStat& m)
{
    const auto dim = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(m.size()))));
    QStat d(m.size());
    for (std::size_t r = 0; r < dim; ++r)
        for (std::size_t c = 0; c < dim; ++c)
            d[c * dim + r] = std::conj(m[r * dim + c]);
    return d;
}

// psi' = U psi, U acting on `targets` (bit m of U's index is qubit targets[m])
// of the basis states in which every control reads 1.
inline QStat applyReference(const QStat& psi, const Qlist& targets, const Qlist& controls, const QStat& u)
{
    // Walks over the input basis states and spreads each amplitude over the outputs that its
    // matrix column reaches. The matrix must hold dim * dim entries, and the targets must be
    // distinct and disjoint from the controls.
    const std::size_t k = targets.size(), dim = std::size_t{1} << k;
    QStat out(psi.size());
    for (std::size_t i = 0; i < psi.size(); ++i) {
        bool active = true;
        for (std::size_t c : controls)
            active = active && ((i >> c) & 1);
        // With a control reading 0 the gate acts as the identity, so the amplitude keeps its
        // index. An empty control list leaves every state active.
        if (!active) {
            out[i] += psi[i];
            continue;
        }
        // Splits i into the matrix column and the untouched bits. With targets {2, 0} and i = 3
        // (binary 011), qubit 2 reads 0 and qubit 0 reads 1, so column = 2 and rest = 2. Row 1
        // then sets qubit 2 and gives j = 6.
        std::size_t column = 0, rest = i;
        for (std::size_t m = 0; m < k; ++m) {
            column |= ((i >> targets[m]) & 1) << m;
            rest &= ~(std::size_t{1} << targets[m]);
        }
        for (std::size_t row = 0; row < dim; ++row) {
            std::size_t j = rest;
            for (std::size_t m = 0; m < k; ++m)
                j |= ((row >> m) & 1) << targets[m];
            // Adds instead of assigning, because up to dim different inputs contribute to the same
            // output index.
            out[j] += u[row * dim + column] * psi[i];
        }
    }
    return out;
}

inline QStat diag(std::initializer_list<qcomplex_t> d)
{
    const std::size_t dim = d.size();
    QStat m(dim * dim);
    std::size_t i = 0;
    for (auto v : d) {
        m[i * dim + i] = v;
        ++i;
    }
    return m;
}

inline QStat rx(double t) { return {std::cos(t / 2), -I1 * std::sin(t / 2), -I1 * std::sin(t / 2), std::cos(t / 2)}; }
inline QStat ry(double t) { return {std::cos(t / 2), -std::sin(t / 2), std::sin(t / 2), std::cos(t / 2)}; }
inline QStat rz(double t) { return diag({std::exp(-I1 * t / 2.0), std::exp(I1 * t / 2.0)}); }

// The entries 6 and 9 are (1, 2) and (2, 1), which couple the states 01 and 10. The states 00 and
// 11 are left alone.
inline QStat iswapTheta(double t)
{
    QStat m = diag({1, std::cos(t), std::cos(t), 1});
    m[6] = m[9] = -I1 * std::sin(t);
    return m;
}

// The matrix of a gate of this type, as the gate classes write it: for two
// qubits the index is 2 * b(first) + b(second). Angles and free entries random.
inline QStat gateMatrix(int type, std::mt19937_64& rng)
{
    using namespace Vessan;
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    const double h = 1.0 / std::sqrt(2.0);
    switch (type) {
    case I_GATE:
    case ECHO_GATE:
    case BARRIER_GATE: return diag({1, 1});
    case P0_GATE: return diag({1, 0});
    case P1_GATE: return diag({0, 1});
    case PAULI_X_GATE: return {0, 1, 1, 0};
    case PAULI_Y_GATE: return {0, -I1, I1, 0};
    case PAULI_Z_GATE: return diag({1, -1});
    case X_HALF_PI: return rx(M_PI / 2);
    case Y_HALF_PI: return ry(M_PI / 2);
    case Z_HALF_PI: return rz(M_PI / 2);
    case HADAMARD_GATE: return {h, h, h, -h};
    case T_GATE: return diag({1, std::exp(I1 * M_PI / 4.0)});
    case S_GATE: return diag({1, I1});
    case RX_GATE: return rx(angle(rng));
    case RY_GATE: return ry(angle(rng));
    case RZ_GATE: return rz(angle(rng));
    case P_GATE:
    case U1_GATE: return diag({1, std::exp(I1 * angle(rng))});
    case RPHI_GATE:
    case U2_GATE:
    case U3_GATE:
    case U4_GATE: return randomUnitary(2, rng);
    case CU_GATE: {
        QStat m = diag({1, 1, 0, 0});
        QStat u = randomUnitary(2, rng);
        // Entries 10, 11, 14 and 15 form the lower right 2 x 2 block, so u acts on the second
        // qubit when the first one, the high bit of the index, reads 1.
        m[10] = u[0], m[11] = u[1], m[14] = u[2], m[15] = u[3];
        return m;
    }
    case CNOT_GATE: return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    case CZ_GATE: return diag({1, 1, 1, -1});
    case CP_GATE:
    case CPHASE_GATE: return diag({1, 1, 1, std::exp(I1 * angle(rng))});
    case ISWAP_THETA_GATE: return iswapTheta(angle(rng));
    case SQISWAP_GATE: return iswapTheta(M_PI / 4);
    // Written out separately because the off-diagonal sign is +i here, whereas iswapTheta(pi / 2)
    // would give -i.
    case ISWAP_GATE: {
        QStat m = diag({1, 0, 0, 1});
        m[6] = m[9] = I1;
        return m;
    }
    case SWAP_GATE: return {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    case P00_GATE: return diag({1, 0, 0, 0});
    case P11_GATE: return diag({0, 0, 0, 1});
    // Any type without a case of its own receives a 4 x 4 matrix, so a further single-qubit type
    // needs its own case above.
    default: return randomUnitary(4, rng); // MS, RXX, RYY, RZZ, RZX, TWO_QUBIT
    }
}

// The types are listed as plain numbers, so renumbering the gate enumeration means updating this
// list and the two-qubit one below.
inline const std::vector<int>& singleQubitTypes()
{
    static const std::vector<int> types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           41, 42};
    return types;
}

inline const std::vector<int>& doubleQubitTypes()
{
    static const std::vector<int> types = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37};
    return types;
}

// The length check comes first so that the loop cannot index past the shorter state. ASSERT ends
// this helper at the first bad amplitude but does not stop the calling test.
inline void expectStatesNear(const QStat& actual, const QStat& expected, double tol = 1e-12)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_LT(std::abs(actual[i] - expected[i]), tol) << "amplitude " << i;
}

// Distinct random qubits below n.
inline Qlist randomQubits(std::size_t count, std::size_t n, std::mt19937_64& rng)
{
    // Shuffles all n qubits and keeps the first count, which must not exceed n. The order is
    // random too, so a first target may lie above the second.
    Qlist all(n);
    for (std::size_t i = 0; i < n; ++i)
        all[i] = i;
    std::shuffle(all.begin(), all.end(), rng);
    return Qlist(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
}

} // namespace Vessan::simtest
