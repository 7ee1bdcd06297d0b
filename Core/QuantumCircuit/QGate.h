#pragma once
// Gate nodes: one gate object placed on target and control qubits with a
// dagger flag, and the QGate handle that shares ownership of such a node.
#include <cstddef>
#include <memory>

#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QNode.h"
#include "Core/QuantumCircuit/QuantumGate.h"

namespace Vessan {

class AbstractQGateNode
{
public:
    // Appends the targets to the list; returns the target count.
    virtual std::size_t getQuBitVector(QVec& qubits) const = 0;
    virtual Qubit* popBackQuBit() = 0;
    virtual void PushBackQuBit(Qubit* qubit) = 0;
    virtual std::size_t getTargetQubitNum() const = 0;
    virtual std::size_t getControlQubitNum() const = 0;
    virtual QGATE_SPACE::QuantumGate* getQGate() const = 0;
    virtual void setQGate(QGATE_SPACE::QuantumGate* gate) = 0;
    virtual bool isDagger() const = 0;
    // Appends the controls to the list; returns the control count.
    virtual std::size_t getControlVector(QVec& qubits) const = 0;
    virtual void clearControl() = 0;
    virtual bool setDagger(bool is_dagger) = 0;
    virtual bool setControl(QVec qubits) = 0;
    virtual void remap(QVec qubits) = 0;
    virtual ~AbstractQGateNode() = default;
};

class TavrenQGate : public QNode, public AbstractQGateNode
{
public:
    // Owns the gate object once constructed; a constructor that throws leaves
    // it with the caller.
    TavrenQGate(const QVec& qubits, QGATE_SPACE::QuantumGate* gate);
    TavrenQGate(const TavrenQGate&) = delete;
    TavrenQGate& operator=(const TavrenQGate&) = delete;
    ~TavrenQGate() override;

    int getNodeType() const override { return m_node_type; }

    std::size_t getQuBitVector(QVec& qubits) const override;
    // An empty target list yields null and stays empty.
    Qubit* popBackQuBit() override;
    void PushBackQuBit(Qubit* qubit) override;
    std::size_t getTargetQubitNum() const override { return m_qubits.size(); }
    std::size_t getControlQubitNum() const override { return m_control_qubits.size(); }
    QGATE_SPACE::QuantumGate* getQGate() const override;
    void setQGate(QGATE_SPACE::QuantumGate* gate) override;
    bool isDagger() const override { return m_is_dagger; }
    std::size_t getControlVector(QVec& qubits) const override;
    void clearControl() override { m_control_qubits.clear(); }
    bool setDagger(bool is_dagger) override;
    bool setControl(QVec qubits) override;
    void remap(QVec qubits) override;

private:
    QVec m_qubits;
    QGATE_SPACE::QuantumGate* m_qgate = nullptr;
    int m_node_type = GATE_NODE;
    bool m_is_dagger = false;
    QVec m_control_qubits;
};

class QGate : public AbstractQGateNode
{
public:
    // A new node on the qubits and the gate object; the node owns the gate
    // object only when the constructor returns.
    QGate(const QVec& qubits, QGATE_SPACE::QuantumGate* gate);
    // Shares the node of the other handle.
    QGate(const QGate& other);
    QGate(std::shared_ptr<AbstractQGateNode> node);
    QGate& operator=(const QGate& other) = default;
    ~QGate() override;

    std::shared_ptr<AbstractQGateNode> getImplementationPtr() const { return m_qgate_node; }

    std::size_t getQuBitVector(QVec& qubits) const override;
    // A handle never changes its node's targets or gate object.
    Qubit* popBackQuBit() override { return nullptr; }
    void PushBackQuBit(Qubit*) override {}
    std::size_t getTargetQubitNum() const override;
    std::size_t getControlQubitNum() const override;
    QGATE_SPACE::QuantumGate* getQGate() const override;
    void setQGate(QGATE_SPACE::QuantumGate*) override {}
    bool isDagger() const override;
    std::size_t getControlVector(QVec& qubits) const override;
    void clearControl() override;
    bool setDagger(bool is_dagger) override;
    bool setControl(QVec qubits) override;
    void remap(QVec qubits) override;

    // A controlled copy of this node: the given qubits, then the node's own
    // controls; same dagger flag. This node is left unchanged.
    QGate control(QVec qubits);

private:
    AbstractQGateNode& node(const char* function) const;

    std::shared_ptr<AbstractQGateNode> m_qgate_node;
};

} // namespace Vessan
