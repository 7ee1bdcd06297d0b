/*
 * Keeps one gate object with its target and control qubits in a node, and lets handles share that
 * node. The node deletes the gate object when it is destroyed or given a different one, while
 * qubits are held as plain pointers and are not deleted here. A handle passes queries and changes
 * on through one null-checking accessor, so a dagger flag, added controls or a remap made through
 * one handle shows in the other handles on the same node.
 */
#include "Core/QuantumCircuit/QGate.h"

#include <stdexcept>
#include <utility>

#include "Core/Foundation/VessanException.h"

namespace Vessan {

using QGATE_SPACE::QuantumGate;

// ---- TavrenQGate -----------------------------------------------------------

TavrenQGate::TavrenQGate(const QVec& qubits, QuantumGate* gate)
{
    if (gate == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::TavrenQGate::TavrenQGate", "qgate param err");
    if (qubits.empty())
        VESSAN_THROW(std::invalid_argument, "Vessan::TavrenQGate::TavrenQGate", "qubit_vector err");
    // The qubit copy can throw, so it comes before the gate is stored. The destructor does not run
    // for a constructor that throws, which is why the gate is not deleted then.
    m_qubits = qubits;
    m_qgate = gate;
}

TavrenQGate::~TavrenQGate()
{
    delete m_qgate;
}

std::size_t TavrenQGate::getQuBitVector(QVec& qubits) const
{
    qubits.insert(qubits.end(), m_qubits.begin(), m_qubits.end());
    return m_qubits.size();
}

Qubit* TavrenQGate::popBackQuBit()
{
    if (m_qubits.empty())
        return nullptr;
    Qubit* last = m_qubits.back();
    m_qubits.pop_back();
    return last;
}

void TavrenQGate::PushBackQuBit(Qubit* qubit)
{
    if (qubit == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::TavrenQGate::PushBackQuBit", "param error");
    m_qubits.push_back(qubit);
}

QuantumGate* TavrenQGate::getQGate() const
{
    if (m_qgate == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::TavrenQGate::getQGate", "m_qgate is null");
    return m_qgate;
}

void TavrenQGate::setQGate(QuantumGate* gate)
{
    // Passing the pointer already held must not delete it, or the node would keep a dangling
    // pointer. Null is accepted and leaves the node without a gate, after which getQGate throws.
    if (m_qgate != nullptr && m_qgate != gate)
        delete m_qgate;
    m_qgate = gate;
}

std::size_t TavrenQGate::getControlVector(QVec& qubits) const
{
    qubits.insert(qubits.end(), m_control_qubits.begin(), m_control_qubits.end());
    return m_control_qubits.size();
}

bool TavrenQGate::setDagger(bool is_dagger)
{
    m_is_dagger = is_dagger;
    return m_is_dagger;
}

bool TavrenQGate::setControl(QVec qubits)
{
    // Adds to the controls already set and drops no duplicates: {q1} followed by {q2} leaves {q1,
    // q2}. Call clearControl first to replace the list.
    m_control_qubits.insert(m_control_qubits.end(), qubits.begin(), qubits.end());
    return true;
}

void TavrenQGate::remap(QVec qubits)
{
    // Targets are replaced by position, so the counts must match: a node on two targets takes
    // exactly two new qubits. Controls are not touched.
    if (qubits.size() != m_qubits.size())
        VESSAN_THROW(run_fail, "Vessan::TavrenQGate::remap",
                     "Error: failed to remap qubit, the size of new qubit_vec is error.");
    m_qubits = std::move(qubits);
}

// ---- QGate -----------------------------------------------------------------

QGate::QGate(const QVec& qubits, QuantumGate* gate)
{
    if (gate == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGate::QGate", "qgate param err");
    // make_shared allocates before the node takes the gate, so a failure
    // anywhere leaves the gate object with the caller.
    m_qgate_node = std::make_shared<TavrenQGate>(qubits, gate);
}

QGate::QGate(const QGate& other) : AbstractQGateNode(), m_qgate_node(other.m_qgate_node) {}

QGate::QGate(std::shared_ptr<AbstractQGateNode> node)
{
    if (!node)
        VESSAN_THROW(std::invalid_argument, "Vessan::QGate::QGate", "this shared_ptr is null");
    m_qgate_node = std::move(node);
}

QGate::~QGate() = default;

// The function name goes only into the error, so that it names the public method that was called.
AbstractQGateNode& QGate::node(const char* function) const
{
    if (!m_qgate_node)
        VESSAN_THROW(std::runtime_error, function, "Unknown internal error");
    return *m_qgate_node;
}

std::size_t QGate::getQuBitVector(QVec& qubits) const
{
    return node("Vessan::QGate::getQuBitVector").getQuBitVector(qubits);
}

std::size_t QGate::getTargetQubitNum() const
{
    return node("Vessan::QGate::getTargetQubitNum").getTargetQubitNum();
}

std::size_t QGate::getControlQubitNum() const
{
    return node("Vessan::QGate::getControlQubitNum").getControlQubitNum();
}

QuantumGate* QGate::getQGate() const
{
    return node("Vessan::QGate::getQGate").getQGate();
}

bool QGate::isDagger() const
{
    return node("Vessan::QGate::isDagger").isDagger();
}

std::size_t QGate::getControlVector(QVec& qubits) const
{
    return node("Vessan::QGate::getControlVector").getControlVector(qubits);
}

void QGate::clearControl()
{
    node("Vessan::QGate::clearControl").clearControl();
}

bool QGate::setDagger(bool is_dagger)
{
    return node("Vessan::QGate::setDagger").setDagger(is_dagger);
}

bool QGate::setControl(QVec qubits)
{
    if (qubits.empty())
        return true;
    return node("Vessan::QGate::setControl").setControl(qubits);
}

void QGate::remap(QVec qubits)
{
    node("Vessan::QGate::remap").remap(qubits);
}

} // namespace Vessan
