#pragma once
// Circuits: ordered lists of gate nodes and nested circuits with a dagger flag
// and control qubits for the whole. QCircuit is a handle sharing one
// implementation made by class name.
#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QGate.h"
#include "Core/QuantumCircuit/QNodeManager.h"

namespace Vessan {

class AbstractQuantumCircuit : public AbstractNodeManager
{
public:
    virtual bool isDagger() const = 0;
    // Appends the control qubits; true when there is at least one.
    virtual bool getControlVector(QVec& qubits) const = 0;
    virtual void setDagger(bool is_dagger) = 0;
    // Appends control qubits.
    virtual void setControl(QVec qubits) = 0;
    virtual void clear() = 0;
    virtual void clearControl() = 0;
    // Appends the used qubits; returns their number.
    virtual std::size_t get_used_qubits(QVec& qubits) const = 0;
    virtual std::size_t get_qgate_num() const = 0;
};

inline constexpr char kQCircuitHandleName[] = "Vessan::QCircuit";

class QCircuit : public NodeListHandle<AbstractQuantumCircuit, kQCircuitHandleName>
{
public:
    // An implementation of the class configured for "QCircuit"; the handle
    // stays empty when that class is not registered.
    QCircuit();
    QCircuit(const QCircuit& other);
    QCircuit(std::shared_ptr<AbstractQuantumCircuit> node);
    QCircuit& operator=(const QCircuit& other);
    ~QCircuit() override;

    bool isDagger() const override;
    bool getControlVector(QVec& qubits) const override;
    void setDagger(bool is_dagger) override;
    // An empty list changes nothing.
    void setControl(QVec qubits) override;
    void clear() override;
    void clearControl() override;
    std::size_t get_used_qubits(QVec& qubits) const override;
    std::size_t get_qgate_num() const override;

    std::shared_ptr<AbstractQuantumCircuit> getImplementationPtr() const;

    // Deep copies: the same nodes, flags and controls; dagger inverts the
    // flag, control appends the qubits. This circuit is left unchanged.
    QCircuit deepCopy() const;
    QCircuit dagger() const;
    QCircuit control(QVec qubits) const;

    // Append a gate's node, or another circuit (shared, not copied).
    QCircuit& operator<<(QGate gate);
    QCircuit& operator<<(QCircuit circuit);

private:
    AbstractQuantumCircuit* heldList() const override { return m_pQuantumCircuit.get(); }

    template <typename Handle>
    QCircuit& append(const Handle& handle)
    {
        if (!m_pQuantumCircuit)
            throw std::runtime_error("m_pQuantumCircuit is null");
        pushBackThroughHandle(m_pQuantumCircuit, std::dynamic_pointer_cast<QNode>(handle.getImplementationPtr()));
        return *this;
    }

    std::shared_ptr<AbstractQuantumCircuit> m_pQuantumCircuit;
};

class TavrenCircuit : public QNode, public AbstractQuantumCircuit
{
public:
    TavrenCircuit() = default;
    TavrenCircuit(const TavrenCircuit&) = delete;
    TavrenCircuit& operator=(const TavrenCircuit&) = delete;

    int getNodeType() const override { return m_node_type; }

    NodeIter getFirstNodeIter() override { return m_node_manager.getFirstNodeIter(); }
    NodeIter getLastNodeIter() override { return m_node_manager.getLastNodeIter(); }
    NodeIter getEndNodeIter() override { return m_node_manager.getEndNodeIter(); }
    NodeIter getHeadNodeIter() override { return m_node_manager.getHeadNodeIter(); }
    NodeIter insertQNode(const NodeIter& perIter, std::shared_ptr<QNode> node) override;
    // Lowers the gate count by the removed node's gates, never below zero.
    NodeIter deleteQNode(NodeIter& target_iter) override;
    void pushBackNode(std::shared_ptr<QNode> node) override;
    void pushBackNodeUnshared(std::shared_ptr<QNode> node) override;
    bool isDagger() const override { return m_is_dagger; }
    bool getControlVector(QVec& qubits) const override;
    void setDagger(bool is_dagger) override { m_is_dagger = is_dagger; }
    // A list naming one qubit twice is refused; the controls held are not compared.
    void setControl(QVec qubits) override;
    // Empties the list and the gate count; used qubits, controls and dagger stay.
    void clear() override;
    void clearControl() override { m_control_qubits.clear(); }
    std::size_t get_used_qubits(QVec& qubits) const override;
    std::size_t get_qgate_num() const override { return m_book.gate_num; }

private:
    struct Bookkeeping
    {
        QVec used_qubits;
        std::size_t gate_num = 0;
    };

    // Refuses node kinds a circuit cannot hold; returns what the node adds to
    // the bookkeeping (qubits not used yet, gates), leaving it untouched.
    Bookkeeping check_insert_node_type(const std::shared_ptr<QNode>& node) const;
    void add(Bookkeeping&& added);
    void append(std::shared_ptr<QNode> node, bool ownerHeld);

    QNodeManager m_node_manager{this};
    int m_node_type = CIRCUIT_NODE;
    bool m_is_dagger = false;
    QVec m_control_qubits;
    Bookkeeping m_book;
};

class QuantumCircuitFactory
{
public:
    using Creator = AbstractQuantumCircuit* (*)();

    static QuantumCircuitFactory& getInstance();

    // The first registration of a name stays in force.
    void registClass(const std::string& name, Creator creator);
    // Null when the name is not registered.
    AbstractQuantumCircuit* getQuantumCircuit(const std::string& name);

private:
    QuantumCircuitFactory() = default;

    std::map<std::string, Creator> m_creators;
};

// Throws "the control qubit_vector has duplicate members" (location line under
// the function given) when the list names one qubit twice.
void checkControlRepeats(const QVec& qubits, const char* function);

// The gates a node adds to a count: 1 for a gate, the gate count of a
// circuit or program, the branches' counts of an if or while node.
std::size_t gateCountOf(const std::shared_ptr<QNode>& node);

} // namespace Vessan
