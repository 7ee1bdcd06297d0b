#pragma once
// Pools of fermion excitations over interleaved spin orbitals (spatial orbital k
// owns 2k and 2k+1), as operator texts: "a+ i" for a single, "c1+ c2+ a1 a2" for a
// double. The occupied spatial orbitals are 0 .. E/2-1, the virtual ones E/2 .. Q/2-1.
#include <cstddef>
#include <string>
#include <vector>

namespace Vessan {

// (2a; 2i) then (2a+1; 2i+1) for every occupied i and virtual a: 2 O V texts.
std::vector<std::string> getSingleExcitations(std::size_t qubits, std::size_t electrons);
// Four blocks (pairs into one orbital, pairs into two orbitals, two occupied orbitals
// into one, into two): O V (O (3V - 1) - V + 1) / 2 texts, the count of the UCC doubles.
std::vector<std::string> getDoubleExcitations(std::size_t qubits, std::size_t electrons);
// "S", "D" or "SD" (doubles, then singles), exactly; any other level raises.
std::vector<std::string> getExcitationList(std::size_t qubits, std::size_t electrons, const std::string& level);

} // namespace Vessan
