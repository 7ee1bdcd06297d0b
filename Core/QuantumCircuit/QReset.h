#pragma once
// Reset nodes: one qubit reset to |0>.
#include <map>
#include <memory>
#include <string>

#include "Core/Foundation/QubitInterface.h"
#include "Core/QuantumCircuit/QNode.h"

namespace Vessan {

class AbstractQuantumReset
{
public:
    virtual Qubit* getQuBit() const = 0;
    virtual ~AbstractQuantumReset() = default;
};

class QReset : public AbstractQuantumReset
{
public:
    // An implementation of the class configured for "QReset".
    explicit QReset(Qubit* qubit);
    QReset(const QReset& other) = default;
    QReset& operator=(const QReset& other) = default;

    Qubit* getQuBit() const override;
    std::shared_ptr<AbstractQuantumReset> getImplementationPtr() const;

private:
    std::shared_ptr<AbstractQuantumReset> m_reset;
};

class TavrenReset : public QNode, public AbstractQuantumReset
{
public:
    explicit TavrenReset(Qubit* qubit, int node_type = RESET_NODE) : m_node_type(node_type), m_qubit(qubit) {}

    int getNodeType() const override { return m_node_type; }
    Qubit* getQuBit() const override { return m_qubit; }

private:
    int m_node_type;
    Qubit* m_qubit;
};

class QResetFactory
{
public:
    using Creator = AbstractQuantumReset* (*)(Qubit*);

    static QResetFactory& getInstance();

    // The first registration of a name stays in force.
    void registClass(const std::string& name, Creator creator);
    // An unknown name throws "can not find targit reset class"; a null qubit
    // throws "param error".
    AbstractQuantumReset* getQuantumReset(const std::string& name, Qubit* qubit);

private:
    QResetFactory() = default;

    std::map<std::string, Creator> m_creators;
};

} // namespace Vessan
