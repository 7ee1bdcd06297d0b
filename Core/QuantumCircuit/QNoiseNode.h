#pragma once
// Noise nodes: a program node naming the qubits a noise operator acts on and
// yielding the operator. Executing one hands the matrix to the back end's
// process_noise; in a two-qubit matrix the first qubit is the low bit.
#include <memory>

#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QNode.h"

namespace Vessan {

class AbstractQNoiseNode
{
public:
    virtual ~AbstractQNoiseNode() = default;
    virtual QVec getQuBitVector() const = 0;
    virtual QStat getOps() = 0;
};

// A noise node with a fixed matrix (a Pauli error drawn in advance).
class TavrenNoise : public QNode, public AbstractQNoiseNode
{
public:
    TavrenNoise(QVec qubits, QStat op) : qubits(std::move(qubits)), op(std::move(op)) {}
    int getNodeType() const override { return NOISE_NODE; }
    QVec getQuBitVector() const override { return qubits; }
    QStat getOps() override { return op; }
    // A new node of the same kind, qubits and operator (for deep copies).
    virtual std::shared_ptr<QNode> clone() const { return std::make_shared<TavrenNoise>(qubits, op); }

protected:
    QVec qubits;
    QStat op;
};

std::shared_ptr<QNode> makeNoiseNode(QVec qubits, QStat matrix);

} // namespace Vessan
