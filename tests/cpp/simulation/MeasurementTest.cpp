// Measurement, probabilities, reset and state preparation of both back ends.
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPUSingleThread.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "StateTestSupport.h"

namespace Vessan::simtest {

namespace {

// An engine that returns one value for ever.
class FixedEngine : public RandomEngine
{
public:
    explicit FixedEngine(double v) : value(v) {}
    double randomDouble() override
    {
        ++draws;
        return value;
    }
    double value;
    // The count lets a test check that an operation took no random draw at all.
    int draws = 0;
};

// |<i|psi>|^2 summed over the basis states whose listed bits spell the outcome.
prob_vec marginals(const QStat& psi, const Qlist& list)
{
    // Entries start at zero. An empty list gives 1 << 0 = 1 entry, which every basis state
    // matches, so it holds the whole norm.
    prob_vec p(std::size_t{1} << list.size());
    for (std::size_t outcome = 0; outcome < p.size(); ++outcome)
        for (std::size_t j = 0; j < psi.size(); ++j) {
            bool match = true;
            // Bit m of the outcome belongs to list[m]. With the list [2, 0] and j = 4 (binary
            // 100), qubit 2 reads 1 and qubit 0 reads 0, so j counts towards outcome 1. For a
            // repeated qubit such as [1, 1], outcomes 1 and 2 ask one bit to be both 0 and 1 and
            // stay at zero.
            for (std::size_t m = 0; m < list.size(); ++m)
                match = match && (((j >> list[m]) & 1) == ((outcome >> m) & 1));
            if (match)
                p[outcome] += std::norm(psi[j]);
        }
    return p;
}

QStat basisState(std::size_t n, std::size_t index)
{
    QStat psi(std::size_t{1} << n);
    psi[index] = 1.0;
    return psi;
}

// The state after reading `value` on qubit q, renormalised.
QStat projected(const QStat& psi, std::size_t q, bool value)
{
    QStat out(psi.size());
    // The norm must end above zero, so `value` has to be an outcome that psi can really give.
    // Amplitudes of the other outcome stay at the zero they were created with.
    double norm = 0.0;
    for (std::size_t j = 0; j < psi.size(); ++j)
        if (((j >> q) & 1) == value) {
            out[j] = psi[j];
            norm += std::norm(psi[j]);
        }
    for (auto& a : out)
        a /= std::sqrt(norm);
    return out;
}

// Loads psi in two steps whose order matters: the first call stores it, the second starts a run
// that takes the stored state as its working state. Without the second call, gates and
// measurements would still see the previous working state.
template <class Backend>
void prepare(Backend& qpu, const QStat& psi, std::size_t n)
{
    qpu.initState(n, psi);
    qpu.initState(0, 1, n);
}

} // namespace

TEST(Probabilities, BothBackEndsMatchTheMarginals)
{
    std::mt19937_64 rng(41);
    const QStat psi = randomState(5, rng);
    // The lists cover no qubits, both orders of one pair, a repeated qubit, an unsorted choice and
    // the full register.
    for (const Qlist& list : {Qlist{}, Qlist{2, 0}, Qlist{0, 2}, Qlist{1, 1}, Qlist{4, 3, 0, 1}, Qlist{0, 1, 2, 3, 4}}) {
        const prob_vec expected = marginals(psi, list);
        CPUImplQPU<double> cpu;
        CPUImplQPUSingleThread single;
        prepare(cpu, psi, 5);
        prepare(single, psi, 5);
        for (QPUImpl* qpu : {static_cast<QPUImpl*>(&cpu), static_cast<QPUImpl*>(&single)}) {
            // probabilityMeasure takes its list by non-const reference, so each back end gets its
            // own copy.
            Qlist qubits = list;
            prob_vec out;
            qpu->probabilityMeasure(qubits, out);
            ASSERT_EQ(out.size(), expected.size());
            for (std::size_t i = 0; i < out.size(); ++i)
                EXPECT_NEAR(out[i], expected[i], 1e-13) << "outcome " << i;
        }
        EXPECT_EQ(cpu.getQState(), psi) << "the state is not changed";
    }
}

TEST(Probabilities, TheFirstListedQubitIsTheLowBitAndEntriesAccumulate)
{
    // Qubit 2 = 1, qubit 0 = 0: outcome 1 for the list [2, 0], 2 for [0, 2].
    CPUImplQPU<double> cpu;
    // Index 4 is binary 100, so only qubit 2 is set.
    prepare(cpu, basisState(3, 4), 3);
    Qlist serial = {2, 0}, ascending = {0, 2};
    // The second vector starts with two of the four entries it needs. The call has to extend it
    // with zeros and add to what is there: 0.5 + 0, 0.25 + 0, 0 + 1, 0 + 0.
    prob_vec a, b = {0.5, 0.25};
    cpu.probabilityMeasure(serial, a);
    cpu.probabilityMeasure(ascending, b);
    EXPECT_EQ(a, (prob_vec{0, 1, 0, 0}));
    EXPECT_EQ(b, (prob_vec{0.5, 0.25, 1, 0}));
}

TEST(Probabilities, ParallelTallyOnALargeState)
{
    std::mt19937_64 rng(42);
    const std::size_t n = 13;
    const QStat psi = randomState(n, rng);
    CPUImplQPU<double> cpu;
    prepare(cpu, psi, n);
    // Partial sums from several threads may be added in another order than in marginals, so the
    // last bits can differ and the comparison needs a tolerance.
    cpu.set_parallel_threads(4);
    for (const Qlist& list : {Qlist{0, 5, 12}, Qlist{7, 2}}) {
        Qlist qubits = list;
        prob_vec out;
        cpu.probabilityMeasure(qubits, out);
        const prob_vec expected = marginals(psi, list);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-12);
    }
}

TEST(Measurement, OutcomeFrequenciesAndCollapse)
{
    std::mt19937_64 rng(43);
    const std::size_t n = 4, q = 2, shots = 4000;
    const QStat psi = randomState(n, rng);
    const double p1 = marginals(psi, {q})[1];
    // Both random sources get a fixed seed. The engine is handed over as a pointer, so it has to
    // live as long as the back end draws from it.
    seedUniformRandom(2024);
    WV_RandomEngine16807 engine(2024);
    CPUImplQPU<double> cpu;
    CPUImplQPUSingleThread single;
    single.setRandomEngine(&engine);
    for (QPUImpl* qpu : {static_cast<QPUImpl*>(&cpu), static_cast<QPUImpl*>(&single)}) {
        std::size_t ones = 0;
        for (std::size_t shot = 0; shot < shots; ++shot) {
            // Each shot needs a fresh state: a measurement collapses the qubit, and measuring it
            // again would only repeat the first outcome.
            qpu->initState(n, psi);
            qpu->initState(0, 1, n);
            const bool outcome = qpu->measureQubit(q);
            ones += outcome;
            // The collapsed state is compared for the first 20 shots only, while the frequency
            // below uses all 4000.
            if (shot < 20)
                expectStatesNear(qpu->getQState(), projected(psi, q, outcome), 1e-12);
        }
        // Standard deviation of the observed frequency of a binomial count. At p1 = 0.5 it would
        // be sqrt(0.25 / 4000), about 0.0079, so five of them allow a deviation of about 0.04.
        const double sigma = std::sqrt(p1 * (1 - p1) / shots);
        EXPECT_NEAR(static_cast<double>(ones) / shots, p1, 5 * sigma);
    }
}

TEST(Measurement, CertainOutcomesAreTakenWithoutDividingByZero)
{
    // Qubit 1 reads 1 for certain, qubit 0 reads 0 for certain.
    const QStat psi = basisState(2, 2);
    // The draws span the half-open range [0, 1). The last one rounds to exactly 1 in single
    // precision, and even then an outcome of probability zero must not be chosen, since the
    // collapse would divide by its zero norm.
    for (double draw : {0.0, 0.5, 0.999999999}) {
        FixedEngine engine(draw);
        CPUImplQPUSingleThread single;
        single.setRandomEngine(&engine);
        prepare(single, psi, 2);
        EXPECT_TRUE(single.measureQubit(1)) << draw;
        EXPECT_FALSE(single.measureQubit(0)) << draw;
        expectStatesNear(single.getQState(), psi);
    }
    // No fixed engine is set on this back end, so repeated shots take the place of chosen draws.
    CPUImplQPU<double> cpu;
    for (int shot = 0; shot < 50; ++shot) {
        prepare(cpu, psi, 2);
        EXPECT_TRUE(cpu.measureQubit(1));
        EXPECT_FALSE(cpu.measureQubit(0));
        expectStatesNear(cpu.getQState(), psi);
    }
}

TEST(Measurement, ADrawEqualToTheProbabilityOfZeroReadsZero)
{
    // p0 = 0.25 exactly, a value the single-precision reading of the draw keeps.
    FixedEngine engine(0.25);
    CPUImplQPUSingleThread single;
    single.setRandomEngine(&engine);
    // The zero amplitude 0.5 squares to 0.25, the same as the draw. The tie goes to zero, and the
    // collapse scales 0.5 up to 1.
    prepare(single, QStat{0.5, std::sqrt(0.75)}, 1);
    EXPECT_FALSE(single.measureQubit(0));
    expectStatesNear(single.getQState(), {1.0, 0.0});
}

TEST(Reset, BringsTheQubitToZeroAndKeepsTheRest)
{
    std::mt19937_64 rng(44);
    // Qubit 1 certainly 1, the others in a random state: reset leaves qubit 1 at 0.
    const QStat rest = randomState(2, rng);
    // Spreads the two-qubit state over qubits 0 and 2 and sets qubit 1. Bit 0 of j stays, bit 1
    // moves to bit 2, and the 2 is always added: j = 2 goes to 6, j = 3 goes to 7.
    QStat psi(8);
    for (std::size_t j = 0; j < 4; ++j)
        psi[(j & 1) | 2 | ((j & 2) << 1)] = rest[j];
    // Clearing bit 1 moves each amplitude to its partner, such as index 7 to 5. The entries with
    // qubit 1 at 0 were zero, so no two amplitudes mix and the norm is kept.
    QStat expected(8);
    for (std::size_t j = 0; j < 8; ++j)
        expected[j & ~std::size_t{2}] += psi[j];

    CPUImplQPU<double> cpu;
    CPUImplQPUSingleThread single;
    FixedEngine engine(0.3);
    single.setRandomEngine(&engine);
    for (QPUImpl* qpu : {static_cast<QPUImpl*>(&cpu), static_cast<QPUImpl*>(&single)}) {
        qpu->initState(3, psi);
        qpu->initState(0, 1, 3);
        EXPECT_EQ(qpu->resetQubit(1), 2);
        expectStatesNear(qpu->getQState(), expected);
    }
    EXPECT_EQ(engine.draws, 0) << "the single-threaded reset draws nothing";
}

TEST(Reset, SuperpositionEndsInZero)
{
    const double h = 1.0 / std::sqrt(2.0);
    CPUImplQPU<double> cpu;
    CPUImplQPUSingleThread single;
    for (QPUImpl* qpu : {static_cast<QPUImpl*>(&cpu), static_cast<QPUImpl*>(&single)}) {
        // Both amplitudes are equal and positive, so whichever branch a reset keeps, the result is
        // amplitude 1 on |0> with no extra phase. Repeating it covers a reset that picks its
        // branch by a draw.
        for (int shot = 0; shot < 10; ++shot) {
            qpu->initState(1, QStat{h, h});
            qpu->initState(0, 1, 1);
            qpu->resetQubit(0);
            expectStatesNear(qpu->getQState(), {1.0, 0.0});
        }
    }
}

TEST(InitState, ZeroStateStoredStateAndRefusals)
{
    CPUImplQPU<double> cpu;
    cpu.initState(3);
    EXPECT_EQ(cpu.getQState(), basisState(3, 0));
    // Zero qubits still hold 2^0 = 1 amplitude.
    cpu.initState(0);
    EXPECT_EQ(cpu.getQState(), QStat{1.0});

    const QStat stored = {0.6, 0.0, 0.0, qcomplex_t(0.0, 0.8)};
    cpu.initState(2, stored);
    cpu.initState(0, 1, 5);
    EXPECT_EQ(cpu.getQState(), stored) << "a stored state wins over the run's qubit count";

    // A wrong size changes nothing: the stored state still comes back.
    try {
        // Two qubits need four amplitudes, so three are refused.
        cpu.initState(2, QStat{1.0, 0.0, 0.0});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: initState size.");
    }
    cpu.initState(0, 1, 7);
    EXPECT_EQ(cpu.getQState(), stored);
    QStat x = {0, 1, 1, 0};
    // X on qubit 1 exchanges index j with j ^ 2: 0.6 moves from 0 to 2 and 0.8i from 3 to 1.
    cpu.applySingleGate(1, x, false, PAULI_X_GATE);
    EXPECT_EQ(cpu.getQState(), (QStat{0.0, qcomplex_t(0.0, 0.8), 0.6, 0.0}));

    cpu.initState(2, QStat());
    cpu.initState(0, 1, 2);
    EXPECT_EQ(cpu.getQState(), basisState(2, 0)) << "an empty state clears the stored one";

    // Storing a larger state does not resize the working one: until the next
    // run, gates see the two qubits it holds.
    cpu.initState(3, basisState(3, 5));
    EXPECT_THROW(cpu.applySingleGate(2, x, false, PAULI_X_GATE), std::invalid_argument);
    EXPECT_EQ(cpu.getQState(), basisState(2, 0));
    // The run asks for one qubit but loads the stored three-qubit state. X on qubit 2 then turns
    // index 5 (binary 101) into 1 (binary 001).
    cpu.initState(0, 1, 1);
    cpu.applySingleGate(2, x, false, PAULI_X_GATE);
    EXPECT_EQ(cpu.getQState(), basisState(3, 1));
}

TEST(InitState, SingleThreadedGroupsAndRefusals)
{
    CPUImplQPUSingleThread single;
    single.initState(3);
    EXPECT_EQ(single.getQState(), basisState(3, 0));

    const QStat stored = {0.6, 0.0, 0.0, qcomplex_t(0.0, 0.8)};
    single.initState(2, stored);
    single.initState(0, 1, 5);
    EXPECT_EQ(single.getQState(), stored);
    QStat h = {1, 1, 1, -1};
    // The inner handler checks the message and throws again, so that the outer macro can still
    // check the type. Qubit 3 lies outside the two-qubit state.
    EXPECT_THROW(
        {
            try {
                single.applySingleGate(3, h, false, HADAMARD_GATE);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "error");
                throw;
            }
        },
        std::runtime_error);

    // The first state has the wrong size. The second has the right size but a squared norm of 1 +
    // 2e-6, so the norm check must be tighter than that.
    for (const QStat& bad : {QStat{1.0, 0.0, 0.0}, QStat{1.0, std::sqrt(2e-6), 0.0, 0.0}}) {
        try {
            single.initState(2, bad);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "state error");
        }
        single.initState(0, 1, 2);
        EXPECT_EQ(single.getQState(), stored) << "a refused state changes nothing";
    }
}

TEST(Refusals, NoiseAndDebugOnTheSingleThreadedBackEnd)
{
    CPUImplQPUSingleThread single;
    single.initState(2);
    Qlist q = {0};
    QStat m = {1, 0, 0, 1};
    // One loop body serves both calls, since they must fail with the same type and text.
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0)
                single.process_noise(q, m);
            else
                single.debug(nullptr);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Not implemented yet");
        }
    }
}

TEST(ProcessNoise, OneAndTwoQubitOperatorsTakeTheFirstListedQubitLow)
{
    std::mt19937_64 rng(45);
    const QStat psi = randomState(4, rng);
    for (const Qlist& list : {Qlist{2}, Qlist{3, 1}, Qlist{0, 2}}) {
        const QStat op = randomMatrix(std::size_t{1} << list.size(), rng); // scaled, not unitary
        CPUImplQPU<double> cpu;
        prepare(cpu, psi, 4);
        Qlist qubits = list;
        QStat m = op;
        EXPECT_EQ(cpu.process_noise(qubits, m), 2);
        expectStatesNear(cpu.getQState(), applyReference(psi, list, {}, op));
    }
    CPUImplQPU<double> cpu;
    prepare(cpu, psi, 4);
    for (const Qlist& list : {Qlist{}, Qlist{0, 1, 2}}) {
        Qlist qubits = list;
        // 64 entries are the 8 x 8 matrix that three qubits would need, so for that list the
        // refusal comes from the qubit count and not from the matrix size.
        QStat m(64);
        try {
            cpu.process_noise(qubits, m);
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Qnum for noise above 2");
        }
    }
    // Exact equality: a refused operator must not have touched any amplitude.
    EXPECT_EQ(cpu.getQState(), psi);
}

TEST(ThreadCount, ResultsDoNotDependOnIt)
{
    std::mt19937_64 rng(46);
    const std::size_t n = 12;
    const QStat psi = randomState(n, rng);
    const QStat u = randomUnitary(4, rng);
    QStat first;
    for (std::size_t threads : {1, 2, 5, 0}) {
        CPUImplQPU<double> cpu;
        prepare(cpu, psi, n);
        cpu.set_parallel_threads(threads);
        QStat m = u;
        cpu.applyDoubleGate(11, 3, m, false, TWO_QUBIT_GATE);
        // The first thread count supplies the reference and the others must equal it bit for bit.
        // That is possible because a two-qubit gate computes each group of four amplitudes from
        // those four alone, with no sum across threads.
        if (first.empty())
            first = cpu.getQState();
        else
            EXPECT_EQ(cpu.getQState(), first);
    }
}

} // namespace Vessan::simtest
