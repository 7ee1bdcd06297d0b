// The Pauli expectation kernels against <psi|P|psi> computed by NumPy from the
// Pauli matrices (fixtures/make_pauli_expectations.py), on one thread and on
// several, each string alone and with the strings that flip the same qubits
// (on one thread, alone and shared agree bit for bit).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/QStat.h"
#include "Core/VirtualQuantumProcessor/Kernels/PauliExpectationKernels.h"
#include "tests/cpp/simulation/PauliFixtures.h"

namespace Vessan::simtest {
namespace {

using Vessan::QStat;
using Vessan::qcomplex_t;

TEST(PauliExpectationKernels, MatchDensePauliMatrices)
{
    const std::vector<StateCase> cases = readPauliExpectationCases();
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
                    if (threads == 1) {
                        EXPECT_EQ(Vessan::kernel::pauliExpectation(s, dim, p.xMask, p.zMask, 1), values[t]) << p.letters;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace Vessan::simtest
