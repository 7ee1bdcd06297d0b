/*
 * Supplies the arithmetic and the fixture reading against which noise results are checked.
 * Matrices are flat vectors whose dimension is recovered from their length, so the same helpers
 * serve one and two qubits. A Channel is turned into its Choi matrix by choi, and maxDifference
 * compares two such matrices. referenceCircuits reads circuits together with their exact density
 * matrix. DensityAverage collects states through add, and expectNear then holds their mean against
 * such a matrix; at least two states must be added first, because the error estimate divides by
 * the count minus one.
 */
#pragma once
// Shared pieces of the noise tests: channel algebra on small dense matrices
// (Choi matrices, sums of K^dagger K), the NumPy reference circuits of
// make_noise_references.py, and trajectory averages with their standard errors.
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/QStat.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumCircuit/QReset.h"
#include "tests/cpp/gates/GateTestSupport.h"

namespace Vessan::noisetest {

using gates_test::CerrCapture;
using gates_test::expectRefusal;

inline std::vector<std::string> fixtureFile(const std::string& file)
{
    // Directory and name are joined without a separator, so the macro has to end in one. A missing
    // file is recorded as a failure, but the function goes on and returns an empty list.
    std::ifstream in(std::string(ZARNEX_TEST_FIXTURES_DIR) + file);
    EXPECT_TRUE(in.good()) << "missing fixture " << file;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

using Matrix = std::vector<qcomplex_t>; // row-major, dim x dim

inline std::size_t dimOf(const Matrix& m)
{
    // Rounding guards against a root that comes out just below the whole number, which a plain
    // cast would cut down. The length must be a perfect square: 16 gives 4.
    return static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(m.size()))));
}

inline Matrix multiply(const Matrix& a, const Matrix& b)
{
    const std::size_t d = dimOf(a);
    Matrix c(d * d, 0.0);
    for (std::size_t i = 0; i < d; ++i)
        for (std::size_t k = 0; k < d; ++k)
            for (std::size_t j = 0; j < d; ++j)
                c[i * d + j] += a[i * d + k] * b[k * d + j];
    return c;
}

inline Matrix adjoint(const Matrix& a)
{
    const std::size_t d = dimOf(a);
    Matrix c(d * d);
    for (std::size_t i = 0; i < d; ++i)
        for (std::size_t j = 0; j < d; ++j)
            c[j * d + i] = std::conj(a[i * d + j]);
    return c;
}

inline Matrix scaled(Matrix a, double f)
{
    for (auto& z : a)
        z *= f;
    return a;
}

// The channel as (weight, operator) pairs: rho -> sum of w K rho K^dagger.
struct Channel
{
    // Parallel to ops. The weights need not sum to 1: a damping channel has weight 1 on both
    // operators, whose entries carry the probabilities.
    std::vector<double> weights;
    std::vector<Matrix> ops;
};

// Choi matrix sum_k w_k vec(K) vec(K)^dagger, vec reading K row by row.
inline Matrix choi(const Channel& channel)
{
    // Needs at least one operator, all of one size. The result is n x n with n = d * d, so 4x4 for
    // one qubit. Different Kraus sets of the same channel give the same matrix, which is why tests
    // compare channels this way.
    const std::size_t n = channel.ops.front().size();
    Matrix c(n * n, 0.0);
    for (std::size_t k = 0; k < channel.ops.size(); ++k)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                c[i * n + j] += channel.weights[k] * channel.ops[k][i] * std::conj(channel.ops[k][j]);
    return c;
}

inline double maxDifference(const Matrix& a, const Matrix& b)
{
    // Matrices of different size differ by infinity, so they fail under every tolerance.
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

inline void appendReset(QProg& prog, Qubit* qubit)
{
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QReset(qubit).getImplementationPtr()));
}

// One NumPy reference circuit.
struct RefNoise
{
    int model;
    int code;
    double p;
};

struct RefStep
{
    std::string kind; // gate, measure, reset
    // Filled for gates only; it stays empty for a measurement or a reset.
    std::string name;
    std::vector<std::size_t> qubits;
    std::vector<double> angles;
};

struct RefCircuit
{
    std::string name;
    std::size_t qubits = 0;
    std::vector<RefNoise> noise;
    std::vector<RefStep> steps;
    Matrix rho;
};

// Each line starts with a keyword. A case line has to come before the lines that belong to it,
// because those go to the last circuit in the list. Lines with another keyword, and blank ones,
// are passed over.
inline std::vector<RefCircuit> referenceCircuits()
{
    std::vector<RefCircuit> cases;
    for (const std::string& line : fixtureFile("noise_circuits.txt")) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "case") {
            cases.emplace_back();
            in >> cases.back().name >> cases.back().qubits;
        } else if (key == "noise") {
            RefNoise noise{};
            in >> noise.model >> noise.code >> noise.p;
            cases.back().noise.push_back(noise);
        } else if (key == "gate" || key == "measure" || key == "reset") {
            RefStep step;
            step.kind = key;
            if (key == "gate")
                in >> step.name;
            const bool twoQubits = step.name == "CNOT" || step.name == "CZ" || step.name == "SWAP";
            std::size_t q = 0;
            // The number of qubits must be fixed before reading, since the angles follow on the
            // same line: for a one-qubit gate, "0 1.5" means qubit 0 and angle 1.5. Measurements
            // and resets have no name and so take one qubit.
            for (int i = 0; i < (twoQubits ? 2 : 1) && in >> q; ++i)
                step.qubits.push_back(q);
            double angle = 0;
            while (in >> angle)
                step.angles.push_back(angle);
            cases.back().steps.push_back(step);
        } else if (key == "rho") {
            double re = 0, im = 0;
            while (in >> re >> im)
                cases.back().rho.emplace_back(re, im);
        }
    }
    return cases;
}

// The average of |psi><psi| over trajectories, with each entry's standard error.
class DensityAverage
{
public:
    explicit DensityAverage(std::size_t dim) : dim(dim), sum(dim * dim, 0.0), squares(dim * dim, 0.0) {}

    void add(const QStat& psi)
    {
        ++count;
        for (std::size_t i = 0; i < dim; ++i)
            for (std::size_t j = 0; j < dim; ++j) {
                const qcomplex_t x = psi[i] * std::conj(psi[j]);
                sum[i * dim + j] += x;
                // The squared modulus is summed so that the variance of a complex entry can be had
                // later as the mean of |x|^2 minus |mean|^2, without keeping the states.
                squares[i * dim + j] += std::norm(x);
            }
    }

    // Every entry within `sigmas` standard errors (plus rounding) of the reference.
    void expectNear(const Matrix& reference, double sigmas) const
    {
        ASSERT_EQ(reference.size(), sum.size());
        const double n = static_cast<double>(count);
        for (std::size_t k = 0; k < sum.size(); ++k) {
            const qcomplex_t mean = sum[k] / n;
            // Rounding can push the difference slightly below zero for an entry that hardly
            // varies, and the square root would then be NaN.
            const double variance = std::max(0.0, squares[k] / n - std::norm(mean));
            // Dividing the variance over n by n - 1 gives the squared error of the mean. An entry
            // that is 1 in 13 of 26 states has variance 0.25 and error sqrt(0.25 / 25) = 0.1.
            const double error = std::sqrt(variance / (n - 1));
            EXPECT_LE(std::abs(mean - reference[k]), sigmas * error + 1e-9)
                << "entry (" << k / dim << ", " << k % dim << "): mean " << mean << ", exact " << reference[k]
                << ", standard error " << error;
        }
    }

private:
    std::size_t dim;
    std::size_t count = 0;
    Matrix sum;
    std::vector<double> squares;
};

} // namespace Vessan::noisetest
