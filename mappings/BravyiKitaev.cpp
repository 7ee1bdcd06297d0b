#include <algorithm>
#include <string>

#include "Components/Operator/VarOperators.h"
#include "mappings/MappingFrame.h"

namespace Vessan {

namespace {

struct FenwickSets {
    IndexMap update;
    IndexMap parity;
    IndexMap remainder;
};

FenwickSets fenwickSets(std::size_t maxIndex)
{
    IndexMap children;
    buildFenwickTree(0, maxIndex, children);
    std::map<std::size_t, std::size_t> parent;
    for (const auto& [node, list] : children)
        for (std::size_t child : list)
            parent.emplace(child, node);

    FenwickSets sets;
    for (std::size_t i = 0; i <= maxIndex; ++i) {
        IndexList& chain = sets.update[i];
        for (auto up = parent.find(i); up != parent.end(); up = parent.find(up->second))
            chain.push_back(up->second);
    }
    for (std::size_t j = 0; j <= maxIndex; ++j) {
        IndexList& list = sets.parity[j];
        for (std::size_t m = 0; m < j; ++m)
            if (sets.update[m].front() >= j)
                list.push_back(m);
    }
    for (std::size_t j = 0; j <= maxIndex; ++j) {
        IndexList rest = sets.parity[j];
        auto own = children.find(j);
        if (own != children.end())
            for (std::size_t child : own->second) {
                auto at = std::find(rest.begin(), rest.end(), child);
                if (at != rest.end())
                    rest.erase(at);
            }
        sets.remainder[j] = rest;
    }
    return sets;
}

template <class T>
PauliOp<T> bravyiKitaev(const FermionOp<T>& fermion, TermImageCache* cache = nullptr)
{
    const std::size_t maxIndex = fermion.get_max_index();
    // No ladder operator anywhere: no modes, every term maps to its constant.
    const FenwickSets sets = maxIndex == static_cast<std::size_t>(-1) ? FenwickSets{} : fenwickSets(maxIndex);
    return MappingFrame::mapTerms(
        fermion,
        [&sets](const LadderActs& acts) {
            return BravyiKitaevTermTransform(acts, sets.parity, sets.remainder, sets.update);
        },
        cache ? &cache->images(Bravyi_Kitaev, maxIndex) : nullptr);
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
    using MappingFrame::items;
    return MappingFrame::termProduct(acts, [&](std::size_t j) {
        const std::string prefix = items('X', update.at(j));
        const std::string index = std::to_string(j);
        return std::make_pair(prefix + "X" + index + " " + items('Z', parity.at(j)),
                              prefix + "Y" + index + " " + items('Z', remainder.at(j)));
    });
}

PauliOperator BravyiKitaevTransform(const FermionOperator& fermion) { return bravyiKitaev(fermion); }
PauliOperator BravyiKitaevTransform(const FermionOperator& fermion, TermImageCache& cache)
{
    return bravyiKitaev(fermion, &cache);
}
VarPauliOperator BravyiKitaevTransform(const VarFermionOperator& fermion) { return bravyiKitaev(fermion); }

} // namespace Vessan
