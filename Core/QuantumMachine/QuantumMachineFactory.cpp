/*
 * Turns a numeric machine kind into a new machine in two steps: kindName gives the registered
 * name, and the creator stored under that name is called. Registrar objects fill the map, so a
 * kind's registrar must have been constructed before makeMachine asks for that kind.
 */
#include "Core/QuantumMachine/QuantumMachineFactory.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace Vessan {

namespace {

// The name each machine kind registers itself under.
const char* kindName(int type)
{
    switch (type) {
    case CPU:
        return "CPUQVM";
    case GPU:
        return "GPUQVM";
    case CPU_SINGLE_THREAD:
        return "CPUSingleThreadQVM";
    case NOISE:
        return "NoiseQVM";
    case Ostrel:
        return "OstrelMachine";
    default:
        return nullptr;
    }
}

} // namespace

QuantumMachineFactory& QuantumMachineFactory::getInstance()
{
    // Built on first use, so a registrar that is a static object in another source file can
    // register before main, whatever the initialization order.
    static QuantumMachineFactory instance;
    return instance;
}

void QuantumMachineFactory::registClass(const std::string& name, Creator creator)
{
    if (m_creators.count(name) > 0) {
        std::cerr << "QuantumMachineFactory Warning:" << std::endl;
        std::cerr << "re-register the class " << name << std::endl;
        return;
    }
    m_creators.emplace(name, std::move(creator));
}

QuantumMachine* QuantumMachineFactory::makeMachine(int type)
{
    const char* name = kindName(type);
    if (name == nullptr)
        return nullptr;
    // Type 3 looks up NoiseQVM here, while type 9 has already returned null.
    auto found = m_creators.find(name);
    if (found == m_creators.end())
        throw std::logic_error(std::string("no machine is registered as ") + name);
    return found->second();
}

QuantumMachineRegistrar::QuantumMachineRegistrar(const std::string& name, QuantumMachineFactory::Creator creator)
{
    QuantumMachineFactory::getInstance().registClass(name, std::move(creator));
}

} // namespace Vessan
