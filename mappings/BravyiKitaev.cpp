#include <algorithm>
#include <string>
#include <utility>

#include "Components/Operator/VarOperators.h"
#include "mappings/MappingFrame.h"

namespace Vessan {

namespace {

std::pair<std::string, std::string> bravyiKitaevWords(std::size_t j, const IndexList& update, const IndexList& parity,
                                                      const IndexList& remainder)
{
    using MappingFrame::items;
    const std::string prefix = items('X', update);
    const std::string index = std::to_string(j);
    return std::make_pair(prefix + "X" + index + " " + items('Z', parity),
                          prefix + "Y" + index + " " + items('Z', remainder));
}

// The index sets of one mode in the Fenwick tree over 0..maxIndex (the tree of
// buildFenwickTree), found on the way down from the root: the update set (its
// ancestors, nearest first), the parity set (the roots of the ranges left of the
// mode, then its children) and the remainder set (those roots alone). Each set
// has O(log n) members, so a mode costs O(log n) whatever the index.
struct ModeSets {
    IndexList update;
    IndexList parity;
    IndexList remainder;
};

ModeSets modeSets(std::size_t j, std::size_t maxIndex)
{
    ModeSets sets;
    std::size_t a = 0;
    std::size_t b = maxIndex;
    while (j != b) {
        const std::size_t pivot = a + (b - a) / 2;
        if (j <= pivot) {
            sets.update.push_back(b);
            b = pivot;
        } else {
            sets.remainder.push_back(pivot);
            a = pivot + 1;
        }
    }
    std::reverse(sets.update.begin(), sets.update.end());
    sets.parity = sets.remainder;
    while (a < b) {
        const std::size_t pivot = a + (b - a) / 2;
        sets.parity.push_back(pivot);
        a = pivot + 1;
    }
    return sets;
}

template <class T>
PauliOp<T> bravyiKitaev(const FermionOp<T>& fermion, TermImageCache* cache = nullptr)
{
    const std::size_t maxIndex = fermion.get_max_index();
    MappingFrame::checkModeLimit(maxIndex, "Bravyi-Kitaev");
    return MappingFrame::mapTerms(
        fermion,
        [maxIndex](const LadderActs& acts) {
            return MappingFrame::termProduct(acts, [maxIndex](std::size_t j) {
                const ModeSets sets = modeSets(j, maxIndex);
                return bravyiKitaevWords(j, sets.update, sets.parity, sets.remainder);
            });
        },
        TermImageCache::Use{cache, Bravyi_Kitaev, maxIndex, {}});
}

} // namespace

void buildFenwickTree(std::size_t a, std::size_t b, IndexMap& children)
{
    if (a >= b)
        return;
    const std::size_t pivot = a + (b - a) / 2;
    children[b].push_back(pivot);
    buildFenwickTree(a, pivot, children);
    buildFenwickTree(pivot + 1, b, children);
}

PauliOperator BravyiKitaevTermTransform(const LadderActs& acts, const IndexMap& parity, const IndexMap& remainder,
                                        const IndexMap& update)
{
    return MappingFrame::termProduct(acts, [&](std::size_t j) {
        return bravyiKitaevWords(j, update.at(j), parity.at(j), remainder.at(j));
    });
}

PauliOperator BravyiKitaevTransform(const FermionOperator& fermion) { return bravyiKitaev(fermion); }
PauliOperator BravyiKitaevTransform(const FermionOperator& fermion, TermImageCache& cache)
{
    return bravyiKitaev(fermion, &cache);
}
VarPauliOperator BravyiKitaevTransform(const VarFermionOperator& fermion) { return bravyiKitaev(fermion); }

} // namespace Vessan
