// Fenwick and segment trees, the segment-parity index sets, subtree sums and the
// default segment list.
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "mappings/Mappings.h"

namespace Vessan {

namespace {

using List = std::vector<std::size_t>;

TEST(FenwickTree, ChildrenOfEightAndFiveModes)
{
    // Both bounds are inclusive. The result matches repeated halving: the midpoint 3 of 0..7
    // becomes a child of 7, then 0..3 and 4..7 are split the same way. Leaves get no entry in the
    // map.
    IndexMap eight;
    buildFenwickTree(0, 7, eight);
    EXPECT_EQ(eight, (IndexMap{{1, {0}}, {3, {1, 2}}, {5, {4}}, {7, {3, 5, 6}}}));

    // The midpoint of 0..4 is 2, which hangs below 4, and 1 then hangs below 2. The halves are
    // uneven, so the tree differs from the first five nodes of the larger one.
    IndexMap five;
    buildFenwickTree(0, 4, five);
    EXPECT_EQ(five, (IndexMap{{1, {0}}, {2, {1}}, {4, {2, 3}}}));

    IndexMap single;
    buildFenwickTree(0, 0, single);
    EXPECT_TRUE(single.empty());
}

TEST(FenwickTree, PowerOfTwoParentIsBitwiseOr)
{
    for (std::size_t n : {2u, 4u, 8u, 16u, 32u}) {
        IndexMap children;
        buildFenwickTree(0, n - 1, children);
        // For example, 5 | 6 = 7 and 1 | 2 = 3. The Fenwick ranges in the matrix tests rest on
        // this bit pattern.
        for (const auto& [parent, list] : children)
            for (std::size_t child : list)
                EXPECT_EQ(parent, child | (child + 1)) << "n = " << n << ", child " << child;
    }
}

TEST(SubtreeSum, CountsTheNodesOfFenwickSubtrees)
{
    IndexMap children;
    buildFenwickTree(0, 7, children);
    // With a value of one per node, the sum is the size of the subtree, the node itself included:
    // node 5 has the single child 4 and gives 2.
    const std::vector<std::uint64_t> ones(8, 1);
    EXPECT_EQ(subtreeSum(7, ones, children), 8u);
    EXPECT_EQ(subtreeSum(3, ones, children), 4u);
    EXPECT_EQ(subtreeSum(5, ones, children), 2u);
    // A leaf returns just its own value.
    EXPECT_EQ(subtreeSum(6, {0, 0, 0, 0, 0, 0, 5, 0}, children), 5u);
    // Node 3 covers nodes 0 to 3, so 1 + 0 + 1 + 0 = 2; the nines would show up if the sum left
    // the subtree.
    EXPECT_EQ(subtreeSum(3, {1, 0, 1, 0, 9, 9, 9, 9}, children), 2u);
}

TEST(SegmentList, DefaultListFactorsOutTwos)
{
    // Twos come first and the odd rest stands last as one count: 12 gives 2, 2, 3. A rest of one
    // is not listed, so 1 and 8 end without it.
    const std::vector<std::pair<std::size_t, List>> cases = {
        {0, {}}, {1, {}}, {2, {2}}, {3, {3}}, {4, {2, 2}}, {5, {5}},
        {6, {2, 3}}, {8, {2, 2, 2}}, {10, {2, 5}}, {12, {2, 2, 3}},
    };
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(defaultSegmentList(n), expected) << "n = " << n;
}

TEST(SegmentTree, MapsKeepTheLargestSegmentOfEachQubit)
{
    struct Case {
        std::size_t n;
        List segments;
        IndexMap expected;
    };
    // An entry lists the other members of the largest segment that ends on its key. In the first
    // case qubit 3 closes both 2..3 and 0..3 and keeps the latter. A count of 7 on four modes
    // gives single modes and empty parts. Without counts nothing is cut, so just the last mode
    // gets an entry.
    const std::vector<Case> cases = {
        {4, {2, 2}, {{0, {}}, {1, {0}}, {2, {}}, {3, {0, 1, 2}}}},
        {4, {7}, {{0, {}}, {1, {}}, {2, {}}, {3, {0, 1, 2}}}},
        {6, {2, 3}, {{0, {}}, {1, {}}, {2, {0, 1}}, {3, {}}, {4, {}}, {5, {0, 1, 2, 3, 4}}}},
        {5, {}, {{4, {0, 1, 2, 3}}}},
        {0, {2}, {}},
    };
    for (const Case& c : cases) {
        List indices;
        for (std::size_t i = 0; i < c.n; ++i)
            indices.push_back(i);
        IndexMap map;
        buildSegmentTree(indices, c.segments, map);
        EXPECT_EQ(map, c.expected) << "n = " << c.n;
    }
}

struct Tables {
    IndexTable s, p, f, u, r;
};

Tables tables(std::size_t n, const List& segments)
{
    Tables t;
    // The five outputs have the same type and are filled in the order s, p, f, u, r, so a swapped
    // pair would still compile.
    buildSegmentParitySets(n, segments, t.s, t.p, t.f, t.u, t.r);
    return t;
}

TEST(SegmentParitySets, SixModesWithTwoThenThree)
{
    // Six modes are cut into 0..2 and 3..5, then into single modes. In these tables u is s read
    // backwards: 0 appears in s[2] and s[5], hence u[0] = {2, 5}. Likewise r is p without f: p[5]
    // and f[5] are both {2, 3, 4}, which leaves r[5] empty.
    const Tables t = tables(6, {2, 3});
    EXPECT_EQ(t.s, (IndexTable{{}, {}, {0, 1}, {}, {}, {0, 1, 2, 3, 4}}));
    EXPECT_EQ(t.u, (IndexTable{{2, 5}, {2, 5}, {5}, {5}, {5}, {}}));
    EXPECT_EQ(t.p, (IndexTable{{}, {0}, {0, 1}, {2}, {2, 3}, {2, 3, 4}}));
    EXPECT_EQ(t.f, (IndexTable{{}, {}, {0, 1}, {}, {}, {2, 3, 4}}));
    EXPECT_EQ(t.r, (IndexTable{{}, {0}, {}, {2}, {2, 3}, {}}));
}

TEST(SegmentParitySets, FourModesEqualTheFenwickSets)
{
    const Tables t = tables(4, defaultSegmentList(4));
    EXPECT_EQ(t.u, (IndexTable{{1, 3}, {3}, {3}, {}}));
    EXPECT_EQ(t.p, (IndexTable{{}, {0}, {1}, {1, 2}}));
    EXPECT_EQ(t.r, (IndexTable{{}, {}, {1}, {}}));
}

TEST(SegmentParitySets, CountOfOnePassesTheSegmentOn)
{
    // A count of one leaves the segment whole, so the following 2 cuts the same four modes as it
    // does alone.
    const Tables withOne = tables(4, {1, 2});
    const Tables plain = tables(4, {2});
    EXPECT_EQ(withOne.s, plain.s);
    EXPECT_EQ(withOne.u, plain.u);
    EXPECT_EQ(withOne.p, plain.p);
    EXPECT_EQ(withOne.r, plain.r);
}

TEST(SegmentParitySets, NoModesGiveEmptyTables)
{
    const Tables t = tables(0, {});
    EXPECT_TRUE(t.s.empty() && t.p.empty() && t.f.empty() && t.u.empty() && t.r.empty());
}

TEST(SegmentParitySets, ZeroCountIsRejected)
{
    IndexMap map;
    // The zero sits on the second level, so it must be noticed even behind a valid first count.
    EXPECT_THROW(buildSegmentTree({0, 1, 2, 3}, {2, 0}, map), std::invalid_argument);
    EXPECT_THROW(tables(4, {0}), std::invalid_argument);
    FermionOperator op;
    op.insertData("3+ 0", 1.0);
    // Written as try and catch because the message is checked too: it has to name the offending
    // count.
    try {
        SegmentParityTransform(op, {0});
        FAIL() << "a zero count was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("count 0"), std::string::npos);
    }
    // Even an operator without modes refuses the list.
    EXPECT_THROW(SegmentParityTransform(FermionOperator(), {3, 0}), std::invalid_argument);
}

} // namespace

} // namespace Vessan
