#pragma once
// Machine kinds and the factory that makes a machine of a kind.
#include <functional>
#include <map>
#include <string>

#include "Core/QuantumMachine/QuantumMachineInterface.h"

namespace Vessan {

enum QMachineType
{
    CPU = 0,
    GPU = 1,
    CPU_SINGLE_THREAD = 2,
    NOISE = 3,
    Ostrel = 4
};

class QuantumMachineFactory
{
public:
    using Creator = std::function<QuantumMachine*()>;

    static QuantumMachineFactory& getInstance();

    // A name already registered keeps its creator; a warning goes to the error stream.
    void registClass(const std::string& name, Creator creator);
    // A new, uninitialised machine owned by the caller, made by the creator
    // its kind registered; null for a value outside the kinds. A kind this
    // build does not have throws.
    QuantumMachine* makeMachine(int type);

private:
    QuantumMachineFactory() = default;

    std::map<std::string, Creator> m_creators;
};

class QuantumMachineRegistrar
{
public:
    QuantumMachineRegistrar(const std::string& name, QuantumMachineFactory::Creator creator);
};

} // namespace Vessan
