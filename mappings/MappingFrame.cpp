/*
 * Supplies the non-template pieces of the mapping loop and the bookkeeping of its image cache. A
 * term's product starts from unitProduct, is multiplied by one ladderImage per act, and reaches
 * the result through appendTerm. The cache holds images of one context at a time, and its callers
 * take the locks around current and images themselves.
 */
#include "mappings/MappingFrame.h"

#include <stdexcept>

#include "Components/Operator/OperatorTerms.h"
#include "Components/Operator/VarOperators.h"

namespace Vessan {
namespace MappingFrame {

using Complex = std::complex<double>;
using Variational::var;

void checkModeLimit(std::size_t maxIndex, const char* mapping, std::size_t largest)
{
    // size_t(-1) means no modes, so it must pass although it exceeds every limit. With the default
    // limit, 65535 passes and 65536 throws.
    if (maxIndex == static_cast<std::size_t>(-1) || maxIndex <= largest)
        return;
    throw std::invalid_argument("mode index " + std::to_string(maxIndex) + " is past the largest mode index the " +
                                mapping + " mapping takes (" + std::to_string(largest) + ")");
}

PauliOperator ladderImage(const std::string& xWord, const std::string& yWord, bool creation)
{
    const std::map<std::string, Complex> words{
        {xWord, Complex(0.5, 0.0)},
        {yWord, Complex(0.0, creation ? -0.5 : 0.5)},
    };
    return PauliOperator(words, false);
}

PauliOperator unitProduct() { return PauliOperator(Complex(1.0, 0.0)); }

std::string items(char letter, const IndexList& qubits)
{
    std::string text;
    for (std::size_t q : qubits) {
        text += letter;
        text += std::to_string(q);
        text += ' ';
    }
    return text;
}

void appendTerm(PauliOperator& result, const PauliOperator& product, const Complex& coefficient)
{
    // The terms of product * coefficient (the images' keys are already in the
    // form a product gives them).
    result.appendScaled(product, coefficient);
}

void appendTerm(VarPauliOperator& result, const PauliOperator& product, const complex_var& coefficient)
{
    const var cr = coefficient.real();
    const var ci = coefficient.imag();
    // Complex product written out in real nodes: coefficient 2 + 3i times z = 0.5i gives re = 0 -
    // 1.5 and im = 1 + 0.
    for (const auto& term : product.data()) {
        const Complex z = term.second;
        // One statement per node: the creation order fixes the parents' link order.
        const var rr = cr * var(z.real());
        const var ii = ci * var(z.imag());
        const var re = rr - ii;
        const var ri = cr * var(z.imag());
        const var ir = ci * var(z.real());
        const var im = ri + ir;
        result.insertData(term.first.second, complex_var(re, im));
    }
}

} // namespace MappingFrame

TermImageCache::TermImageCache(const TermImageCache& other) { *this = other; }

TermImageCache& TermImageCache::operator=(const TermImageCache& other)
{
    // Going on with itself would request the exclusive lock while holding the shared lock of the
    // same mutex.
    if (this == &other)
        return *this;
    const auto lock = other.readLock();
    const auto own = writeLock();
    m_used = other.m_used;
    m_kind = other.m_kind;
    m_max_index = other.m_max_index;
    m_segments = other.m_segments;
    m_images = other.m_images;
    return *this;
}

const TermImageCache::Images* TermImageCache::current(const Use& use) const
{
    // m_used tells a fresh cache from one filled for Jordan-Wigner, maxIndex 0 and no segments,
    // which equals the default fields.
    if (!m_used || use.kind != m_kind || use.maxIndex != m_max_index || use.segments != m_segments)
        return nullptr;
    return &m_images;
}

TermImageCache::Images& TermImageCache::images(const Use& use)
{
    // Tested again under the write lock, because mapTerms gives up its read lock first and another
    // thread may switch the context in between.
    if (current(use) == nullptr) {
        m_images.clear();
        m_used = true;
        m_kind = use.kind;
        m_max_index = use.maxIndex;
        m_segments = use.segments;
    }
    return m_images;
}
} // namespace Vessan
