/*
 * Rearranges spin orbitals, removes two qubits from a Pauli operator, and turns a cluster operator
 * into a generator with real coefficients. Plain and variational operators share the templates for
 * the first two tasks. The reduction relies on the order that the reordering produces, even
 * indices first and odd ones after them, so reordering comes before the mapping and the reduction
 * after it.
 */
#include <stdexcept>
#include <string>

#include "mappings/Mappings.h"

#include "Components/Operator/OperatorTerms.h"
#include "Components/Operator/VarOperators.h"

namespace Vessan {

using Variational::var;
using Complex = std::complex<double>;

namespace {

template <class T>
void reorder(FermionOp<T>& fermion)
{
    if (fermion.m_data.empty())
        return;
    // Read before the loop rewrites the indices. With largest index 3 it is 2, so 0, 1, 2, 3
    // become 0, 2, 1, 3. The text key is rebuilt too, so that it agrees with the new indices.
    const std::size_t spatial = (fermion.get_max_index() + 1) / 2;
    for (auto& term : fermion.m_data) {
        std::string key;
        for (auto& [index, creation] : term.first.first) {
            index = index % 2 == 0 ? index / 2 : index / 2 + spatial;
            key += std::to_string(index) + (creation ? "+ " : " ");
        }
        term.first.second = key;
    }
}

// Drops qubits last / 2 and last and closes the gaps: with last = 3, qubits 1 and 3 go and qubit 2
// becomes 1. A term that acts on the middle qubit changes sign when half the electron count is
// odd, so 2 electrons negate it and 4 do not. An odd count leaves the operator as it is. A second
// call would cut two further indices.
template <class T>
void reduce(PauliOp<T>& pauli, std::size_t electrons)
{
    if (electrons % 2 != 0)
        return;
    const std::size_t last = pauli.get_max_index();
    const std::size_t alphaParity = last / 2;
    const bool negate = (electrons / 2) % 2 != 0;
    auto terms = pauli.data();
    for (auto& term : terms) {
        if (term.first.second.empty())
            continue;
        QPauliMap map;
        std::string key;
        for (const auto& [i, letter] : term.first.first) {
            if (i == alphaParity) {
                if (negate)
                    term.second = OperatorTerms::eachPartNegated(term.second);
                continue;
            }
            if (i == last)
                continue;
            const std::size_t index = i < alphaParity ? i : i - 1;
            map.emplace(index, letter);
            key += letter + std::to_string(index) + " ";
        }
        term.first.first = map;
        term.first.second = key;
    }
    // The operator is rebuilt from its terms, so its threshold is carried over by hand.
    const double threshold = pauli.error_threshold();
    pauli = PauliOp<T>(terms);
    pauli.set_error_threshold(threshold);
}

// With 4 electrons of which 3 are alpha, 6 differs from 4 and the call throws. An odd total
// passes, since reduce then changes nothing.
template <class T>
void reduceChecked(PauliOp<T>& pauli, std::size_t electrons, std::size_t alphaElectrons)
{
    // The qubit of the alpha parity is fixed by a sign that assumes N_alpha = N / 2.
    if (electrons % 2 == 0 && 2 * alphaElectrons != electrons)
        throw std::runtime_error("two-qubit reduction needs half of the electrons in each spin (" +
                                 std::to_string(alphaElectrons) + " of " + std::to_string(electrons) +
                                 " electrons are alpha)");
    reduce(pauli, electrons);
}

} // namespace

void reorderSpinOrbitals(FermionOperator& fermion) { reorder(fermion); }
void reorderSpinOrbitals(VarFermionOperator& fermion) { reorder(fermion); }

void reduceTwoQubits(PauliOperator& pauli, std::size_t electrons) { reduce(pauli, electrons); }
void reduceTwoQubits(VarPauliOperator& pauli, std::size_t electrons) { reduce(pauli, electrons); }

void reduceTwoQubits(PauliOperator& pauli, std::size_t electrons, std::size_t alphaElectrons)
{
    reduceChecked(pauli, electrons, alphaElectrons);
}

void reduceTwoQubits(VarPauliOperator& pauli, std::size_t electrons, std::size_t alphaElectrons)
{
    reduceChecked(pauli, electrons, alphaElectrons);
}

PauliOperator transCC2UCC(const PauliOperator& cc)
{
    // (cc - cc^dagger) * i, written out term by term: cc's terms, then their
    // negated conjugates, each times i.
    using OperatorTerms::product;
    const Complex i(0.0, 1.0);
    const Complex minusOne(-1.0, 0.0);
    const PauliOperator::PauliData terms = cc.data();
    PauliOperator::PauliData generator;
    generator.reserve(2 * terms.size());
    for (const auto& term : terms)
        generator.emplace_back(std::make_pair(term.first.first, pauliTermKey(term.first.first)),
                               product(term.second, i));
    // Pauli words are Hermitian, so conjugating a term touches its coefficient only. For 0.5i the
    // two entries are -0.5 each and merge to -1; a real coefficient cancels to zero.
    for (const auto& term : terms)
        generator.emplace_back(std::make_pair(term.first.first, pauliTermKey(term.first.first)),
                               product(product(std::conj(term.second), minusOne), i));
    PauliOperator result(std::move(generator));
    result.mergeLikeTerms();
    return result;
}

VarPauliOperator transCC2UCC(const VarPauliOperator& cc)
{
    VarPauliOperator generator;
    for (const auto& term : cc.data()) {
        // The two entries per word, i * c and -i * conj(c), add up to -2 * Im(c), so one real
        // value replaces them. It is computed with var and so stays an expression in the ansatz
        // parameters.
        const var re = var(-2.0) * term.second.imag();
        generator.insertData(term.first.second, complex_var(re, var(0.0)));
    }
    return generator;
}

} // namespace Vessan
