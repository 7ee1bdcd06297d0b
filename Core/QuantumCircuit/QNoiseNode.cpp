/*
 * Creates a fixed-matrix noise node, returned as a plain node for insertion.
 */
#include "Core/QuantumCircuit/QNoiseNode.h"

namespace Vessan {

std::shared_ptr<QNode> makeNoiseNode(QVec qubits, QStat matrix)
{
    return std::make_shared<TavrenNoise>(std::move(qubits), std::move(matrix));
}

} // namespace Vessan
