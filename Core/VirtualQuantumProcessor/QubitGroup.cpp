/*
 * Joins two separately held groups into one state vector, so that a gate can then act across both.
 */
#include "Core/VirtualQuantumProcessor/QubitGroup.h"

namespace Vessan {

void mergeGroups(QubitGroup& target, QubitGroup& source)
{
    if (&target == &source || (!target.qubits.empty() && !source.qubits.empty() &&
                                target.qubits.front() == source.qubits.front()))
        return;
    QStat merged;
    merged.reserve(target.state.size() * source.state.size());
    // Source index outermost: with 4 target amplitudes, source 1 and target 2 land at 1 * 4 + 2 =
    // 6.
    for (const qcomplex_t& high : source.state)
        for (const qcomplex_t& low : target.state)
            merged.push_back(low * high);
    target.state.swap(merged);
    target.qubits.insert(target.qubits.end(), source.qubits.begin(), source.qubits.end());
    source.enabled = false;
}

} // namespace Vessan
