/*
 * Turns fermion operators into Pauli operators whose words carry an X on each qubit above the mode
 * acted on. The overloads share one template, which checks the mode limit before it maps any term,
 * then hands MappingFrame the per-term function and the cache entry's key.
 */
#include <string>

#include "Components/Operator/VarOperators.h"
#include "mappings/MappingFrame.h"

namespace Vessan {

namespace {

template <class T>
PauliOp<T> parity(const FermionOp<T>& fermion, TermImageCache* cache = nullptr)
{
    const std::size_t maxIndex = fermion.get_max_index();
    MappingFrame::checkModeLimit(maxIndex, "parity");
    return MappingFrame::mapTerms(
        fermion, [maxIndex](const LadderActs& acts) { return ParityTermTransform(acts, maxIndex); },
        TermImageCache::Use{cache, Parity, maxIndex, {}});
}

} // namespace

PauliOperator ParityTermTransform(const LadderActs& acts, std::size_t maxIndex)
{
    return MappingFrame::termProduct(acts, [maxIndex](std::size_t j) {
        std::string tail;
        // For j = 1 and maxIndex = 3 the tail is x2 x3, giving z0 x1 x2 x3 and y1 x2 x3; mode 0
        // has no lower neighbour, so it gets no z.
        for (std::size_t q = j + 1; q <= maxIndex; ++q)
            tail += "x" + std::to_string(q) + " ";
        const std::string index = std::to_string(j);
        std::string xWord = "x" + index + " " + tail;
        if (j > 0)
            xWord = "z" + std::to_string(j - 1) + " " + xWord;
        return std::make_pair(xWord, "y" + index + " " + tail);
    });
}

PauliOperator ParityTransform(const FermionOperator& fermion) { return parity(fermion); }
PauliOperator ParityTransform(const FermionOperator& fermion, TermImageCache& cache) { return parity(fermion, &cache); }
VarPauliOperator ParityTransform(const VarFermionOperator& fermion) { return parity(fermion); }

} // namespace Vessan
