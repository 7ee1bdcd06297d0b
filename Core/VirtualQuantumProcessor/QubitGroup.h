#pragma once
// The state of a set of qubits kept apart from the others until they interact.
#include <cstddef>
#include <vector>

#include "Core/Foundation/QStat.h"

namespace Vessan {

struct QubitGroup
{
    // The qubit at position k of the list is bit k of the group's state index.
    std::vector<std::size_t> qubits;
    QStat state;
    // False once merged into another group (the content is then stale).
    bool enabled = true;
};

// Appends `source`'s qubits to `target` as its high bits (the tensor product of
// the two states) and disables `source`. Merging a group into itself does nothing.
void mergeGroups(QubitGroup& target, QubitGroup& source);

} // namespace Vessan
