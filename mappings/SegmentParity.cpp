/*
 * Maps fermion operators to Pauli operators through a tree that cuts the mode range into segments,
 * level by level. The tree gives each mode a list of lower members, and the parity, children,
 * update and remainder sets are all derived from those lists. The transforms build the sets once
 * per operator and reuse them for each term, so the sets must belong to the same mode count and
 * segment list as the operator. Helpers supply a default segment list and sum values over a tree.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include "Components/Operator/VarOperators.h"
#include "mappings/MappingFrame.h"

namespace Vessan {

namespace {

bool contains(const IndexList& list, std::size_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether k is a segment member of some m strictly between k and j.
bool coveredBetween(const IndexTable& members, std::size_t k, std::size_t j)
{
    for (std::size_t m = k + 1; m < j; ++m)
        if (contains(members[m], k))
            return true;
    return false;
}

void giveEntry(const IndexList& indices, IndexMap& segmentMap)
{
    // The last index of a range is also the last index of its final part, so it comes up again
    // deeper in the tree. emplace keeps the entry already there, which is the longest one because
    // the outer range is entered first.
    segmentMap.emplace(indices.back(), IndexList(indices.begin(), indices.end() - 1));
}

// Adds the node's own value to the sums of its children, so the map must list direct children only
// and hold no cycle. With values 1, 2, 3, 4 and children 1: {0} and 3: {1, 2}, node 3 gives 4 + (2
// + 1) + 3 = 10.
std::uint64_t sumBelow(std::size_t node, const std::vector<std::uint64_t>& values, const IndexMap& children)
{
    std::uint64_t sum = values.at(node);
    auto own = children.find(node);
    if (own != children.end())
        for (std::size_t child : own->second)
            sum += sumBelow(child, values, children);
    return sum;
}

// The segment sets are built for every mode at once, in time cubic in the count.
constexpr std::size_t kLargestSegmentMode = 255;

struct SegmentSets {
    IndexTable members, parity, children, update, remainder;
};

template <class T>
PauliOp<T> segmentParity(const FermionOp<T>& fermion, const std::vector<std::size_t>& segments,
                         TermImageCache* cache = nullptr)
{
    // Checked before the sets are built, since their cost grows with the cube of n.
    MappingFrame::checkModeLimit(fermion.get_max_index(), "segment parity", kLargestSegmentMode);
    const std::size_t n = fermion.get_max_index() + 1;
    SegmentSets sets;
    buildSegmentParitySets(n, segments, sets.members, sets.parity, sets.children, sets.update, sets.remainder);
    return MappingFrame::mapTerms(
        fermion,
        [&sets](const LadderActs& acts) {
            return SegmentParityTermTransform(acts, sets.parity, sets.update, sets.remainder);
        },
        TermImageCache::Use{cache, SegmentParity, n - 1, segments});
}

} // namespace

// Splits off factors of two and leaves the odd rest as the last count: 12 gives 2, 2, 3, while 8
// gives 2, 2, 2 and 1 gives an empty list. Zero returns early because it stays even under halving
// and the loop would not end.
std::vector<std::size_t> defaultSegmentList(std::size_t n)
{
    std::vector<std::size_t> segments;
    if (n == 0)
        return segments;
    while (n % 2 == 0) {
        segments.push_back(2);
        n /= 2;
    }
    if (n != 1)
        segments.push_back(n);
    return segments;
}

void buildSegmentTree(IndexList indices, std::vector<std::size_t> segments, IndexMap& segmentMap)
{
    // A range cannot be cut into zero parts (and q = size / 0 would not be defined).
    if (contains(segments, 0))
        throw std::invalid_argument("segment list holds the count 0: every count must be at least 1");
    if (indices.empty())
        return;
    giveEntry(indices, segmentMap);
    if (indices.size() == 1 || segments.empty())
        return;
    const std::size_t k = segments.front();
    const std::vector<std::size_t> rest(segments.begin() + 1, segments.end());
    // The first r parts take one index more: 7 indices in 3 parts give sizes 3, 2, 2. With fewer
    // indices than parts q is 0, and the loop stops once the indices run out.
    const std::size_t q = indices.size() / k;
    const std::size_t r = indices.size() % k;
    auto from = indices.begin();
    for (std::size_t i = 0; i < k && from != indices.end(); ++i) {
        const std::size_t size = q + (i < r ? 1 : 0);
        const auto to = from + static_cast<std::ptrdiff_t>(size);
        buildSegmentTree(IndexList(from, to), rest, segmentMap);
        from = to;
    }
}

// The order matters: members come first, parity and children read them, and remainder is parity
// without children. For n = 4 and segments 2, 2 the members are 1: {0} and 3: {0, 1, 2}. Then
// update[0] is {1, 3}, parity[3] is {1, 2} because 0 is covered by 1, and remainder[3] is empty as
// both are children of 3. For mode 2, parity and remainder are both {1}.
void buildSegmentParitySets(std::size_t n, std::vector<std::size_t> segments, IndexTable& members,
                            IndexTable& parity, IndexTable& children, IndexTable& update, IndexTable& remainder)
{
    IndexList indices(n);
    for (std::size_t i = 0; i < n; ++i)
        indices[i] = i;
    IndexMap segmentMap;
    buildSegmentTree(indices, segments, segmentMap);

    members.assign(n, {});
    parity.assign(n, {});
    children.assign(n, {});
    update.assign(n, {});
    remainder.assign(n, {});
    for (const auto& [k, list] : segmentMap)
        members[k] = list;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (contains(members[j], i))
                update[i].push_back(j);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < j; ++k)
            if (!coveredBetween(members, k, j))
                parity[j].push_back(k);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t l = 0; l < k; ++l)
            if (contains(members[k], l) && !coveredBetween(members, l, k))
                children[k].push_back(l);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t p : parity[j])
            if (!contains(children[j], p))
                remainder[j].push_back(p);
}

// In the same example mode 2 gives Z1 X2 X3 and Z1 Y2 X3, while mode 3 gives Z1 Z2 X3 and plain
// Y3. A mode beyond the tables makes at() throw.
PauliOperator SegmentParityTermTransform(const LadderActs& acts, const IndexTable& parity, const IndexTable& update,
                                         const IndexTable& remainder)
{
    using MappingFrame::items;
    return MappingFrame::termProduct(acts, [&](std::size_t j) {
        const std::string suffix = items('X', update.at(j));
        const std::string index = std::to_string(j);
        return std::make_pair(items('Z', parity.at(j)) + "X" + index + " " + suffix,
                              items('Z', remainder.at(j)) + "Y" + index + " " + suffix);
    });
}

std::uint64_t subtreeSum(std::size_t node, std::vector<std::uint64_t> values, const IndexMap& children)
{
    return sumBelow(node, values, children);
}

PauliOperator SegmentParityTransform(const FermionOperator& fermion, std::vector<std::size_t> segments)
{
    return segmentParity(fermion, segments);
}

PauliOperator SegmentParityTransform(const FermionOperator& fermion, std::vector<std::size_t> segments,
                                     TermImageCache& cache)
{
    return segmentParity(fermion, segments, &cache);
}

VarPauliOperator SegmentParityTransform(const VarFermionOperator& fermion, std::vector<std::size_t> segments)
{
    return segmentParity(fermion, segments);
}

} // namespace Vessan
