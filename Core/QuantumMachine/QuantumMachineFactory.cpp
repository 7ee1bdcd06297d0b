#include "Core/QuantumMachine/QuantumMachineFactory.h"

#include <iostream>
#include <stdexcept>

#include "Core/QuantumCloud/OstrelMachine.h"
#include "Core/QuantumMachine/IdealQVM.h"
#include "Core/QuantumMachine/NoiseQVM.h"

namespace Vessan {

QuantumMachineFactory& QuantumMachineFactory::getInstance()
{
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
    switch (type) {
    case CPU:
        return new CPUQVM();
    case GPU:
        return new GPUQVM();
    case CPU_SINGLE_THREAD:
        return new CPUSingleThreadQVM();
    case NOISE:
        return new NoiseQVM();
    case Ostrel:
        return new OstrelMachine();
    default:
        return nullptr;
    }
}

QuantumMachineRegistrar::QuantumMachineRegistrar(const std::string& name, QuantumMachineFactory::Creator creator)
{
    QuantumMachineFactory::getInstance().registClass(name, std::move(creator));
}

namespace {

const QuantumMachineRegistrar registerCPU("CPUQVM", [] { return new CPUQVM(); });
const QuantumMachineRegistrar registerSingleThread("CPUSingleThreadQVM", [] { return new CPUSingleThreadQVM(); });
const QuantumMachineRegistrar registerGPU("GPUQVM", [] { return new GPUQVM(); });

} // namespace

} // namespace Vessan
