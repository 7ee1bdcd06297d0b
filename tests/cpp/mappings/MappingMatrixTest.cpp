// Each mapping against independent references: OpenFermion's images, the dense
// fermion matrix under the encoding's basis change, and the variational twins
// against the complex forms.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/Operator/VarOperators.h"
#include "mappings/Mappings.h"
#include "tests/cpp/mappings/MappingTestSupport.h"

namespace Vessan::MappingTests {

namespace {

using Variational::var;

// The text rows stay beside the operator because the variational tests build their own operators
// from them, with coefficients that change.
struct Case {
    Rows input, jw, bk;
    FermionOperator op;
    int modes = 0;
};

const std::vector<Case>& cases()
{
    // The lambda runs once, on the first call, and later calls share the result. If reading the
    // fixture throws, the static stays uninitialised and the next test that calls this tries
    // again.
    static const std::vector<Case> all = [] {
        std::ifstream in = openFixture("mapping_openfermion.txt");
        std::vector<Case> out;
        // The whitespace skip at the end of the loop body is what lets this test see the end of
        // the file. With a trailing blank line left unread, another round would start and
        // readBlock would throw on an empty tag.
        while (in.peek() != EOF) {
            Case c;
            // The three blocks must follow in this order, as readBlock throws when it finds
            // another tag.
            c.input = readBlock(in, "case");
            c.jw = readBlock(in, "jw");
            c.bk = readBlock(in, "bk");
            c.op = fermionFromRows(c.input);
            // Highest index plus one, so a case that touches just mode 3 still counts four modes.
            // The Fenwick and segment layouts depend on this number.
            c.modes = static_cast<int>(c.op.get_max_index() + 1);
            out.push_back(std::move(c));
            in >> std::ws;
        }
        return out;
    }();
    return all;
}

TEST(MappingReferences, FixtureHoldsCasesOfOneToEightModes)
{
    // Later tests pick cases by fixed index, up to 47. The limit of eight modes keeps the dense
    // matrices at 256 by 256 or smaller.
    ASSERT_EQ(cases().size(), 60u);
    for (const Case& c : cases())
        EXPECT_TRUE(c.modes >= 1 && c.modes <= 8);
}

TEST(MappingReferences, JordanWignerAndBravyiKitaevEqualOpenFermion)
{
    for (std::size_t k = 0; k < cases().size(); ++k) {
        const Case& c = cases()[k];
        SCOPED_TRACE("case " + std::to_string(k));
        // Comparing maps makes term order irrelevant, and termDistance runs over the union of
        // keys, so a missing or surplus word counts with its full coefficient.
        EXPECT_LT(termDistance(termMap(JordanWignerTransform(c.op)), termMap(c.jw)), 1e-12);
        EXPECT_LT(termDistance(termMap(BravyiKitaevTransform(c.op)), termMap(c.bk)), 1e-12);
    }
}

// Checks mapped = E F E^T, where F is the fermion matrix and E the permutation that sends an
// occupation to its qubit state. E^T is the inverse of E, so this is a change of basis. With
// parity ranges on two modes, occupation 01 sets both qubits, hence E(3, 1) = 1.
void expectEncoded(const PauliOperator& mapped, const FermionOperator& op, int n, const std::vector<unsigned>& ranges)
{
    const Dense e = encodingMatrix(parityEncoding(ranges), n);
    const Dense expected = e * fermionDense(op, n) * e.transpose();
    EXPECT_LT(maxDifference(pauliDense(mapped, n), expected), 1e-12);
}

TEST(MappingReferences, PauliMatrixEqualsFermionMatrixUnderTheEncoding)
{
    for (std::size_t k = 0; k < cases().size(); ++k) {
        const Case& c = cases()[k];
        const int n = c.modes;
        SCOPED_TRACE("case " + std::to_string(k) + ", " + std::to_string(n) + " modes");
        expectEncoded(JordanWignerTransform(c.op), c.op, n, identityRanges(n));
        expectEncoded(ParityTransform(c.op), c.op, n, parityRanges(n));
        // fenwickRanges takes its lower bounds from q & (q + 1), which describes the tree just for
        // powers of two. Eight modes pass (8 & 7 = 0), six are skipped (6 & 5 = 4).
        if ((n & (n - 1)) == 0)
            expectEncoded(BravyiKitaevTransform(c.op), c.op, n, fenwickRanges(n));
        // The lists cover no cut at all, a cut into single modes ({n}), uneven parts ({3} on four
        // modes gives 2, 1, 1), both orders of 2 and 3, a count of one, and {9}, which exceeds the
        // mode count and leaves some parts empty.
        const std::vector<std::vector<std::size_t>> lists = {
            defaultSegmentList(n), {}, {static_cast<std::size_t>(n)}, {3}, {2, 3}, {3, 2}, {1, 2}, {4, 1, 2}, {9}};
        for (const auto& segments : lists) {
            SCOPED_TRACE("segment list of size " + std::to_string(segments.size()));
            expectEncoded(SegmentParityTransform(c.op, segments), c.op, n, segmentRanges(n, segments));
        }
    }
}

TEST(MappingReferences, SegmentParityWithDefaultListEqualsBravyiKitaevForPowersOfTwo)
{
    for (std::size_t n : {2u, 4u, 8u, 16u, 32u}) {
        FermionOperator op;
        for (std::size_t j = 0; j < n; ++j) {
            // j reaches n - 1, so the operator spans exactly n modes. At j = 0 the second word is
            // "0+ 1+ 0 0", which applies the same annihilation twice and therefore vanishes; both
            // mappings must cope with that.
            op.insertData(std::to_string(j) + "+ " + std::to_string((j * 5 + 3) % n), Complex(0.3 + j, 0.1));
            op.insertData(std::to_string(j) + "+ " + std::to_string((j + 1) % n) + "+ " + std::to_string(j) + " " +
                              std::to_string((j * 3) % n),
                          Complex(-0.2, 0.05 * j));
        }
        const auto sp = termMap(SegmentParityTransform(op, defaultSegmentList(n)));
        // The distance treats an absent key as zero and would not notice a leftover term with a
        // vanishing coefficient, so the term counts are compared as well.
        EXPECT_EQ(sp.size(), termMap(BravyiKitaevTransform(op)).size()) << n;
        EXPECT_LT(termDistance(sp, termMap(BravyiKitaevTransform(op))), 1e-12) << n;
    }
}

TEST(MappingReferences, NonPowerOfTwoFenwickDiffersFromBitwiseOr)
{
    // With five modes the parent of 3 is 4, so the number operator on 4 sees Z2 Z3.
    FermionOperator op;
    // The bitwise rule would give 3 | 4 = 7, which lies outside the five modes. Qubit 4 holds the
    // parity of modes 0 to 4, and Z2 Z3 cancels the part that belongs to modes 0 to 3.
    op.insertData("4+ 4", 1.0);
    EXPECT_EQ(termMap(BravyiKitaevTransform(op)), (std::map<std::string, Complex>{{"", 0.5}, {"Z2 Z3 Z4", -0.5}}));
}

// ---------------------------------------------------------------- variational twins

struct VarCase {
    VarFermionOperator op;
    // Two leaves per row: the real part of row r at 2r, the imaginary part at 2r + 1. They are the
    // nodes used in op, so set_value on them reaches whatever was built from op.
    std::vector<var> leaves;
};

VarCase variational(const Rows& rows)
{
    VarCase out;
    for (const Row& row : rows) {
        // The imaginary part gets its own leaf even when it is zero, because the test later gives
        // it another value.
        var re(row.c.real()), im(row.c.imag());
        out.leaves.push_back(re);
        out.leaves.push_back(im);
        out.op.insertData(row.text, complex_var(re, im));
    }
    return out;
}

std::map<std::string, Complex> evaluated(const VarPauliOperator& op)
{
    std::map<std::string, Complex> out;
    // Repeated words are summed after evaluation, so the result can be compared with a numeric
    // operator whose words are merged.
    for (const auto& term : op.data())
        out[term.first.second] += Complex(Variational::eval(term.second.real(), true)(0, 0),
                                          Variational::eval(term.second.imag(), true)(0, 0));
    return out;
}

TEST(MappingReferences, VariationalFormsFollowTheirCoefficients)
{
    // Every third case, 20 of the 60, since each is mapped several times for the four kinds.
    for (std::size_t k = 0; k < cases().size(); k += 3) {
        const Case& c = cases()[k];
        SCOPED_TRACE("case " + std::to_string(k));
        VarCase v = variational(c.input);
        for (MappingType kind : {Jordan_Wigner, Parity, Bravyi_Kitaev, SegmentParity}) {
            const VarPauliOperator mapped = fermion2pauli(v.op, kind);
            EXPECT_LT(termDistance(evaluated(mapped), termMap(fermion2pauli(c.op, kind))), 1e-12) << kind;
            // New coefficient values reach the mapped words without mapping again.
            Rows changed = c.input;
            for (std::size_t r = 0; r < changed.size(); ++r) {
                // The two parts change by different rules, so the result is not a common multiple
                // of the old one. A coefficient of (1, 0) becomes (1.25, 0.125), which fails if a
                // mapping dropped an imaginary part for being zero at mapping time.
                changed[r].c = Complex(1.5 * c.input[r].c.real() - 0.25, 0.5 * c.input[r].c.imag() + 0.125);
                v.leaves[2 * r].set_value(changed[r].c.real());
                v.leaves[2 * r + 1].set_value(changed[r].c.imag());
            }
            EXPECT_LT(termDistance(evaluated(mapped), termMap(fermion2pauli(fermionFromRows(changed), kind))), 1e-12)
                << kind;
            // The leaves are shared by the four kinds. Without putting the values back, the next
            // kind's first comparison with c.op would use the changed coefficients.
            for (std::size_t r = 0; r < changed.size(); ++r) {
                v.leaves[2 * r].set_value(c.input[r].c.real());
                v.leaves[2 * r + 1].set_value(c.input[r].c.imag());
            }
        }
    }
}

TEST(MappingReferences, VariationalSegmentParityTakesTheList)
{
    const Case& c = cases()[13];
    VarCase v = variational(c.input);
    // fermion2pauli has no segment argument, so a chosen list can reach the variational form just
    // through this direct call.
    EXPECT_LT(termDistance(evaluated(SegmentParityTransform(v.op, {3, 2})), termMap(SegmentParityTransform(c.op, {3, 2}))),
              1e-12);
}

// ---------------------------------------------------------------- selection

TEST(MappingSelection, DispatchesEachKind)
{
    for (const Case& c : {cases()[5], cases()[22], cases()[47]}) {
        // Compared with exact equality, not a tolerance: dispatch should end in the very same
        // computation as the direct call.
        EXPECT_EQ(termMap(fermion2pauli(c.op, Jordan_Wigner)), termMap(JordanWignerTransform(c.op)));
        EXPECT_EQ(termMap(fermion2pauli(c.op, Parity)), termMap(ParityTransform(c.op)));
        EXPECT_EQ(termMap(fermion2pauli(c.op, Bravyi_Kitaev)), termMap(BravyiKitaevTransform(c.op)));
        EXPECT_EQ(termMap(fermion2pauli(c.op, SegmentParity)),
                  termMap(SegmentParityTransform(c.op, defaultSegmentList(c.modes))));
    }
}

TEST(MappingSelection, SegmentParityUsesTheDefaultListOfTheModeCount)
{
    FermionOperator six;
    // Modes 0 and 5 are enough to make six modes, whose default list is {2, 3}.
    six.insertData("0+", 1.0);
    six.insertData("5", 1.0);
    EXPECT_EQ(termMap(fermion2pauli(six, SegmentParity)), termMap(SegmentParityTransform(six, {2, 3})));

    FermionOperator constants;
    constants.insertData("", 0.5);
    constants.insertData("", 0.25);
    // terms is a copy, so it outlives the temporary operator. With constants alone there is no
    // mode to build segments from, and 0.5 and 0.25 must still merge into one term.
    const auto terms = fermion2pauli(constants, SegmentParity).data();
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].first.second, "");
    EXPECT_DOUBLE_EQ(terms[0].second.real(), 0.75);
}

TEST(MappingSelection, UnknownKindGivesAnEmptyOperator)
{
    const Case& c = cases()[7];
    // The casts give values that stand for none of the four kinds. The expected answer is an empty
    // operator that still carries the 1e-6 threshold, not an exception.
    const PauliOperator numeric = fermion2pauli(c.op, static_cast<MappingType>(4));
    EXPECT_TRUE(numeric.is_empty());
    EXPECT_DOUBLE_EQ(numeric.error_threshold(), 1e-6);
    const VarPauliOperator v = fermion2pauli(variational(c.input).op, static_cast<MappingType>(-1));
    EXPECT_TRUE(v.is_empty());
    EXPECT_DOUBLE_EQ(v.error_threshold(), 1e-6);
}

} // namespace

} // namespace Vessan::MappingTests
