#pragma once
// A gate that counts its live objects, registered in the no-argument factory
// as "CountingGate", to see who frees gate objects.
#include "Core/QuantumCircuit/QuantumGate.h"

namespace gates_test {

struct CountingGate : Vessan::QGATE_SPACE::X
{
    CountingGate() { ++alive; }
    ~CountingGate() override { --alive; }
    static inline int alive = 0;

    static void registerOnce()
    {
        Vessan::QGATE_SPACE::QuantumGateFactory<>::getInstance().registClass(
            "CountingGate", [] { return static_cast<Vessan::QGATE_SPACE::QuantumGate*>(new CountingGate); });
    }
};

} // namespace gates_test
