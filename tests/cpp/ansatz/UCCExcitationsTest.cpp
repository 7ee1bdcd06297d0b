// The coupled-cluster excitation operator: term layout, parameter order and
// count (against the initial-parameter helpers), the cutoff rule and the
// variational form.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/VarOperators.h"
#include "ansatzs/UCC.h"
#include "geometry/CCParameters.h"
#include "tests/cpp/ansatz/CircuitUnitary.h"

namespace Vessan {

namespace {

using CircuitTests::Qubits;
using Variational::var;

// (text, coefficient) in the operator's order.
std::vector<std::pair<std::string, double>> terms(const FermionOperator& op)
{
    std::vector<std::pair<std::string, double>> out;
    // The real part alone is read; an imaginary part in a coefficient would not show in these
    // tests.
    for (const auto& term : op.data())
        out.emplace_back(term.first.second, term.second.real());
    return out;
}

using Terms = std::vector<std::pair<std::string, double>>;

TEST(CCExcitations, WorkedLayouts)
{
    struct Case {
        int qubits;
        std::size_t electrons;
        AnsatzOptions options;
        std::vector<double> params;
        Terms expected;
    };
    // Spatial orbital p sits on qubits 2p and 2p+1, and "3+ 2+ 0 1" moves the pair on 0 and 1 to 2
    // and 3. Parameters run doubles first, then singles, although the operator lists singles
    // first: {0.1, 0.2, 0.3} puts 0.1 on the double. Restricted form gives both spin partners one
    // value. An odd electron or qubit is ignored, and unknown levels such as "sd" give no terms.
    // The cutoff acts on magnitude: 0.0001 is kept, -0.00009 is dropped.
    const std::vector<Case> cases = {
        {4, 2, {{"cutoff", "F"}}, {0.5}, {{"3+ 2+ 0 1", 0.5}}},
        {4, 2, {{"excited_level", "SD"}, {"restricted", "F"}}, {0.1, 0.2, 0.3},
         {{"2+ 0", 0.2}, {"3+ 1", 0.3}, {"3+ 2+ 0 1", 0.1}}},
        {4, 2, {{"excited_level", "SD"}}, {0.1, 0.2}, {{"2+ 0", 0.2}, {"3+ 1", 0.2}, {"3+ 2+ 0 1", 0.1}}},
        {6, 2, {}, {0.1, 0.2, 0.3},
         {{"3+ 2+ 0 1", 0.1}, {"4+ 3+ 1 0", 0.3}, {"5+ 2+ 0 1", 0.3}, {"5+ 4+ 0 1", 0.2}}},
        {6, 2, {{"restricted", "F"}}, {0.1, 0.2, 0.3, 0.4},
         {{"3+ 2+ 0 1", 0.1}, {"4+ 3+ 1 0", 0.4}, {"5+ 2+ 0 1", 0.3}, {"5+ 4+ 0 1", 0.2}}},
        {6, 3, {}, {0.1, 0.2, 0.3},
         {{"3+ 2+ 0 1", 0.1}, {"4+ 3+ 1 0", 0.3}, {"5+ 2+ 0 1", 0.3}, {"5+ 4+ 0 1", 0.2}}},
        {5, 2, {}, {0.7}, {{"3+ 2+ 0 1", 0.7}}},
        {4, 4, {}, {}, {}},
        {4, 1, {}, {}, {}},
        {4, 2, {{"excited_level", "sd"}}, {}, {}},
        {4, 2, {{"excited_level", "T"}}, {}, {}},
        {4, 2, {}, {0.0}, {}},
        {4, 2, {}, {0.0001}, {{"3+ 2+ 0 1", 0.0001}}},
        {4, 2, {}, {-0.00009}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.qubits) + " qubits, " + std::to_string(c.electrons) + " electrons");
        Qubits q(c.qubits);
        const UCCAnsatz u(q.vec, c.electrons, c.options);
        const FermionOperator cc = u.getCC(c.params);
        const Terms got = terms(cc);
        // Stops the case on a length mismatch, since the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].first, c.expected[k].first);
            EXPECT_DOUBLE_EQ(got[k].second, c.expected[k].second);
        }
        // Holds for empty operators too. This threshold is separate from the cutoff and a hundred
        // times smaller.
        EXPECT_DOUBLE_EQ(cc.error_threshold(), 1e-6);
    }
}

TEST(CCExcitations, EightQubitsFourElectronsRestrictedOrder)
{
    Qubits q(8);
    const UCCAnsatz u(q.vec, 4, {{"cutoff", "F"}});
    // With all parameters at 1.0 the two same-spin coefficients are 1 - 1 = 0, so the cutoff has
    // to be off for the full set of 18 terms to remain: 16 with opposite spins and 2 with equal
    // spins.
    ASSERT_EQ(u.getCC(std::vector<double>(10, 1.0)).data().size(), 18u);
    // Row p lists the opposite-spin terms weighted by parameter p. Rows 0 to 3 move a pair from
    // one orbital to one orbital, 4 and 5 split it over two empty orbitals, 6 and 7 take it from
    // two occupied orbitals, and 8 and 9 do both, with 9 swapping the targets.
    const std::vector<std::vector<std::string>> weighted = {
        {"5+ 4+ 0 1"}, {"7+ 6+ 0 1"}, {"5+ 4+ 2 3"}, {"7+ 6+ 2 3"},
        {"7+ 4+ 0 1", "6+ 5+ 1 0"}, {"7+ 4+ 2 3", "6+ 5+ 3 2"},
        {"5+ 4+ 0 3", "4+ 5+ 1 2"}, {"7+ 6+ 0 3", "6+ 7+ 1 2"},
        {"7+ 4+ 0 3", "6+ 5+ 1 2"}, {"7+ 4+ 2 1", "6+ 5+ 3 0"},
    };
    for (std::size_t p = 0; p < weighted.size(); ++p) {
        std::vector<double> params(10, 0.0);
        params[p] = 1.0;
        if (p == 9)
            params[8] = 1.0; // the same-spin pair takes p8 - p9 = 0: left out
        std::map<std::string, double> got;
        // Here the default cutoff is wanted: it removes the terms of the nine zero parameters, so
        // what is left is what parameter p controls.
        for (const auto& [text, c] : terms(UCCAnsatz(q.vec, 4, {}).getCC(params)))
            got[text] = c;
        // These two came in through parameter 8, which was set merely to cancel the same-spin
        // pair, so they are taken out before comparing with row 9.
        if (p == 9)
            got.erase("7+ 4+ 0 3"), got.erase("6+ 5+ 1 2");
        std::map<std::string, double> expected;
        for (const auto& text : weighted[p])
            expected[text] = 1.0;
        // With p8 = 1 and p9 = 0 the same-spin coefficient is 1 - 0 = 1, so the pair appears
        // beside the terms of row 8.
        if (p == 8)
            expected["6+ 4+ 0 2"] = expected["7+ 5+ 1 3"] = 1.0;
        EXPECT_EQ(got, expected) << "parameter " << p;
    }
}

TEST(CCExcitations, RestrictedSameSpinPairFollowsTheDifferenceUnderTheCutoff)
{
    Qubits q(8);
    const UCCAnsatz u(q.vec, 4, {});
    std::vector<double> params(10, 0.0);
    // Equal values make the difference 0.5 - 0.5 = 0. The cutoff tests that difference, not the
    // parameters behind it, so the same-spin pair vanishes while the four opposite-spin terms stay
    // at 0.5.
    params[8] = params[9] = 0.5;
    std::map<std::string, double> got;
    for (const auto& [text, c] : terms(u.getCC(params)))
        got[text] = c;
    EXPECT_EQ(got, (std::map<std::string, double>{
                       {"7+ 4+ 0 3", 0.5}, {"6+ 5+ 1 2", 0.5}, {"7+ 4+ 2 1", 0.5}, {"6+ 5+ 3 0", 0.5}}));
    // Now the difference is 0.5 - 0 = 0.5, which brings the same-spin pair back, while the terms
    // of parameter 9 itself fall under the cutoff.
    params[9] = 0.0;
    // The map would otherwise keep "7+ 4+ 2 1" and "6+ 5+ 3 0" from the first round.
    got.clear();
    for (const auto& [text, c] : terms(u.getCC(params)))
        got[text] = c;
    EXPECT_EQ(got, (std::map<std::string, double>{
                       {"7+ 4+ 0 3", 0.5}, {"6+ 5+ 1 2", 0.5}, {"6+ 4+ 0 2", 0.5}, {"7+ 5+ 1 3", 0.5}}));
}

TEST(CCExcitations, ManyQubitsSortByText)
{
    Qubits q(12);
    UCCAnsatz u(q.vec, 2, {{"cutoff", "F"}});
    const auto got = terms(u.getCC(std::vector<double>(u.getParaNum(), 0.5)));
    std::size_t firstTwo = got.size(), lastTen = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (got[k].first.rfind("2+", 0) == 0)
            firstTwo = std::min(firstTwo, k);
        if (got[k].first.rfind("10+", 0) == 0 || got[k].first.rfind("11+", 0) == 0)
            lastTen = std::max(lastTen, k);
    }
    EXPECT_LT(lastTen, firstTwo);
}

TEST(CCExcitations, CountMatchesConsumptionAndTheInitialParameterHelper)
{
    for (int qubits : {4, 6, 8, 10, 12})
        for (std::size_t electrons : {0u, 1u, 2u, 3u, 4u, 6u})
            for (const char* level : {"D", "S", "SD", "DS", "T"})
                for (bool restricted : {true, false}) {
                    // More electrons than qubits is refused by the constructor, which has its own
                    // test below.
                    if (static_cast<int>(electrons) > qubits)
                        continue;
                    SCOPED_TRACE(std::to_string(qubits) + " qubits, " + std::to_string(electrons) + " electrons, " +
                                 level + (restricted ? ", restricted" : ", unrestricted"));
                    Qubits q(qubits);
                    // The cutoff is off so that no term is left out because of its value; this
                    // test is about how many parameters are read.
                    const AnsatzOptions options = {
                        {"excited_level", level}, {"restricted", restricted ? "T" : "F"}, {"cutoff", "F"}};
                    UCCAnsatz u(q.vec, electrons, options);
                    const std::size_t count = u.getParaNum();
                    // The helper takes numbers of spatial orbitals. Integer division ignores an
                    // odd electron: three electrons on eight qubits give one occupied and three
                    // empty orbitals.
                    const int nocc = static_cast<int>(electrons / 2);
                    EXPECT_EQ(static_cast<int>(count), getCCParaNum(level, nocc, qubits / 2 - nocc, restricted));
                    // Every parameter is consumed, and no more.
                    std::vector<double> params;
                    for (std::size_t k = 0; k < count; ++k)
                        params.push_back(1.0 + k);
                    EXPECT_NO_THROW(u.getCC(params));
                    // With no parameters there is nothing to withhold, and pop_back on an empty
                    // vector is undefined behaviour.
                    if (count > 0) {
                        params.pop_back();
                        // One value short has to end in a range error, not in a read past the end.
                        // Together with the helper's count this pins down where the sequence
                        // stops.
                        EXPECT_THROW(u.getCC(params), std::out_of_range);
                    }
                }
}

TEST(CCExcitations, AmplitudesLandOnTheirExcitations)
{
    // A parameter vector made from doubles amplitudes T(i, j, a, b) must weight
    // the excitation i, j -> a, b of the same amplitude.
    for (bool restricted : {true, false}) {
        const int nocc = 2, nvir = 3, qubits = 2 * (nocc + nvir);
        Eigen::Tensor<double, 4> t(nocc, nocc, nvir, nvir);
        // The 36 entries are all different and alternate in sign, 0.01, -0.02, 0.03 and so on, so
        // a swapped index shows up as a wrong value.
        for (int k = 0; k < static_cast<int>(t.size()); ++k)
            t.data()[k] = 0.01 * (k + 1) * (k % 2 ? -1 : 1);
        Qubits q(qubits);
        // With the cutoff off each excitation stays in the operator whatever its weight, so the
        // lookups with at() below find their keys.
        UCCAnsatz u(q.vec, 2 * nocc, {{"restricted", restricted ? "T" : "F"}, {"cutoff", "F"}});
        const std::vector<double> params =
            getParaFromAmplitudes(t, nocc, nvir, static_cast<int>(u.getParaNum()), restricted);
        std::map<std::string, double> got;
        for (const auto& [text, c] : terms(u.getCC(params)))
            got[text] = c;
        // Builds the operator's own key, two creations followed by two annihilations. The order of
        // the indices matters, since "4+ 3+ 1 0" and "4+ 3+ 0 1" are different texts.
        auto text = [](int c1, int c2, int a1, int a2) {
            return std::to_string(c1) + "+ " + std::to_string(c2) + "+ " + std::to_string(a1) + " " + std::to_string(a2);
        };
        for (int i = 0; i < nocc; ++i)
            for (int a = 0; a < nvir; ++a) {
                // Empty orbitals are numbered after the occupied ones: with nocc = 2, a = 0 is
                // orbital 2 on qubits 4 and 5, so i = 0, a = 0 checks "5+ 4+ 0 1" against T(0, 0,
                // 0, 0).
                const int A = nocc + a;
                EXPECT_DOUBLE_EQ(got.at(text(2 * A + 1, 2 * A, 2 * i, 2 * i + 1)), t(i, i, a, a));
                for (int b = a + 1; b < nvir; ++b) {
                    const int B = nocc + b;
                    // The two ways of giving opposite spins to orbitals A and B carry the same
                    // amplitude, in the restricted form through one shared parameter and in the
                    // unrestricted one through two.
                    EXPECT_DOUBLE_EQ(got.at(text(2 * B + 1, 2 * A, 2 * i, 2 * i + 1)), t(i, i, a, b));
                    EXPECT_DOUBLE_EQ(got.at(text(2 * B, 2 * A + 1, 2 * i + 1, 2 * i)), t(i, i, a, b));
                }
                for (int j = i + 1; j < nocc; ++j) {
                    EXPECT_DOUBLE_EQ(got.at(text(2 * A + 1, 2 * A, 2 * i, 2 * j + 1)), t(i, j, a, a));
                    for (int b = a + 1; b < nvir; ++b) {
                        const int B = nocc + b;
                        // Swapping a and b tells which occupied electron goes to which empty
                        // orbital. Opposite-spin terms take one of the two amplitudes, while
                        // electrons of equal spin cannot be told apart and take the difference of
                        // both.
                        const double ab = t(i, j, a, b), ba = t(i, j, b, a);
                        EXPECT_DOUBLE_EQ(got.at(text(2 * B + 1, 2 * A, 2 * i, 2 * j + 1)), ab);
                        EXPECT_DOUBLE_EQ(got.at(text(2 * B, 2 * A + 1, 2 * i + 1, 2 * j)), ab);
                        EXPECT_DOUBLE_EQ(got.at(text(2 * B + 1, 2 * A, 2 * j, 2 * i + 1)), ba);
                        EXPECT_DOUBLE_EQ(got.at(text(2 * B, 2 * A + 1, 2 * j + 1, 2 * i)), ba);
                        EXPECT_DOUBLE_EQ(got.at(text(2 * B, 2 * A, 2 * i, 2 * j)), ab - ba);
                        EXPECT_DOUBLE_EQ(got.at(text(2 * B + 1, 2 * A + 1, 2 * i + 1, 2 * j + 1)), ab - ba);
                    }
                }
            }
    }
}

TEST(CCExcitations, VariationalFormSharesTheParameters)
{
    Qubits q(8);
    std::vector<var> params;
    for (int k = 0; k < 10; ++k)
        params.emplace_back(0.1 * (k + 1));
    // Evaluates the coefficient expressions again on each call, so changes made through set_value
    // after the operator was built are picked up.
    auto coefficients = [](const VarFermionOperator& op) {
        std::map<std::string, double> out;
        for (const auto& term : op.data())
            out[term.first.second] = Variational::eval(term.second.real(), true)(0, 0);
        return out;
    };
    // Both operators have to be built before the parameters change below, as the test is about
    // what they still follow afterwards.
    const VarFermionOperator free = UCCAnsatz(q.vec, 4, {{"cutoff", "F"}}).getCC(params);
    const VarFermionOperator cut = UCCAnsatz(q.vec, 4, {}).getCC(params);
    for (const auto& term : free.data())
        if (term.first.second == "5+ 4+ 0 1") {
            EXPECT_EQ(term.second.real(), params[0]); // the caller's node itself
        }
    params[8].set_value(0.9);
    // Parameter 8 was already about 0.9, so this change from 1.0 to 0.2 is what separates the two.
    // Without the cutoff the same-spin coefficient is a live expression, now 0.9 - 0.2 = 0.7; with
    // it, the coefficient stays at the value of about -0.1 it had when built.
    params[9].set_value(0.2);
    const auto freeValues = coefficients(free);
    const auto cutValues = coefficients(cut);
    EXPECT_DOUBLE_EQ(freeValues.at("7+ 4+ 0 3"), 0.9);
    EXPECT_NEAR(freeValues.at("6+ 4+ 0 2"), 0.7, 1e-15);
    EXPECT_NEAR(cutValues.at("6+ 4+ 0 2"), 0.9 - 1.0, 1e-15); // build-time difference
    EXPECT_DOUBLE_EQ(cutValues.at("7+ 4+ 0 3"), 0.9);

    std::vector<var> zeros(10, var(0.0));
    // Filling the vector copied one var, and copies refer to the same variable; this gives each
    // entry its own.
    for (auto& v : zeros)
        v = var(0.0);
    // Zeros fall under the default cutoff in the variational form as well, leaving no terms.
    EXPECT_TRUE(UCCAnsatz(q.vec, 4, {}).getCC(zeros).is_empty());
}

TEST(CCExcitations, FewerQubitsThanElectronsIsRefused)
{
    Qubits q(4);
    UCCAnsatz u(q.vec, 4, {});
    // Made with enough qubits; the operator is asked for with fewer.
    gates_test::CerrCapture err;
    try {
        // The constructor counts the parameters, and that count is what refuses six electrons on
        // four qubits.
        UCCAnsatz(q.vec, 6, {});
        ADD_FAILURE() << "6 electrons on 4 qubits";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Qubit num is less than electron num!");
    }
    // The location names nPara, the counting step, rather than the constructor or getCC.
    EXPECT_EQ(err.locations(), std::vector<std::string>{"Vessan::UCCAnsatz::nPara Qubit num is less than electron num!"});
    // As many electrons as qubits is still allowed: no empty orbital is left, so no parameters are
    // read and the operator is empty.
    EXPECT_TRUE(u.getCC(std::vector<double>{}).is_empty());
}

} // namespace

} // namespace Vessan
