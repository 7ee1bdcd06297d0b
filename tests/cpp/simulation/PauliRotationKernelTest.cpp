// Pauli exponentials against SciPy's matrix exponential of the dense string
// (fixtures/make_pauli_rotations.py), and the compiled Hamiltonian's exact
// expectation against sums of NumPy's single-string values
// (fixtures/make_pauli_expectations.py), tabled and summed on the fly, on
// qubits placed at other addresses, on one thread and on several.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/QStat.h"
#include "Core/QuantumMachine/CompiledHamiltonian.h"
#include "Core/VirtualQuantumProcessor/Kernels/PauliRotationKernels.h"
#include "tests/cpp/fixtures/GroupingCases.h"
#include "tests/cpp/simulation/PauliFixtures.h"

namespace Vessan::simtest {
namespace {

using Vessan::CompiledHamiltonian;
using Vessan::PauliHamiltonian;
using Vessan::QPauliMap;
using Vessan::QStat;
using Vessan::qcomplex_t;

double maxDifference(const QStat& a, const QStat& b)
{
    double most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST(PauliRotationKernel, MatchesTheDenseMatrixExponential)
{
    std::ifstream in(ZARNEX_TEST_FIXTURES_DIR "pauli_rotations.txt");
    ASSERT_TRUE(in.good()) << "missing fixture pauli_rotations.txt";
    std::string line;
    QStat start;
    int rotations = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string kind;
        row >> kind;
        if (kind == "state") {
            start = readStateRow(row);
            continue;
        }
        std::string letters;
        double phi = 0;
        row >> letters >> phi;
        const QStat expected = readAmplitudes(row, start.size());
        std::uint64_t x = 0, z = 0;
        masksOf(letters, x, z);
        const std::uint64_t length = Vessan::kernel::pauliLoopLength(start.size(), x);
        // Whole, and in pieces as threads would run it, some starting at odd indices.
        QStat whole = start, pieces = start;
        Vessan::kernel::applyPauliRotation(whole.data(), whole.size(), x, z, phi, 0, length);
        const std::uint64_t one = std::min<std::uint64_t>(1, length);
        const std::uint64_t cuts[] = {0, one, std::max(one, std::min(length, length / 2 + 1)), length};
        for (int p = 0; p < 3; ++p)
            Vessan::kernel::applyPauliRotation(pieces.data(), pieces.size(), x, z, phi, cuts[p], cuts[p + 1]);
        EXPECT_LT(maxDifference(whole, expected), 1e-13) << letters << " phi " << phi;
        EXPECT_LT(maxDifference(pieces, expected), 1e-13) << letters << " phi " << phi;
        ++rotations;
    }
    EXPECT_EQ(rotations, 45);
}

struct WeightedCase
{
    QStat state;
    PauliHamiltonian hamiltonian; // qubit k of the letters is term qubit k
    double expected = 0;
};

// Each fixture state with H = 0.7 + sum_t c_t P_t over its strings.
std::vector<WeightedCase> weightedCases()
{
    std::vector<WeightedCase> cases;
    for (const StateCase& read : readPauliExpectationCases()) {
        WeightedCase c;
        c.state = read.state;
        c.hamiltonian.emplace_back(QPauliMap{}, 0.7);
        c.expected = 0.7;
        for (const PauliCase& p : read.strings) {
            const double coefficient = 0.1 * static_cast<double>(c.hamiltonian.size()) *
                                       ((c.hamiltonian.size() % 2) != 0 ? 1.0 : -1.0);
            QPauliMap term;
            for (std::size_t k = 0; k < p.letters.size(); ++k)
                if (p.letters[k] != 'I')
                    term[k] = p.letters[k];
            c.hamiltonian.emplace_back(term, coefficient);
            c.expected += coefficient * p.value;
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(CompiledHamiltonian, ExpectationIsTheWeightedSumOfStringValues)
{
    const std::vector<WeightedCase> cases = weightedCases();
    ASSERT_EQ(cases.size(), 5u);
    for (const WeightedCase& c : cases) {
        const std::size_t n = static_cast<std::size_t>(__builtin_ctzll(c.state.size()));
        std::vector<std::size_t> addresses(n);
        for (std::size_t q = 0; q < n; ++q)
            addresses[q] = q;
        for (std::size_t budget : {CompiledHamiltonian::kDefaultTableBudget, std::size_t(0)}) {
            const CompiledHamiltonian h(c.hamiltonian, addresses, n, budget);
            for (int threads : {1, 4})
                EXPECT_NEAR(h.expectation(c.state.data(), threads), c.expected, 1e-12)
                    << n << " qubits, budget " << budget << ", threads " << threads;
        }
    }
}

TEST(CompiledHamiltonian, MolecularHamiltonianMatchesNumPyTabledAndOnTheFly)
{
    // LiH's excitation strings cancel on most amplitude pairs, so its tables keep
    // their nonzero entries alone; the random operator's tables stay whole.
    for (const groupingcases::Case& c : groupingcases::readCases()) {
        std::vector<std::size_t> addresses(static_cast<std::size_t>(c.n));
        for (std::size_t q = 0; q < addresses.size(); ++q)
            addresses[q] = q;
        for (std::size_t budget : {CompiledHamiltonian::kDefaultTableBudget, std::size_t(0)}) {
            const CompiledHamiltonian h(c.terms, addresses, addresses.size(), budget);
            for (int threads : {1, 3})
                EXPECT_NEAR(h.expectation(c.state.data(), threads), c.energy, 1e-12)
                    << c.name << ", budget " << budget << ", threads " << threads;
        }
    }
}

TEST(CompiledHamiltonian, TermQubitsGoToTheirAddresses)
{
    // The 5-qubit case's state with its qubits reversed and one spare qubit
    // (address 0, left |0>): term qubit k lies at address 5 - k.
    const WeightedCase c = weightedCases().at(3);
    ASSERT_EQ(c.state.size(), 32u);
    QStat moved(64, qcomplex_t(0.0));
    for (std::uint64_t i = 0; i < 32; ++i) {
        std::uint64_t j = 0;
        for (int k = 0; k < 5; ++k)
            if (i & (std::uint64_t(1) << k))
                j |= std::uint64_t(1) << (5 - k);
        moved[j] = c.state[i];
    }
    const std::vector<std::size_t> addresses = {5, 4, 3, 2, 1};
    for (std::size_t budget : {CompiledHamiltonian::kDefaultTableBudget, std::size_t(0)})
        EXPECT_NEAR(CompiledHamiltonian(c.hamiltonian, addresses, 6, budget).expectation(moved.data(), 1), c.expected,
                    1e-12);
    EXPECT_THROW(CompiledHamiltonian(c.hamiltonian, addresses, 5), std::runtime_error);
    EXPECT_THROW(CompiledHamiltonian(c.hamiltonian, {0, 1}, 6), std::runtime_error);
}

TEST(CompiledHamiltonian, SeveralThreadsAgreeWithOneOnALargeState)
{
    // 16 qubits: large enough for the threaded loops.
    const std::size_t n = 16;
    std::mt19937_64 engine(7);
    std::normal_distribution<double> normal;
    QStat state(std::uint64_t(1) << n);
    double norm = 0;
    for (qcomplex_t& a : state) {
        a = qcomplex_t(normal(engine), normal(engine));
        norm += std::norm(a);
    }
    for (qcomplex_t& a : state)
        a /= std::sqrt(norm);
    PauliHamiltonian h;
    const char letters[] = "XYZ";
    std::uniform_int_distribution<int> pick(0, 3);
    for (int t = 0; t < 40; ++t) {
        QPauliMap term;
        for (std::size_t q = 0; q < n; ++q) {
            const int l = pick(engine);
            if (l < 3)
                term[q] = letters[l];
        }
        h.emplace_back(term, 0.01 * (t + 1));
    }
    // The Jordan-Wigner strings of a+_14 a+_9 a_5 a_2 + h.c. (OpenFermion's signs):
    // they cancel on seven pairs in eight, so their table keeps the rest alone.
    const std::pair<const char*, double> excitation[] = {{"XXXX", -1}, {"XXYY", 1}, {"XYXY", -1}, {"XYYX", -1},
                                                         {"YXXY", -1}, {"YXYX", -1}, {"YYXX", 1}, {"YYYY", -1}};
    for (const auto& [letters, sign] : excitation) {
        QPauliMap term{{2, letters[0]}, {5, letters[1]}, {9, letters[2]}, {14, letters[3]}};
        for (std::size_t q : {3, 4, 10, 11, 12, 13})
            term[q] = 'Z';
        h.emplace_back(term, 0.125 * sign);
    }
    std::vector<std::size_t> addresses(n);
    for (std::size_t q = 0; q < n; ++q)
        addresses[q] = q;
    const double onTheFly = CompiledHamiltonian(h, addresses, n, 0).expectation(state.data(), 1);
    for (std::size_t budget : {CompiledHamiltonian::kDefaultTableBudget, std::size_t(0)}) {
        const CompiledHamiltonian compiled(h, addresses, n, budget);
        EXPECT_NEAR(compiled.expectation(state.data(), 4), onTheFly, 1e-13);
        EXPECT_NEAR(compiled.expectation(state.data(), 1), onTheFly, 1e-13);
    }
}

} // namespace
} // namespace Vessan::simtest
