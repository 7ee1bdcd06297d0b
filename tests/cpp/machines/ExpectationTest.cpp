// Hamiltonian expectation values against NumPy's dense <psi|P|psi>, the shot
// estimates, and the start state restored after every call.
#include <cmath>

#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "tests/cpp/machines/MachineTestSupport.h"

namespace Vessan::machinetest {
namespace {

// |0...0> over all allocated qubits, as a run of a program touching all of them sees it.
void expectZeroStartState(QVM& machine, const QVec& all)
{
    // The barrier names every qubit without changing an amplitude, so the state read afterwards
    // spans all of them: three qubits give eight entries.
    QProg barrier;
    barrier << BARRIER(all);
    machine.runAndGetResultMap(barrier, NoiseModel());
    QStat zero(std::size_t(1) << all.size());
    zero[0] = 1;
    // The comparison is exact, so even a tiny amplitude left over from an earlier call fails.
    EXPECT_EQ(zero, machine.getQState());
}

// Runs every reference case on machine class Kind through both forms: one that fills a value per
// term and one that returns the weighted total.
template <typename Kind>
void expectExactValues()
{
    for (const RefCase& ref : referenceCases()) {
        SCOPED_TRACE(ref.name);
        auto machine = readyMachine<Kind>();
        QVec qubits = machine->allocateQubits(ref.qubits);
        const PauliHamiltonian hamiltonian = hamiltonianOf(ref);
        const QVec list = termQubitsOf(ref, qubits);
        // The expectation of a Pauli product lies between -1 and 1, so 99 reveals any entry the
        // call did not write.
        std::vector<double> values(hamiltonian.size(), 99.0);
        machine->getHamiltonianExpectation(makeProgram(ref, qubits), hamiltonian, list, values);
        double expected_total = 0;
        for (std::size_t t = 0; t < ref.terms.size(); ++t) {
            EXPECT_NEAR(ref.terms[t].value, values[t], 1e-10) << "term " << t;
            // The values per term come without their coefficient; the weights enter only the
            // total.
            expected_total += ref.terms[t].coefficient * ref.terms[t].value;
        }
        // The first term of each reference case must be the identity, and its value has to be
        // exactly 1, not merely close.
        EXPECT_EQ(1.0, values[0]) << "the identity term";
        EXPECT_NEAR(expected_total, machine->getHamiltonianExpectation(makeProgram(ref, qubits), hamiltonian, list),
                    1e-10);
        expectZeroStartState(*machine, qubits);
    }
}

TEST(Expectation, ExactValuesMatchDenseReference)
{
    expectExactValues<CPUQVM>();
    expectExactValues<CPUSingleThreadQVM>();
}

TEST(Expectation, ShotEstimatesMatchDenseReference)
{
    const RefCase ref = referenceCases().front();
    auto machine = readyMachine();
    QVec qubits = machine->allocateQubits(ref.qubits);
    const PauliHamiltonian hamiltonian = hamiltonianOf(ref);
    const QVec list = termQubitsOf(ref, qubits);
    const int shots = 20000;
    // A fixed seed makes the estimates repeatable, so the bounds below do not fail at random.
    seedUniformRandom(11);
    std::vector<double> values(hamiltonian.size());
    machine->getHamiltonianExpectation(makeProgram(ref, qubits), hamiltonian, list, values, shots);
    double expected_total = 0, spread = 0;
    for (std::size_t t = 0; t < ref.terms.size(); ++t) {
        // Five standard deviations of a mean of +-1 outcomes.
        const double sigma = std::sqrt((1 - ref.terms[t].value * ref.terms[t].value) / shots);
        // A term with value 1 or -1 has sigma 0, and the small constant leaves room for rounding.
        EXPECT_NEAR(ref.terms[t].value, values[t], 5 * sigma + 1e-12) << "term " << t;
        expected_total += ref.terms[t].coefficient * ref.terms[t].value;
        // Independent estimates add their variances, each scaled by its squared coefficient.
        spread += std::pow(ref.terms[t].coefficient * sigma, 2);
    }
    const double total = machine->getHamiltonianExpectation(makeProgram(ref, qubits), hamiltonian, list, shots);
    EXPECT_NEAR(expected_total, total, 5 * std::sqrt(spread) * 2);
    expectZeroStartState(*machine, qubits);
    std::vector<ClassicalCondition> kept;
    // Two shot calls have run by now, yet there is just one bit per qubit, so later measurements
    // reuse the bits instead of allocating more.
    EXPECT_EQ(ref.qubits, machine->get_allocate_cbits(kept)) << "the bits of the shot programs stay allocated";
}

TEST(Expectation, ClosedFormCases)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(2);
    // The barriers bring q[1] into programs whose gates act only on q[0] or that have no gates at
    // all.
    QProg x, h, bell, none;
    x << X(q[0]) << BARRIER(q);
    h << H(q[0]) << BARRIER(q);
    bell << H(q[0]) << CNOT(q[0], q[1]);
    none << BARRIER(q);
    auto term = [](std::initializer_list<std::pair<const std::size_t, char>> letters, double weight) {
        return PauliHamiltonian{{QPauliMap(letters), weight}};
    };
    struct Case
    {
        const char* name;
        QProg* prog;
        PauliHamiltonian hamiltonian;
        double exact;
        bool definite;  // every shot gives the same parity
    };
    for (const Case& c : {Case{"Z after X", &x, term({{0, 'Z'}}, 2.0), -2.0, true}, Case{"X after X", &x, term({{0, 'X'}}, 1.0), 0.0, false},
                          Case{"X after H", &h, term({{0, 'X'}}, 1.0), 1.0, true}, Case{"Y after H", &h, term({{0, 'Y'}}, 1.0), 0.0, false},
                          Case{"XX on Bell", &bell, term({{0, 'X'}, {1, 'X'}}, 1.0), 1.0, true},
                          Case{"YY on Bell", &bell, term({{0, 'Y'}, {1, 'Y'}}, 1.0), -1.0, true},
                          Case{"ZZ on 00", &none, term({{0, 'Z'}, {1, 'Z'}}, 1.0), 1.0, true},
                          Case{"ZZ after X", &x, term({{0, 'Z'}, {1, 'Z'}}, 1.0), -1.0, true},
                          Case{"identity only", &x, PauliHamiltonian{{{}, -1.5}}, -1.5, true},
                          Case{"empty", &x, PauliHamiltonian{}, 0.0, true}}) {
        SCOPED_TRACE(c.name);
        // For Z after X the qubit is in |1>, where Z gives -1, and the weight 2 makes -2. The
        // identity term contributes just its weight, and an empty Hamiltonian sums to 0.
        EXPECT_NEAR(c.exact, machine->getHamiltonianExpectation(*c.prog, c.hamiltonian, q), 1e-12);
        // Without randomness in the parity even 500 shots must hit the value exactly. The other
        // cases, such as X after X with mean 0, scatter and are left out.
        if (c.definite) {
            EXPECT_EQ(c.exact, machine->getHamiltonianExpectation(*c.prog, c.hamiltonian, q, 500));
        }
    }
    // Three terms fill three of the five slots, and 7.0 marks the two that must stay untouched.
    // The identity slot reads 1.0 although its weight is -1.5.
    std::vector<double> values(5, 7.0);
    machine->getHamiltonianExpectation(x, {{{}, -1.5}, {{{0, 'Z'}}, 1}, {{{1, 'Z'}}, 1}}, q, values);
    EXPECT_EQ((std::vector<double>{1.0, -1.0, 1.0, 7.0, 7.0}), values) << "entries past the terms stay";
    // One slot cannot take two terms, so the call refuses instead of writing past the end.
    std::vector<double> too_short(1);
    EXPECT_THROW(machine->getHamiltonianExpectation(x, {{{}, 1}, {{{0, 'Z'}}, 1}}, q, too_short),
                 std::invalid_argument);
}

TEST(Expectation, AFailingCallStillRestoresTheStartState)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(3);
    QProg x;
    x << X(q[0]) << X(q[1]) << X(q[2]);
    // The list has positions 0 to 2, so the second term, on position 3, fails while the first is
    // valid.
    const PauliHamiltonian beyond{{{{0, 'Z'}}, 1.0}, {{{3, 'Z'}}, 1.0}};
    std::vector<double> values(2, 5.0);
    expectRefusal<std::invalid_argument>({"exact", [&] { machine->getHamiltonianExpectation(x, beyond, q, values); },
                                          "pos overflow", {"Vessan::QVec::operator [] pos overflow"}});
    // Z on the flipped q[0] gives -1, written before the second term throws. A caller that catches
    // the exception may find the results partly filled.
    EXPECT_EQ(-1.0, values[0]) << "terms before the failing one are written";
    EXPECT_EQ(5.0, values[1]);
    expectZeroStartState(*machine, q);
    // The shot form has its own path through the machine and must restore the start state as well.
    expectRefusal<std::invalid_argument>({"shots", [&] { machine->getHamiltonianExpectation(x, beyond, q, 100); },
                                          "pos overflow", {"Vessan::QVec::operator [] pos overflow"}});
    expectZeroStartState(*machine, q);

    QProg short_program;
    short_program << X(q[0]);
    CerrCapture quiet;
    EXPECT_THROW(machine->getHamiltonianExpectation(short_program, beyond, q), std::invalid_argument)
        << "the term past the qubit list still fails on a state over fewer qubits";
    expectZeroStartState(*machine, q);
}

// A program whose highest qubit lies below the highest allocated one leaves
// the qubits above it in |0>; every form reads them so.
TEST(Expectation, QubitsAboveTheProgramAreZero)
{
    for (double theta : {0.0, 0.9, 2.2}) {
        SCOPED_TRACE(theta);
        auto machine = readyMachine();
        QVec q = machine->allocateQubits(4);
        QProg prog;
        prog << RX(q[0], theta);
        // The terms cover a used qubit, an unused one, and products that join both kinds.
        const PauliHamiltonian hamiltonian{{{{0, 'Z'}}, 1.0},
                                           {{{3, 'Z'}}, 0.5},
                                           {{{0, 'Y'}, {2, 'Z'}}, 2.0},
                                           {{{0, 'Z'}, {3, 'X'}}, 3.0}};
        // After RX by theta, Z on q[0] gives cos(theta) and Y gives -sin(theta). Z on a qubit in
        // |0> gives 1 and X gives 0, so the third product keeps -sin(theta) and the fourth
        // vanishes.
        const std::vector<double> exact{std::cos(theta), 1.0, -std::sin(theta), 0.0};
        std::vector<double> values(4);
        machine->getHamiltonianExpectation(prog, hamiltonian, q, values);
        for (std::size_t t = 0; t < exact.size(); ++t)
            EXPECT_NEAR(exact[t], values[t], 1e-12) << t;
        // The fourth term has weight 3 but value 0, so it drops out.
        const double total = exact[0] + 0.5 * exact[1] + 2.0 * exact[2];
        EXPECT_NEAR(total, machine->getHamiltonianExpectation(prog, hamiltonian, q), 1e-12);
        seedUniformRandom(5);
        const int shots = 20000;
        // An upper bound on the spread, taking each outcome's variance as at most 1 times the
        // squared weight. The 0.5 term is missing because Z on q[3] always gives 1. This is
        // sqrt(14 / 20000), about 0.026, so the total may be off by about 0.13.
        const double spread = std::sqrt((1 + 4 * 1 + 9 * 1) / static_cast<double>(shots));
        EXPECT_NEAR(total, machine->getHamiltonianExpectation(prog, hamiltonian, q, shots), 5 * spread);
        expectZeroStartState(*machine, q);
    }
}

// Terms that flip the same qubits are measured in one pass: every value is
// the one the term gets when measured alone, bit for bit.
TEST(Expectation, TermsMeasuredTogetherGiveTheirLoneValues)
{
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(3);
    QProg prog;
    prog << H(q[0]) << RX(q[1], 0.7) << CNOT(q[0], q[2]) << RZ(q[2], 0.3) << RX(q[0], -1.1) << CNOT(q[1], q[0]);
    PauliHamiltonian all;
    const char letters[] = {'I', 'X', 'Y', 'Z'};
    // Two bits of code pick the letter for each qubit, so 64 codes cover all products on three
    // qubits. Code 6 is binary 00 01 10: Y on qubit 0, X on qubit 1 and nothing on qubit 2.
    for (int code = 0; code < 64; ++code) {
        QPauliMap term;
        for (std::size_t k = 0; k < 3; ++k)
            if (char letter = letters[(code >> (2 * k)) & 3]; letter != 'I')
                term[k] = letter;
        // Code 0 adds an empty map, the identity. The weights all differ but must not show in the
        // values per term.
        all.emplace_back(term, 0.5 + code);
    }
    std::vector<double> values(all.size());
    machine->getHamiltonianExpectation(prog, all, q, values);
    for (std::size_t t = 0; t < all.size(); ++t) {
        std::vector<double> alone(1);
        // A Hamiltonian of one term leaves nothing to share a pass with, so this is the lone value
        // to match.
        machine->getHamiltonianExpectation(prog, PauliHamiltonian{all[t]}, q, alone);
        EXPECT_EQ(alone[0], values[t]) << "term " << t;
    }
}

} // namespace
} // namespace Vessan::machinetest
