#pragma once
// The gate application map: from a gate object's operation count (1, 2, -1)
// to the function that hands the gate to one back-end operation.
#include <map>

#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QuantumGate.h"
#include "Core/VirtualQuantumProcessor/QPUImpl.h"

// (gate, targets, back end, dagger, controls, gate type)
using QGateParseFunction = void (*)(Vessan::QGATE_SPACE::QuantumGate*, Vessan::QVec&, Vessan::QPUImpl*, bool,
                                    Vessan::QVec&, int);

void QGateParseSingleBit(Vessan::QGATE_SPACE::QuantumGate* gate, Vessan::QVec& targets, Vessan::QPUImpl* qpu,
                         bool is_dagger, Vessan::QVec& controls, int gate_type);
void QGateParseDoubleBit(Vessan::QGATE_SPACE::QuantumGate* gate, Vessan::QVec& targets, Vessan::QPUImpl* qpu,
                         bool is_dagger, Vessan::QVec& controls, int gate_type);
void QGateParseOracleBit(Vessan::QGATE_SPACE::QuantumGate* gate, Vessan::QVec& targets, Vessan::QPUImpl* qpu,
                         bool is_dagger, Vessan::QVec& controls, int gate_type);

namespace Vessan {

class QGateParseMap
{
public:
    // The first function registered under a key stays.
    static void registerParser(int operation_num, QGateParseFunction function);
    // Null when no function is registered under the key.
    static QGateParseFunction getFunction(int operation_num);

private:
    static std::map<int, QGateParseFunction>& parsers();
};

} // namespace Vessan
