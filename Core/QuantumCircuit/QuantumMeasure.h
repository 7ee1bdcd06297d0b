#pragma once
// Measurement nodes: one qubit measured into one classical bit.
#include <map>
#include <memory>
#include <string>

#include "Core/Foundation/CBitInterface.h"
#include "Core/Foundation/QubitInterface.h"
#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "Core/QuantumCircuit/QNode.h"

namespace Vessan {

class AbstractQuantumMeasure
{
public:
    virtual Qubit* getQuBit() const = 0;
    virtual CBit* getCBit() const = 0;
    virtual ~AbstractQuantumMeasure() = default;
};

class QMeasure : public AbstractQuantumMeasure
{
public:
    // An implementation of the class configured for "QMeasure".
    QMeasure(Qubit* qubit, CBit* cbit);
    QMeasure(const QMeasure& other) = default;
    QMeasure& operator=(const QMeasure& other) = default;

    Qubit* getQuBit() const override;
    CBit* getCBit() const override;
    std::shared_ptr<AbstractQuantumMeasure> getImplementationPtr() const;

private:
    std::shared_ptr<AbstractQuantumMeasure> m_measure;
};

class TavrenMeasure : public QNode, public AbstractQuantumMeasure
{
public:
    TavrenMeasure(Qubit* qubit, CBit* cbit, int node_type = MEASURE_NODE)
        : m_node_type(node_type), m_qubit(qubit), m_cbit(cbit) {}

    int getNodeType() const override { return m_node_type; }
    Qubit* getQuBit() const override { return m_qubit; }
    CBit* getCBit() const override { return m_cbit; }

private:
    int m_node_type;
    Qubit* m_qubit;
    CBit* m_cbit;
};

class QuantumMeasureFactory
{
public:
    using Creator = AbstractQuantumMeasure* (*)(Qubit*, CBit*);

    static QuantumMeasureFactory& getInstance();

    // The first registration of a name stays in force.
    void registClass(const std::string& name, Creator creator);
    // An unknown name throws "can not find targit measure class"; a null
    // qubit or bit throws "param error".
    AbstractQuantumMeasure* getQuantumMeasure(const std::string& name, Qubit* qubit, CBit* cbit);

private:
    QuantumMeasureFactory() = default;

    std::map<std::string, Creator> m_creators;
};

// A measurement into the condition's bit; the condition must be a plain
// classical-bit leaf ("param error" otherwise).
QMeasure Measure(Qubit* qubit, ClassicalCondition cbit);

} // namespace Vessan
