#pragma once
// Deep copy of programs, circuits and nodes: every node a new object; the
// qubits, classical bits and debug nodes are shared with the source. Noise
// nodes are copied too, so a program with noise runs on every path that
// copies it (gate fusion of large machines, noise insertion).
#include <memory>

#include "Core/QuantumCircuit/Traversal.h"

namespace Vessan {

class QNodeDeepCopy : public TraversalInterface<>
{
public:
    QNodeDeepCopy() = default;
    virtual ~QNodeDeepCopy() = default;

    QGate copy_node(std::shared_ptr<AbstractQGateNode> node);
    QCircuit copy_node(std::shared_ptr<AbstractQuantumCircuit> node);
    QProg copy_node(std::shared_ptr<AbstractQuantumProgram> node);
    QMeasure copy_node(std::shared_ptr<AbstractQuantumMeasure> node);
    ClassicalProg copy_node(std::shared_ptr<AbstractClassicalProg> node);
    // The implementation of the new if or while node.
    std::shared_ptr<AbstractControlFlowNode> copy_node(std::shared_ptr<AbstractControlFlowNode> node);

    // The copy of a node of any kind that has a copy_node.
    std::shared_ptr<QNode> executeQNode(std::shared_ptr<QNode> node);
    // Appends the copy to the parent circuit or program.
    void insert(std::shared_ptr<QNode> copy, std::shared_ptr<QNode> parent);

    void execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent) override;

private:
    // Visits every node of the source list as a child of the copy.
    void copyChildren(AbstractNodeManager& source, const std::shared_ptr<QNode>& copy);
};

} // namespace Vessan
