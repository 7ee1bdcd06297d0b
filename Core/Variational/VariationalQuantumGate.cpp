#include "Core/Variational/VariationalQuantumGate.h"

#include <cmath>
#include <exception>

#include "Core/QuantumCircuit/QGateNodeFactory.h"

namespace Vessan {
namespace Variational {

namespace {

// The angle for the current values: the var when there is exactly one, else the
// constant when there is exactly one.
double currentAngle(const std::vector<var>& vars, const std::vector<double>& constants)
{
    if (vars.size() == 1)
        return vars[0].scalar();
    if (constants.size() == 1)
        return constants[0];
    throw std::exception();
}

// The var's value plus the offset of parameter 0; both are required.
double shiftedAngle(const std::vector<var>& vars, const std::map<std::size_t, double>& offsets)
{
    auto offset = offsets.find(0);
    if (offset == offsets.end() || vars.size() != 1)
        throw std::exception();
    return vars[0].scalar() + offset->second;
}

template <class Gate>
std::shared_ptr<VariationalQuantumGate> copyRotation(Gate& gate, Qubit* qubit)
{
    std::shared_ptr<VariationalQuantumGate> made =
        gate.get_vars().empty() ? std::make_shared<Gate>(qubit, gate.get_constants().at(0))
                                : std::make_shared<Gate>(qubit, gate.get_vars()[0]);
    gate.copyDaggerAndControlQubit(made);
    return made;
}

template <class Gate, class... Args>
std::shared_ptr<VariationalQuantumGate> copyOf(const Gate& gate, Args... args)
{
    std::shared_ptr<VariationalQuantumGate> made = std::make_shared<Gate>(args...);
    gate.copyDaggerAndControlQubit(made);
    return made;
}

} // namespace

// ---------------------------------------------------------------- base

QGate VariationalQuantumGate::feed(std::map<std::size_t, double>) { return feed(); }

VariationalQuantumGate::~VariationalQuantumGate() = default;

bool VariationalQuantumGate::setDagger(bool is_dagger)
{
    m_is_dagger = is_dagger;
    return m_is_dagger;
}

bool VariationalQuantumGate::setControl(QVec qubits)
{
    for (Qubit* qubit : qubits)
        m_control_qubit.push_back(qubit);
    return true;
}

bool VariationalQuantumGate::isDagger() const { return m_is_dagger; }

QVec VariationalQuantumGate::getControlQubit() const { return m_control_qubit; }

void VariationalQuantumGate::copyDaggerAndControlQubit(std::shared_ptr<VariationalQuantumGate> other) const
{
    other->setDagger(m_is_dagger);
    other->setControl(m_control_qubit);
}

bool VariationalQuantumGate::copyDaggerAndControlQubit(QGate& gate) const
{
    gate.setDagger(m_is_dagger);
    return gate.setControl(m_control_qubit);
}

// ---------------------------------------------------------------- rotations

#define VESSAN_ROTATION_DEFINITIONS(Name, Creator)                                          \
    Name::Name(Qubit* qubit, double angle) : m_q(qubit) { m_constants.push_back(angle); }   \
    Name::Name(Qubit* qubit, var angle) : m_q(qubit) { m_vars.push_back(angle); }           \
    QGate Name::feed()                                                                      \
    {                                                                                       \
        QGate gate = Creator(m_q, currentAngle(m_vars, m_constants));                       \
        copyDaggerAndControlQubit(gate);                                                    \
        return gate;                                                                        \
    }                                                                                       \
    QGate Name::feed(std::map<std::size_t, double> offsets)                                 \
    {                                                                                       \
        QGate gate = Creator(m_q, shiftedAngle(m_vars, offsets));                           \
        copyDaggerAndControlQubit(gate);                                                    \
        return gate;                                                                        \
    }                                                                                       \
    std::shared_ptr<VariationalQuantumGate> Name::copy() { return copyRotation(*this, m_q); }

VESSAN_ROTATION_DEFINITIONS(VariationalQuantumGate_RX, RX)
VESSAN_ROTATION_DEFINITIONS(VariationalQuantumGate_RY, RY)
VESSAN_ROTATION_DEFINITIONS(VariationalQuantumGate_RZ, RZ)

#undef VESSAN_ROTATION_DEFINITIONS

VariationalQuantumGate_RY VariationalQuantumGate_RY::copyWithControls(QVec qubits) const
{
    VariationalQuantumGate_RY made(*this);
    made.setControl(qubits);
    return made;
}

// ---------------------------------------------------------------- fixed gates

VariationalQuantumGate_X::VariationalQuantumGate_X(Qubit* qubit) : m_q(qubit) {}

QGate VariationalQuantumGate_X::feed()
{
    QGate gate = X(m_q);
    copyDaggerAndControlQubit(gate);
    return gate;
}

std::shared_ptr<VariationalQuantumGate> VariationalQuantumGate_X::copy()
{
    return copyOf<VariationalQuantumGate_X>(*this, m_q);
}

VariationalQuantumGate_H::VariationalQuantumGate_H(Qubit* qubit) : m_q(qubit) {}

QGate VariationalQuantumGate_H::feed()
{
    QGate gate = H(m_q);
    copyDaggerAndControlQubit(gate);
    return gate;
}

std::shared_ptr<VariationalQuantumGate> VariationalQuantumGate_H::copy()
{
    return copyOf<VariationalQuantumGate_H>(*this, m_q);
}

VariationalQuantumGate_CNOT::VariationalQuantumGate_CNOT(Qubit* control, Qubit* target) : m_q1(control), m_q2(target) {}

QGate VariationalQuantumGate_CNOT::feed()
{
    QGate gate = CNOT(m_q1, m_q2);
    copyDaggerAndControlQubit(gate);
    return gate;
}

std::shared_ptr<VariationalQuantumGate> VariationalQuantumGate_CNOT::copy()
{
    return copyOf<VariationalQuantumGate_CNOT>(*this, m_q1, m_q2);
}

VariationalQuantumGate_CZ::VariationalQuantumGate_CZ(Qubit* first, Qubit* second) : m_q1(first), m_q2(second) {}

QGate VariationalQuantumGate_CZ::feed()
{
    QGate gate = CZ(m_q1, m_q2);
    copyDaggerAndControlQubit(gate);
    return gate;
}

std::shared_ptr<VariationalQuantumGate> VariationalQuantumGate_CZ::copy()
{
    return copyOf<VariationalQuantumGate_CZ>(*this, m_q1, m_q2);
}

// ---------------------------------------------------------------- SpecialA

VariationalQuantumGate_SpecialA::VariationalQuantumGate_SpecialA(Qubit* first, Qubit* second, var angle)
    : m_q1(first), m_q2(second)
{
    m_vars.push_back(angle);
}

QStat VariationalQuantumGate_SpecialA::matrix(double theta)
{
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {1, 0, 0, 0, 0, c, s, 0, 0, s, -c, 0, 0, 0, 0, 1};
}

QGate VariationalQuantumGate_SpecialA::feed()
{
    if (m_vars.size() != 1)
        throw std::exception();
    QGate gate = QDouble(m_q1, m_q2, matrix(m_vars[0].scalar()));
    copyDaggerAndControlQubit(gate);
    return gate;
}

QGate VariationalQuantumGate_SpecialA::feed(std::map<std::size_t, double> offsets)
{
    QGate gate = QDouble(m_q1, m_q2, matrix(shiftedAngle(m_vars, offsets)));
    copyDaggerAndControlQubit(gate);
    return gate;
}

std::shared_ptr<VariationalQuantumGate> VariationalQuantumGate_SpecialA::copy()
{
    return copyOf<VariationalQuantumGate_SpecialA>(*this, m_q1, m_q2, m_vars.at(0));
}

} // namespace Variational
} // namespace Vessan
