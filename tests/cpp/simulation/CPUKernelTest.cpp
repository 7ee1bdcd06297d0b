// Every kernel of the OpenMP back end against a dense reference and against the
// general matrix path, on random states, with and without dagger and controls.
#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/Kernels/Pack.h"
#include "StateTestSupport.h"

namespace Vessan::simtest {

namespace {

// A back end already loaded with psi, so that each check starts from a known state of its own. A
// thread count of 0 leaves the back end's own setting in place.
struct Prepared
{
    CPUImplQPU<double> qpu;
    explicit Prepared(const QStat& psi, std::size_t n, std::int64_t threads = 0)
    {
        // Load psi, then make the second call, in this order; the tests expect to find psi
        // unchanged as the state afterwards.
        qpu.initState(n, psi);
        qpu.initState(0, 1, n);
        if (threads > 0)
            qpu.set_parallel_threads(static_cast<std::size_t>(threads));
    }
};

// A qubit list holding the controls, then the targets (the second target first,
// as the gate layer lists a controlled two-qubit gate).
Qlist controlList(const Qlist& controls, const Qlist& targets)
{
    Qlist list = controls;
    list.insert(list.end(), targets.rbegin(), targets.rend());
    return list;
}

// The general path of each width: a type that reads every matrix entry.
constexpr int generalSingle = U4_GATE;
constexpr int generalDouble = TWO_QUBIT_GATE;

// Runs a type with 0, 1 and 2 controls, each with and without dagger, on fresh random data. The
// kernel chosen by type and the general one get the same matrix and state, and each is compared
// with the reference, so a failure tells which path is wrong. Needs n of at least 3.
void checkSingleType(int type, std::size_t n, std::int64_t threads, std::mt19937_64& rng)
{
    for (std::size_t controlCount : {0, 1, 2}) {
        for (bool isDagger : {false, true}) {
            // The first drawn qubit is the target and the rest are the controls, so target and
            // controls land on random positions in random order.
            const Qlist qubits = randomQubits(1 + controlCount, n, rng);
            const std::size_t target = qubits[0];
            const Qlist controls(qubits.begin() + 1, qubits.end());
            const QStat psi = randomState(n, rng);
            const QStat m = gateMatrix(type, rng);
            const QStat expected = applyReference(psi, {target}, controls, isDagger ? dagger(m) : m);

            Prepared named(psi, n, threads), general(psi, n, threads);
            // Each call gets its own copy, since the matrix is passed by non-const reference and a
            // change made by one path must not reach the other.
            QStat m1 = m, m2 = m;
            Qlist list = controlList(controls, {target});
            if (controls.empty()) {
                named.qpu.applySingleGate(target, m1, isDagger, type);
                general.qpu.applySingleGate(target, m2, isDagger, generalSingle);
            } else {
                named.qpu.applyControlledSingleGate(target, list, m1, isDagger, type);
                general.qpu.applyControlledSingleGate(target, list, m2, isDagger, generalSingle);
            }
            // The placement is random, so the trace has to name it for a failure to be understood.
            SCOPED_TRACE("type " + std::to_string(type) + " controls " + std::to_string(controlCount) +
                         " dagger " + std::to_string(isDagger) + " target " + std::to_string(target));
            expectStatesNear(named.qpu.getQState(), expected);
            expectStatesNear(general.qpu.getQState(), expected);
        }
    }
}

// The two-qubit counterpart of checkSingleType, with the same six combinations of controls and
// dagger. Two targets and two controls need n of at least 4.
void checkDoubleType(int type, std::size_t n, std::int64_t threads, std::mt19937_64& rng)
{
    for (std::size_t controlCount : {0, 1, 2}) {
        for (bool isDagger : {false, true}) {
            const Qlist qubits = randomQubits(2 + controlCount, n, rng);
            const std::size_t first = qubits[0], second = qubits[1];
            const Qlist controls(qubits.begin() + 2, qubits.end());
            const QStat psi = randomState(n, rng);
            const QStat m = gateMatrix(type, rng);
            // The first qubit is the high bit of the matrix index.
            const QStat expected = applyReference(psi, {second, first}, controls, isDagger ? dagger(m) : m);

            Prepared named(psi, n, threads), general(psi, n, threads);
            QStat m1 = m, m2 = m;
            // For controls {c} this gives {c, second, first}, while the call itself names first
            // before second.
            Qlist list = controlList(controls, {first, second});
            if (controls.empty()) {
                named.qpu.applyDoubleGate(first, second, m1, isDagger, type);
                general.qpu.applyDoubleGate(first, second, m2, isDagger, generalDouble);
            } else {
                named.qpu.applyControlledDoubleGate(first, second, list, m1, isDagger, type);
                general.qpu.applyControlledDoubleGate(first, second, list, m2, isDagger, generalDouble);
            }
            SCOPED_TRACE("type " + std::to_string(type) + " controls " + std::to_string(controlCount) +
                         " dagger " + std::to_string(isDagger) + " qubits " + std::to_string(first) + "," +
                         std::to_string(second));
            expectStatesNear(named.qpu.getQState(), expected);
            expectStatesNear(general.qpu.getQState(), expected);
        }
    }
}

} // namespace

TEST(CPUKernels, EveryOneQubitTypeMatchesReference)
{
    std::mt19937_64 rng(11);
    // Each round goes through the six combinations, so a type is tried on 24 random placements in
    // all.
    for (int round = 0; round < 4; ++round)
        for (int type : singleQubitTypes())
            checkSingleType(type, 5, 0, rng);
}

TEST(CPUKernels, EveryTwoQubitTypeMatchesReference)
{
    std::mt19937_64 rng(12);
    for (int round = 0; round < 4; ++round)
        for (int type : doubleQubitTypes())
            checkDoubleType(type, 5, 0, rng);
}

TEST(CPUKernels, ParallelLoopsOnLargerStates)
{
    // 13 qubits: loop counts of 2^12 and 2^11 exceed the threshold of 512.
    std::mt19937_64 rng(13);
    // Three threads cannot share a loop of 4096 steps equally, so uneven shares are covered as
    // well.
    for (int type : {PAULI_X_GATE, PAULI_Y_GATE, PAULI_Z_GATE, HADAMARD_GATE, S_GATE, T_GATE, RZ_GATE, U3_GATE})
        checkSingleType(type, 13, 3, rng);
    for (int type : {CNOT_GATE, CZ_GATE, SWAP_GATE, CU_GATE, CPHASE_GATE, ISWAP_GATE, SQISWAP_GATE, RXX_GATE})
        checkDoubleType(type, 13, 3, rng);
}

TEST(CPUKernels, EveryTargetPositionOfTheDenseKernels)
{
    // Qubit 0 as a target or control takes the non-contiguous loop; the others not.
    std::mt19937_64 rng(14);
    const std::size_t n = 4;
    // Goes through all 4 targets and all 12 ordered pairs instead of drawing them, so no position
    // is left to chance.
    for (std::size_t q = 0; q < n; ++q) {
        const QStat psi = randomState(n, rng);
        const QStat m = randomUnitary(2, rng);
        Prepared p(psi, n);
        QStat copy = m;
        p.qpu.applySingleGate(q, copy, false, U3_GATE);
        expectStatesNear(p.qpu.getQState(), applyReference(psi, {q}, {}, m));
        for (std::size_t s = 0; s < n; ++s) {
            if (s == q)
                continue;
            const QStat m4 = randomUnitary(4, rng);
            Prepared d(psi, n);
            QStat copy4 = m4;
            d.qpu.applyDoubleGate(q, s, copy4, false, TWO_QUBIT_GATE);
            // The pair is swapped against the call because the reference lists the low matrix bit
            // first and q is the high one.
            expectStatesNear(d.qpu.getQState(), applyReference(psi, {s, q}, {}, m4));
        }
    }
}

TEST(CPUKernels, TwoQubitMatricesPutTheFirstQubitHigh)
{
    // Dense reference by Kronecker product: on 3 qubits, a gate on (1, 0) is I (x) M
    // and one on (2, 1) is M (x) I, the state's highest qubit leftmost.
    std::mt19937_64 rng(15);
    const QStat m = randomUnitary(4, rng);
    Eigen::Matrix4cd mm;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            mm(r, c) = m[4 * r + c];
    const Eigen::Matrix2cd id = Eigen::Matrix2cd::Identity();
    // Each entry of a is replaced by that entry times b, so the index of a forms the high bits. On
    // 3 qubits, index 5 (101) in kron(id, mm) splits into 1 for qubit 2 and 01 for qubits 1 and 0.
    auto kron = [](const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b) {
        Eigen::MatrixXcd k(a.rows() * b.rows(), a.cols() * b.cols());
        for (int i = 0; i < a.rows(); ++i)
            for (int j = 0; j < a.cols(); ++j)
                k.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
        return k;
    };
    const QStat psi = randomState(3, rng);
    Eigen::VectorXcd v(8);
    for (int i = 0; i < 8; ++i)
        v(i) = psi[i];
    struct Case
    {
        std::size_t first, second;
        Eigen::MatrixXcd full;
    };
    for (const Case& c : {Case{1, 0, kron(id, mm)}, Case{2, 1, kron(mm, id)}}) {
        const Eigen::VectorXcd expected = c.full * v;
        QStat want(expected.data(), expected.data() + 8);
        // RZX gets the same arbitrary matrix, so it passes only if its kernel reads all sixteen
        // entries and does not count on the zeros of a real RZX matrix.
        for (int type : {TWO_QUBIT_GATE, RZX_GATE}) {
            Prepared p(psi, 3);
            QStat copy = m;
            p.qpu.applyDoubleGate(c.first, c.second, copy, false, type);
            expectStatesNear(p.qpu.getQState(), want);
        }
    }
}

TEST(CPUKernels, CNOTMatrixActsAlikeThroughEveryPath)
{
    // With the CNOT matrix, CU and the general path both take the first qubit as control.
    std::mt19937_64 rng(16);
    const QStat psi = randomState(4, rng);
    // The expected state comes from a plain X on qubit 0 controlled by qubit 2, so it does not
    // depend on the bit order of any two-qubit matrix. It swaps amplitudes such as 4 (0100) and 5
    // (0101).
    const QStat expected = applyReference(psi, {0}, {2}, {0, 1, 1, 0});
    for (int type : {CNOT_GATE, CU_GATE, TWO_QUBIT_GATE}) {
        Prepared p(psi, 4);
        QStat m = gateMatrix(CNOT_GATE, rng);
        p.qpu.applyDoubleGate(2, 0, m, false, type);
        expectStatesNear(p.qpu.getQState(), expected);
    }
}

TEST(CPUKernels, MultiQubitMatricesTakeTheFirstListedQubitLow)
{
    std::mt19937_64 rng(17);
    const std::size_t n = 7;
    // Six targets and one control fill the seven-qubit register, so the last case leaves no
    // bystander qubit.
    for (std::size_t k = 1; k <= 6; ++k) {
        for (std::size_t controlCount : {0, 1}) {
            for (bool isDagger : {false, true}) {
                const Qlist qubits = randomQubits(k + controlCount, n, rng);
                const Qlist targets(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(k));
                const Qlist controls(qubits.begin() + static_cast<std::ptrdiff_t>(k), qubits.end());
                const QStat psi = randomState(n, rng);
                const QStat u = randomUnitary(std::size_t{1} << k, rng);
                Prepared p(psi, n);
                // Both lists keep the targets in their drawn, usually unsorted order, and the
                // reference gets the same order. A kernel that sorts the qubits must carry the
                // matrix bits along.
                Qlist list = targets, all = controls;
                all.insert(all.end(), targets.begin(), targets.end());
                QStat copy = u;
                if (controls.empty())
                    p.qpu.applyMultiQubitGate(list, copy, isDagger);
                else
                    p.qpu.applyControlledMultiQubitGate(list, all, copy, isDagger);
                SCOPED_TRACE("k " + std::to_string(k) + " controls " + std::to_string(controlCount));
                expectStatesNear(p.qpu.getQState(), applyReference(psi, targets, controls, isDagger ? dagger(u) : u));
                // A kernel that sorted the list or took the adjoint in place would still give the
                // right state, but it would spoil the caller's data; these two checks catch that.
                EXPECT_EQ(list, targets) << "the caller's list is left as given";
                EXPECT_EQ(copy, u) << "the caller's matrix is left as given";
            }
        }
    }
}

TEST(CPUKernels, MultiQubitKernelOnALargeStateWithThreads)
{
    std::mt19937_64 rng(18);
    const std::size_t n = 14;
    // Unsorted on purpose of the index rule: qubit 9 is matrix bit 0, qubit 0 is bit 1 and qubit 4
    // is bit 2. The 2^14 amplitudes form 2^11 = 2048 groups of eight.
    const Qlist targets = {9, 0, 4};
    const QStat psi = randomState(n, rng);
    const QStat u = randomUnitary(8, rng);
    Prepared p(psi, n, 4);
    Qlist list = targets;
    QStat copy = u;
    p.qpu.applyMultiQubitGate(list, copy, false);
    expectStatesNear(p.qpu.getQState(), applyReference(psi, targets, {}, u));
}

TEST(CPUKernels, NoOpTypesChangeNothingWhateverTheMatrix)
{
    std::mt19937_64 rng(19);
    const QStat psi = randomState(3, rng);
    for (int type : {I_GATE, ECHO_GATE, BARRIER_GATE}) {
        Prepared p(psi, 3);
        // Not a unitary, so any use of it would change the state. The comparison with psi is
        // exact, which leaves no room even for rounding.
        QStat garbage = {5, 6, 7, 8};
        EXPECT_EQ(p.qpu.applySingleGate(1, garbage, true, type), 2);
        EXPECT_EQ(p.qpu.getQState(), psi);
    }
}

TEST(CPUKernels, UnknownGateTypesFailBeforeAnythingChanges)
{
    std::mt19937_64 rng(20);
    const QStat psi = randomState(3, rng);
    struct Case
    {
        bool twoQubit;
        int type;
        const char* text;
    };
    for (const Case& c : {Case{false, 21, "Error: gate type: 21"}, Case{false, 40, "Error: gate type: 40"},
                          Case{false, 43, "Error: gate type: 43"}, Case{false, -1, "Error: gate type: -1"},
                          Case{true, 3, "Error: gate type: 3"}, Case{true, 38, "Error: gate type: 38"}}) {
        Prepared p(psi, 3);
        // The matrix has the right size for the call, so the type is the only reason to fail. A
        // size error would be an invalid_argument, which the handler below does not catch.
        QStat m = randomUnitary(c.twoQubit ? 4 : 2, rng);
        const QStat before = m;
        // A try block in place of EXPECT_THROW, because the message is compared too.
        try {
            if (c.twoQubit)
                p.qpu.applyDoubleGate(0, 1, m, true, c.type);
            else
                p.qpu.applySingleGate(0, m, true, c.type);
            ADD_FAILURE() << "no error for type " << c.type;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(p.qpu.getQState(), psi);
        // The calls ask for a dagger, so this fails if the matrix is conjugated in place before
        // the type is checked.
        EXPECT_EQ(m, before);
    }
}

TEST(CPUKernels, ISWAPDaggerMultipliesByMinusIWhateverTheMatrix)
{
    std::mt19937_64 rng(21);
    const QStat psi = randomState(2, rng);
    // An arbitrary matrix, not even unitary: the expected result below owes nothing to it.
    QStat m = randomMatrix(4, rng);
    Prepared p(psi, 2);
    p.qpu.applyDoubleGate(1, 0, m, true, ISWAP_GATE);
    QStat iswapDagger = diag({1, 0, 0, 1});
    // Entries 6 and 9 are row 1, column 2 and row 2, column 1 of the flat 4 by 4 matrix, the two
    // that exchange 01 and 10. The diagonal keeps 00 and 11.
    iswapDagger[6] = iswapDagger[9] = -I1;
    expectStatesNear(p.qpu.getQState(), applyReference(psi, {0, 1}, {}, iswapDagger));
}

TEST(CPUKernels, ControlOnATargetChangesNothing)
{
    std::mt19937_64 rng(22);
    const QStat psi = randomState(3, rng);
    Prepared p(psi, 3);
    QStat x = gateMatrix(PAULI_X_GATE, rng), cnot = gateMatrix(CNOT_GATE, rng), u = randomUnitary(4, rng);
    // Read by position, controls before targets, the leading entry of each list is a control that
    // is also a target of its call: 1 for the single gate, 0 for the pair and 2 for the matrix
    // gate.
    Qlist single = {1, 1}, pair = {0, 2, 1}, multi = {2, 0, 2};
    Qlist targets = {0, 2};
    p.qpu.applyControlledSingleGate(1, single, x, false, PAULI_X_GATE);
    p.qpu.applyControlledDoubleGate(2, 0, pair, cnot, false, CNOT_GATE);
    p.qpu.applyControlledMultiQubitGate(targets, multi, u, false);
    // The three calls run on one state and it is compared exactly at the end, so a change made by
    // any of them would stay visible unless a later one undid it.
    EXPECT_EQ(p.qpu.getQState(), psi);
}

TEST(CPUKernels, BadAddressesAndSizesAreRefused)
{
    std::mt19937_64 rng(23);
    Prepared p(randomState(3, rng), 3);
    // On 3 qubits the first address out of range is 3. The repeated and outside lists go with a
    // matrix of the right size for two targets, so it is the addresses that must be refused.
    QStat m2 = randomUnitary(2, rng), m4 = randomUnitary(4, rng), short3 = {1, 0, 0};
    Qlist none, repeated = {1, 1}, outside = {0, 3};
    EXPECT_THROW(p.qpu.applySingleGate(3, m2, false, HADAMARD_GATE), std::invalid_argument);
    EXPECT_THROW(p.qpu.applySingleGate(0, short3, false, U3_GATE), std::invalid_argument);
    EXPECT_THROW(p.qpu.applyDoubleGate(1, 1, m4, false, CNOT_GATE), std::invalid_argument);
    EXPECT_THROW(p.qpu.applyMultiQubitGate(none, m2, false), std::invalid_argument);
    EXPECT_THROW(p.qpu.applyMultiQubitGate(repeated, m4, false), std::invalid_argument);
    EXPECT_THROW(p.qpu.applyMultiQubitGate(outside, m4, false), std::invalid_argument);
}

// The portable build of this file must test the plain path of the kernels.
TEST(CPUKernels, PortableBuildTestsThePlainPath)
{
#if defined(ZARNEX_TEST_PORTABLE_KERNELS) && defined(ZARNEX_PACK_AVX2)
    // Decided by the preprocessor: the body is empty, and the test passes, unless both macros are
    // defined.
    FAIL() << "the portable kernel test was built with AVX2";
#endif
}

} // namespace Vessan::simtest
