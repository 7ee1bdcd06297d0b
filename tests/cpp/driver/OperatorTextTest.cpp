// Operators loaded from their line text and from the JSON object text.
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/tools/OperatorText.h"

namespace Vessan {

namespace {

// Checks the readers that build Pauli and fermion operators from lines or JSON, and the function
// that explains why a line is refused. Loaded operators are flattened into key and real
// coefficient pairs and compared in order, so sequence and duplicates count as well as values. The
// line reader and the fault function are also run on the same lines, because their verdicts must
// agree.
struct Term {
    std::string key;
    double coefficient;
};

template <class Op>
std::vector<Term> termsOf(const Op& op)
{
    std::vector<Term> terms;
    for (const auto& term : op.data()) {
        // Term keeps just the real part, so a nonzero imaginary part has to be caught here or it
        // would vanish from the comparison.
        EXPECT_EQ(term.second.imag(), 0.0);
        terms.push_back({term.first.second, term.second.real()});
    }
    return terms;
}

void expectTerms(const std::vector<Term>& got, const std::vector<Term>& expected, const std::string& text)
{
    // The sizes must match before the loop, which indexes both lists with one counter. A fatal
    // failure here leaves this helper but not the calling test.
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].key, expected[i].key) << text;
        // Exact equality is intended: the parsed decimal must give the same double as the literal
        // in the test.
        EXPECT_EQ(got[i].coefficient, expected[i].coefficient) << text;
    }
}

} // namespace

TEST(OperatorText, PauliLines)
{
    struct Case {
        const char* text;
        std::vector<Term> terms;
    };
    // A bare number is the constant term with an empty key, and quotes around a key are optional.
    // In the third row letters are raised to upper case, factors are sorted by qubit, and text
    // after a second colon is ignored. Equal keys stay separate terms: two lines of Z0 Z1 give two
    // entries of 1, not one of 2.
    const Case cases[] = {
        {"", {}},
        {"-1.05\n\"Z0 Z1\" : 0.18\nX0 X1 : 0.045\n", {{"", -1.05}, {"Z0 Z1", 0.18}, {"X0 X1", 0.045}}},
        {"  z1 x0 : 2 : 9\r\n\r\n", {{"X0 Z1", 2.0}}},
        {"\"Z0 Z1\" : 1\nZ0 Z1 : 1\n", {{"Z0 Z1", 1.0}, {"Z0 Z1", 1.0}}},
        {"3e-2", {{"", 0.03}}},
    };
    for (const auto& c : cases)
        expectTerms(termsOf(loadOperatorFromString<PauliOperator>(c.text)), c.terms, c.text);
}

TEST(OperatorText, FermionLines)
{
    const FermionOperator op = loadOperatorFromString<FermionOperator>("0.7\n1+ 0 : -0.5\n\"3+ 2+ 1 0\":0.25\n");
    // Unlike Pauli factors, these ladder operators are expected in their written order.
    expectTerms(termsOf(op), {{"", 0.7}, {"1+ 0", -0.5}, {"3+ 2+ 1 0", 0.25}}, "fermion");
}

TEST(OperatorText, UnreadableLinesRaiseInsteadOfDroppingTerms)
{
    const char* texts[] = {"Z0 : abc\n", "Z0 Z1 0.5\n", "Z0 : 0.5x\n", " : :\n", "Z0 : 1,5\n"};
    for (const char* text : texts) {
        EXPECT_THROW(loadOperatorFromString<PauliOperator>(text), std::invalid_argument) << text;
        EXPECT_THROW(loadOperatorFromString<FermionOperator>(text), std::invalid_argument) << text;
    }
    // A repeated qubit is checked with the Pauli reader alone, as the line is no fermion term in
    // any case.
    EXPECT_THROW(loadOperatorFromString<PauliOperator>("Z0 Z0 : 1\n"), std::invalid_argument);
}

TEST(OperatorText, NonFiniteCoefficientsAndLeftoverTermCharactersRaise)
{
    // Each would turn the energy into nan or read a different operator.
    const char* pauli[] = {"Z0 : nan\n", "Z0 : -inf\n", "1e309\n", "Z0 : 1e400\n", "X3Y4 : 1\n", "X1.5 : 1\n"};
    for (const char* text : pauli)
        EXPECT_THROW(loadOperatorFromString<PauliOperator>(text), std::invalid_argument) << text;
    const char* fermion[] = {"1+ 0 : nan\n", "inf\n", "1+0 : 1\n", "1+ 0x : 1\n"};
    for (const char* text : fermion)
        EXPECT_THROW(loadOperatorFromString<FermionOperator>(text), std::invalid_argument) << text;
}

TEST(OperatorText, LineFaultsAgreeWithTheReader)
{
    // Each line alone: the fault is empty exactly when the reader takes it.
    const char* lines[] = {"-1.05", "\"Z0 Z1\" : 0.18", "  z1 x0 : 2 : 9", "3e-2", "1+ 0 : -0.5", "\"3+ 2+ 1 0\":0.25",
                           "0 1 : 0.2", "Z0 : abc", "Z0 Z1 0.5", "Z0 : 0.5x", " : :", "Z0 : 1,5", "Z0 Z0 : 1",
                           "X3Y4 : 1", "X1.5 : 1", "1+0 : 1", "1+ 0x : 1", "Authorization: Bearer Qk9-Secret",
                           "api_token=Qk9-Secret"};
    for (const char* line : lines) {
        for (bool fermion : {false, true}) {
            bool read = true;
            // Anything the reader prints is captured and dropped. That capture must end before the
            // next begins, since Google Test allows one stdout capture at a time; the second one
            // proves that the fault function prints nothing.
            testing::internal::CaptureStdout();
            try {
                if (fermion)
                    loadOperatorFromString<FermionOperator>(line);
                else
                    loadOperatorFromString<PauliOperator>(line);
            } catch (const std::exception&) {
                read = false;
            }
            testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            const std::string fault = operatorLineFault(line, fermion);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << line;
            EXPECT_EQ(fault.empty(), read) << line << (fermion ? " (fermion)" : " (pauli)");
            // The fault text must describe the problem without quoting the line, whose content may
            // be private.
            EXPECT_EQ(fault.find("Qk9"), std::string::npos) << fault;
        }
    }
    struct Case {
        const char* line;
        bool fermion;
        const char* why;
    };
    // The verdict depends on the operator kind: Z0 : 1 is a valid Pauli line but is refused as a
    // fermion line.
    const Case cases[] = {
        {" : :", false, "the line has no term and no coefficient"},
        {"Z0 : 0.5x", true, "the coefficient is not a number"},
        {"Z0 Z0 : 1", false, "a qubit index is repeated"},
        {"Z0 : 1", true, "an item is not an orbital index, with \"+\" for a creation"},
        // A coefficient that reads is the reader's to refuse when it is not finite.
        {"Z0 : nan", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(operatorLineFault(c.line, c.fermion), c.why) << c.line;
}

TEST(OperatorText, PauliFromJson)
{
    // An integer coefficient is accepted too, so 2 becomes 2.0, and terms keep the order of the
    // object's members.
    expectTerms(termsOf(pauliOperatorFromJson("{\"\" : -1.0, \"Z0\" : 0.5, \"X0 Y1\" : 2}")),
                {{"", -1.0}, {"Z0", 0.5}, {"X0 Y1", 2.0}}, "json");
    // Malformed text, a non-object and a non-numeric coefficient raise runtime_error. The line
    // reader throws invalid_argument, which is not derived from it, so one handler for either type
    // misses the other.
    for (const char* text : {"not json", "[1, 2]", "{\"Z0\" : \"x\"}"})
        EXPECT_THROW(pauliOperatorFromJson(text), std::runtime_error) << text;
}

} // namespace Vessan
