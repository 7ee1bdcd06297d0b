#pragma once
// Programs: the top-level node lists that machines run. QProg is a handle
// sharing one implementation made by class name; the implementation keeps
// the used qubits and classical bits, the gate count and the measurements.
#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QGate.h"
#include "Core/QuantumCircuit/QNodeManager.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"

namespace Vessan {

using MeasurePositions = std::map<Qubit*, bool>;
using MeasuredPairs = std::vector<std::pair<Qubit*, ClassicalCondition>>;

class AbstractQuantumProgram : public AbstractNodeManager
{
public:
    virtual void clear() = 0;
    // The largest physical address among the used qubits; 0 without any.
    virtual std::size_t get_max_qubit_addr() const = 0;
    virtual std::size_t get_used_qubits(QVec& qubits) const = 0;
    virtual std::size_t get_used_cbits(std::vector<ClassicalCondition>& cbits) const = 0;
    virtual std::size_t get_qgate_num() const = 0;
    // True when every measured qubit's measurement comes after all gates on it.
    virtual bool is_measure_last_pos() const = 0;
    virtual MeasurePositions get_measure_pos() const = 0;
    virtual MeasuredPairs get_measure_qubits_cbits() const = 0;
};

inline constexpr char kQProgHandleName[] = "Vessan::QProg";

class QProg : public NodeListHandle<AbstractQuantumProgram, kQProgHandleName>
{
public:
    // An implementation of the class configured for "QProg"; the handle stays
    // empty when that class is not registered.
    QProg();
    QProg(const QProg& other);
    // A new program holding the node as its only child.
    QProg(std::shared_ptr<QNode> node);
    QProg& operator=(const QProg& other);
    ~QProg() override;

    void clear() override;
    std::size_t get_max_qubit_addr() const override;
    std::size_t get_used_qubits(QVec& qubits) const override;
    std::size_t get_used_cbits(std::vector<ClassicalCondition>& cbits) const override;
    std::size_t get_qgate_num() const override;
    bool is_measure_last_pos() const override;
    MeasurePositions get_measure_pos() const override;
    MeasuredPairs get_measure_qubits_cbits() const override;

    // The implementation; empty for a handle without one.
    std::shared_ptr<AbstractQuantumProgram> getImplementationPtr() const { return m_quantum_program; }

    // Append at the end; circuits and programs are shared, not copied.
    QProg& operator<<(QCircuit circuit);
    QProg& operator<<(QGate gate);
    QProg& operator<<(QMeasure measure);
    QProg& operator<<(QProg prog);

private:
    AbstractQuantumProgram* heldList() const override { return m_quantum_program.get(); }

    template <typename Handle>
    QProg& append(const Handle& handle)
    {
        if (!m_quantum_program)
            throw std::runtime_error("m_quantum_program is nullptr");
        pushBackThroughHandle(m_quantum_program, std::dynamic_pointer_cast<QNode>(handle.getImplementationPtr()));
        return *this;
    }

    std::shared_ptr<AbstractQuantumProgram> m_quantum_program;
};

QProg createEmptyQProg();

class TavrenProgram : public QNode, public AbstractQuantumProgram
{
public:
    TavrenProgram() = default;
    TavrenProgram(const TavrenProgram&) = delete;
    TavrenProgram& operator=(const TavrenProgram&) = delete;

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
    // Empties the list, the gate count and the measured pairs; the used
    // qubits and bits and the measure positions stay.
    void clear() override;
    std::size_t get_max_qubit_addr() const override;
    std::size_t get_used_qubits(QVec& qubits) const override;
    std::size_t get_used_cbits(std::vector<ClassicalCondition>& cbits) const override;
    std::size_t get_qgate_num() const override { return m_book.gate_num; }
    bool is_measure_last_pos() const override;
    MeasurePositions get_measure_pos() const override { return m_book.measure_pos; }
    MeasuredPairs get_measure_qubits_cbits() const override { return m_book.measured; }

private:
    struct Bookkeeping
    {
        QVec used_qubits;
        std::size_t gate_num = 0;
        std::vector<ClassicalCondition> used_cbits;
        MeasurePositions measure_pos;
        MeasuredPairs measured;
    };

    // Refuses node kinds outside 0 to 10 (also inside if and while branches);
    // returns the bookkeeping as it becomes once the node is linked.
    Bookkeeping check_insert_node_type(const std::shared_ptr<QNode>& node) const;
    static void account(const std::shared_ptr<QNode>& node, Bookkeeping& book);
    // Gates on these qubits: they are used, counted, and end measurements before them.
    static void addGates(Bookkeeping& book, const QVec& qubits, std::size_t count);

    QNodeManager m_node_manager{this};
    int m_node_type = PROG_NODE;
    Bookkeeping m_book;
};

class QuantumProgramFactory
{
public:
    using Creator = AbstractQuantumProgram* (*)();

    static QuantumProgramFactory& getInstance();

    // The first registration of a name stays in force.
    void registClass(const std::string& name, Creator creator);
    // Null when the name is not registered; an empty name throws "param error".
    AbstractQuantumProgram* getQuantumQProg(const std::string& name);

private:
    QuantumProgramFactory() = default;

    std::map<std::string, Creator> m_creators;
};

} // namespace Vessan
