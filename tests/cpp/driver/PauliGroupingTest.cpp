// Measurement-basis groups and the grouped energy: the grouping rule, every
// group measurable in one basis, exact grouped energies against NumPy, sampled
// energies on eigenstates (exact) and on random states (unbiased), and the
// errors of qubits outside the run.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "utils/tools/MeasurementPlan.h"
#include "utils/tools/PauliGrouping.h"
#include "tests/cpp/fixtures/ErrorText.h"
#include "tests/cpp/fixtures/GroupingCases.h"

namespace Vessan {

using groupingcases::Case;
using groupingcases::readCases;
using testerrors::errorOf;

namespace {

// A CPU machine with n qubits; prepared(state) makes the state the start state
// and returns a program that leaves it as it is.
struct Machine {
    std::shared_ptr<QuantumMachine> qvm;
    QVec qubits;

    explicit Machine(int n) : qvm(QuantumMachineFactory::getInstance().makeMachine(CPU))
    {
        qvm->init();
        qubits = qvm->allocateQubits(static_cast<std::size_t>(n));
    }

    QProg prepared(const QStat& state)
    {
        qvm->initState(state, QVec());
        QProg prog;
        prog << BARRIER(qubits);
        return prog;
    }
};

// The energy as each group's measurement defines it: parities of every term in
// its group's outcome statistics.
double perGroupEnergy(Machine& m, const QStat& state, const PauliGroupMap& groups, int shots, bool inverse)
{
    const auto statistics = measureGroups(m.qvm, m.prepared(state), groups, m.qubits, shots);
    double energy = 0.0;
    for (const auto& group : groups)
        for (const auto& term : group.second)
            energy += termParityExpectation(statistics.at(group.first), term, inverse);
    return energy;
}

PauliHamiltonian terms(const std::vector<std::pair<std::string, double>>& list)
{
    PauliHamiltonian result;
    for (const auto& entry : list)
        result.push_back(PauliOperator(entry.first, entry.second).to_hamiltonian_or_throw().front());
    return result;
}

bool qubitWiseCommuting(const QPauliMap& a, const QPauliMap& b)
{
    for (const auto& factor : a) {
        const auto other = b.find(factor.first);
        if (other != b.end() && other->second != factor.second)
            return false;
    }
    return true;
}

} // namespace

TEST(Grouping, KeysFollowTheBasisOfEachTerm)
{
    EXPECT_EQ("X0 Y1 Z3", pauliTermKey({{0, 'X'}, {1, 'Y'}, {3, 'Z'}}, false));
    EXPECT_EQ("X0 Y1", pauliTermKey({{0, 'X'}, {1, 'Y'}, {3, 'Z'}}, true));
    EXPECT_EQ("", pauliTermKey({{2, 'Z'}}, true));

    struct Row {
        std::vector<std::pair<std::string, double>> terms;
        int n;
        std::map<std::string, std::vector<std::string>> groups;  // key -> term keys in order
    };
    const std::vector<Row> rows = {
        {{{"X0 X1", 1.0}, {"X0", 2.0}}, 2, {{"X0 X1", {"X0 X1", "X0"}}}},
        {{{"Z0", 1.0}, {"Z0 Z1", 2.0}, {"", 3.0}}, 2, {{"", {"Z0", "Z0 Z1", ""}}}},
        {{{"X0 Z1", 1.0}, {"X0", 2.0}}, 1, {{"X0", {"X0 Z1", "X0"}}}},
        {{{"X0 Z1", 1.0}, {"X0", 2.0}}, 3, {{"X0 X1 X2", {"X0"}}, {"X0", {"X0 Z1"}}}},
        {{{"X0 Z1", 1.0}, {"Z1", 2.0}}, 2, {{"X0", {"X0 Z1"}}, {"", {"Z1"}}}},
        {{{"Y0 Y1", 1.0}}, 3, {{"Y0 Y1 Y2", {"Y0 Y1"}}}},
        {{{"X0 Y1 Z2", 1.0}, {"Y1 X0", 2.0}, {"Y0 X1", 3.0}}, 3, {{"X0 Y1", {"X0 Y1 Z2", "X0 Y1"}}, {"Y0 X1", {"Y0 X1"}}}},
        {{{"X2", 1.0}, {"Y0", 2.0}}, 0, {{"", {"X2", "Y0"}}}},
    };
    for (const Row& row : rows) {
        const PauliGroupMap groups = groupPauliTerms(terms(row.terms), row.n);
        std::map<std::string, std::vector<std::string>> seen;
        for (const auto& group : groups)
            for (const auto& term : group.second)
                seen[group.first].push_back(pauliTermKey(term.first, false));
        EXPECT_EQ(row.groups, seen) << "first term " << row.terms.front().first;
    }
    // The coefficient travels with its term.
    EXPECT_EQ(2.0, groupPauliTerms(terms({{"X0 Z1", 1.0}, {"X0", 2.0}}), 1).at("X0")[1].second);
}

TEST(Grouping, EveryTermInExactlyOneQubitWiseCommutingGroup)
{
    for (const Case& c : readCases()) {
        const PauliGroupMap groups = groupPauliTerms(c.terms, c.n);
        std::multiset<std::pair<std::string, double>> grouped, given;
        for (const auto& term : c.terms)
            given.emplace(pauliTermKey(term.first, false), term.second);
        for (const auto& group : groups) {
            for (std::size_t a = 0; a < group.second.size(); ++a) {
                grouped.emplace(pauliTermKey(group.second[a].first, false), group.second[a].second);
                for (std::size_t b = a + 1; b < group.second.size(); ++b)
                    EXPECT_TRUE(qubitWiseCommuting(group.second[a].first, group.second[b].first))
                        << c.name << " group \"" << group.first << "\"";
            }
        }
        EXPECT_EQ(given, grouped) << c.name;
    }
}

TEST(Grouping, ExactGroupedEnergyEqualsUngroupedAndNumPy)
{
    omp_set_num_threads(1);
    for (const Case& c : readCases()) {
        Machine m(c.n);
        const PauliGroupMap groups = groupPauliTerms(c.terms, c.n);
        const double ungrouped = m.qvm->getHamiltonianExpectation(m.prepared(c.state), c.terms, m.qubits);
        const double grouped = getGroupedExpectation(m.qvm, m.prepared(c.state), groups, m.qubits, -1, true);
        EXPECT_NEAR(c.energy, ungrouped, 1e-12) << c.name;
        EXPECT_NEAR(c.energy, grouped, 1e-12) << c.name;
        EXPECT_NEAR(c.energy, perGroupEnergy(m, c.state, groups, 0, true), 1e-12) << c.name;
        // The start state is |0...0> again afterwards.
        QProg nothing;
        nothing << BARRIER(m.qubits);
        m.qvm->runAndGetResultMap(nothing, NoiseModel());
        EXPECT_NEAR(1.0, std::norm(m.qvm->getQState()[0]), 1e-12) << c.name;
    }
}

TEST(Grouping, ReadingWithoutInverseMatchesPerGroupMeasurement)
{
    // Without inverse qubit q is read at text position q, i.e. from qubit n - 1 - q;
    // a group may hold any terms, also ones its basis does not fit.
    const Case c = readCases().front();
    Machine m(c.n);
    PauliGroupMap groups = groupPauliTerms(c.terms, c.n);
    groups["X1 Y4"] = terms({{"Z0 X1 Y3", 0.7}, {"Y1 Z5", -0.4}, {"X2", 0.3}});
    for (bool inverse : {true, false}) {
        const double expected = perGroupEnergy(m, c.state, groups, 0, inverse);
        EXPECT_NEAR(expected, getGroupedExpectation(m.qvm, m.prepared(c.state), groups, m.qubits, -1, inverse), 1e-12)
            << "inverse " << inverse;
    }
    // Qubit n lies past the measured qubits: refused, not read as nothing.
    groups["X1 Y4"].push_back(terms({{"Z6 X2", 0.9}}).front());
    EXPECT_THROW(getGroupedExpectation(m.qvm, m.prepared(c.state), groups, m.qubits, -1, false),
                 std::invalid_argument);
}

TEST(Grouping, SampledEnergyIsExactOnEigenstates)
{
    // |+> |1> |0> |+i>: every term below has the value +1 or -1 in every shot.
    Machine m(4);
    QProg state;
    state << H(m.qubits[0]) << X(m.qubits[1]) << H(m.qubits[3]) << S(m.qubits[3]);
    const PauliHamiltonian h = terms({{"", 0.5},
                                      {"X0", 1.5},
                                      {"Z1", -2.0},
                                      {"X0 Z1", 0.25},
                                      {"Z1 Z2 Y3", 0.75},
                                      {"X0 Y3", -1.25},
                                      {"Y3", 0.3},
                                      {"Z2", 0.2}});
    const double expected = 0.5 + 1.5 + 2.0 - 0.25 - 0.75 - 1.25 + 0.3 + 0.2;
    const PauliGroupMap groups = groupPauliTerms(h, 4);
    for (int shots : {-1, 1, 1000}) {
        EXPECT_NEAR(expected, getGroupedExpectation(m.qvm, state, groups, m.qubits, shots, true), 1e-12) << shots;
        const auto statistics = measureGroups(m.qvm, state, groups, m.qubits, shots);
        double perGroup = 0.0;
        for (const auto& group : groups)
            for (const auto& term : group.second)
                perGroup += termParityExpectation(statistics.at(group.first), term, true);
        EXPECT_NEAR(expected, perGroup, 1e-12) << shots;
    }

    // One qubit in |1>: the outcome 1 has probability 1, and Z0 with coefficient 2 gives -2.
    Machine one(1);
    QProg flip;
    flip << X(one.qubits[0]);
    EXPECT_EQ((OutcomeStatistics{{"0", 0.0}, {"1", 1.0}}), probsFromState(QStat{0.0, 1.0}, 1));
    const PauliGroupMap z = groupPauliTerms(terms({{"Z0", 2.0}}), 1);
    EXPECT_EQ((OutcomeStatistics{{"1", 1.0}}), measureGroups(one.qvm, flip, z, one.qubits, 1000).at(""));
    EXPECT_DOUBLE_EQ(-2.0, getGroupedExpectation(one.qvm, flip, z, one.qubits, 1000, true));
    EXPECT_DOUBLE_EQ(-2.0, getGroupedExpectation(one.qvm, flip, z, one.qubits, -1, true));

    // The outcome 01: with inverse qubit 0 reads 1 and qubit 1 reads 0; without, the reverse.
    const OutcomeStatistics outcome01 = {{"01", 1.0}};
    EXPECT_EQ(-1.0, termParityExpectation(outcome01, {{{0, 'Z'}}, 1.0}, true));
    EXPECT_EQ(1.0, termParityExpectation(outcome01, {{{1, 'Z'}}, 1.0}, true));
    EXPECT_EQ(1.0, termParityExpectation(outcome01, {{{0, 'Z'}}, 1.0}, false));
    EXPECT_EQ(-1.0, termParityExpectation(outcome01, {{{1, 'Z'}}, 1.0}, false));
    EXPECT_EQ(3.0, termParityExpectation(outcome01, {{}, 3.0}, true));
}

TEST(Grouping, SampledEnergyIsUnbiased)
{
    omp_set_num_threads(1);
    const std::vector<Case> cases = readCases();
    // Repeated sampled energies of the small case: their mean lies within a few
    // standard errors of the exact energy.
    {
        const Case& c = cases.front();
        Machine m(c.n);
        const PauliGroupMap groups = groupPauliTerms(c.terms, c.n);
        const MeasurementPlan plan(groups, m.qubits, true);
        const int repeats = 30;
        double sum = 0.0, squares = 0.0;
        for (int r = 0; r < repeats; ++r) {
            QProg prog = m.prepared(c.state);
            const double e = plan.expectation(*m.qvm, prog, m.qubits, 2000);
            sum += e;
            squares += e * e;
        }
        const double mean = sum / repeats;
        const double spread = std::sqrt((squares - repeats * mean * mean) / (repeats - 1));
        EXPECT_GT(spread, 0.0) << c.name;
        EXPECT_LT(std::fabs(mean - c.energy), 6.0 * spread / std::sqrt(double(repeats))) << c.name;
    }
    // One sampled energy of each case against a bound on its standard error: a basis
    // whose terms' coefficients sum to w_b in size has a variance of at most w_b^2 per
    // shot, and the sum of w_b^2 is at most W^2, W the size-sum of all coefficients.
    const int shots = 2000;
    for (const Case& c : cases) {
        Machine m(c.n);
        const PauliGroupMap groups = groupPauliTerms(c.terms, c.n);
        const MeasurementPlan plan(groups, m.qubits, true);
        // Measured together, compatible groups need fewer programs than there are groups.
        EXPECT_LT(plan.basisCount(), groups.size()) << c.name;
        double weight = 0.0;
        for (const auto& term : c.terms)
            if (!term.first.empty())
                weight += std::fabs(term.second);
        const double bound = weight / std::sqrt(double(shots));
        QProg prog = m.prepared(c.state);
        EXPECT_NEAR(c.energy, plan.expectation(*m.qvm, prog, m.qubits, shots), 6.0 * bound) << c.name;
    }
}

TEST(Grouping, QubitsOutsideTheRunAreRefused)
{
    Machine m(2);
    QProg prog;
    prog << BARRIER(m.qubits);
    const PauliGroupMap wideKey = {{"X5", terms({{"X5", 1.0}})}};
    EXPECT_EQ("pos overflow", errorOf([&] { getGroupedExpectation(m.qvm, prog, wideKey, m.qubits, -1, true); }));
    EXPECT_EQ("pos overflow", errorOf([&] { measureGroups(m.qvm, prog, wideKey, m.qubits, -1); }));

    // A term on a qubit past the measured ones is refused before anything is measured.
    const PauliGroupMap past = {{"", terms({{"Z2", 1.5}})}};
    const PauliGroupMap farPast = {{"", terms({{"Z3", 1.5}})}};
    for (const PauliGroupMap* groups : {&past, &farPast})
        for (bool inverse : {true, false})
            EXPECT_THROW(getGroupedExpectation(m.qvm, prog, *groups, m.qubits, -1, inverse), std::invalid_argument);
    EXPECT_THROW(getGroupedExpectation(m.qvm, prog, farPast, m.qubits, 100, false), std::invalid_argument);
    // The parity of one outcome text on its own: the position just past the end reads nothing.
    EXPECT_DOUBLE_EQ(1.5, termParityExpectation({{"00", 1.0}}, past.at("").front(), false));
    EXPECT_THROW(termParityExpectation({{"00", 1.0}}, farPast.at("").front(), false), std::out_of_range);
}

} // namespace Vessan
