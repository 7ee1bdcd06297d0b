// Pauli operators: the text reader and canonical keys, the algebra checked
// against dense Kronecker-product matrices, merging, conversions, text forms,
// and the variational twin checked against the numeric one.
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/PauliOperator.h"
#include "Components/Operator/VarOperators.h"
#include "DenseOperators.h"
#include "NodeShapes.h"
#include "tests/cpp/fixtures/ErrorText.h"

namespace Vessan {

using OperatorTests::cd;
using OperatorTests::densePauli;
using OperatorTests::isPartTimesMinusOne;
using OperatorTests::maxDifference;
using Variational::var;

namespace {

// Keys come back in storage order with repeats kept, so the tests can check sorting and merging
// through them.
std::vector<std::string> keysOf(const PauliOperator& op)
{
    std::vector<std::string> keys;
    for (const auto& term : op.data())
        keys.push_back(term.first.second);
    return keys;
}

// Random operator on `qubits` qubits: texts written in random order and case.
PauliOperator randomPauli(std::mt19937& rng, int qubits, int terms)
{
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    PauliOperator op;
    for (int t = 0; t < terms; ++t) {
        std::string text;
        // Qubits are written from highest to lowest, so the reader has to reorder them to reach
        // the ascending canonical key.
        for (int q = qubits - 1; q >= 0; --q) {
            // The value 3 means no letter on this qubit, which stands for the identity. If each
            // qubit draws 3, the text is empty and the term is a constant.
            const int letter = static_cast<int>(rng() % 4);
            if (letter == 3)
                continue;
            // Each item has a space on both sides, so neighbours are two spaces apart and the text
            // has blanks at its ends, which the reader must skip.
            text += std::string(" ") + (rng() % 2 ? "XYZ" : "xyz")[letter] + std::to_string(q) + " ";
        }
        // About half of the coefficients are purely real, so both kinds occur in the algebra.
        op.insertData(text, cd(coef(rng), rng() % 2 ? coef(rng) : 0.0));
    }
    return op;
}

} // namespace

// ---------------------------------------------------------------- text reader

TEST(PauliText, ItemsBecomeMapsAndCanonicalKeys)
{
    struct Case {
        const char* text;
        const char* key;
        QPauliMap map;
    };
    // Canonical keys use capital letters, single spaces and ascending numeric qubit order: "X10
    // X2" becomes "X2 X10", although plain text order would put X10 first. Leading zeros vanish,
    // and tabs and newlines count as blanks.
    const std::vector<Case> cases = {
        {"", "", {}},
        {"   ", "", {}},
        {"z1 x0", "X0 Z1", {{0, 'X'}, {1, 'Z'}}},
        {"  X0   Z1  ", "X0 Z1", {{0, 'X'}, {1, 'Z'}}},
        {"X10 X2", "X2 X10", {{2, 'X'}, {10, 'X'}}},
        {"X007", "X7", {{7, 'X'}}},
        {"\tY3\n", "Y3", {{3, 'Y'}}},
    };
    for (const Case& c : cases) {
        PauliOperator op;
        op.insertData(c.text, cd(1, 0));
        ASSERT_EQ(op.data().size(), 1u) << c.text;
        EXPECT_EQ(op.data()[0].first.second, c.key) << c.text;
        EXPECT_EQ(op.data()[0].first.first, c.map) << c.text;
    }
}

TEST(PauliText, BadItemsRaiseAndLeaveTheOperatorUnchanged)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // A repeated qubit is refused even for "X0 X0", whose product would be the identity. The
    // letter message quotes the item at fault, while the index message is the same for text that
    // is not a number, is out of range, or has trailing characters.
    const std::vector<Case> cases = {
        {"X0 Y0", "Bad param in QPuliMap: Index repeat."},
        {"X0 X0", "Bad param in QPuliMap: Index repeat."},
        {"X", "pauli size not complete"},
        {"Z0 A1", "Param not in [XYZ]. str: A1"},
        {"I0", "Param not in [XYZ]. str: I0"},
        {"Xa", "Convert index to int failed."},
        {"X99999999999", "Convert index to int failed."},
        {"X-1", "Convert index to int failed."},
        // Characters after the index are refused, not dropped.
        {"X3Y4", "Convert index to int failed."},
        {"X1.5", "Convert index to int failed."},
        {"Z0 Y2x", "Convert index to int failed."},
        {"X+1", "Convert index to int failed."},
        {"X1a", "Convert index to int failed."},
    };
    for (const Case& c : cases) {
        // The operator already holds a term, so the key check shows both that it survives and that
        // a readable first item such as Z0 was not added before the failure.
        PauliOperator op("Z5", cd(2, 0));
        EXPECT_EQ(testerrors::errorOf<std::invalid_argument>([&] { op.insertData(c.text, cd(1, 0)); }), c.message) << c.text;
        EXPECT_EQ(keysOf(op), std::vector<std::string>{"Z5"}) << c.text;
        EXPECT_EQ(testerrors::errorOf<std::invalid_argument>([&] { VarPauliOperator v(c.text, complex_var()); }), c.message) << c.text;
    }
    testing::internal::CaptureStdout();
    EXPECT_THROW(PauliOperator("A1", cd(1, 0)), std::invalid_argument);
    // The reader also writes its message to standard output before the exception arrives.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Param not in [XYZ]. str: A1\n");
    testing::internal::CaptureStdout();
    EXPECT_THROW(PauliOperator("Xa", cd(1, 0)), std::invalid_argument);
    // A failed index conversion prints two lines: the conversion's own complaint, then the text
    // that the exception carries.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid argument: invalid stoi argument\nConvert index to int failed.\n");
}

TEST(PauliText, FaultTextAgreesWithTheReaderAndWritesNothing)
{
    for (const char* text : {"", "X0 Y1", " z3  x10 ", "X2147483647", "Z0 A1", "I0", "X", "Xa", "X0 X0", "X3Y4", "X-1",
                             "X+1", "X2147483648", "X99999999999"}) {
        // Output is captured around the fault query alone, because it must stay silent on both
        // streams even for texts that the reader complains about.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string fault = pauliTermTextFault(text);
        EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "") << text;
        // The reader says why on the streams; only whether it reads counts here.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool reads = true;
        try {
            PauliOperator op(text, cd(1, 0));
        } catch (const std::invalid_argument&) {
            // Only the reader's own kind of exception marks a text as unreadable.
            reads = false;
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // No outcome is fixed per text here; the query and the reader just have to agree.
        EXPECT_EQ(fault.empty(), reads) << text << ": " << fault;
    }
}

TEST(PauliText, ConstructorsAndEmptiness)
{
    PauliOperator fromMap(std::map<std::string, cd>{{"Z0", 1.0}, {"X1", 2.0}});
    // The map supplies its texts in sorted order, which puts X1 before Z0.
    EXPECT_EQ(keysOf(fromMap), (std::vector<std::string>{"X1", "Z0"}));
    PauliOperator twice("Z0", 1.0);
    // Inserting the same text again appends a second term and leaves the first coefficient alone.
    twice.insertData("Z0", 1.0);
    EXPECT_EQ(keysOf(twice), (std::vector<std::string>{"Z0", "Z0"}));
    // The flag asks for merging at construction. Both texts have the canonical key "X1 Z0", so
    // their coefficients add up to 1 + 2 = 3.
    PauliOperator merged(std::map<std::string, cd>{{"Z0 X1", 1.0}, {"x1 z0", 2.0}}, true);
    ASSERT_EQ(merged.data().size(), 1u);
    EXPECT_EQ(merged.data()[0].second, cd(3, 0));
    // A constant with coefficient zero is still a stored term; emptiness is about the number of
    // terms, not their values.
    EXPECT_FALSE(PauliOperator(cd(0, 0)).is_empty());
    EXPECT_TRUE(PauliOperator().is_empty());
    EXPECT_EQ(PauliOperator().error_threshold(), 1e-6);
}

// ---------------------------------------------------------------- algebra against dense matrices

TEST(PauliAlgebra, DenseMatricesOfResults)
{
    std::mt19937 rng(1234);
    // Three qubits give 8 by 8 matrices, and the random texts use only qubits below n, so no
    // letter is lost when the dense string is built.
    const int n = 3;
    for (int round = 0; round < 20; ++round) {
        PauliOperator a = randomPauli(rng, n, 1 + round % 5);
        PauliOperator b = randomPauli(rng, n, 1 + (round * 7) % 6);
        const auto da = densePauli(a.data(), n);
        const auto db = densePauli(b.data(), n);
        // An operator treats a scalar as a multiple of the identity, so the scalar difference
        // below is compared with that multiple of this matrix.
        const auto id = OperatorTests::Dense::Identity(1 << n, 1 << n);
        EXPECT_LT(maxDifference(densePauli((a * b).data(), n), da * db), 1e-12);
        EXPECT_LT(maxDifference(densePauli((a + b).data(), n), da + db), 1e-12);
        EXPECT_LT(maxDifference(densePauli((a - b).data(), n), da - db), 1e-12);
        EXPECT_LT(maxDifference(densePauli((cd(0.5, -2) - a).data(), n), cd(0.5, -2) * id - da), 1e-12);
        // Pauli strings are Hermitian, so the adjoint needs only conjugated coefficients.
        EXPECT_LT(maxDifference(densePauli(a.dagger().data(), n), da.adjoint()), 1e-12);
        // Multiplication yields one term per pair and merges nothing, even when two pairs give the
        // same string.
        EXPECT_EQ((a * b).data().size(), a.data().size() * b.data().size());

        // Adding both product orders creates many equal keys, so the merge has real work to do,
        // and it must leave the matrix unchanged.
        PauliOperator merged = a * b + b * a;
        merged.mergeLikeTerms();
        EXPECT_LT(maxDifference(densePauli(merged.data(), n), da * db + db * da), 1e-12);
        auto keys = keysOf(merged);
        // A strict increase proves two things at once: the keys are sorted and none is repeated.
        for (std::size_t i = 1; i < keys.size(); ++i)
            EXPECT_LT(keys[i - 1], keys[i]);

        PauliOperator inPlace = a;
        // Both operands are one object, so the product must not read terms that it has already
        // overwritten.
        inPlace *= inPlace;
        EXPECT_LT(maxDifference(densePauli(inPlace.data(), n), da * da), 1e-12);
    }
}

TEST(PauliAlgebra, TermProductPhases)
{
    PauliOperator op;
    struct Case {
        QPauliMap left, right;
        const char* key;
        cd coefficient;
    };
    // Two different letters on one qubit give the third with a factor of i or -i, depending on the
    // order: XY = iZ but YX = -iZ. Equal letters cancel and leave no entry, so X times X has an
    // empty key. A letter on a qubit that only one side uses passes through unchanged.
    const std::vector<Case> cases = {
        {{{0, 'X'}}, {{0, 'Y'}}, "Z0", {0, 1}},
        {{{0, 'Y'}}, {{0, 'X'}}, "Z0", {0, -1}},
        {{{0, 'Y'}}, {{0, 'Z'}}, "X0", {0, 1}},
        {{{0, 'Z'}}, {{0, 'Y'}}, "X0", {0, -1}},
        {{{0, 'Z'}}, {{0, 'X'}}, "Y0", {0, 1}},
        {{{0, 'X'}}, {{0, 'Z'}}, "Y0", {0, -1}},
        {{{0, 'X'}, {1, 'Y'}}, {{0, 'Y'}}, "Z0 Y1", {0, 1}},
        {{{0, 'X'}}, {{0, 'X'}}, "", {1, 0}},
        {{{3, 'Z'}}, {{1, 'X'}}, "X1 Z3", {1, 0}},
    };
    for (const Case& c : cases) {
        // With an input coefficient of 1, the resulting coefficient is the phase itself.
        auto term = op.termProduct(c.left, c.right, cd(1, 0));
        EXPECT_EQ(term.first.second, c.key);
        EXPECT_EQ(term.second, c.coefficient) << c.key;
    }
    // A map given directly does not pass through the text reader, so the product has to detect the
    // unknown letter itself.
    EXPECT_EQ(testerrors::errorOf<std::invalid_argument>([&] { op.termProduct({{0, 'X'}}, {{0, 'Q'}}, cd(1, 0)); }), "Bad para in QPauli.");
}

TEST(PauliAlgebra, ProductOrderSelfOperationsAndScalars)
{
    PauliOperator s = PauliOperator("X0", 1.0) + PauliOperator("Z0", 1.0);
    PauliOperator sq = s * s;
    // The pairs run XX, XZ, ZX, ZZ with the left term outermost. XZ gives -i Y and ZX gives +i Y,
    // so merging cancels Y0 and leaves the two identities with sum 2.
    EXPECT_EQ(keysOf(sq), (std::vector<std::string>{"", "Y0", "Y0", ""}));
    EXPECT_EQ(sq.data()[1].second, cd(0, -1));
    EXPECT_EQ(sq.data()[2].second, cd(0, 1));
    sq.mergeLikeTerms();
    ASSERT_EQ(sq.data().size(), 1u);
    EXPECT_EQ(sq.data()[0].second, cd(2, 0));

    PauliOperator a = s;
    // Self-addition and self-subtraction read the list that they extend: two terms become four,
    // then eight. The merge then finds that each key sums to zero and removes it.
    a += a;
    EXPECT_EQ(a.data().size(), 4u);
    a -= a;
    EXPECT_EQ(a.data().size(), 8u);
    a.mergeLikeTerms();
    EXPECT_TRUE(a.is_empty());

    PauliOperator scaled = s * PauliOperator(cd(0, 2));
    // Multiplying by a constant scales the coefficients without changing keys or term order. A
    // factor with no terms acts as zero and leaves nothing.
    EXPECT_EQ(keysOf(scaled), keysOf(s));
    EXPECT_EQ(scaled.data()[0].second, cd(0, 2));
    EXPECT_TRUE((s * PauliOperator()).is_empty());

    PauliOperator loose = s;
    loose.set_error_threshold(0.5);
    // The binary product falls back to the default threshold, whereas the in-place one keeps the
    // threshold of the object it modifies.
    EXPECT_EQ((loose * s).error_threshold(), 1e-6);
    loose *= s;
    EXPECT_EQ(loose.error_threshold(), 0.5);
}

TEST(PauliAlgebra, NegationIsTheComplexProductWithMinusOne)
{
    // (re, im) (-1, 0) = (-re - 0 im, 0 re - im): a zero imaginary part stays +0,
    // where flipping each part's sign would make it -0.
    PauliOperator negated;
    // Subtracting from an empty operator leaves just the negated term, so its coefficient shows
    // the negation alone.
    negated -= PauliOperator("X0", cd(0.5, 0.0));
    PauliOperator fromScalar = cd(1.0, 0.0) - PauliOperator("X0", cd(0.5, 0.0));
    for (const PauliOperator* op : {&negated, &fromScalar}) {
        EXPECT_EQ(op->data()[0].second, cd(-0.5, 0.0));
        // Since -0.0 equals 0.0, the comparison above would pass for either sign; only the sign
        // bit tells the two ways of negating apart.
        EXPECT_FALSE(std::signbit(op->data()[0].second.imag()));
    }

    var re(0.5), im(0.0);
    VarPauliOperator varNegated;
    varNegated -= VarPauliOperator("X0", complex_var(re, im));
    const complex_var c = varNegated.data()[0].second;
    // The outermost operations reveal the full complex product: a difference for the real part and
    // a sum for the imaginary one. A plain sign flip would be a multiply node with the same value,
    // so the value alone could not tell them apart.
    EXPECT_EQ(c.real().pimpl->m_op, Variational::op_type::minus);
    EXPECT_EQ(c.imag().pimpl->m_op, Variational::op_type::plus);
    EXPECT_FALSE(isPartTimesMinusOne(c.real(), re));
    EXPECT_EQ(Variational::eval(c.real(), true)(0, 0), -0.5);
}

TEST(PauliAlgebra, MergeOrdersKeysAndAppliesTheThreshold)
{
    PauliOperator op(std::map<std::string, cd>{{"X2", 1.0}, {"X10", 1.0}, {"", 1.0}, {"Y1", 1.0}});
    op += PauliOperator("Y1", -1.0);
    op.mergeLikeTerms();
    // Y1 cancels and disappears. The rest is sorted by key text, not by qubit, so the constant's
    // empty key comes first and X10 precedes X2.
    EXPECT_EQ(keysOf(op), (std::vector<std::string>{"", "X10", "X2"}));

    PauliOperator exact("Z0", cd(0, 0.5));
    exact.set_error_threshold(0.5);
    exact.mergeLikeTerms();
    EXPECT_TRUE(exact.is_empty()); // modulus equal to the threshold is dropped
    // This operator has the default threshold 1e-6, and a purely imaginary coefficient of modulus
    // 1.5e-6 lies above it.
    PauliOperator above("Z0", cd(0, 1.5e-6));
    above.mergeLikeTerms();
    EXPECT_EQ(above.data().size(), 1u);
}

// ---------------------------------------------------------------- queries and conversions

TEST(PauliConversions, MaxIndexZOnlyRemapAndDagger)
{
    // Without any letter the result is the largest std::size_t, so neither an empty operator nor a
    // constant can be mistaken for one that acts on qubit 0.
    EXPECT_EQ(PauliOperator().get_max_index(), static_cast<std::size_t>(-1));
    EXPECT_EQ(PauliOperator(cd(1, 0)).get_max_index(), static_cast<std::size_t>(-1));
    EXPECT_EQ((PauliOperator("X3 Z7", 1.0) + PauliOperator("Y2", 1.0)).get_max_index(), 7u);

    // An operator without terms passes because nothing in it breaks the condition, and a constant
    // counts as the identity.
    EXPECT_TRUE(PauliOperator().is_all_pauli_z_or_i());
    EXPECT_TRUE((PauliOperator("Z0 Z3", 1.0) + PauliOperator(cd(2, 0))).is_all_pauli_z_or_i());
    EXPECT_FALSE(PauliOperator("Z0 X1", 1.0).is_all_pauli_z_or_i());

    // The map starts with an unrelated entry to show that the call discards old contents and does
    // not add to them.
    std::map<std::size_t, std::size_t> index{{99, 99}};
    PauliOperator remapped = (PauliOperator("X3 Z7", cd(1, 2)) + PauliOperator("Y5", 3.0)).remap_qubit_index(index);
    // The qubits in use are numbered from 0 in ascending order across all terms, so 3, 5 and 7
    // become 0, 1 and 2. Term order and coefficients are unaffected.
    EXPECT_EQ(index, (std::map<std::size_t, std::size_t>{{3, 0}, {5, 1}, {7, 2}}));
    EXPECT_EQ(keysOf(remapped), (std::vector<std::string>{"X0 Z2", "Y1"}));
    EXPECT_EQ(remapped.data()[0].second, cd(1, 2));

    EXPECT_EQ(PauliOperator("X0", cd(1, 2)).dagger().data()[0].second, cd(1, -2));
}

TEST(PauliConversions, ToHamiltonian)
{
    bool ok = false;
    // The imaginary part 1e-7 is below the default threshold 1e-6, so the coefficient counts as
    // real and only 0.5 is kept.
    PauliHamiltonian h = PauliOperator("X0 Z1", cd(0.5, 1e-7)).to_hamiltonian(&ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].first, (QPauliMap{{0, 'X'}, {1, 'Z'}}));
    EXPECT_EQ(h[0].second, 0.5);

    PauliOperator zeroReal = PauliOperator("Z0", 0.0) + PauliOperator("Z1", 1.0);
    // The numeric conversion keeps a term whose real part is zero; only the imaginary parts decide
    // whether it succeeds.
    EXPECT_EQ(zeroReal.to_hamiltonian().size(), 2u);

    testing::internal::CaptureStdout();
    // On failure the result is empty, a line is printed and the flag is cleared.
    EXPECT_TRUE(PauliOperator("X0", cd(0.5, 0.1)).to_hamiltonian(&ok).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PauliOperator data cannot convert to Hamiltonian.\n");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(PauliOperator().to_hamiltonian(&ok).empty());
    // An empty operator also converts to an empty result, so the flag is what separates this case
    // from a failure.
    EXPECT_TRUE(ok);

    EXPECT_EQ(PauliOperator("Y2", 0.25).to_hamiltonian_or_throw().size(), 1u);
    EXPECT_TRUE(PauliOperator().to_hamiltonian_or_throw().empty());
    try {
        PauliOperator("X0", cd(0.5, 0.1)).to_hamiltonian_or_throw();
        // Reached only if the call returns normally, which would otherwise let the test pass
        // without checking the message.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PauliOperator data cannot convert to Hamiltonian.");
    }
}

TEST(PauliConversions, TextForms)
{
    struct Case {
        PauliOperator op;
        double threshold;
        const char* text;
    };
    // A part is left out when it is below the threshold. With threshold 0.0 nothing is below it,
    // so even a zero imaginary part is printed. When both parts are tiny, the real part is the one
    // left out, which gives 0.000000i.
    const std::vector<Case> cases = {
        {PauliOperator(), 1e-6, "{}"},
        {PauliOperator("X0 Z1", 0.5) + PauliOperator(cd(-1, 0)), 1e-6, "{\n\"X0 Z1\" : 0.500000,\n\"\" : -1.000000\n}"},
        {PauliOperator("Z0", cd(0, 2)), 1e-6, "{\n\"Z0\" : 2.000000i\n}"},
        {PauliOperator("Z0", cd(0, -1)), 1e-6, "{\n\"Z0\" : -1.000000i\n}"},
        {PauliOperator("Z0", cd(1e-8, 1e-8)), 1e-6, "{\n\"Z0\" : 0.000000i\n}"},
        {PauliOperator("Z0", cd(1, 0)), 0.0, "{\n\"Z0\" : (1.000000+0.000000i)\n}"},
        {PauliOperator("Y1", cd(0.5, 0.25)), 1e-6, "{\n\"Y1\" : (0.500000+0.250000i)\n}"},
        {PauliOperator("Y1", cd(0.5, -0.25)), 1e-6, "{\n\"Y1\" : (0.500000-0.250000i)\n}"},
    };
    // Each case is copied because setting the threshold changes the operator, while the table is
    // const.
    for (Case c : cases) {
        c.op.set_error_threshold(c.threshold);
        EXPECT_EQ(c.op.to_string(), c.text);
    }
    std::ostringstream out;
    out << PauliOperator("X0", 1.0);
    EXPECT_EQ(out.str(), "{\n\"X0\" : 1.000000\n}");
}

// ---------------------------------------------------------------- the variational twin

namespace {

// The numeric operator with the current values of a variational one.
PauliOperator evaluated(const VarPauliOperator& op)
{
    // Keys and letter maps are carried over unchanged and only the coefficients are evaluated, at
    // whatever values the leaves hold now. The result is a snapshot that later parameter changes
    // do not reach.
    PauliOperator::PauliData terms;
    for (const auto& term : op.data())
        terms.emplace_back(term.first, cd(Variational::eval(term.second.real(), true)(0, 0),
                                          Variational::eval(term.second.imag(), true)(0, 0)));
    return PauliOperator(terms);
}

} // namespace

namespace {

// One template builds both twins, so the numeric and the variational operator go through the same
// steps. The product tp is passed in because the caller forms it in its own coefficient type.
template <class Op, class C>
Op combine(const C& t, const C& p, const C& tp)
{
    Op a = Op("X0 Y1", t) + Op("Z0", p) + Op("", tp);
    Op b = Op("Y0", p) - Op("X1 Z2", t);
    Op c = a * b * a.dagger();
    // Doubling the operator with itself gives each key at least two terms, so the merge that
    // follows has sums to form.
    c += c;
    c.mergeLikeTerms();
    return c;
}

} // namespace

TEST(VarPauli, FollowsTheNumericAlgebraAndLaterParameterValues)
{
    // Merging drops terms by their values at build time: build at non-zero values.
    var theta(0.3), phi(-0.33);
    const complex_var t(theta, var(0.2)), p(phi, var(0.0));
    // Built once, at theta = 0.3 and phi = -0.33. The loop then only changes leaf values.
    const VarPauliOperator built = combine<VarPauliOperator>(t, p, t * p);
    for (double value : {0.3, 0.9}) {
        theta.set_value(value);
        // The first pass repeats the build values, since -1.1 * 0.3 = -0.33. The second moves both
        // parameters, so it shows that the stored graph follows them.
        phi.set_value(-1.1 * value);
        const cd tv(value, 0.2), pv(-1.1 * value, 0.0);
        const PauliOperator numeric = combine<PauliOperator>(tv, pv, tv * pv);
        // Matrices are compared instead of term lists, so the two sides may differ in which
        // near-zero terms they hold. Three qubits suffice, as the highest index used is 2.
        EXPECT_LT(maxDifference(densePauli(evaluated(built).data(), 3), densePauli(numeric.data(), 3)), 1e-9) << value;
    }
}

TEST(VarPauli, MergeConversionsAndText)
{
    var theta(0.5);
    VarPauliOperator op = VarPauliOperator("X0", complex_var(theta, var(-0.25)));
    // Unlike the fermion twin, this text shows current values. The parts are joined by a fixed
    // plus sign, so a negative imaginary part prints as "+ -0.250000i".
    EXPECT_EQ(op.to_string(), "{\n\"X0\" : 0.500000 + -0.250000i\n}");
    EXPECT_EQ(VarPauliOperator().to_string(), "{}");

    VarPauliOperator zero("Z0", complex_var(var(0.0), var(0.0)));
    zero.set_error_threshold(0.0);
    zero.mergeLikeTerms();
    EXPECT_EQ(zero.data().size(), 1u); // kept: the threshold is not greater than |0|
    // The same zero term goes once the threshold is above its modulus.
    zero.set_error_threshold(1e-6);
    zero.mergeLikeTerms();
    EXPECT_TRUE(zero.is_empty());

    VarPauliOperator real = VarPauliOperator("Z0", complex_var(theta, var(0.0))) +
                            VarPauliOperator("Z1", complex_var(var(1e-9), var(0.0)));
    bool ok = false;
    PauliHamiltonian h = real.to_hamiltonian(&ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(h.size(), 1u); // near-zero real parts are left out
    theta.set_value(2.0);
    // Coefficients are evaluated during the call, so the conversion returns the new theta of 2.0
    // without the operator being rebuilt.
    EXPECT_EQ(real.to_hamiltonian_or_throw()[0].second, 2.0);
    // Theta is 2.0 by now and also forms the imaginary part, far above the threshold, so the
    // conversion has to fail.
    VarPauliOperator complexCoef("Z0", complex_var(theta, theta));
    testing::internal::CaptureStdout();
    EXPECT_THROW(complexCoef.to_hamiltonian_or_throw(), std::runtime_error);
    testing::internal::GetCapturedStdout();

    VarPauliOperator conj = op.dagger();
    // The adjoint keeps the real part's node and replaces the imaginary one, whose value goes from
    // -0.25 to 0.25.
    EXPECT_TRUE(conj.data()[0].second.real() == op.data()[0].second.real());
    EXPECT_EQ(Variational::eval(conj.data()[0].second.imag(), true)(0, 0), 0.25);
    EXPECT_EQ(VarPauliOperator().get_max_index(), static_cast<std::size_t>(-1));
}

TEST(VarPauli, MergedSumsFollowAParameterThatReachesThemTwice)
{
    // theta k m + theta: the parameter reaches the merged sum along two paths.
    var theta(2.0);
    VarPauliOperator op = VarPauliOperator("Z0", complex_var(theta, var(0.0))) *
                              VarPauliOperator(complex_var(var(3.0), var(0.0))) *
                              VarPauliOperator(complex_var(var(5.0), var(0.0))) +
                          VarPauliOperator("Z0", complex_var(theta, var(0.0)));
    op.mergeLikeTerms();
    ASSERT_EQ(op.data().size(), 1u);
    // At theta = 2 the merged sum is 2 * 3 * 5 + 2 = 32.
    EXPECT_EQ(op.to_hamiltonian_or_throw()[0].second, 32.0);
    theta.set_value(1.0);
    // At theta = 1 it is 15 + 1 = 16. A sum that followed the parameter along only one of its
    // paths would give a different number.
    EXPECT_EQ(op.to_hamiltonian_or_throw()[0].second, 16.0);
    EXPECT_EQ(op.to_string(), "{\n\"Z0\" : 16.000000 + 0.000000i\n}");
}

} // namespace Vessan
