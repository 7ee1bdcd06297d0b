/*
 * Makes ordinary gates from variational ones at the current parameter values. A feed call takes
 * the angle from the var or the constant, adds an offset if one is given, builds the gate and puts
 * the dagger flag and control qubits on it. copy ends with the same transfer of flag and controls,
 * but onto a new variational gate. The rotation and fixed-gate templates are defined here and
 * instantiated further down for the kinds in use.
 */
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
    // Reached when neither list has exactly one entry; there is no default angle.
    throw std::exception();
}

// The var's value plus the offset of parameter 0; both are required.
double shiftedAngle(const std::vector<var>& vars, const std::map<std::size_t, double>& offsets)
{
    auto offset = offsets.find(0);
    // A rotation with a constant angle cannot be shifted and throws here. With a var at 0.3 and an
    // offset of 0.1 for position 0 the result is 0.4.
    if (offset == offsets.end() || vars.size() != 1)
        throw std::exception();
    return vars[0].scalar() + offset->second;
}

} // namespace

// ---------------------------------------------------------------- base

QGate VariationalQuantumGate::feed(std::map<std::size_t, double>) { return feed(); }

VariationalQuantumGate::~VariationalQuantumGate() = default;

// Replaces the flag, whereas setControl adds to its list. The return value is the new flag, not a
// sign of success.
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

// The controls are appended to those other already holds, so other should be freshly built; a
// second call would list each control twice.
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

namespace {

// Kind is fixed at compile time. default stands for RZ_GATE, since only the RX, RY and RZ kinds
// are instantiated below.
template <int Kind>
QGate makeRotation(Qubit* qubit, double angle)
{
    switch (Kind) {
    case RX_GATE: return RX(qubit, angle);
    case RY_GATE: return RY(qubit, angle);
    default: return RZ(qubit, angle);
    }
}

// The one-qubit kinds do not read q2, which is null for them.
template <int Kind>
QGate makeFixed(Qubit* q1, Qubit* q2)
{
    switch (Kind) {
    case PAULI_X_GATE: return X(q1);
    case HADAMARD_GATE: return H(q1);
    case CNOT_GATE: return CNOT(q1, q2);
    default: return CZ(q1, q2);
    }
}

} // namespace

// Each constructor fills just one of the two parameter lists, with a single entry. currentAngle
// and copy rely on this to tell a constant from a var.
template <int Kind>
VariationalRotationGate<Kind>::VariationalRotationGate(Qubit* qubit, double angle) : m_q(qubit)
{
    m_constants.push_back(angle);
}

template <int Kind>
VariationalRotationGate<Kind>::VariationalRotationGate(Qubit* qubit, var angle) : m_q(qubit)
{
    m_vars.push_back(angle);
}

// The angle is passed on unnegated even for a daggered gate; the inverse is expressed by the flag
// set on the ordinary gate.
template <int Kind>
QGate VariationalRotationGate<Kind>::feed()
{
    QGate gate = makeRotation<Kind>(m_q, currentAngle(m_vars, m_constants));
    copyDaggerAndControlQubit(gate);
    return gate;
}

template <int Kind>
QGate VariationalRotationGate<Kind>::feed(std::map<std::size_t, double> offsets)
{
    QGate gate = makeRotation<Kind>(m_q, shiftedAngle(m_vars, offsets));
    copyDaggerAndControlQubit(gate);
    return gate;
}

// An empty var list means a constant angle. Otherwise the var itself is passed on, so the copy is
// indexed under the same var as this gate.
template <int Kind>
std::shared_ptr<VariationalQuantumGate> VariationalRotationGate<Kind>::copy()
{
    std::shared_ptr<VariationalQuantumGate> made =
        m_vars.empty() ? std::make_shared<VariationalRotationGate>(m_q, m_constants.at(0))
                       : std::make_shared<VariationalRotationGate>(m_q, m_vars[0]);
    copyDaggerAndControlQubit(made);
    return made;
}

// The copy constructor already brings this gate's flag and controls, so only the extra qubits are
// appended.
template <int Kind>
VariationalRotationGate<Kind> VariationalRotationGate<Kind>::copyWithControls(QVec qubits) const
{
    VariationalRotationGate made(*this);
    made.setControl(qubits);
    return made;
}

// ---------------------------------------------------------------- fixed gates

template <int Kind, int QubitCount>
QGate VariationalFixedGate<Kind, QubitCount>::feed()
{
    QGate gate = makeFixed<Kind>(m_q1, m_q2);
    copyDaggerAndControlQubit(gate);
    return gate;
}

template <int Kind, int QubitCount>
std::shared_ptr<VariationalQuantumGate> VariationalFixedGate<Kind, QubitCount>::copy()
{
    std::shared_ptr<VariationalQuantumGate> made;
    // The constructors are enabled by QubitCount, so the branch that does not fit must be
    // discarded at compile time; a plain if would not compile.
    if constexpr (QubitCount == 1)
        made = std::make_shared<VariationalFixedGate>(m_q1);
    else
        made = std::make_shared<VariationalFixedGate>(m_q1, m_q2);
    copyDaggerAndControlQubit(made);
    return made;
}

// The header declares these instantiations extern, so other sources link against the ones here. A
// new kind needs a line in both places and a case in makeRotation or makeFixed.
template class VariationalRotationGate<RX_GATE>;
template class VariationalRotationGate<RY_GATE>;
template class VariationalRotationGate<RZ_GATE>;
template class VariationalFixedGate<PAULI_X_GATE, 1>;
template class VariationalFixedGate<HADAMARD_GATE, 1>;
template class VariationalFixedGate<CNOT_GATE, 2>;
template class VariationalFixedGate<CZ_GATE, 2>;

// ---------------------------------------------------------------- SpecialA

VariationalQuantumGate_SpecialA::VariationalQuantumGate_SpecialA(Qubit* first, Qubit* second, var angle)
    : m_q1(first), m_q2(second)
{
    m_vars.push_back(angle);
}

// Row-major entries. At theta = 0 the middle block is diag(1, -1), and at pi/2 it swaps |01> and
// |10>. The matrix is real, symmetric and its own inverse, so the dagger flag does not change its
// effect.
QStat VariationalQuantumGate_SpecialA::matrix(double theta)
{
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {1, 0, 0, 0, 0, c, s, 0, 0, s, -c, 0, 0, 0, 0, 1};
}

QGate VariationalQuantumGate_SpecialA::feed()
{
    // There is no constant form of this gate, so the angle has to come from the one var.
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
    std::shared_ptr<VariationalQuantumGate> made = std::make_shared<VariationalQuantumGate_SpecialA>(m_q1, m_q2, m_vars.at(0));
    copyDaggerAndControlQubit(made);
    return made;
}

} // namespace Variational
} // namespace Vessan
