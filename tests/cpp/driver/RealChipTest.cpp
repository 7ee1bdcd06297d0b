// The driver's real-chip steps that need no service: the energy from outcome
// maps, the machine-time check, the measurement programs, the refusals, and
// reconnecting the cloud machine.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCloud/OstrelMachine.h"
#include "Core/Utilities/Compiler/QProgToTavrenIR.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "DriverTestSupport.h"
#include "ansatzs/AbstractAnsatz.h"
#include "tests/cpp/fixtures/ErrorText.h"

namespace Vessan {

namespace {

// RY(p0) on the first qubit.
class OneAngle : public AbstractAnsatz
{
public:
    // The measurement programs call the overload with plain numbers, where params.at(0) throws on
    // an empty list instead of reading past its end.
    explicit OneAngle(const QVec& qubits) : AbstractAnsatz(qubits, 0, {}) {}
    std::size_t getParaNum() override { return 1; }
    QCircuit circuit(const std::vector<double>& params) override
    {
        QCircuit c;
        c << RY(m_qubits[0], params.at(0));
        return c;
    }
    Variational::VariationalQuantumCircuit circuit(const std::vector<Variational::var>&) override { return {}; }
};

// Spells out the element type so that nested braces read as qubit and letter pairs: {{0, 'Z'}, {1,
// 'Z'}} is Z0 Z1.
QPauliMap term(std::initializer_list<std::pair<const std::size_t, char>> factors)
{
    return QPauliMap(factors);
}

// A driver holding a connected cloud machine (no request is sent) and two qubits.
struct ChipDriver : DriverTests::Driver {
    ChipDriver()
    {
        // Backend, key and address are set before initMachine because the machine takes them over
        // there; the reconnection test finds driver-key in it straight after.
        z.backend = Ostrel;
        z.cloud_api_key = "driver-key";
        z.cloud_url = "https://chip.example";
        z.initMachine();
        z.qvec = z.getQVec(2);
    }
};

} // namespace

// The energy is the sum of the constant coefficients plus, for each other term in order, its
// coefficient times the mean parity of its map: an outcome with an even number of ones counts +p,
// one with an odd number -p.
TEST(RealChip, EnergyPairsEachMapWithANonConstantTerm)
{
    DriverTests::Driver d;
    struct Case {
        PauliHamiltonian terms;
        std::vector<std::map<std::string, double>> results;
        double energy;
    };
    // In the first case the second map is 10 with certainty, one set bit and so parity -1, which
    // turns -0.1 into +0.1: 0.5 + 0.15 + 0.1 = 0.75. In the last, Z3 has keys of one character,
    // since they hold the term's own qubits and not the whole register.
    const Case cases[] = {
        // 0.5 + 0.25 Z0 Z1 - 0.1 X0 Y1
        {{{{}, 0.5}, {term({{0, 'Z'}, {1, 'Z'}}), 0.25}, {term({{0, 'X'}, {1, 'Y'}}), -0.1}},
         {{{"00", 0.5}, {"11", 0.3}, {"01", 0.2}}, {{"10", 1.0}}},
         0.5 + 0.25 * (0.5 + 0.3 - 0.2) + 0.1},
        // No constant term.
        {{{term({{0, 'Z'}, {1, 'Z'}}), 0.25}}, {{{"00", 0.5}, {"11", 0.3}, {"01", 0.2}}}, 0.15},
        // Two constant terms, one of them last.
        {{{{}, 0.5}, {term({{3, 'Z'}}), 1.0}, {{}, 0.25}}, {{{"0", 0.75}, {"1", 0.25}}}, 0.75 + 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.energy, d.z.get_energy_from_results(c.terms, c.results), 1e-15);
    // The constant term needs no map, so the message counts 2 terms against the one map given, not
    // 3.
    const PauliHamiltonian two = {{{}, 0.5}, {term({{0, 'Z'}}), 1.0}, {term({{1, 'X'}}), 1.0}};
    EXPECT_EQ("l1 = non-constant terms of the hamiltonian = 2 but l2 = measure_results.size() = 1\n    l1 != l2",
              testerrors::errorOf([&] { d.z.get_energy_from_results(two, {{{"0", 1.0}}}); }));
}

TEST(RealChip, MachineTimeMustCoverTheTask)
{
    DriverTests::Driver d;
    // The constant term counts here too, which makes three terms. The time must be strictly more
    // than the need: 0.6 s is refused, 0.61 s passes.
    d.z.pauli_hamiltonian = PauliOperator(std::map<std::string, std::complex<double>>{
        {"", 1.0}, {"Z0", 1.0}, {"X1", 1.0}});
    d.z.shots = 1000;  // 3 terms x 1000 shots x 0.2 ms = 0.6 s
    d.z.cloud_url = "https://chip.example";
    EXPECT_EQ("ERROR: Not Enough Machine Time For This Task!!!!\n"
              "Please Visit https://chip.example for more information",
              testerrors::errorOf([&] { d.z.check_machine_time(0.6); }));
    // The record keeps the first line of the thrown text with its line break, without the address.
    const auto status = DriverTests::readRecord(d.folder + "/error.log");
    EXPECT_STREQ("ERROR: Not Enough Machine Time For This Task!!!!\n", status["message"][0].GetString());
    EXPECT_EQ("no error", testerrors::errorOf([&] { d.z.check_machine_time(0.61); }));
}

// Each program is the initial circuit, the ansatz, a barrier, the basis change of its term and the
// measurements, in this order. Z needs no gate, X an H and Y an RX by pi/2, so that the measured
// bit gives the sign of the factor.
TEST(RealChip, OneMeasurementProgramPerNonConstantTerm)
{
    ChipDriver d;
    OneAngle ansatz(d.z.qvec);
    d.z.init_circuit = QCircuit();
    d.z.init_circuit << X(d.z.qvec[1]);
    const PauliHamiltonian terms = {{{}, 0.5}, {term({{0, 'Z'}, {1, 'Z'}}), 0.25}, {term({{0, 'X'}, {1, 'Y'}}), -0.1}};
    std::vector<QProg> programs = d.z.build_measure_programs(terms, &ansatz, {0.4}, d.z.qvec);
    ASSERT_EQ(2u, programs.size());
    const std::string state = "QINIT 2\nCREG 2\nX q[1]\nRY q[0],(0.4)\nBARRIER q[0],q[1]\n";
    EXPECT_EQ(state + "MEASURE q[0],c[0]\nMEASURE q[1],c[1]", transformQProgToTavrenIR(programs[0], d.z.machine.get()));
    EXPECT_EQ(state + "H q[0]\nRX q[1],(1.570796326795)\nMEASURE q[0],c[0]\nMEASURE q[1],c[1]",
              transformQProgToTavrenIR(programs[1], d.z.machine.get()));
    // A term beyond the qubits is refused by the qubit vector.
    EXPECT_EQ("pos overflow", testerrors::errorOf([&] {
                  std::ostringstream quiet;
                  // std::cerr must get its old buffer back on both ways out, since quiet is
                  // destroyed when the lambda ends. The rethrow hands the exception on to errorOf.
                  std::streambuf* old = std::cerr.rdbuf(quiet.rdbuf());
                  try {
                      d.z.build_measure_programs({{term({{2, 'Z'}}), 1.0}}, &ansatz, {0.4}, d.z.qvec);
                  } catch (...) {
                      std::cerr.rdbuf(old);
                      throw;
                  }
                  std::cerr.rdbuf(old);
              }));
}

TEST(RealChip, RefusedBeforeAnythingIsSent)
{
    ChipDriver d;
    OneAngle ansatz(d.z.qvec);
    d.z.pauli_hamiltonian = PauliOperator(std::map<std::string, std::complex<double>>{{"Z0", 1.0}});
    // The id is compared as text: 072 is the same number and "72 " differs by a blank, yet both
    // are refused.
    for (const char* id : {"072", "72 ", "73"}) {
        d.z.chip_id = id;
        EXPECT_EQ("The only available chip id is 72!!!",
                  testerrors::errorOf([&] { d.z.submit_chip_task(&ansatz, d.z.pauli_hamiltonian, {0.1}); }))
            << id;
    }
    // No poll at all with chip_wait 0: the task is reported as not finished.
    d.z.chip_wait = 0;
    EXPECT_EQ("The task T-1 is not finished yet!",
              testerrors::errorOf([&] { d.z.get_energy_by_wait(d.z.pauli_hamiltonian, "T-1"); }));
    EXPECT_EQ(1, d.z.error_status);
    // A negative wait is refused and nothing is stored.
    DriverTests::Driver fresh;
    // The wait is checked before anything is stored, so chip_mode and chip_wait keep their
    // defaults.
    EXPECT_EQ("Error: chip_wait should not be negative!!!",
              testerrors::errorOf([&] { fresh.z.setRealChip("wait", "72", true, true, true, false, -1); }));
    EXPECT_EQ("none", fresh.z.chip_mode);
    EXPECT_EQ(30, fresh.z.chip_wait);
}

TEST(RealChip, ReconnectingTheCloudMachine)
{
    DriverTests::Driver none;
    EXPECT_EQ("ERROR: the driver has no quantum machine: call initMachine first",
              testerrors::errorOf([&] { none.z.init_cloud_machine("k", "https://a.example"); }));
    DriverTests::Driver cpu;
    cpu.z.initMachine();
    EXPECT_EQ("ERROR: the driver's machine is not the cloud machine (backend = ostrel)",
              testerrors::errorOf([&] { cpu.z.init_cloud_machine("k", "https://a.example"); }));

    ChipDriver d;
    // The reference is taken once and read again after init_cloud_machine, so reconnecting has to
    // change this machine in place; a new machine object would leave it dangling.
    auto& cloud = dynamic_cast<OstrelMachine&>(*d.z.machine);
    EXPECT_EQ("driver-key", cloud.imp()->api_key);
    EXPECT_EQ("https://chip.example/ravo/batch/submitTask.json", cloud.imp()->batch_submit_url);
    EXPECT_EQ(192u, cloud.imp()->random_text.size());
    EXPECT_TRUE(cloud.imp()->key_conversion);
    EXPECT_FALSE(cloud.imp()->encryption);
    EXPECT_TRUE(d.z.init_cloud_machine("new/key", "https://b.example"));
    EXPECT_EQ("new/key", cloud.imp()->api_key);
    EXPECT_EQ("https://b.example/ravo/batch/submitTask.json", cloud.imp()->batch_submit_url);
    EXPECT_EQ("https://b.example/ravo/task/submitTask.json", cloud.imp()->task_submit_url);
    // The new key and address go to the machine only; the driver's own fields keep what they were
    // set to.
    EXPECT_EQ("driver-key", d.z.cloud_api_key);
    EXPECT_EQ("https://chip.example", d.z.cloud_url);
}

} // namespace Vessan
