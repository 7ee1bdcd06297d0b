/*
 * Turns qubit and electron counts into texts of fermion operators that lift electrons from
 * occupied into virtual orbitals. Both generators first reduce the counts to spatial orbitals,
 * then loop over occupied and virtual indices and write spin orbitals as 2k or 2k+1. The list
 * function picks a generator by level or joins the two. No state is kept, so equal arguments give
 * the same texts in the same order.
 */
#include "utils/tools/Excitations.h"

#include <stdexcept>

namespace Vessan {
namespace {

std::string single(std::size_t c, std::size_t a) { return std::to_string(c) + "+ " + std::to_string(a); }

std::string pair(std::size_t c1, std::size_t c2, std::size_t a1, std::size_t a2)
{
    return std::to_string(c1) + "+ " + std::to_string(c2) + "+ " + std::to_string(a1) + " " + std::to_string(a2);
}

struct Space {
    std::size_t occupied;
    std::size_t orbitals;
};

Space spaceOf(std::size_t qubits, std::size_t electrons)
{
    const std::size_t occupied = electrons / 2;
    const std::size_t orbitals = qubits / 2;
    // The total never falls below the occupied count, which leaves the virtual range empty when
    // there is no room: 4 qubits with 4 electrons give {2, 2} and no terms.
    return {occupied, orbitals > occupied ? orbitals : occupied};
}

} // namespace

std::vector<std::string> getSingleExcitations(std::size_t qubits, std::size_t electrons)
{
    const Space s = spaceOf(qubits, electrons);
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < s.occupied; ++i)
        for (std::size_t a = s.occupied; a < s.orbitals; ++a) {
            // Parity is kept, even to even and odd to odd, so no spin flips: 4 qubits and 2
            // electrons give "2+ 0" and "3+ 1".
            terms.push_back(single(2 * a, 2 * i));
            terms.push_back(single(2 * a + 1, 2 * i + 1));
        }
    return terms;
}

std::vector<std::string> getDoubleExcitations(std::size_t qubits, std::size_t electrons)
{
    const Space s = spaceOf(qubits, electrons);
    const std::size_t O = s.occupied;
    const std::size_t N = s.orbitals;
    std::vector<std::string> terms;
    // Index order is part of each term, as swapping two fermion operators flips the sign. For 8
    // qubits and 4 electrons the four blocks give 4, 4, 4 and 6 texts.
    for (std::size_t i = 0; i < O; ++i)
        for (std::size_t a = O; a < N; ++a)
            terms.push_back(pair(2 * a + 1, 2 * a, 2 * i, 2 * i + 1));
    for (std::size_t i = 0; i < O; ++i)
        for (std::size_t a = O; a < N; ++a)
            for (std::size_t b = a + 1; b < N; ++b) {
                terms.push_back(pair(2 * b + 1, 2 * a, 2 * i, 2 * i + 1));
                terms.push_back(pair(2 * b, 2 * a + 1, 2 * i + 1, 2 * i));
            }
    for (std::size_t i = 0; i < O; ++i)
        for (std::size_t j = i + 1; j < O; ++j)
            for (std::size_t a = O; a < N; ++a) {
                terms.push_back(pair(2 * a + 1, 2 * a, 2 * i, 2 * j + 1));
                terms.push_back(pair(2 * a, 2 * a + 1, 2 * i + 1, 2 * j));
            }
    for (std::size_t i = 0; i < O; ++i)
        for (std::size_t j = i + 1; j < O; ++j)
            for (std::size_t a = O; a < N; ++a)
                for (std::size_t b = a + 1; b < N; ++b) {
                    // Four mixed-spin terms come first, then the two that move equal spins.
                    terms.push_back(pair(2 * b + 1, 2 * a, 2 * i, 2 * j + 1));
                    terms.push_back(pair(2 * b, 2 * a + 1, 2 * i + 1, 2 * j));
                    terms.push_back(pair(2 * b + 1, 2 * a, 2 * j, 2 * i + 1));
                    terms.push_back(pair(2 * b, 2 * a + 1, 2 * j + 1, 2 * i));
                    terms.push_back(pair(2 * b, 2 * a, 2 * i, 2 * j));
                    terms.push_back(pair(2 * b + 1, 2 * a + 1, 2 * i + 1, 2 * j + 1));
                }
    return terms;
}

std::vector<std::string> getExcitationList(std::size_t qubits, std::size_t electrons, const std::string& level)
{
    if (level == "S")
        return getSingleExcitations(qubits, electrons);
    if (level == "D")
        return getDoubleExcitations(qubits, electrons);
    if (level == "SD") {
        std::vector<std::string> terms = getDoubleExcitations(qubits, electrons);
        for (std::string& term : getSingleExcitations(qubits, electrons))
            terms.push_back(std::move(term));
        return terms;
    }
    throw std::runtime_error("ERROR: invalid excited_level!!!  Please use S, D or SD");
}

} // namespace Vessan
