#pragma once
// The walk state shared by the machines' program visitors, and the check that
// decides whether a program may run once and have its shots drawn from the
// final state.
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/Traversal.h"

namespace Vessan {

class CBit;

struct TraversalConfig
{
    explicit TraversalConfig(double rotation_error = 0) : halfRotationError(rotation_error * 0.5) {}

    // Exclusive-or of the dagger flags of the enclosing circuits.
    bool inDagger = false;
    // Controls of the enclosing circuits, outermost first.
    QVec inheritedControls;
    double halfRotationError = 0;
    // The check: the program still qualifies for sampling. The execution:
    // measurements are left out.
    bool sampleable = true;
    // One physical address per distinct classical bit measured, in order of
    // the bit's first measurement, with the bits in measuredBits.
    std::vector<std::size_t> measuredQubits;
    std::vector<CBit*> measuredBits;
    // Every qubit measured so far, also those whose bit a later measurement took over.
    std::set<std::size_t> everMeasuredQubits;
};

class QProgCheck : public TraversalInterface<TraversalConfig>
{
public:
    void execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
    void execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent,
                 TraversalConfig& config) override;
};

// The number after a classical bit name's first character ("c12" gives 12),
// read as stoul reads it.
unsigned long cbitNumber(const CBit* cbit);

// A rotation error that is not zero within the double epsilon.
bool hasRotationError(double half_rotation_error);

// The control-flow node as a program node; refuses an empty node and one of
// another class, reporting under function.
std::shared_ptr<QNode> controlFlowNode(const std::shared_ptr<AbstractControlFlowNode>& node, const char* function);

// The circuit step both visitors share: dagger and controls of the circuit
// are in force while its children are visited (last first under dagger).
// args are the visitor's walk arguments, config among them.
template <typename Visitor, typename... Args>
void visitCircuitChildren(const std::shared_ptr<AbstractQuantumCircuit>& node, Visitor& visitor,
                          TraversalConfig& config, const char* function, Args&... args)
{
    const bool old_dagger = config.inDagger;
    config.inDagger = config.inDagger != node->isDagger();
    const std::size_t old_controls = config.inheritedControls.size();
    node->getControlVector(config.inheritedControls);
    auto parent = std::dynamic_pointer_cast<QNode>(node);
    if (config.inDagger) {
        for (NodeIter it = node->getLastNodeIter(); it != node->getHeadNodeIter(); --it) {
            std::shared_ptr<QNode> child = *it;
            if (!child)
                VESSAN_THROW(std::runtime_error, function, "node is null");
            Traversal::traversalByType(child, parent, visitor, args...);
        }
    } else {
        for (NodeIter it = node->getFirstNodeIter(); it != node->getEndNodeIter(); ++it) {
            std::shared_ptr<QNode> child = *it;
            if (!child)
                VESSAN_THROW(std::runtime_error, function, "node is null");
            Traversal::traversalByType(child, parent, visitor, args...);
        }
    }
    config.inDagger = old_dagger;
    config.inheritedControls.resize(old_controls);
}

} // namespace Vessan
