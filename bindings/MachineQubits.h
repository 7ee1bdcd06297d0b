#pragma once
// Qubit handles handed to Python keep the machine that made them alive, so no
// QVec (or ansatz made from one) Python holds ever points at freed memory. Once
// the driver has replaced its machine, it refuses such handles by comparing
// them with the ones its current machine handed out.
#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

#include "Core/QuantumMachine/QVec.h"
#include "Core/QuantumMachine/QuantumMachineInterface.h"

namespace py = pybind11;

// New qubits, returned as a new QVec.
struct OwnedQubits
{
    Vessan::QVec qubits;
    std::shared_ptr<Vessan::QuantumMachine> machine;
};

// The driver's own vector, returned as a QVec that refers to it.
struct DriverQubits
{
    Vessan::QVec* qubits;
    std::shared_ptr<Vessan::QuantumMachine> machine;
};

namespace pybind11 {
namespace detail {

inline void keepMachineAlive(handle qubits, const std::shared_ptr<Vessan::QuantumMachine>& machine)
{
    if (!qubits || !machine)
        return;
    capsule owner(new std::shared_ptr<Vessan::QuantumMachine>(machine),
                  [](void* held) { delete static_cast<std::shared_ptr<Vessan::QuantumMachine>*>(held); });
    keep_alive_impl(qubits, owner);
}

template <>
struct type_caster<OwnedQubits>
{
    PYBIND11_TYPE_CASTER(OwnedQubits, make_caster<Vessan::QVec>::name);

    bool load(handle, bool) { return false; }

    static handle cast(OwnedQubits&& src, return_value_policy, handle parent)
    {
        handle out = make_caster<Vessan::QVec>::cast(std::move(src.qubits), return_value_policy::move, parent);
        keepMachineAlive(out, src.machine);
        return out;
    }
};

template <>
struct type_caster<DriverQubits>
{
    PYBIND11_TYPE_CASTER(DriverQubits, make_caster<Vessan::QVec>::name);

    bool load(handle, bool) { return false; }

    static handle cast(const DriverQubits& src, return_value_policy policy, handle parent)
    {
        handle out = make_caster<Vessan::QVec>::cast(src.qubits, policy, parent);
        keepMachineAlive(out, src.machine);
        return out;
    }
};

} // namespace detail
} // namespace pybind11
