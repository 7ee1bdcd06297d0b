#pragma once
// Machine kinds, until the quantum machines are in the tree.
namespace Vessan {
enum QMachineType
{
    CPU = 0,
    GPU = 1,
    CPU_SINGLE_THREAD = 2,
    NOISE = 3,
    Ostrel = 4
};
class QuantumMachine;
} // namespace Vessan
