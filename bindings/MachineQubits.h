#pragma once
// Qubit handles handed to Python keep the machine that made them alive, so no
// QVec (or ansatz made from one) Python holds ever points at freed memory. Once
// the driver has replaced its machine, it refuses such handles by comparing
// them with the ones its current machine handed out.
#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

#include "Core/Foundation/QVec.h"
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

using SharedMachine = std::shared_ptr<Vessan::QuantumMachine>;
constexpr const char* kMachineOwner = "pyzarnex.machine";

// Whether the object already keeps this machine: a QVec read again from the
// driver is the same object and gains no second owner.
inline bool keepsMachine(handle qubits, const Vessan::QuantumMachine* machine)
{
    const auto& patients = get_internals().patients;
    const auto found = patients.find(qubits.ptr());
    if (found == patients.end())
        return false;
    for (PyObject* patient : found->second) {
        if (!PyCapsule_IsValid(patient, kMachineOwner))
            continue;
        if (static_cast<SharedMachine*>(PyCapsule_GetPointer(patient, kMachineOwner))->get() == machine)
            return true;
    }
    return false;
}

inline void keepMachineAlive(handle qubits, const SharedMachine& machine)
{
    if (!qubits || !machine || keepsMachine(qubits, machine.get()))
        return;
    capsule owner(new SharedMachine(machine), kMachineOwner, [](PyObject* held) {
        delete static_cast<SharedMachine*>(PyCapsule_GetPointer(held, kMachineOwner));
    });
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
