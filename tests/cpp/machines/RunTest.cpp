// Runs: final states against NumPy, outcome texts and bit orders, shots by
// sampling and by repetition, the configuration forms, start states,
// asynchronous runs and threads.
#include <chrono>
#include <future>
#include <thread>

#include <rapidjson/document.h>

#include "Core/QuantumMachine/OutcomeText.h"
#include "tests/cpp/machines/MachineTestSupport.h"

namespace Vessan::machinetest {
namespace {

// Each reference case gets a fresh machine, so no start state or allocation carries over. The
// programs are expected to record no classical result, hence the empty map; what is compared is
// the state left after the run.
template <typename Kind>
void expectReferenceStates()
{
    for (const RefCase& ref : referenceCases()) {
        SCOPED_TRACE(ref.name);
        auto machine = readyMachine<Kind>();
        QVec qubits = machine->allocateQubits(ref.qubits);
        QProg prog = makeProgram(ref, qubits);
        EXPECT_TRUE(machine->runAndGetResultMap(prog, NoiseModel()).empty());
        expectStatesNear(ref.state, machine->getQState());
    }
}

TEST(Run, FinalStatesMatchNumPy)
{
    expectReferenceStates<CPUQVM>();
    expectReferenceStates<CPUSingleThreadQVM>();
}

// Measures qubit i into bit i for every qubit of the state made by prep.
QProg measuredProgram(QProg prep, const QVec& qubits, const std::vector<ClassicalCondition>& cbits)
{
    QProg prog;
    prog << prep;
    // Both lists are read with the same index, so cbits must have at least as many entries as
    // qubits.
    for (std::size_t i = 0; i < qubits.size(); ++i)
        prog << Measure(qubits[i], cbits[i]);
    return prog;
}

TEST(Run, BellAndGHZOutcomes)
{
    for (std::size_t n : {2u, 3u}) {
        SCOPED_TRACE(n);
        auto machine = readyMachine();
        QVec q = machine->allocateQubits(n);
        std::vector<ClassicalCondition> c = machine->allocateCBits(n);
        QProg prep;
        prep << H(q[0]);
        // Each CNOT copies the value of q[0] onto another qubit, so only all zeros and all ones
        // can occur, each with probability 1/2.
        for (std::size_t i = 1; i < n; ++i)
            prep << CNOT(q[0], q[i]);
        QProg prog = measuredProgram(prep, q, c);
        const auto counts = machine->runWithConfiguration(prog, c, 2000, NoiseModel());
        // This must stop the test on failure, because at() below throws for a missing key.
        ASSERT_EQ(2u, counts.size());
        EXPECT_EQ(2000u, counts.at(std::string(n, '0')) + counts.at(std::string(n, '1')));
        // Each outcome is expected 1000 times with a standard deviation of about 22 (the root of
        // 2000 / 4), so the limit of 850 lies more than six deviations away and chance hardly ever
        // trips it.
        EXPECT_GT(counts.at(std::string(n, '0')), 850u);
        EXPECT_GT(counts.at(std::string(n, '1')), 850u);
    }
}

TEST(Run, TheFirstListedBitIsTheLastCharacter)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(2);
    std::vector<ClassicalCondition> c = machine->allocateCBits(2);
    QProg prep;
    prep << X(q[0]);
    QProg sampled = measuredProgram(prep, q, c);
    QProg repeated = measuredProgram(prep, q, c);
    // The two X gates cancel and come after the bits are recorded, so they leave the outcome
    // alone. Their only effect is that a gate follows a measurement, which makes the program run
    // once per shot.
    repeated << X(q[1]) << X(q[1]);
    for (QProg* prog : {&sampled, &repeated}) {
        // Only c[0] is 1. Listed first it becomes the last character, giving "01"; listed second
        // it becomes the first, giving "10". Both ways of making shots must agree on this.
        std::vector<ClassicalCondition> c01{c[0], c[1]}, c10{c[1], c[0]};
        EXPECT_EQ((std::map<std::string, std::size_t>{{"01", 50}}),
                  machine->runWithConfiguration(*prog, c01, 50, NoiseModel()));
        EXPECT_EQ((std::map<std::string, std::size_t>{{"10", 50}}),
                  machine->runWithConfiguration(*prog, c10, 50, NoiseModel()));
    }
    EXPECT_EQ((std::map<std::string, bool>{{"c0", true}, {"c1", false}}), machine->getResultMap());
}

TEST(Run, ShotsOnlyOrdersBitsByNumber)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(3);
    QProg prog;
    // Bit 10 is the only one set. In numeric order the bits are 1, 2, 10 and the lowest goes last,
    // giving "100"; sorting the names as text would put c10 between c1 and c2 and give "010".
    prog << X(q[0]) << Measure(q[0], machine->cAllocAt(10)) << Measure(q[1], machine->cAllocAt(2))
         << Measure(q[2], machine->cAllocAt(1));
    EXPECT_EQ((std::map<std::string, std::size_t>{{"100", 30}}), machine->runWithConfiguration(prog, 30, NoiseModel()));
}

TEST(Run, BitsByAddress)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(2);
    QProg prog;
    prog << X(q[1]) << Measure(q[0], machine->cAllocAt(0)) << Measure(q[1], machine->cAllocAt(1));
    // Plain addresses follow the same order rule as listed bits: address 0 is the last character,
    // so the set bit 1 comes first in "10".
    std::vector<int> addresses{0, 1};
    EXPECT_EQ((std::map<std::string, std::size_t>{{"10", 20}}),
              machine->runWithConfiguration(prog, addresses, 20, NoiseModel()));
    // Addresses are resolved through the lookup memory, whose last valid address is 28, and its
    // exception reaches the caller unchanged instead of becoming a run_fail.
    std::vector<int> outside{0, 29};
    expectRefusal<std::invalid_argument>(
        {"address 29", [&] { machine->runWithConfiguration(prog, outside, 20, NoiseModel()); },
         "get cbit by address error", {"Vessan::TavrenCMem::get_cbit_by_addr get cbit by address error"}});
}

// Sampled and repeated shots of a random three-qubit state follow its
// probabilities (seeded draws, so the statistic is reproducible).
TEST(Run, ShotCountsFollowTheProbabilities)
{
    const RefCase ref = referenceCases().back();
    // The key width of 3 and the 7 degrees of freedom below hold only for a three-qubit case, so a
    // change in the order of the reference cases has to stop here.
    ASSERT_EQ(3u, ref.qubits);
    std::map<std::string, double> probabilities;
    // The squared magnitude of amplitude i is the probability of the outcome that spells i in
    // three binary digits, for example "001" for i = 1, where only qubit 0 is set.
    for (std::size_t i = 0; i < ref.state.size(); ++i)
        probabilities[indexToBinaryString(i, 3)] = std::norm(ref.state[i]);
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(3);
    std::vector<ClassicalCondition> c = machine->allocateCBits(3);
    QProg sampled = measuredProgram(makeProgram(ref, q), q, c);
    QProg repeated = measuredProgram(makeProgram(ref, q), q, c);
    // Two H gates cancel and follow the measurements, so they force repeated runs without changing
    // the distribution.
    repeated << H(q[0]) << H(q[0]);
    struct Case
    {
        const char* name;
        QProg* prog;
        std::size_t shots;
    };
    // Repetition runs the whole program for each shot, so it gets a tenth of the shots that
    // sampling does.
    for (const Case& run : {Case{"sampled", &sampled, 40000}, Case{"repeated", &repeated, 4000}}) {
        SCOPED_TRACE(run.name);
        // Seeding inside the loop gives each case the same start, whatever the case before it has
        // drawn.
        seedUniformRandom(77);
        const auto counts = machine->runWithConfiguration(*run.prog, c, static_cast<int>(run.shots), NoiseModel());
        EXPECT_EQ(run.shots, total(counts));
        // Eight outcomes whose counts must add up to the number of shots leave 7 degrees of
        // freedom. At the level 0.001 a correct sampler would exceed the limit for about one seed
        // in a thousand.
        EXPECT_LT(chi2Statistic(counts, probabilities, run.shots), chi2Critical(7, 1e-3));
    }
}

// Every shot is counted even when the probabilities add up to less than 1:
// a start state of norm^2 0.9 leaves draws above the cumulative sum.
TEST(Run, SamplingCountsEveryShot)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(1);
    std::vector<ClassicalCondition> c = machine->allocateCBits(1);
    // Each outcome has weight 0.45. Of 5000 draws about 2250 fall to "0" and 2250 to "1", and the
    // remaining 500 or so go to "1" as well, which is why it must come out ahead.
    machine->initState({std::sqrt(0.45), std::sqrt(0.45)}, {});
    QProg prog;
    prog << Measure(q[0], c[0]);
    const auto counts = machine->runWithConfiguration(prog, c, 5000, NoiseModel());
    EXPECT_EQ(5000u, total(counts));
    EXPECT_GT(counts.at("1"), counts.at("0")) << "the leftover draws go to the last possible outcome";
}

// A measured qubit whose bit a later measurement takes over is still
// measured: the H and CNOT on it after the measurement decide the outcome of
// q2, so the program must run once per shot (sampling would always give 0).
TEST(Run, AGateAfterAnyMeasurementMakesShotsRepeat)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(3);
    ClassicalCondition c0 = machine->cAllocAt(0), c1 = machine->cAllocAt(1);
    QProg prog;
    // After its measurement q[0] is 0 or 1; the second H makes both values equally likely again
    // and the CNOT passes them on to q[2]. About 200 of 400 shots should give "1", with a
    // deviation of 10, so 120 is a wide margin.
    prog << H(q[0]) << Measure(q[0], c0) << Measure(q[1], c0) << H(q[0]) << CNOT(q[0], q[2]) << Measure(q[2], c1);
    std::vector<ClassicalCondition> bits{c1};
    const auto counts = machine->runWithConfiguration(prog, bits, 400, NoiseModel());
    ASSERT_EQ(2u, counts.size());
    EXPECT_GT(counts.at("1"), 120u);
    EXPECT_GT(counts.at("0"), 120u);
}

TEST(Run, ShotCountRefusals)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(1);
    std::vector<ClassicalCondition> c = machine->allocateCBits(1);
    QProg prog;
    prog << Measure(q[0], c[0]);
    const char* function = "Vessan::QVM::runWithConfiguration";
    // Zero and negative counts are refused alike, with and without a list of bits.
    for (int shots : {0, -3}) {
        expectRefusal<run_fail>({"shots", [&] { machine->runWithConfiguration(prog, c, shots, NoiseModel()); },
                                 "shots data error run error", {std::string(function) + " shots data error"}});
        expectRefusal<run_fail>({"shots only", [&] { machine->runWithConfiguration(prog, shots, NoiseModel()); },
                                 "shots data error run error", {std::string(function) + " shots data error"}});
    }
    // The value must be an integer that fits an int: a fraction, a string and 3000000000, which is
    // above 2147483647, get the same type error.
    for (const char* text : {R"({"shots": 2.5})", R"({"shots": "10"})", R"({"shots": 3000000000})"}) {
        rapidjson::Document document;
        document.Parse(text);
        expectRefusal<run_fail>({text, [&] { machine->runWithConfiguration(prog, c, document, NoiseModel()); },
                                 "shots data type error run error", {std::string(function) + " shots data type error"}});
    }
    // An object without the key and a document that is no object at all are both reported as
    // having no shots.
    for (const char* text : {R"({"count": 10})", "[1, 2]"}) {
        rapidjson::Document document;
        document.Parse(text);
        expectRefusal<run_fail>({text, [&] { machine->runWithConfiguration(prog, c, document, NoiseModel()); },
                                 "runWithConfiguration param don't  have shots run error",
                                 {std::string(function) + " TavrenCollection don't  have shots"}});
    }
    EXPECT_EQ(1u, total(machine->runWithConfiguration(prog, c, 1, NoiseModel())));
    QProg unmeasured;
    unmeasured << H(q[0]);
    // A program without measurements is no error: its counts are simply empty.
    EXPECT_TRUE(machine->runWithConfiguration(unmeasured, c, 10, NoiseModel()).empty());
}

TEST(Run, AFailingWalkIsARunFailure)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(2);
    QGate controlled_on_itself = X(q[0]);
    // Building the gate with its target as control succeeds; the conflict is found only when the
    // run walks the program, and it then surfaces as run_fail.
    controlled_on_itself.setControl({q[0]});
    QProg prog;
    prog << controlled_on_itself;
    expectRefusal<run_fail>({"control is target", [&] { machine->runAndGetResultMap(prog, NoiseModel()); },
                             "target_qv == ctrl_qv run error",
                             {"_check_repetitive_qubit target_qv == ctrl_qv ", "Vessan::CPUQVM::run target_qv == ctrl_qv"}});
}

TEST(Run, StartStates)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(3);
    const QStat given{{1, 0}, {0, 2}, {3, 0}, {0, 4}};
    // Bit 0 of the given index belongs to q[2] and bit 1 to q[0]. So given[1] lands at index 4,
    // given[2] at index 1 and given[3] at 4 + 1 = 5; q[1] stays 0. The amplitudes are not
    // normalised, and the comparison shows that they are kept as given.
    machine->initState(given, {q[2], q[0]});
    QProg empty;
    machine->runAndGetResultMap(empty, NoiseModel());
    QStat expected(8);
    expected[0] = given[0];
    expected[4] = given[1];
    expected[1] = given[2];
    expected[5] = given[3];
    EXPECT_EQ(expected, machine->getQState()) << "the first listed qubit is bit 0 of the given index";

    QProg rotate;
    rotate << RY(q[1], 0.7);
    machine->runAndGetResultMap(rotate, NoiseModel());
    const QStat once = machine->getQState();
    // Had this run continued from the previous result, the angle would add up to 1.4 and the
    // states would differ.
    machine->runAndGetResultMap(rotate, NoiseModel());
    EXPECT_EQ(once, machine->getQState()) << "every run starts from the kept state";
    // An empty state drops the kept one, so later runs start from all zeros.
    machine->initState({}, {});
    QProg touching_all;
    // The barrier names all three qubits without changing amplitudes, so the state has 2^3 = 8 of
    // them. The empty program run afterwards names none and still gets a state of two.
    touching_all << BARRIER(q);
    machine->runAndGetResultMap(touching_all, NoiseModel());
    const QStat zero = machine->getQState();
    ASSERT_EQ(8u, zero.size());
    EXPECT_EQ(qcomplex_t(1.0), zero[0]);
    machine->runAndGetResultMap(empty, NoiseModel());
    EXPECT_EQ(2u, machine->getQState().size()) << "without a start state a run has the program's qubits";

    // The last character of the key belongs to the first listed qubit, so "10" sets q[1] and
    // selects index 2.
    machine->initSparseState({{"10", 1.0}}, {q[0], q[1]});
    machine->runAndGetResultMap(empty, NoiseModel());
    EXPECT_EQ(qcomplex_t(1.0), machine->getQState()[2]) << "q1 is 1 and q0 is 0";
}

TEST(Run, StartStateRefusals)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(3);
    // Four amplitudes describe two qubits. That fits neither a list of three nor, with an empty
    // list, the whole state of three allocated qubits, which needs eight.
    const QStat four(4, 0.5);
    struct Case
    {
        const char* name;
        QStat state;
        QVec qubits;
        const char* text;
    };
    for (const Case& c : {Case{"list longer than the state", four, {q[0], q[1], q[2]},
                                "Error: initState state and qlist size."},
                          Case{"repeated qubit", four, {q[0], q[0]}, "Error: initState state qlist."},
                          Case{"whole state of the wrong size", four, {}, "Error: initState size."}}) {
        SCOPED_TRACE(c.name);
        try {
            machine->initState(c.state, c.qubits);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(c.text, e.what());
        }
    }
    // q[0] and q[2] remain, so the state covers two qubits, while q[2] keeps its address 2.
    machine->Free_Qubit(q[1]);
    EXPECT_THROW(machine->initState({1, 0}, {q[2]}), std::runtime_error)
        << "qubit 2 lies outside the state of the two allocated qubits";
    // The squares add up to 0.36 + 0.36 = 0.72, not 1; unlike initState above, the sparse form
    // insists on a normalised state.
    EXPECT_THROW(machine->initSparseState({{"0", 0.6}, {"1", 0.6}}, {q[0]}), std::invalid_argument);
    // Keys longer than the state are refused before 2^n amplitudes are made.
    const std::string wide(40, '0');
    EXPECT_THROW(machine->initSparseState({{wide, 1.0}}, {}), std::invalid_argument);
    EXPECT_THROW(machine->initSparseState({{"000", 1.0}}, {q[0], q[2]}), std::invalid_argument);
    EXPECT_THROW(sparseStateToVector({{"0x", 1.0}}), std::invalid_argument);
}

TEST(Run, ThreadCounts)
{
    auto machine = readyMachine();
    expectRefusal<qvm_attributes_error>({"zero", [&] { machine->set_parallel_threads(0); }, "_Set max thread is zero",
                                         {"Vessan::CPUQVM::set_parallel_threads _Set max thread is zero"}});
    machine->set_parallel_threads(2);
    auto single = readyMachine<CPUSingleThreadQVM>();
    single->set_parallel_threads(4);
    // Both kinds refuse zero with the same exception, but the logged name differs: CPUQVM has its
    // own set_parallel_threads, while this machine reports the one of QVM.
    expectRefusal<qvm_attributes_error>({"zero", [&] { single->set_parallel_threads(0); }, "_Set max thread is zero",
                                         {"Vessan::QVM::set_parallel_threads _Set max thread is zero"}});
}

TEST(Run, AsynchronousRunReportsProgress)
{
    auto machine = readyMachine();
    // Before any asynchronous run the machine counts as finished, yet there is no result to fetch,
    // so being finished alone does not mean that getAsyncResult will succeed.
    EXPECT_TRUE(machine->isAsyncFinished());
    EXPECT_THROW(machine->getAsyncResult(), std::future_error);
    // With 2^18 amplitudes and 1701 gates the run should last long enough for the polling loop to
    // see it under way.
    QVec q = machine->allocateQubits(18);
    std::vector<ClassicalCondition> c = machine->allocateCBits(1);
    QProg prog;
    // The layers leave out q[0], so its single X makes the measured bit certain.
    for (int layer = 0; layer < 100; ++layer)
        for (std::size_t i = 1; i < q.size(); ++i)
            prog << RX(q[i], 0.01 * layer);
    prog << X(q[0]) << Measure(q[0], c[0]);
    machine->asyncRun(prog, NoiseModel());
    std::size_t seen = 0;
    while (!machine->isAsyncFinished()) {
        // The maximum is kept because the count falls back to 0 once the run ends, which can
        // happen between the check and this read.
        seen = std::max(seen, machine->getProcessedQGateNum());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(seen, 0u);
    // The limit is 100 layers of 17 rotations plus the one X.
    EXPECT_LE(seen, 100u * 17u + 1u);
    EXPECT_EQ(0u, machine->getProcessedQGateNum()) << "an ended run leaves the registry";
    EXPECT_TRUE(machine->getAsyncResult().at("c0"));
    EXPECT_TRUE(machine->isAsyncFinished());
}

TEST(Run, ReleaseWaitsForAnAsynchronousRun)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(16);
    QProg prog;
    for (int layer = 0; layer < 100; ++layer)
        for (Qubit* qubit : q)
            prog << H(qubit);
    machine->asyncRun(prog, NoiseModel());
    // The release is called while the run is probably still using the state, so it has to wait
    // before it gives the memory back.
    machine->releaseResources();
    EXPECT_TRUE(machine->isAsyncFinished()) << "the release waited for the run";
}

} // namespace
} // namespace Vessan::machinetest
