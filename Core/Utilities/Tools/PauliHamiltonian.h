#pragma once
// A Pauli Hamiltonian as the machines take it: real-weighted Pauli strings,
// each a map from qubit index to its letter 'X', 'Y' or 'Z'. The operators
// and the machines share these types through this header.
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace Vessan {

using QPauliMap = std::map<std::size_t, char>;
using PauliHamiltonian = std::vector<std::pair<QPauliMap, double>>;

} // namespace Vessan
