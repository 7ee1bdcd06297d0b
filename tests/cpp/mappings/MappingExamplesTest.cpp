// Worked examples of the four mappings: exact terms, in the merged (key) order.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/VarOperators.h"
#include "mappings/Mappings.h"
#include "tests/cpp/mappings/MappingTestSupport.h"

namespace Vessan {

namespace {

using MappingTests::Complex;
using Terms = std::vector<std::pair<std::string, Complex>>;

const Complex I(0, 1);

FermionOperator fermion(const std::vector<std::pair<std::string, Complex>>& terms)
{
    // Pairs go in one by one in list order, and a text that occurs twice is handed over twice. The
    // row with constants 0.25 and 0.5 relies on this: it expects the mapping to return one
    // constant of 0.75.
    FermionOperator op;
    for (const auto& [text, c] : terms)
        op.insertData(text, c);
    return op;
}

// The mapping is held as a callable, so it runs inside the test loop under that row's trace and
// not while the table is built. A failure or exception is then reported with the name of its row.
struct Example {
    const char* name;
    std::function<PauliOperator()> map;
    // Compared position by position, so the order written here is part of the expectation. An
    // empty list demands that no term at all is left, not terms with a zero coefficient.
    Terms expected;
};

// Gives a braced list the vector type of the segment argument; list({}) is an explicit empty
// segment list.
std::vector<std::size_t> list(std::initializer_list<std::size_t> v) { return v; }

const std::vector<Example>& examples()
{
    // Creation is (X - iY)/2 and annihilation (X + iY)/2, so "3+" with coefficient 2 gives 1.0 on
    // X3 and -i on Y3, behind the string Z0 Z1 Z2. A number operator is (1 - Z)/2, with Z widened
    // to the qubits whose joint parity gives that mode's occupation. Rows with a 0.0 coefficient
    // add no term but raise the mode count: "3+ 3" makes the tree span four modes, and "4+ 4"
    // makes qubit 4 close the segment, hence the X4 beside creation on mode 2.
    static const std::vector<Example> cases = {
        {"JW creation 0", [] { return JordanWignerTransform(fermion({{"0+", 1.0}})); }, {{"X0", 0.5}, {"Y0", -0.5 * I}}},
        {"JW annihilation 0", [] { return JordanWignerTransform(fermion({{"0", 1.0}})); }, {{"X0", 0.5}, {"Y0", 0.5 * I}}},
        {"JW number 2", [] { return JordanWignerTransform(fermion({{"2+ 2", 1.0}})); }, {{"", 0.5}, {"Z2", -0.5}}},
        {"JW hopping 0-1",
         [] { return JordanWignerTransform(fermion({{"1+ 0", 1.0}, {"0+ 1", 1.0}})); },
         {{"X0 X1", 0.5}, {"Y0 Y1", 0.5}}},
        {"JW creation twice", [] { return JordanWignerTransform(fermion({{"1+ 1+", 1.0}})); }, {}},
        {"JW creation 3 keeps Z string",
         [] { return JordanWignerTransform(fermion({{"3+", 2.0}})); },
         {{"Z0 Z1 Z2 X3", 1.0}, {"Z0 Z1 Z2 Y3", -1.0 * I}}},
        {"JW constants merge", [] { return JordanWignerTransform(fermion({{"", 0.25}, {"", 0.5}})); }, {{"", 0.75}}},
        {"JW tiny constant drops", [] { return JordanWignerTransform(fermion({{"", 1e-7}})); }, {}},
        {"JW empty", [] { return JordanWignerTransform(FermionOperator()); }, {}},

        {"Parity creation 0 annihilation 3",
         [] { return ParityTransform(fermion({{"0+", 1.0}, {"3", 1.0}})); },
         {{"X0 X1 X2 X3", 0.5}, {"Y0 X1 X2 X3", -0.5 * I}, {"Y3", 0.5 * I}, {"Z2 X3", 0.5}}},
        {"Parity number 2", [] { return ParityTransform(fermion({{"2+ 2", 1.0}})); }, {{"", 0.5}, {"Z1 Z2", -0.5}}},
        {"Parity number 0", [] { return ParityTransform(fermion({{"0+ 0", 1.0}})); }, {{"", 0.5}, {"Z0", -0.5}}},
        {"Parity creation 0 alone", [] { return ParityTransform(fermion({{"0+", 1.0}})); }, {{"X0", 0.5}, {"Y0", -0.5 * I}}},
        {"Parity hopping with longer tails",
         [] { return ParityTransform(fermion({{"1+ 0", 1.0}, {"0+ 1", 1.0}, {"3+ 3", 1.0}})); },
         {{"", 0.5}, {"X0", 0.5}, {"X0 Z1", -0.5}, {"Z2 Z3", -0.5}}},
        {"Parity constants only", [] { return ParityTransform(fermion({{"", 1.5}, {"", -0.5}})); }, {{"", 1.0}}},

        {"BK creation 0 annihilation 3",
         [] { return BravyiKitaevTransform(fermion({{"0+", 1.0}, {"3", 1.0}})); },
         {{"X0 X1 X3", 0.5}, {"Y0 X1 X3", -0.5 * I}, {"Y3", 0.5 * I}, {"Z1 Z2 X3", 0.5}}},
        {"BK number 3 of 4", [] { return BravyiKitaevTransform(fermion({{"3+ 3", 1.0}})); }, {{"", 0.5}, {"Z1 Z2 Z3", -0.5}}},
        {"BK number 2 of 4",
         [] { return BravyiKitaevTransform(fermion({{"2+ 2", 1.0}, {"3+ 3", 0.0}})); },
         {{"", 0.5}, {"Z2", -0.5}}},
        {"BK number 4 of 5", [] { return BravyiKitaevTransform(fermion({{"4+ 4", 1.0}})); }, {{"", 0.5}, {"Z2 Z3 Z4", -0.5}}},
        {"BK single mode", [] { return BravyiKitaevTransform(fermion({{"0+", 1.0}})); }, {{"X0", 0.5}, {"Y0", -0.5 * I}}},
        {"BK constants only", [] { return BravyiKitaevTransform(fermion({{"", 2.0}})); }, {{"", 2.0}}},

        {"SP (2,3) creation 0 annihilation 5",
         [] { return SegmentParityTransform(fermion({{"0+", 1.0}, {"5", 1.0}}), list({2, 3})); },
         {{"X0 X2 X5", 0.5}, {"Y0 X2 X5", -0.5 * I}, {"Y5", 0.5 * I}, {"Z2 Z3 Z4 X5", 0.5}}},
        {"SP empty list, creation 2 of 5",
         [] { return SegmentParityTransform(fermion({{"2+", 1.0}, {"4+ 4", 0.0}}), list({})); },
         {{"Z0 Z1 X2 X4", 0.5}, {"Z0 Z1 Y2 X4", -0.5 * I}}},
        {"SP list (5), creation 2 of 5",
         [] { return SegmentParityTransform(fermion({{"2+", 1.0}, {"4+ 4", 0.0}}), list({5})); },
         {{"Z0 Z1 X2 X4", 0.5}, {"Z0 Z1 Y2 X4", -0.5 * I}}},
        {"SP constants only", [] { return SegmentParityTransform(fermion({{"", 3.0}}), list({})); }, {{"", 3.0}}},
    };
    return cases;
}

TEST(MappingExamples, TermsAndOrderMatchTheWorkedExamples)
{
    for (const Example& example : examples()) {
        // The row name is the sole hint to the failing case, since the checks below print just
        // keys and numbers.
        SCOPED_TRACE(example.name);
        const PauliOperator mapped = example.map();
        const auto terms = mapped.data();
        // This has to be an ASSERT: the loop indexes both lists up to the mapped size and would
        // read past the end of a shorter expected list. It also leaves the test, so the rows after
        // a size mismatch are not run.
        ASSERT_EQ(terms.size(), example.expected.size());
        for (std::size_t k = 0; k < terms.size(); ++k) {
            // first.second is the key text. The merged order is that of the texts: "" comes before
            // "X0", and "Y0 X1 X2 X3" before "Y3".
            EXPECT_EQ(terms[k].first.second, example.expected[k].first);
            // The modulus of the complex difference checks the real and imaginary parts at once,
            // so a wrong sign on an imaginary Y coefficient fails as well.
            EXPECT_NEAR(std::abs(terms[k].second - example.expected[k].second), 0.0, 1e-12);
        }
        // Holds for results without terms too. The constant 1e-7 in the table lies below this
        // threshold.
        EXPECT_DOUBLE_EQ(mapped.error_threshold(), 1e-6);
    }
}

TEST(MappingExamples, EmptyOperatorMapsToEmptyUnderEveryKind)
{
    for (MappingType kind : {Jordan_Wigner, Parity, Bravyi_Kitaev, SegmentParity}) {
        EXPECT_TRUE(fermion2pauli(FermionOperator(), kind).is_empty());
        // The variational overload is separate from the numeric one and must also accept an
        // operator from which no highest mode can be read.
        EXPECT_TRUE(fermion2pauli(VarFermionOperator(), kind).is_empty());
    }
}

TEST(MappingExamples, MappingLeavesItsArgumentUnchanged)
{
    // A complex hopping term and a four-operator term, so a mapping that reordered or rescaled its
    // input in place would alter the text compared below.
    const FermionOperator op = fermion({{"1+ 0", Complex(0.5, 0.25)}, {"3+ 2+ 1 0", 1.0}});
    const std::string before = op.to_string();
    for (MappingType kind : {Jordan_Wigner, Parity, Bravyi_Kitaev, SegmentParity})
        fermion2pauli(op, kind);
    EXPECT_EQ(op.to_string(), before);
}

} // namespace

} // namespace Vessan
