// Fermion operators: the text reader, the algebra and normal ordering checked
// against dense occupation-number matrices and against OpenFermion, the exact
// keys of normal ordering, text forms, and the variational twin.
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/VarOperators.h"
#include "DenseOperators.h"
#include "NodeShapes.h"
#include "tests/cpp/fixtures/ErrorText.h"

namespace Vessan {

using OperatorTests::cd;
using OperatorTests::denseFermion;
using OperatorTests::isPartTimesMinusOne;
using OperatorTests::maxDifference;
using Variational::var;

namespace {

using Acts = std::vector<OrbitalAct>;
using KeyedTerms = std::vector<std::pair<std::string, cd>>;

// Drops the parsed factors and keeps each key with its coefficient in storage order, so comparing
// with a KeyedTerms list checks term order and repeated keys as well as values.
KeyedTerms termsOf(const FermionOperator& op)
{
    KeyedTerms out;
    for (const auto& term : op.data())
        out.emplace_back(term.first.second, term.second);
    return out;
}

// Builds terms through the text reader, with modes drawn from 0 to modes - 1. A mode may repeat
// inside a term, so the results include products that vanish and products that contract.
FermionOperator randomFermion(std::mt19937& rng, int modes, int terms)
{
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    FermionOperator op;
    for (int t = 0; t < terms; ++t) {
        std::string text;
        // Lengths run from 0 to 4; length 0 leaves the text empty, which gives a constant term.
        const int length = static_cast<int>(rng() % 5);
        for (int f = 0; f < length; ++f)
            text += (f ? " " : "") + std::to_string(rng() % modes) + (rng() % 2 ? "+" : "");
        op.insertData(text, cd(coef(rng), coef(rng)));
    }
    return op;
}

} // namespace

// ---------------------------------------------------------------- text reader

TEST(FermionText, PiecesBecomeFactorsAndTheKeyIsKeptVerbatim)
{
    // The acts are the expected factors in written order, each a mode with true for creation; key
    // is the text the stored term must carry.
    struct Case {
        const char* text;
        Acts acts;
        const char* key;
    };
    // Blank text of any length gives one constant term with an empty key, while spaces around real
    // factors stay in the key. "007+ 0" shows the split between the two halves of a term: the
    // factor is mode 7, the key keeps its zeros.
    const std::vector<Case> cases = {
        {"", {}, ""},
        {"   ", {}, ""},
        {" 1+  0 ", {{1, true}, {0, false}}, " 1+  0 "},
        {"3 12+", {{3, false}, {12, true}}, "3 12+"},
        {"007+ 0", {{7, true}, {0, false}}, "007+ 0"},
    };
    for (const Case& c : cases) {
        FermionOperator op(c.text, cd(1, 0));
        ASSERT_EQ(op.data().size(), 1u) << c.text;
        EXPECT_EQ(op.data()[0].first.first, c.acts) << c.text;
        EXPECT_EQ(op.data()[0].first.second, c.key) << c.text;
    }
}

TEST(FermionText, BadPiecesRaiseAndAppendNothing)
{
    // Characters after the index other than one "+" are refused, not dropped.
    for (const char* piece : {"a3", "99999999999", "-3", "+", "x3", "1+0", "1+\t0", "+3", "3-", "3x", "1++"}) {
        // Starting from one valid term makes the later size check meaningful: it stays at 1 only
        // if the failed insert added nothing, not even the readable "0+" before the bad piece.
        FermionOperator op("2+ 1", cd(1, 0));
        // The expected message ends with the bad piece alone, so the readable "0+" must not appear
        // in it. For "1+\t0" the whole piece is named, because a tab does not separate factors
        // here.
        EXPECT_EQ(testerrors::errorOf<std::invalid_argument>([&] { op.insertData(std::string("0+ ") + piece, cd(1, 0)); }),
                  std::string("Bad fermion string.") + piece);
        EXPECT_EQ(op.data().size(), 1u);
        // The variational reader must refuse the same pieces with the same text.
        EXPECT_EQ(testerrors::errorOf<std::invalid_argument>([&] { VarFermionOperator v(piece, complex_var()); }),
                  std::string("Bad fermion string.") + piece);
    }
}

TEST(FermionText, FaultTextAgreesWithTheReaderAndWritesNothing)
{
    // The indices 2147483647 and 2147483648 sit on either side of the largest 32-bit signed
    // integer, so the two functions must also agree at the edge of the index range.
    for (const char* text : {"", "1+ 0", " 3 2+ ", "2147483647+", "a3", "99999999999", "2147483648", "-3", "+", "x3",
                             "1+0", "1+\t0", "+3", "3-", "1++", "0+ 3x"}) {
        // GoogleTest allows one active capture per stream, so each capture has to be collected
        // before the next one starts.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string fault = fermionTermTextFault(text);
        EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "") << text;
        // The reader says why on the streams; only whether it reads counts here.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Only std::invalid_argument counts as a refusal. An exception of another type would leave
        // the loop and fail the test.
        bool reads = true;
        try {
            FermionOperator op(text, cd(1, 0));
        } catch (const std::invalid_argument&) {
            reads = false;
        }
        // The captured text is thrown away, but the calls are still needed to end the captures
        // before the next pass opens new ones.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // This checks agreement only: an empty fault text must go with a successful read. Which
        // texts are readable is settled by the two tests above.
        EXPECT_EQ(fault.empty(), reads) << text << ": " << fault;
    }
}

TEST(FermionText, ConstructorsMarkersAndText)
{
    EXPECT_TRUE(FermionOperator().is_empty());
    // A scalar of zero is still a stored term, unlike the default constructor's empty operator. It
    // prints in the imaginary form because a real part below the threshold selects that form, even
    // when the imaginary part is zero too.
    EXPECT_EQ(FermionOperator(0.0).to_string(), "{\n : 0.000000i\n}");
    EXPECT_EQ(FermionOperator(cd(0.5, 0)).to_string(), "{\n : 0.500000\n}");
    // The terms come out in the map's key order, so "0+ 1" precedes "1+ 0" although it was listed
    // second.
    FermionOperator fromMap(std::map<std::string, cd>{{"1+ 0", 1.0}, {"0+ 1", 2.0}});
    EXPECT_EQ(termsOf(fromMap), (KeyedTerms{{"0+ 1", 2.0}, {"1+ 0", 1.0}}));
    EXPECT_EQ(FermionOperator("1+ 0", 0.5).to_string(), "{\n1+ 0 : 0.500000\n}");

    struct Case {
        cd c;
        double threshold;
        const char* text;
    };
    // The threshold decides which parts are printed. In the last case the real part 0.5 is below
    // 1.0 and is left out, so (0.5, 2) prints as 2.000000i.
    const std::vector<Case> cases = {
        {{0.5, 0}, 1e-6, "0.500000"},
        {{0, 0.5}, 1e-6, "0.500000i"},
        {{0.5, -0.25}, 1e-6, "(0.500000-0.250000i)"},
        {{0.5, 0.25}, 1e-6, "(0.500000+0.250000i)"},
        {{0.5, 2}, 1.0, "2.000000i"},
    };
    for (const Case& c : cases) {
        FermionOperator op("0", c.c);
        op.set_error_threshold(c.threshold);
        EXPECT_EQ(op.to_string(), std::string("{\n0 : ") + c.text + "\n}");
    }
    // The variational form prints a placeholder instead of a value and puts its keys in quotes, so
    // its text cannot be compared with the numeric form.
    VarFermionOperator v = VarFermionOperator("1+ 0", complex_var()) + VarFermionOperator(2.0);
    EXPECT_EQ(v.to_string(), "{\n\"1+ 0\" : [var type]\n\"\" : [var type]\n}");
    EXPECT_EQ(VarFermionOperator().to_string(), "{}");
}

TEST(FermionText, MaxIndex)
{
    // With no factor to inspect, the result is the largest std::size_t. An empty operator and a
    // pure constant give the same answer, and adding 1 to it wraps to 0.
    EXPECT_EQ(FermionOperator().get_max_index(), static_cast<std::size_t>(-1));
    EXPECT_EQ(FermionOperator(1.0).get_max_index(), static_cast<std::size_t>(-1));
    EXPECT_EQ(FermionOperator("5+ 2", 1.0).get_max_index(), 5u);
    EXPECT_EQ((FermionOperator("1", 1.0) + FermionOperator("7+ 3", 1.0)).get_max_index(), 7u);
}

// ---------------------------------------------------------------- algebra

TEST(FermionAlgebra, ProductsKeepFactorsKeysAndOrder)
{
    // The product joins the factor lists left to right and the keys with one space. When a key is
    // empty no space is added, as the constant products below confirm.
    FermionOperator p = FermionOperator("1+", 1.0) * FermionOperator("0", 2.0);
    ASSERT_EQ(p.data().size(), 1u);
    EXPECT_EQ(p.data()[0].first.first, (Acts{{1, true}, {0, false}}));
    EXPECT_EQ(termsOf(p), (KeyedTerms{{"1+ 0", 2.0}}));
    EXPECT_EQ(termsOf(FermionOperator(2.0) * FermionOperator(3.0)), (KeyedTerms{{"", 6.0}}));

    FermionOperator a = FermionOperator("1+", 1.0) + FermionOperator("2+", 1.0);
    FermionOperator b = FermionOperator("0", 1.0) + FermionOperator("3", 1.0);
    FermionOperator ab = a * b;
    // The left operand's terms form the outer loop: both products of "1+" come before those of
    // "2+".
    EXPECT_EQ(termsOf(ab), (KeyedTerms{{"1+ 0", 1.0}, {"1+ 3", 1.0}, {"2+ 0", 1.0}, {"2+ 3", 1.0}}));
    EXPECT_EQ(termsOf(a * FermionOperator(3.0)), (KeyedTerms{{"1+", 3.0}, {"2+", 3.0}}));
    // Subtraction appends negated terms and cancels nothing, so a - a holds four terms. Like terms
    // are combined in normal_ordered.
    EXPECT_EQ(termsOf(a - a), (KeyedTerms{{"1+", 1.0}, {"2+", 1.0}, {"1+", -1.0}, {"2+", -1.0}}));
    FermionOperator self = a;
    // Both operands are the same object here. The two original terms must be read correctly while
    // the list grows to four.
    self -= self;
    EXPECT_EQ(self.data().size(), 4u);
    self.set_error_threshold(0.1);
    self *= b;
    // The in-place product keeps the threshold of its left operand, while the binary product
    // starts again from the default 1e-6.
    EXPECT_EQ(self.error_threshold(), 0.1);
    EXPECT_EQ((self * b).error_threshold(), 1e-6);
}

TEST(FermionAlgebra, DenseMatricesOfResults)
{
    std::mt19937 rng(99);
    // Four modes give 16 by 16 matrices. The same n bounds the random mode indices, which the
    // dense builder needs, since mode p is bit p of a basis index.
    const int n = 4;
    for (int round = 0; round < 20; ++round) {
        FermionOperator a = randomFermion(rng, n, 1 + round % 4);
        FermionOperator b = randomFermion(rng, n, 1 + (round * 3) % 5);
        const auto da = denseFermion(a.data(), n);
        const auto db = denseFermion(b.data(), n);
        // The dense builder multiplies factors left to right, so a * b must match da * db in that
        // order. Matrices say nothing about key spelling or term order, which the exact tests
        // cover.
        EXPECT_LT(maxDifference(denseFermion((a * b).data(), n), da * db), 1e-12);
        EXPECT_LT(maxDifference(denseFermion((a + b).data(), n), da + db), 1e-12);
        EXPECT_LT(maxDifference(denseFermion((a - b).data(), n), da - db), 1e-12);
    }
}

// ---------------------------------------------------------------- normal ordering

TEST(FermionNormalOrder, ExactTermsAndKeys)
{
    struct Case {
        const char* text;
        KeyedTerms ordered;
    };
    // Creation factors go left, and modes fall from left to right within each kind. Swapping
    // different modes flips the sign; swapping "0 0+" also leaves a contracted term, giving 1 -
    // "0+ 0". So "1 0 0+" becomes "1" - "1 0+ 0", and moving 0+ past 1 turns the second sign to
    // plus. The results are listed in key order, and a repeated neighbour of the same kind makes
    // the term vanish.
    const std::vector<Case> cases = {
        {"0 1+", {{"1+ 0", -1.0}}},
        {"0 0+", {{"", 1.0}, {"0+ 0", -1.0}}},
        {"0+ 0+", {}},
        {"3 3", {}},
        {"0 0+ 0", {{"0", 1.0}}},
        {"1 0 0+", {{"0+ 1 0", 1.0}, {"1", 1.0}}},
        {"0 1+ 1 0+", {{"1+ 0+ 1 0", 1.0}, {"1+ 1", 1.0}}},
        {"2 1+ 0+", {{"1+ 0+ 2", 1.0}}},
        {"0+ 1+", {{"1+ 0+", -1.0}}},
        {"0 1", {{"1 0", -1.0}}},
        {"1+   0", {{"1+   0", 1.0}}},
        {"", {{"", 1.0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(termsOf(FermionOperator(c.text, 1.0).normal_ordered()), c.ordered) << c.text;

    // A term that is already ordered keeps its key with the original spacing. Merging goes by key,
    // so two spellings of one product stay separate.
    FermionOperator spaced = FermionOperator("1+   0", 1.0) + FermionOperator("1+ 0", 1.0);
    EXPECT_EQ(termsOf(spaced.normal_ordered()), (KeyedTerms{{"1+   0", 1.0}, {"1+ 0", 1.0}}));
    EXPECT_TRUE((FermionOperator("1+ 0", 1.0) - FermionOperator("1+ 0", 1.0)).normal_ordered().is_empty());
    // The small term is below the 1e-6 threshold by itself, yet it must still count: the sum is
    // 0.9999995. Filtering before merging would give 1.0.
    auto near = (FermionOperator("1+ 0", 1.0) + FermionOperator("1+ 0", -0.0000005)).normal_ordered().data();
    ASSERT_EQ(near.size(), 1u);
    EXPECT_DOUBLE_EQ(near[0].second.real(), 0.9999995);
    // The threshold applies to the modulus, and a value equal to it is dropped; 1.5e-6 is kept.
    EXPECT_TRUE(FermionOperator("2+ 1", cd(0, 1e-6)).normal_ordered().is_empty());
    EXPECT_EQ(FermionOperator("2+ 1", cd(0, 1.5e-6)).normal_ordered().data().size(), 1u);
    EXPECT_TRUE(FermionOperator().normal_ordered().is_empty());
    EXPECT_EQ(termsOf(FermionOperator(2.0).normal_ordered()), (KeyedTerms{{"", 2.0}}));

    // The ordered result is a new operator, so the receiver must still hold its unordered term.
    FermionOperator original("0 1+", 1.0);
    original.normal_ordered();
    EXPECT_EQ(termsOf(original), (KeyedTerms{{"0 1+", 1.0}}));
}

TEST(FermionNormalOrder, KeepsTheDenseOperatorAndOrdersEveryTerm)
{
    std::mt19937 rng(5);
    const int n = 4;
    for (int round = 0; round < 30; ++round) {
        FermionOperator op = randomFermion(rng, n, 1 + round % 6);
        // Multiplying by a second random operator lengthens the terms to as many as eight factors
        // on four modes, which forces repeats and several contractions in one term.
        op = op * randomFermion(rng, n, 2);
        FermionOperator ordered = op.normal_ordered();
        EXPECT_LT(maxDifference(denseFermion(ordered.data(), n), denseFermion(op.data(), n)), 1e-12);
        for (const auto& term : ordered.data()) {
            const Acts& acts = term.first.first;
            for (std::size_t i = 1; i < acts.size(); ++i) {
                const bool sameKind = acts[i - 1].second == acts[i].second;
                // The first check rejects an annihilation directly before a creation. The second
                // wants strictly falling modes within a kind, so it also rejects a repeated
                // factor, whose product would be zero.
                EXPECT_TRUE(acts[i - 1].second || !acts[i].second) << term.first.second;
                EXPECT_TRUE(!sameKind || acts[i - 1].first > acts[i].first) << term.first.second;
            }
        }
    }
}

namespace {

// "re im text" lines; the text may be empty.
KeyedTerms readTerms(std::istream& in, int count)
{
    KeyedTerms terms;
    for (int i = 0; i < count; ++i) {
        double re = 0, im = 0;
        in >> re >> im;
        // After the two numbers the rest of the line is the key. One separating space is removed
        // and no more, since further spaces would belong to the key.
        std::string text;
        std::getline(in, text);
        if (!text.empty() && text[0] == ' ')
            text.erase(0, 1);
        terms.emplace_back(text, cd(re, im));
    }
    return terms;
}

} // namespace

TEST(FermionNormalOrder, MatchesOpenFermion)
{
    // The directory macro must expand to a string literal, because it is joined to the file name
    // by literal concatenation.
    std::ifstream in(ZARNEX_TEST_FIXTURES_DIR "fermion_normal_order.txt");
    ASSERT_TRUE(in.good());
    std::string word;
    int count = 0, cases = 0;
    // A case is a "case" header with a count and that many input terms, then an "ordered" header
    // with its own count and the expected terms.
    while (in >> word >> count) {
        ASSERT_EQ(word, "case");
        FermionOperator op;
        for (const auto& [text, c] : readTerms(in, count))
            op.insertData(text, c);
        in >> word >> count;
        ASSERT_EQ(word, "ordered");
        // Maps make the comparison independent of the order in which the fixture lists its terms.
        std::map<std::string, cd> expected;
        for (const auto& [text, c] : readTerms(in, count))
            expected[text] = c;
        std::map<std::string, cd> got;
        for (const auto& [key, c] : termsOf(op.normal_ordered()))
            got[key] = c;
        // Equal sizes together with the lookup of each expected key prove that the key sets match,
        // so an extra term cannot go unnoticed.
        ASSERT_EQ(got.size(), expected.size()) << "case " << cases;
        for (const auto& [key, c] : expected) {
            ASSERT_EQ(got.count(key), 1u) << "case " << cases << " key " << key;
            EXPECT_NEAR(std::abs(got[key] - c), 0.0, 1e-12) << "case " << cases << " key " << key;
        }
        ++cases;
    }
    // Without this count an empty or shortened fixture would pass, because the loop would simply
    // run fewer times.
    EXPECT_EQ(cases, 40);
}

TEST(FermionNormalOrder, ASwapFlipsEachPartsSignOnItsOwn)
{
    // Not the complex product with (-1, 0): a zero imaginary part turns to -0, and
    // each node part becomes multiply(part, -1.0), the real part's first.
    const auto numeric = FermionOperator("1 0+", cd(0.5, 0.0)).normal_ordered().data();
    ASSERT_EQ(numeric.size(), 1u);
    EXPECT_EQ(numeric[0].first.second, "0+ 1");
    EXPECT_EQ(numeric[0].second, cd(-0.5, 0.0));
    // The equality above cannot tell -0.0 from 0.0, so the sign bit is checked separately.
    EXPECT_TRUE(std::signbit(numeric[0].second.imag()));

    // One node serves as both parts, so its parent list records both sign flips. The first parent
    // being the real part shows that the real part was flipped first.
    var theta(0.5);
    const auto ordered = VarFermionOperator("1 0+", complex_var(theta, theta)).normal_ordered().data();
    ASSERT_EQ(ordered.size(), 1u);
    EXPECT_TRUE(isPartTimesMinusOne(ordered[0].second.real(), theta));
    EXPECT_TRUE(isPartTimesMinusOne(ordered[0].second.imag(), theta));
    const std::vector<var> parents = theta.parents();
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_TRUE(parents[0] == ordered[0].second.real());
}

TEST(VarFermion, NormalOrderingFollowsTheNumericOneAndKeepsZeroSums)
{
    VarFermionOperator one("0 0+", complex_var(var(1.0), var(0.0)));
    auto ordered = one.normal_ordered().data();
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].first.second, "");
    EXPECT_EQ(ordered[1].first.second, "0+ 0");
    EXPECT_EQ(Variational::eval(ordered[0].second.real(), true)(0, 0), 1.0);
    EXPECT_EQ(Variational::eval(ordered[1].second.real(), true)(0, 0), -1.0);

    // The numeric operator drops a sum of zero, but here the merged term must remain, with a node
    // that evaluates to 0.
    var theta(0.4);
    VarFermionOperator cancel = VarFermionOperator("1+ 0", complex_var(theta, var(0.0))) -
                                VarFermionOperator("1+ 0", complex_var(theta, var(0.0)));
    auto kept = cancel.normal_ordered().data();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Variational::eval(kept[0].second.real(), true)(0, 0), 0.0);

    // A parameterised operator orders to the numeric result for each parameter value.
    var phi(0.0);
    // The parameter phi enters through c, through c * c and through the right-hand factor, and the
    // whole graph is built and ordered while phi is 0.
    const complex_var c(phi, var(0.3));
    VarFermionOperator v = (VarFermionOperator("2 1+ 0+", c) + VarFermionOperator("0 1+ 1 0+", c * c)) *
                           VarFermionOperator("1 2+", complex_var(var(0.5), phi));
    VarFermionOperator vOrdered = v.normal_ordered();
    for (double value : {0.7, -1.3}) {
        // Only the leaf changes. The ordered operator is not rebuilt, so its nodes must follow the
        // new value, while the numeric side is computed afresh.
        phi.set_value(value);
        const cd cv(value, 0.3);
        FermionOperator numeric = ((FermionOperator("2 1+ 0+", cv) + FermionOperator("0 1+ 1 0+", cv * cv)) *
                                   FermionOperator("1 2+", cd(0.5, value))).normal_ordered();
        std::map<std::string, cd> want;
        for (const auto& [key, coefficient] : termsOf(numeric))
            want[key] = coefficient;
        for (const auto& term : vOrdered.data()) {
            const cd got(Variational::eval(term.second.real(), true)(0, 0),
                         Variational::eval(term.second.imag(), true)(0, 0));
            // A variational term may have no numeric partner, since the numeric side drops sums
            // near zero. Its value must then be zero.
            const cd expected = want.count(term.first.second) ? want[term.first.second] : cd(0, 0);
            EXPECT_NEAR(std::abs(got - expected), 0.0, 1e-12) << term.first.second << " at " << value;
            // Matched keys are removed, so whatever is left at the end is a numeric term that the
            // variational result lacks.
            want.erase(term.first.second);
        }
        EXPECT_TRUE(want.empty());
    }
}

} // namespace Vessan
