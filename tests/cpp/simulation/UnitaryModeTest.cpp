// The unitary mode used by gate fusion: the state of 2k qubits read as a
// 2^k x 2^k matrix A (row = upper k bits), each operation replacing A by A x M'.
#include <gtest/gtest.h>

#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "StateTestSupport.h"

namespace Vessan::simtest {

namespace {

Eigen::MatrixXcd asMatrix(const QStat& flat, std::size_t dim)
{
    Eigen::MatrixXcd a(dim, dim);
    for (std::size_t r = 0; r < dim; ++r)
        for (std::size_t c = 0; c < dim; ++c)
            a(r, c) = flat[r * dim + c];
    return a;
}

// M placed on the given bits of a k-qubit index (first listed bit low),
// built column by column from the dense reference.
Eigen::MatrixXcd embedded(const QStat& m, const Qlist& bits, std::size_t k)
{
    const std::size_t dim = std::size_t{1} << k;
    Eigen::MatrixXcd full(dim, dim);
    for (std::size_t c = 0; c < dim; ++c) {
        QStat e(dim);
        e[c] = 1.0;
        const QStat col = applyReference(e, bits, {}, m);
        for (std::size_t r = 0; r < dim; ++r)
            full(r, c) = col[r];
    }
    return full;
}

} // namespace

TEST(UnitaryMode, IdentityMatrixAndAGivenStateIgnored)
{
    CPUImplQPU<double> qpu;
    EXPECT_EQ(qpu.initIdentityMatrix(4, {}), 2);
    EXPECT_TRUE(asMatrix(qpu.getQState(), 4).isApprox(Eigen::Matrix4cd::Identity()));
    ASSERT_EQ(qpu.getQState().size(), 16u);
    const QStat before = qpu.getQState();
    qpu.initIdentityMatrix(2, QStat{1.0});
    EXPECT_EQ(qpu.getQState(), before);
}

TEST(UnitaryMode, ProductsOfEmbeddedMatrices)
{
    std::mt19937_64 rng(51);
    const std::size_t k = 3, dim = 8;
    CPUImplQPU<double> qpu;
    qpu.initIdentityMatrix(2 * k, {});
    Eigen::MatrixXcd expected = Eigen::MatrixXcd::Identity(dim, dim);
    for (int step = 0; step < 12; ++step) {
        const int kind = step % 3;
        const Qlist bits = randomQubits(kind == 0 ? 1 : 2, k, rng);
        QStat m = randomUnitary(kind == 0 ? 2 : 4, rng);
        if (kind == 0) {
            qpu.applySingleGateMatrix(bits[0], m);
            expected = expected * embedded(m, bits, k);
        } else if (kind == 1) {
            qpu.applyDoubleGateMatrix(bits[0], bits[1], m);
            expected = expected * embedded(m, bits, k);
        } else {
            qpu.applyDoubleGateMatrixOrdered(bits[0], bits[1], m);
            expected = expected * embedded(m, {std::min(bits[0], bits[1]), std::max(bits[0], bits[1])}, k);
        }
    }
    EXPECT_TRUE(asMatrix(qpu.getQState(), dim).isApprox(expected, 1e-12));
}

TEST(UnitaryMode, FusedMatrixActsAsTheGatesItWasBuiltFrom)
{
    // Gates applied latest first (A = G2' x G1' for the circuit G1, then G2) give
    // the block's unitary; local qubit a is bit a of its index, so the k-qubit
    // path with the block's qubits listed by local number applies it exactly as
    // the gates applied one by one.
    std::mt19937_64 rng(52);
    const QStat g1 = randomUnitary(4, rng), g2 = randomUnitary(2, rng);
    CPUImplQPU<double> fusion;
    fusion.initIdentityMatrix(4, {});
    QStat m1 = g1, m2 = g2;
    fusion.applySingleGateMatrix(1, m2);
    fusion.applyDoubleGateMatrix(0, 1, m1);
    QStat fused = fusion.getQState();

    const QStat psi = randomState(3, rng);
    CPUImplQPU<double> one, stepwise;
    for (auto* q : {&one, &stepwise}) {
        q->initState(3, psi);
        q->initState(0, 1, 3);
    }
    Qlist block = {2, 0}; // local qubits 0 and 1
    one.applyMultiQubitGate(block, fused, false);
    QStat a = g1, b = g2;
    stepwise.applyMultiQubitGate(block, a, false);
    Qlist local1 = {0};
    stepwise.applyMultiQubitGate(local1, b, false);
    expectStatesNear(one.getQState(), stepwise.getQState());
}

} // namespace Vessan::simtest
