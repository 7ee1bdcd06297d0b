#pragma once
// The quantum-machine interface, as far as the program model uses it: the
// counts of allocated qubits and classical bits. The machines add the rest.
#include <cstddef>

namespace Vessan {

class QuantumMachine
{
public:
    virtual ~QuantumMachine() = default;
    virtual std::size_t getAllocateQubit() = 0;
    virtual std::size_t getAllocateCMem() = 0;
};

} // namespace Vessan
