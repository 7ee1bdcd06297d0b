#pragma once
// What every mapping shares: the two-word image of one ladder operator, the
// product over a term's ladder operators, and the loop over the terms of a
// fermion operator with complex or variational coefficients.
#include <complex>
#include <map>
#include <string>
#include <utility>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"
#include "mappings/Mappings.h"

namespace Vessan {
namespace MappingFrame {

// The largest mode index a mapping takes: the Jordan-Wigner and parity images of
// a mode carry a factor on every qubit up to it, so one two-body term of the
// largest index already holds about a million factors.
constexpr std::size_t kLargestMode = 65535;

// Refuses an operator whose largest mode (maxIndex; size_t(-1) for none) is past
// largest, naming the mapping, the index and the limit.
void checkModeLimit(std::size_t maxIndex, const char* mapping, std::size_t largest = kLargestMode);

// 0.5 on the X-word, -0.5i (creation) or +0.5i (annihilation) on the Y-word,
// as one operator whose two terms follow the byte order of the keys.
PauliOperator ladderImage(const std::string& xWord, const std::string& yWord, bool creation);

// Identity with coefficient 1, the start of a term's product.
PauliOperator unitProduct();

// Product of the images of a term's ladder operators, left to right; words(j)
// gives the X-word and Y-word keys of mode j.
template <class Words>
PauliOperator termProduct(const LadderActs& acts, Words words)
{
    PauliOperator product = unitProduct();
    for (const auto& [j, creation] : acts) {
        const std::pair<std::string, std::string> keys = words(j);
        product *= ladderImage(keys.first, keys.second, creation);
    }
    return product;
}

// " " after every item of the list, each written as the letter and the index.
std::string items(char letter, const IndexList& qubits);

// Appends the term's coefficient times its Pauli product.
void appendTerm(PauliOperator& result, const PauliOperator& product, const std::complex<double>& coefficient);
void appendTerm(VarPauliOperator& result, const PauliOperator& product, const complex_var& coefficient);

// Maps every term with termProduct(acts), scales it by the term's coefficient and
// merges like terms at the end. With images, each structure's product is made
// once and then taken from there.
template <class T, class TermProduct>
PauliOp<T> mapTerms(const FermionOp<T>& fermion, TermProduct termProduct, const TermImageCache::Use& use = {})
{
    PauliOp<T> result;
    if (use.cache == nullptr) {
        for (const auto& term : fermion.m_data)
            appendTerm(result, termProduct(term.first.first), term.second);
        result.mergeLikeTerms();
        return result;
    }
    {
        // Every image already made: shared with other threads mapping at once.
        const auto lock = use.cache->readLock();
        if (const TermImageCache::Images* images = use.cache->current(use)) {
            bool complete = true;
            for (auto term = fermion.m_data.begin(); complete && term != fermion.m_data.end(); ++term) {
                const auto found = images->find(term->first.first);
                complete = found != images->end();
                if (complete)
                    appendTerm(result, found->second, term->second);
            }
            if (complete) {
                result.mergeLikeTerms();
                return result;
            }
        }
    }
    result = PauliOp<T>();
    const auto lock = use.cache->writeLock();
    TermImageCache::Images& images = use.cache->images(use);
    for (const auto& term : fermion.m_data) {
        const LadderActs& acts = term.first.first;
        auto found = images.find(acts);
        if (found == images.end())
            found = images.emplace(acts, termProduct(acts)).first;
        appendTerm(result, found->second, term.second);
    }
    result.mergeLikeTerms();
    return result;
}

} // namespace MappingFrame
} // namespace Vessan
