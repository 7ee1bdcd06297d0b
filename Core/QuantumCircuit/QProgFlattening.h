#pragma once
// Flattening: a program whose top level holds no circuit and no nested
// program; gates inside circuits become gate nodes of their own carrying the
// controls and dagger flag they inherit, in the order they are applied.
#include <memory>

#include "Core/QuantumCircuit/Traversal.h"

namespace Vessan {

class QProgFlattening : public TraversalInterface<QProg>
{
public:
    // Flattens the program in place: the handle is left on a new implementation.
    void flatten(QProg& prog);
    // Flattens one node (a program) into the output program.
    void flatten_by_type(std::shared_ptr<QNode> node, QProg& out);
    // Flattens the program in place and returns a circuit of its gate nodes;
    // any other node throws run_fail.
    static QCircuit prog_flatten_to_cir(QProg& prog);

    void execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent, QProg& out) override;
    void execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent, QProg& out) override;

private:
    // A new program holding the flattened branch.
    QProg flattenBranch(const std::shared_ptr<QNode>& branch);
};

} // namespace Vessan
