// ADAPT-VQE: excitation pools, gradient operators against OpenFermion, the first
// gradient pass against dense matrices, and the refusals of settings that cannot run.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "../driver/DriverTestSupport.h"
#include "algorithms/AdaptVQE.h"
#include "algorithms/Zarnex.h"
#include "ansatzs/AnsatzFactory.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/Excitations.h"
#include "utils/tools/OperatorText.h"

namespace Vessan {

namespace {

// Parsed on the first call and kept for the whole run, so references to values inside the document
// stay valid between tests.
const rapidjson::Document& references()
{
    static const rapidjson::Document document = [] {
        return DriverTests::readRecord(std::string(ZARNEX_TEST_FIXTURES_DIR) + "adapt_references.json");
    }();
    return document;
}

// Returns a reference into the shared document, not a copy. A misspelt name throws and does not
// yield an empty case.
const rapidjson::Value& fixtureCase(const std::string& name)
{
    for (const auto& c : references()["cases"].GetArray())
        if (name == c["name"].GetString())
            return c;
    throw std::runtime_error("no fixture case " + name);
}

// Any name other than BK counts as Jordan-Wigner.
MappingType mappingOf(const std::string& name) { return name == "BK" ? Bravyi_Kitaev : Jordan_Wigner; }

// Keeps the order of the array, so comparing two such lists also compares the order of their
// entries.
std::vector<std::string> texts(const rapidjson::Value& array)
{
    std::vector<std::string> out;
    for (const auto& item : array.GetArray())
        out.push_back(item.GetString());
    return out;
}

// A driver holding a fixture molecule's Hamiltonian on its qubits, in the Hartree-Fock state.
struct AdaptDriver : DriverTests::Driver {
    // The steps build on each other: the machine must run before qubits are taken from it, and the
    // Hartree-Fock circuit needs the qubits, the electron count and the mapping. The ansatz
    // options repeat the mapping by name so that the excitations are encoded like the Hamiltonian.
    // The level is only stored here, which lets a test pass an invalid one and see it refused
    // later.
    explicit AdaptDriver(const std::string& name, const std::string& level = "SD")
    {
        set_log_levels("", 4, 4);
        const rapidjson::Value& c = fixtureCase(name);
        z.task = "";
        z.backend = CPU;
        z.initMachine();
        z.pauli_hamiltonian = pauliOperatorFromJson(c["hamiltonian"].GetString());
        z.nelec = c["electrons"].GetUint();
        z.mapping = mappingOf(c["mapping"].GetString());
        z.qvec = z.getQVec(c["qubits"].GetInt());
        z.init_circuit = z.getHartreeFockCircuit(z.qvec, z.nelec, z.mapping);
        z.ansatz = "ucc";
        z.vqe_method = "adapt-vqe";
        z.optimizer = "L-BFGS-B";
        z.ansatz_options = {{"excited_level", level},
                            {"mapping method", z.mapping == Bravyi_Kitaev ? "Bravyi-Kitaev" : "Jordan-Wigner"},
                            {"slices", "1"},
                            {"evolution_time", "1.000000"}};
    }

    // Returns the message of a runtime_error, or an empty string if none was thrown. Exceptions of
    // other types pass through and fail the test.
    std::string adaptFailure()
    {
        try {
            z.getAdaptOptimizedData(1, z.pauli_hamiltonian, z.qvec);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }
};

} // namespace

// Occupied orbitals are the lowest indices, and even and odd indices are the two spins. With 4
// qubits and 2 electrons the singles are therefore 0 to 2 and 1 to 3, and never 0 to 3. SD puts
// the doubles before the singles. A full or an empty register leaves nothing to excite, so its
// list is empty.
TEST(ExcitationLists, FollowTheTablesOfSinglesAndDoubles)
{
    struct Case {
        std::size_t qubits, electrons;
        const char* level;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {4, 2, "S", {"2+ 0", "3+ 1"}},
        {4, 2, "D", {"3+ 2+ 0 1"}},
        {4, 2, "SD", {"3+ 2+ 0 1", "2+ 0", "3+ 1"}},
        {6, 2, "D", {"3+ 2+ 0 1", "5+ 4+ 0 1", "5+ 2+ 0 1", "4+ 3+ 1 0"}},
        {4, 4, "SD", {}},
        {4, 0, "SD", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getExcitationList(c.qubits, c.electrons, c.level), c.expected) << c.qubits << " " << c.electrons;
    const std::vector<std::string> doubles = getExcitationList(8, 4, "D");
    ASSERT_EQ(doubles.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(doubles.begin(), doubles.begin() + 6),
              (std::vector<std::string>{"5+ 4+ 0 1", "7+ 6+ 0 1", "5+ 4+ 2 3", "7+ 6+ 2 3", "7+ 4+ 0 1",
                                        "6+ 5+ 1 0"}));
    EXPECT_EQ(getExcitationList(8, 4, "S").size(), 8u);
}

// With O occupied and V virtual orbitals per spin there are O * V singles in each spin. Doubles
// that take one electron from each spin number (O * V)^2, and those within one spin add O * (O -
// 1) * V * (V - 1) / 2 over both spins. The sum is the formula below: O = V = 2 gives 16 + 2 = 18,
// the count expected for 8 qubits and 4 electrons above.
TEST(ExcitationLists, CountsMatchTheClosedForms)
{
    for (std::size_t o = 0; o <= 4; ++o)
        for (std::size_t v = 0; v <= 5; ++v) {
            const std::size_t q = 2 * (o + v), e = 2 * o;
            // Signed, because 3 * V - 1 is -1 when V is 0.
            const long long O = static_cast<long long>(o), V = static_cast<long long>(v);
            EXPECT_EQ(getSingleExcitations(q, e).size(), 2 * o * v);
            EXPECT_EQ(static_cast<long long>(getDoubleExcitations(q, e).size()), O * V * (O * (3 * V - 1) - V + 1) / 2)
                << o << " " << v;
        }
}

// The order counts as well as the content, since gradients and commutators are matched to pool
// entries by position.
TEST(ExcitationLists, PoolsEqualTheReferencePools)
{
    for (const auto& c : references()["cases"].GetArray())
        EXPECT_EQ(getExcitationList(c["qubits"].GetUint(), c["electrons"].GetUint(), "SD"), texts(c["pool"]))
            << c["name"].GetString();
}

// The level must match exactly: lower case, reversed letters, a space inside or an empty string
// are all refused with the same message.
TEST(ExcitationLists, RefuseOtherLevels)
{
    for (const char* level : {"sd", "", "T", "DS", "S D"}) {
        try {
            getExcitationList(8, 4, level);
            ADD_FAILURE() << "accepted level \"" << level << "\"";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "ERROR: invalid excited_level!!!  Please use S, D or SD");
        }
    }
}

// The two operators are compared in both directions. Words found in both must agree to 1e-10,
// while a word found on one side only is accepted if its coefficient is tiny, so a difference in
// dropping small terms does not fail the test.
TEST(AdaptCommutator, EqualsTheOpenFermionGradientOperator)
{
    for (const auto& entry : references()["commutators"].GetArray()) {
        const rapidjson::Value& c = fixtureCase(entry["case"].GetString());
        const PauliOperator h = pauliOperatorFromJson(c["hamiltonian"].GetString());
        const std::string term = entry["term"].GetString();
        const PauliOperator ours = getAdaptCommutator(h, term, mappingOf(c["mapping"].GetString()));
        std::map<std::string, double> expected;
        for (const auto& m : entry["operator"].GetObject())
            expected[m.name.GetString()] = m.value.GetDouble();
        // data() hands out a copy: one copy for every walk over the terms.
        const PauliOperator::PauliData terms = ours.data();
        std::size_t seen = 0;
        for (const auto& t : terms) {
            // A Hermitian operator has real coefficients on Pauli words, so an imaginary part here
            // would mean a wrong sign or factor in the commutator.
            EXPECT_NEAR(t.second.imag(), 0.0, 1e-12);
            const auto found = expected.find(t.first.second);
            if (found == expected.end()) {
                EXPECT_LT(std::fabs(t.second.real()), 2e-6) << entry["case"].GetString() << " " << term << " extra "
                                                            << t.first.second;
                continue;
            }
            ++seen;
            EXPECT_NEAR(t.second.real(), found->second, 1e-10) << term << " " << t.first.second;
        }
        // The loop above visits our terms only and cannot notice one that is absent, so this pass
        // starts from the reference.
        for (const auto& [key, value] : expected)
            if (std::fabs(value) > 2e-6) {
                EXPECT_TRUE(std::any_of(terms.begin(), terms.end(),
                                        [&](const auto& t) { return t.first.second == key; }))
                    << entry["case"].GetString() << " " << term << " lacks " << key;
            }
        // Guards against a test that passes without having compared any word, for instance if the
        // two sides wrote their keys differently.
        EXPECT_GT(seen, 0u);
    }
}

// Each gradient is the expectation value of a commutator in the state before any excitation is
// added. The values are checked one by one first, then the mean and the choice that getAdaptGrads
// derives from them.
TEST(AdaptGradients, FirstPassEqualsDenseMatrixGradients)
{
    for (const char* name : {"h2", "lih", "h4", "h4_bk"}) {
        AdaptDriver d(name);
        const rapidjson::Value& c = fixtureCase(name);
        std::vector<double> expected;
        for (const auto& g : c["gradients"].GetArray())
            expected.push_back(g.GetDouble());
        // Fills the pool and the commutators, which the lines below read by the same index. Both
        // sizes are asserted first, since the later loops would otherwise run past an end.
        d.z.getAdaptFermions(d.z.pauli_hamiltonian);
        ASSERT_EQ(d.z.adapt_pool, texts(c["pool"])) << name;
        ASSERT_EQ(d.z.adapt_commutators.size(), expected.size());
        auto options = d.z.ansatz_options;
        options["null_circuit"] = "T";
        auto empty = AnsatzFactory::makeAnsatz("userdefine", d.z.qvec, d.z.nelec, options);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // The reference gradients are magnitudes, so the sign is removed before comparing.
            const double ours = std::fabs(
                d.z.getExpectationValue(0, 0, 0, d.z.qvec, d.z.adapt_commutators[k], {}, empty.get(), true));
            EXPECT_NEAR(ours, expected[k], 1e-9) << name << " " << d.z.adapt_pool[k];
        }
        d.z.getAdaptGrads(empty.get(), {}, d.z.qvec);
        const double mean = std::accumulate(expected.begin(), expected.end(), 0.0) / expected.size();
        EXPECT_NEAR(d.z.adapt_grad_mean, mean, 1e-9) << name;
        const double largest = *std::max_element(expected.begin(), expected.end());
        // A negative index means that nothing was chosen, and it must not be used to index the
        // list below.
        ASSERT_GE(d.z.adapt_max_index, 0);
        // Equal largest values may differ in their last bits: the choice is one of them, the first.
        EXPECT_NEAR(expected[d.z.adapt_max_index], largest, 1e-9) << name;
        for (int k = 0; k < d.z.adapt_max_index; ++k)
            EXPECT_LT(expected[k], largest - 1e-9) << name << " an earlier equal value was passed over";
    }
}

// Each case gets a fresh driver, so one changed setting cannot leak into the next. The expected
// text is compared as a prefix, which lets a case leave out the end of a message, such as the way
// -1e-3 is printed. Four electrons on the four qubits of h2 fill every orbital, hence the empty
// pool.
TEST(AdaptSettings, RefusalsHaveClearMessages)
{
    struct Case {
        const char* molecule;
        const char* level;
        void (*change)(Zarnex&);
        const char* message;
    };
    const Case cases[] = {
        {"h2", "SD", [](Zarnex& z) { z.adapt_grad_thre = 0.0; }, "ERROR: adapt_grad_thre should be positive, not 0"},
        {"h2", "SD", [](Zarnex& z) { z.adapt_grad_thre = -1e-3; }, "ERROR: adapt_grad_thre should be positive"},
        {"h2", "SD", [](Zarnex& z) { z.adapt_iters = 0; }, "ERROR: adapt_iters should be at least 1, not 0"},
        {"h2", "SD", [](Zarnex& z) { z.reorder = true; }, "ERROR: adapt-vqe does not support reorder = T"},
        {"h2", "SD", [](Zarnex& z) { z.nelec = 4; }, "ERROR: the ADAPT-VQE excitation pool is empty: 4 electrons in 4"},
        {"h2", "sd", [](Zarnex&) {}, "ERROR: invalid excited_level!!!  Please use S, D or SD"},
        // Singles alone cannot lower the Hartree-Fock energy: no gradient in the first pass.
        {"h2", "S", [](Zarnex&) {}, "ERROR: more valid excitations should be used!"},
    };
    for (const Case& c : cases) {
        AdaptDriver d(c.molecule, c.level);
        // Runs after the constructor, so it overrides a setting of an otherwise runnable driver.
        c.change(d.z);
        const std::string failure = d.adaptFailure();
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // failure begins with the message. An empty failure, meaning no refusal, does not pass.
        EXPECT_EQ(failure.rfind(c.message, 0), 0u) << failure;
    }
}

// The pass must throw when there are no commutators, and the index must read -1 afterwards, so
// that no caller takes an old choice for a valid one.
TEST(AdaptSettings, GradientPassWithoutPoolIsRefused)
{
    AdaptDriver d("h2");
    auto options = d.z.ansatz_options;
    options["null_circuit"] = "T";
    auto empty = AnsatzFactory::makeAnsatz("userdefine", d.z.qvec, d.z.nelec, options);
    d.z.adapt_commutators.clear();
    EXPECT_THROW(d.z.getAdaptGrads(empty.get(), {}, d.z.qvec), std::runtime_error);
    EXPECT_EQ(d.z.adapt_max_index, -1);
}

// The state is checked through its energy at the angle stored in the fixture, not amplitude by
// amplitude. The ansatz holds a single excitation, so the parameter list has one entry.
TEST(AdaptAnsatz, OneExcitationEqualsTheDenseMatrixState)
{
    // A user-defined fermion ansatz lives on the whole register whatever its largest
    // index, so it maps like the Hamiltonian also with Bravyi-Kitaev.
    for (const auto& entry : references()["excited"].GetArray()) {
        AdaptDriver d(entry["case"].GetString());
        auto options = d.z.ansatz_options;
        options["null_circuit"] = "F";
        options["fermion"] = std::string(entry["term"].GetString()) + "\n";
        auto ansatz = AnsatzFactory::makeAnsatz("userdefine", d.z.qvec, d.z.nelec, options);
        const double energy = d.z.getExpectationValue(0, 0, 0, d.z.qvec, d.z.pauli_hamiltonian.to_hamiltonian_or_throw(),
                                                      {entry["theta"].GetDouble()}, ansatz.get(), true);
        EXPECT_NEAR(energy, entry["energy"].GetDouble(), 1e-10)
            << entry["case"].GetString() << " " << entry["term"].GetString();
    }
}

} // namespace Vessan
