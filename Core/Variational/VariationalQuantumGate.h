#pragma once
// Gates of a variational circuit: a rotation angle is a fixed number or an
// expression node, and `feed` makes the ordinary gate for the current value
// (optionally shifted). Circuits share their gates through shared pointers.
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "Core/QuantumCircuit/QGate.h"
#include "Core/QuantumMachine/QVec.h"
#include "Core/Utilities/Tools/QStat.h"
#include "Core/Variational/var.h"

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

// One-qubit rotations with a var or a constant angle.
class VariationalQuantumGate_RX : public VariationalQuantumGate
{
public:
    VariationalQuantumGate_RX(Qubit* qubit, double angle);
    VariationalQuantumGate_RX(Qubit* qubit, var angle);
    VariationalQuantumGate_RX(const VariationalQuantumGate_RX&) = default;
    QGate feed(std::map<std::size_t, double> offsets) override;
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

private:
    Qubit* m_q;
};

class VariationalQuantumGate_RY : public VariationalQuantumGate
{
public:
    VariationalQuantumGate_RY(Qubit* qubit, double angle);
    VariationalQuantumGate_RY(Qubit* qubit, var angle);
    VariationalQuantumGate_RY(const VariationalQuantumGate_RY&) = default;
    QGate feed(std::map<std::size_t, double> offsets) override;
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;
    // A copy whose control list is this gate's followed by the given qubits.
    VariationalQuantumGate_RY copyWithControls(QVec qubits) const;

private:
    Qubit* m_q;
};

class VariationalQuantumGate_RZ : public VariationalQuantumGate
{
public:
    VariationalQuantumGate_RZ(Qubit* qubit, double angle);
    VariationalQuantumGate_RZ(Qubit* qubit, var angle);
    VariationalQuantumGate_RZ(const VariationalQuantumGate_RZ&) = default;
    QGate feed(std::map<std::size_t, double> offsets) override;
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

private:
    Qubit* m_q;
};

class VariationalQuantumGate_X : public VariationalQuantumGate
{
public:
    explicit VariationalQuantumGate_X(Qubit* qubit);
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

private:
    Qubit* m_q;
};

class VariationalQuantumGate_H : public VariationalQuantumGate
{
public:
    explicit VariationalQuantumGate_H(Qubit* qubit);
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

private:
    Qubit* m_q;
};

class VariationalQuantumGate_CNOT : public VariationalQuantumGate
{
public:
    VariationalQuantumGate_CNOT(Qubit* control, Qubit* target);
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

private:
    Qubit* m_q1;
    Qubit* m_q2;
};

class VariationalQuantumGate_CZ : public VariationalQuantumGate
{
public:
    VariationalQuantumGate_CZ(Qubit* first, Qubit* second);
    QGate feed() override;
    std::shared_ptr<VariationalQuantumGate> copy() override;

private:
    Qubit* m_q1;
    Qubit* m_q2;
};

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
