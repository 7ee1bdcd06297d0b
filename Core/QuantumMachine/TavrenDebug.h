#pragma once
// The debug node: a program node that makes the back end hand it the state
// vector, which it records in the process-wide saved-state record. One node
// object serves every program.
#include <complex>
#include <memory>
#include <vector>

#include "Core/QuantumCircuit/QNode.h"
#include "Core/VirtualQuantumProcessor/QDebugNode.h"

namespace Vessan {

class TavrenDebug : public QNode, public AbstractQDebugNode
{
public:
    int getNodeType() const override { return DEBUG_NODE; }
    void saveStateVector(std::vector<std::complex<float>>& state) override;
    void saveStateVector(QStat& state) override;
};

// The process-wide debug node, made at start-up and kept until exit.
std::shared_ptr<TavrenDebug> sharedDebugNode();

} // namespace Vessan
