/*
 * Maps each ladder operator on mode j to an X-word and a Y-word that share a Z string over all
 * lower modes; the numeric, cached and variational entry points run through one template.
 */
#include <string>

#include "Components/Operator/VarOperators.h"
#include "mappings/MappingFrame.h"

namespace Vessan {

namespace {

// "Z0 Z1 ... Z(j-1) " before the item on j.
std::string zPrefix(std::size_t j)
{
    std::string text;
    for (std::size_t q = 0; q < j; ++q)
        text += "Z" + std::to_string(q) + " ";
    return text;
}

template <class T>
PauliOp<T> jordanWigner(const FermionOp<T>& fermion, const TermImageCache::Use& use = {})
{
    MappingFrame::checkModeLimit(fermion.get_max_index(), "Jordan-Wigner");
    return MappingFrame::mapTerms(
        fermion, [](const LadderActs& acts) { return JordanWignerTermTransform(acts); }, use);
}

} // namespace

PauliOperator JordanWignerTermTransform(const LadderActs& acts)
{
    return MappingFrame::termProduct(acts, [](std::size_t j) {
        // For j = 2 the words are "Z0 Z1 X2" and "Z0 Z1 Y2"; mode 0 has no prefix.
        const std::string prefix = zPrefix(j);
        const std::string index = std::to_string(j);
        return std::make_pair(prefix + "X" + index, prefix + "Y" + index);
    });
}

PauliOperator JordanWignerTransform(const FermionOperator& fermion) { return jordanWigner(fermion); }
PauliOperator JordanWignerTransform(const FermionOperator& fermion, TermImageCache& cache)
{
    // A mode's words depend on j alone, so the context keeps maxIndex 0 and images stay usable for
    // operators of other sizes.
    return jordanWigner(fermion, {&cache, Jordan_Wigner, 0, {}});
}
VarPauliOperator JordanWignerTransform(const VarFermionOperator& fermion) { return jordanWigner(fermion); }

} // namespace Vessan
