#pragma once
// Gates of a variational circuit: a rotation angle is a fixed number or an
// expression node, and `feed` makes the ordinary gate for the current value
// (optionally shifted). Circuits share their gates through shared pointers.
#include <cstddef>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "Core/Foundation/GateType.h"
#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QGate.h"
#include "Core/Variational/Expression/var.h"

namespace Vessan {
namespace Variational {

class VariationalQuantumGate
{
public:
    VariationalQuantumGate() = default;
    VariationalQuantumGate(const VariationalQuantumGate&) = default;
    VariationalQuantumGate& operator=(const VariationalQuantumGate&) = default;

    // offsets: parameter position -> amount added. The base ignores them.
    virtual QGate feed(std::map<std::size_t, double> offsets);
    virtual QGate feed() = 0;
    virtual ~VariationalQuantumGate();
    // A new gate of the same kind on the same qubits and parameters, with this
    // gate's dagger flag and control qubits.
    virtual std::shared_ptr<VariationalQuantumGate> copy() = 0;
    virtual bool setDagger(bool is_dagger);
    // Appends the qubits; repeats are not checked.
    virtual bool setControl(QVec qubits);
    virtual bool isDagger() const;
    virtual QVec getControlQubit() const;
    virtual void copyDaggerAndControlQubit(std::shared_ptr<VariationalQuantumGate> other) const;
    virtual bool copyDaggerAndControlQubit(QGate& gate) const;

    // The parameters that are expression nodes (shared with the caller) and the fixed ones.
    const std::vector<var>& get_vars() const { return m_vars; }
    const std::vector<double>& get_constants() const { return m_constants; }

protected:
    std::vector<var> m_vars;
    std::vector<double> m_constants;
    bool m_is_dagger = false;
    QVec m_control_qubit;
};

// A one-qubit rotation (RX_GATE, RY_GATE or RZ_GATE) with a var or a constant angle.
template <int Kind>
class VariationalRotationGate : public VariationalQuantumGate
{
public:
    VariationalRotationGate(Qubit* qubit, double angle);
    VariationalRotationGate(Qubit* qubit, var angle);
    VariationalRotationGate(const VariationalRotationGate&) = default;
    QGate feed(std::map<std::size_t, double> offsets) override;
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;
    // A copy whose control list is this gate's followed by the given qubits.
    VariationalRotationGate copyWithControls(QVec qubits) const;

private:
    Qubit* m_q;
};

// A gate without parameters on one qubit (PAULI_X_GATE, HADAMARD_GATE) or on two
// (CNOT_GATE: control then target; CZ_GATE).
template <int Kind, int QubitCount>
class VariationalFixedGate : public VariationalQuantumGate
{
public:
    template <int N = QubitCount, std::enable_if_t<N == 1, int> = 0>
    explicit VariationalFixedGate(Qubit* qubit) : m_q1(qubit)
    {
    }
    template <int N = QubitCount, std::enable_if_t<N == 2, int> = 0>
    VariationalFixedGate(Qubit* first, Qubit* second) : m_q1(first), m_q2(second)
    {
    }
    using VariationalQuantumGate::feed;
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

private:
    Qubit* m_q1;
    Qubit* m_q2 = nullptr;
};

extern template class VariationalRotationGate<RX_GATE>;
extern template class VariationalRotationGate<RY_GATE>;
extern template class VariationalRotationGate<RZ_GATE>;
extern template class VariationalFixedGate<PAULI_X_GATE, 1>;
extern template class VariationalFixedGate<HADAMARD_GATE, 1>;
extern template class VariationalFixedGate<CNOT_GATE, 2>;
extern template class VariationalFixedGate<CZ_GATE, 2>;

using VariationalQuantumGate_RX = VariationalRotationGate<RX_GATE>;
using VariationalQuantumGate_RY = VariationalRotationGate<RY_GATE>;
using VariationalQuantumGate_RZ = VariationalRotationGate<RZ_GATE>;
using VariationalQuantumGate_X = VariationalFixedGate<PAULI_X_GATE, 1>;
using VariationalQuantumGate_H = VariationalFixedGate<HADAMARD_GATE, 1>;
using VariationalQuantumGate_CNOT = VariationalFixedGate<CNOT_GATE, 2>;
using VariationalQuantumGate_CZ = VariationalFixedGate<CZ_GATE, 2>;

// Two-qubit gate mixing only |01> and |10>: rows (1,0,0,0), (0,c,s,0), (0,s,-c,0), (0,0,0,1).
class VariationalQuantumGate_SpecialA : public VariationalQuantumGate
{
public:
    VariationalQuantumGate_SpecialA(Qubit* first, Qubit* second, var angle);
    QGate feed(std::map<std::size_t, double> offsets) override;
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

    static QStat matrix(double theta);

private:
    Qubit* m_q1;
    Qubit* m_q2;
};

} // namespace Variational
} // namespace Vessan
