// Probabilities, their texts and limits, sampling from the state, sparse
// states and the binary texts.
#include <cmath>

#include "Core/QuantumMachine/OutcomeText.h"
#include "tests/cpp/machines/MachineTestSupport.h"

namespace Vessan::machinetest {
namespace {

// A fresh machine with two qubits, whose state each test sets directly with prepare, so that the
// expected probabilities can be read off the amplitudes.
class Probability : public ::testing::Test
{
protected:
    void SetUp() override
    {
        machine = readyMachine();
        q = machine->allocateQubits(2);
    }

    // The machine's state becomes amplitudes over q0 (bit 0) and q1.
    void prepare(const QStat& amplitudes)
    {
        machine->initState(amplitudes, {});
        // The given amplitudes take effect in a run, so an otherwise empty program is run. The
        // barrier names both qubits, which makes the state cover both without changing it.
        QProg touch;
        touch << BARRIER(q);
        machine->runAndGetResultMap(touch, NoiseModel());
    }

    std::unique_ptr<CPUQVM> machine;
    QVec q;
};

TEST_F(Probability, OutcomeTextsPutTheFirstQubitLast)
{
    // Index 1 means q0 is 1 and q1 is 0, written "01" because the first listed qubit is the
    // rightmost digit.
    prepare({0, 1, 0, 0});
    EXPECT_EQ((prob_vec{0, 1, 0, 0}), machine->getProbList(q, -1));
    EXPECT_EQ((prob_dict{{"00", 0}, {"01", 1}, {"10", 0}, {"11", 0}}), machine->getProbDict(q, -1));
    // With q1 listed first, q0 moves to the left digit and the same state reads "10".
    EXPECT_EQ(1.0, machine->getProbDict({q[1], q[0]}, -1).at("10"));
    EXPECT_EQ((prob_vec{0, 1}), machine->PMeasure_no_index({q[0]}));
    const prob_tuple one = machine->PMeasure({q[0]}, -1);
    // Tuples come with the most probable outcome first, so index 1 stands before index 0.
    EXPECT_EQ((prob_tuple{{1, 1.0}, {0, 0.0}}), one);
}

// The probabilities are 0.1, 0.2, 0.3 and 0.4 by index. A limit of 2 keeps the first two indices
// in the plain list, but the two largest values in the tuples and the dictionary. A negative
// limit, or one not below the four outcomes, gives all four, and 0 gives none.
TEST_F(Probability, Limits)
{
    prepare({std::sqrt(0.1), std::sqrt(0.2), std::sqrt(0.3), std::sqrt(0.4)});
    const prob_vec listed = machine->getProbList(q, 2);
    ASSERT_EQ(2u, listed.size());
    EXPECT_NEAR(0.1, listed[0], 1e-15);
    EXPECT_NEAR(0.2, listed[1], 1e-15);
    for (const prob_tuple& top : {machine->PMeasure(q, 2), machine->getProbTupleList(q, 2)}) {
        ASSERT_EQ(2u, top.size());
        EXPECT_EQ(3u, top[0].first);
        EXPECT_EQ(2u, top[1].first);
    }
    const prob_dict dict = machine->getProbDict(q, 2);
    ASSERT_EQ(2u, dict.size());
    EXPECT_NEAR(0.3, dict.at("10"), 1e-15);
    EXPECT_NEAR(0.4, dict.at("11"), 1e-15);
    for (int all : {-1, -5, 4, 100})
        EXPECT_EQ(4u, machine->getProbList(q, all).size()) << all;
    EXPECT_TRUE(machine->getProbList(q, 0).empty());
    EXPECT_TRUE(machine->PMeasure(q, 0).empty());
}

TEST_F(Probability, Refusals)
{
    prepare({1, 0, 0, 0});
    // Repeated keys would be ambiguous in the dictionary, whereas the list still has one entry for
    // each of the four index values.
    QVec twice{q[0], q[0]};
    EXPECT_EQ(4u, machine->getProbList(twice, -1).size()) << "only the dictionary refuses repeats";
    expectRefusal<std::invalid_argument>({"repeat", [&] { machine->getProbDict(twice, -1); },
                                          "the getProbDict squbit_vector has duplicate members",
                                          {"Vessan::IdealQVM::getProbDict the getProbDict qubit_vector has duplicate members"}});
    expectRefusal<std::invalid_argument>({"empty", [&] { machine->getProbList({}, -1); },
                                          "the size of qubit_vector is zero",
                                          {"Vessan::IdealQVM::getProbList the size of qubit_vector is zero"}});
    // A failed init leaves this kind with qubits but no back end, which is the condition the next
    // two refusals need.
    GPUQVM gpu;
    {
        CerrCapture quiet;
        EXPECT_THROW(gpu.init(), init_fail);
    }
    QVec g = gpu.allocateQubits(1);
    expectRefusal<qvm_attributes_error>({"no back end", [&] { gpu.PMeasure(g, -1); }, "_pGates is null",
                                         {"Vessan::IdealQVM::PMeasure _pGates is null"}});
    expectRefusal<qvm_attributes_error>({"no back end", [&] { gpu.getQStat(); }, "_pGates is null",
                                         {"Vessan::IdealQVM::getQStat _pGates is null"}});
    // Drops the prepared two-qubit state. The program that follows uses q0 alone, so the new state
    // has a single qubit and q1 lies outside it.
    machine->initState({}, {});
    QProg one_qubit;
    one_qubit << H(q[0]);
    machine->runAndGetResultMap(one_qubit, NoiseModel());
    CerrCapture quiet;
    EXPECT_THROW(machine->getProbList({q[1]}, -1), result_get_fail) << "a qubit beyond the state";
}

// Marginal probabilities of two qubits of the NumPy reference state.
TEST(ProbabilityReference, MarginalsAfterARun)
{
    const RefCase ref = referenceCases().front();
    auto machine = readyMachine();
    QVec qubits = machine->allocateQubits(ref.qubits);
    QProg prog = makeProgram(ref, qubits);
    // qubits[3] is listed first and so becomes the low bit of the result's index, with qubits[1]
    // above it. The reference case needs at least four qubits.
    const prob_vec marginal = machine->runAndGetProbList(prog, {qubits[3], qubits[1]}, -1);
    prob_vec expected(4);
    // Sums over all other qubits: bit 3 of i goes to bit 0 and bit 1 stays at bit 1. State index 8
    // therefore adds to entry 1, and index 2 to entry 2.
    for (std::size_t i = 0; i < ref.state.size(); ++i)
        expected[((i >> 3) & 1) | (((i >> 1) & 1) << 1)] += std::norm(ref.state[i]);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(expected[k], marginal[k], 1e-12);
    const prob_dict dict = machine->runAndGetProbDict(prog, {qubits[3], qubits[1]}, -1);
    // The left digit belongs to the second listed qubit, so "10" is entry 2 of the list.
    EXPECT_NEAR(expected[2], dict.at("10"), 1e-12);
    EXPECT_EQ(4u, machine->runAndGetProbTupleList(prog, {qubits[3], qubits[1]}, -1).size());
    EXPECT_EQ(machine->getQState(), machine->getQStat());
}

TEST(ProbabilityReference, SampledOutcomesFollowTheState)
{
    const RefCase ref = referenceCases().back();
    auto machine = readyMachine();
    QVec qubits = machine->allocateQubits(ref.qubits);
    QProg prog = makeProgram(ref, qubits);
    machine->runAndGetResultMap(prog, NoiseModel());
    const std::size_t shots = 30000;
    const auto counts = machine->sampleMeasure(qubits, shots);
    EXPECT_EQ(shots, total(counts));
    std::map<std::string, double> probabilities;
    // Keys are three digits wide to match the sampler's texts, so this case must have three
    // qubits. Its eight outcomes leave 8 - 1 = 7 degrees of freedom for the critical value.
    for (std::size_t i = 0; i < ref.state.size(); ++i)
        probabilities[toBinaryString(static_cast<std::uint32_t>(i), 3)] = std::norm(ref.state[i]);
    // Drawn from a clock-seeded generator: a one-in-a-million critical value.
    EXPECT_LT(chi2Statistic(counts, probabilities, shots), chi2Critical(7, 1e-6));
    expectStatesNear(ref.state, machine->getQState()); // sampling leaves the state
    // Zero shots give an empty map and not outcomes with a count of 0.
    EXPECT_TRUE(machine->sampleMeasure(qubits, 0).empty());
}

// A state that is certainly 0 gives a single entry with all shots. Outcomes that were never drawn
// get no entry.
TEST(ProbabilityReference, SamplingADefiniteStateAndAShortTotal)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(1);
    QProg none;
    none << BARRIER(q);
    machine->runAndGetResultMap(none, NoiseModel());
    EXPECT_EQ((std::map<std::string, std::size_t>{{"0", 1000}}), machine->sampleMeasure(q, 1000));
    // The squared amplitude gives a total of 0.4, so about three draws in five lie above it. They
    // must still count, and must go to "0", because "1" has probability zero.
    machine->initState({std::sqrt(0.4), 0}, {});
    machine->runAndGetResultMap(none, NoiseModel());
    EXPECT_EQ((std::map<std::string, std::size_t>{{"0", 500}}), machine->sampleMeasure(q, 500))
        << "draws above a total of 0.4 take the last possible outcome";
}

TEST(OutcomeText, BinaryTexts)
{
    // 5 is 101 in binary: a width of 4 pads it with a zero, a width of 2 keeps the low digits 01,
    // and a width of 0 gives an empty text.
    EXPECT_EQ("0101", toBinaryString(5, 4));
    EXPECT_EQ("01", toBinaryString(5, 2));
    EXPECT_EQ("", toBinaryString(5, 0));
    EXPECT_EQ(std::string(3, '0') + std::string(32, '1'), toBinaryString(0xFFFFFFFFu, 35));
    EXPECT_EQ("101", indexToBinaryString(5, 3));
    // A 64-bit index has no bit 64. The expected text repeats bit 0 there, so the leftmost of the
    // 65 digits is 1.
    EXPECT_EQ("1" + std::string(63, '0') + "1", indexToBinaryString(std::uint64_t(1), 65)) << "position 64 is bit 0";
}

TEST(OutcomeText, SparseStates)
{
    // The key is read as a binary index and its length sets the size: "01" fills entry 1 of 4.
    EXPECT_EQ((QStat{0, 1, 0, 0}), sparseStateToVector({{"01", 1.0}}));
    EXPECT_TRUE(sparseStateToVector({}).empty());
    struct Case
    {
        std::map<std::string, std::complex<double>> state;
        const char* text;
    };
    // The first state sums to 0.36 + 0.36 = 0.72. The second has a total of exactly 1, so the
    // differing key lengths alone must cause its refusal, even though the longer key has amplitude
    // 0.
    for (const Case& c : {Case{{{"0", 0.6}, {"1", 0.6}}, "Total probability is not 1."},
                          Case{{{"0", 1.0}, {"10", 0.0}}, "Not all binary strings have the same bit count."}}) {
        try {
            sparseStateToVector(c.state);
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(c.text, e.what());
        }
    }
}

TEST(OutcomeText, ResultTextsReadTheResultMap)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(2);
    std::vector<ClassicalCondition> c = machine->allocateCBits(3);
    QProg prog;
    // c[2] is allocated but left out of the program on purpose, and its digit must come out as 0.
    prog << X(q[0]) << Measure(q[0], c[0]) << Measure(q[1], c[1]);
    machine->runAndGetResultMap(prog, NoiseModel());
    EXPECT_EQ("100", machine->_ResultToBinaryString(c)) << "the first listed bit leftmost; c2 never measured";
}

TEST(OutcomeText, ParkMillerSeedAndDraws)
{
    std::tm time{};
    time.tm_sec = 7;
    time.tm_min = 30;
    time.tm_hour = 14;
    time.tm_mday = 11;
    time.tm_mon = 5;
    time.tm_year = 124;
    // The month counts from 0 in std::tm, hence the + 1, and the year counts from 1900. The sum is
    // 265695904, small enough to be the seed without reduction.
    EXPECT_EQ(((((7 * 59 + 30) * 23 + 14) * 31 + 11) * 12 + 5 + 1) * 70 + 124, localTimeParkMillerSeed(time));
    // std::tm allows 60 seconds for a leap second, which gives the largest value for this year.
    time.tm_sec = 60;
    time.tm_min = 59;
    time.tm_hour = 23;
    time.tm_mday = 31;
    time.tm_mon = 11;
    // Computed in 64 bits because the result, 2156139004, does not fit a signed 32-bit integer.
    // Reduced modulo 2147483647, it leaves the seed 8655357.
    const std::uint64_t wide = ((((60ull * 59 + 59) * 23 + 23) * 31 + 31) * 12 + 12) * 70 + 124;
    ASSERT_GT(wide, 2147483647ull) << "the formula passes the signed range";
    EXPECT_EQ(static_cast<std::int32_t>(wide % 2147483647ull), localTimeParkMillerSeed(time));

    WV_RandomEngine16807 engine(1);
    // From seed 1 the first state is 16807 itself, and a draw is the state divided by the modulus.
    EXPECT_DOUBLE_EQ(16807.0 / 2147483647.0, engine.randomDouble());
    // Starts at 2 because the line above already made the first draw, so the seed is read after
    // exactly 10000.
    for (int i = 2; i <= 10000; ++i)
        engine.randomDouble();
    EXPECT_EQ(1043618065, engine.currentSeed()) << "the published check value";
    for (int i = 0; i < 100; ++i) {
        const double x = timeSeededRandom();
        EXPECT_GT(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
}

} // namespace
} // namespace Vessan::machinetest
