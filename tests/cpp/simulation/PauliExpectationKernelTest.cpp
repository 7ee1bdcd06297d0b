// The Pauli expectation kernels against <psi|P|psi> computed by NumPy from the
// Pauli matrices (fixtures/make_pauli_expectations.py), on one thread and on
// several, each string alone and with the strings that flip the same qubits
// (on one thread, alone and shared agree bit for bit).
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Utilities/Tools/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/PauliExpectationKernels.h"

namespace simtest {
namespace {

using Vessan::QStat;
using Vessan::qcomplex_t;

struct PauliCase
{
    std::string letters; // letters[k] acts on qubit k
    double value = 0.0;
    std::uint64_t xMask = 0;
    std::uint64_t zMask = 0;
};

struct StateCase
{
    QStat state;
    std::vector<PauliCase> strings;
};

std::vector<StateCase> readCases()
{
    std::ifstream in(ZARNEX_TEST_FIXTURES_DIR "pauli_expectations.txt");
    EXPECT_TRUE(in.good()) << "missing fixture pauli_expectations.txt";
    std::vector<StateCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string kind;
        row >> kind;
        if (kind == "state") {
            int n = 0;
            row >> n;
            StateCase c;
            for (std::uint64_t i = 0; i < (std::uint64_t(1) << n); ++i) {
                double re = 0, im = 0;
                row >> re >> im;
                c.state.emplace_back(re, im);
            }
            cases.push_back(std::move(c));
        } else if (kind == "string") {
            PauliCase p;
            row >> p.letters >> p.value;
            for (std::size_t k = 0; k < p.letters.size(); ++k) {
                const char letter = p.letters[k];
                if (letter == 'X' || letter == 'Y')
                    p.xMask |= std::uint64_t(1) << k;
                if (letter == 'Z' || letter == 'Y')
                    p.zMask |= std::uint64_t(1) << k;
            }
            cases.back().strings.push_back(p);
        }
    }
    return cases;
}

TEST(PauliExpectationKernels, MatchDensePauliMatrices)
{
    const std::vector<StateCase> cases = readCases();
    ASSERT_EQ(5u, cases.size());
    for (int threads : {1, 4}) {
        for (const StateCase& c : cases) {
            const qcomplex_t* s = c.state.data();
            const std::uint64_t dim = c.state.size();
            std::map<std::uint64_t, std::vector<const PauliCase*>> byFlips;
            for (const PauliCase& p : c.strings) {
                EXPECT_NEAR(p.value, Vessan::kernel::pauliExpectation(s, dim, p.xMask, p.zMask, threads), 1e-12)
                    << p.letters << " alone, threads " << threads;
                byFlips[p.xMask].push_back(&p);
            }
            for (const auto& group : byFlips) {
                std::vector<std::uint64_t> zMasks;
                for (const PauliCase* p : group.second)
                    zMasks.push_back(p->zMask);
                std::vector<double> values(zMasks.size());
                Vessan::kernel::pauliExpectationsSharingFlips(s, dim, group.first, zMasks.data(), zMasks.size(),
                                                              values.data(), threads);
                for (std::size_t t = 0; t < values.size(); ++t) {
                    const PauliCase& p = *group.second[t];
                    EXPECT_NEAR(p.value, values[t], 1e-12)
                        << p.letters << " in a group of " << values.size() << ", threads " << threads;
                    // On one thread the shared pass gives the lone value bit for bit.
                    if (threads == 1)
                        EXPECT_EQ(Vessan::kernel::pauliExpectation(s, dim, p.xMask, p.zMask, 1), values[t]) << p.letters;
                }
            }
        }
    }
}

} // namespace
} // namespace simtest
