/*
 * Passes a gate to the back end according to how many qubits it acts on. The parsers are put in a
 * map during static initialisation and looked up by operation count. Each parser takes a copy of
 * the gate's matrix, turns qubits into addresses, and calls the plain back-end operation when
 * there are no controls or the controlled one otherwise.
 */
#include "Core/QuantumCircuit/QGateParseMap.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"

using Vessan::QGATE_SPACE::QuantumGate;
using Vessan::QPUImpl;
using Vessan::Qnum;
using Vessan::QStat;
using Vessan::QVec;

namespace {

void appendAddresses(Qnum& addresses, const QVec& qubits)
{
    for (const Vessan::Qubit* qubit : qubits)
        addresses.push_back(qubit->getQubitAddr());
}

// The gate's own matrix, copied: the back end may change it in place.
QStat checkedMatrix(const QuantumGate* gate, const QPUImpl* qpu, const char* function)
{
    // The back end is not used here, but checking it with the gate covers all three parsers before
    // they read any qubit.
    if (gate == nullptr || qpu == nullptr)
        VESSAN_THROW(std::invalid_argument, function, "param error");
    QStat matrix;
    gate->getMatrix(matrix);
    return matrix;
}

} // namespace

void QGateParseSingleBit(QuantumGate* gate, QVec& targets, QPUImpl* qpu, bool is_dagger, QVec& controls,
                         int gate_type)
{
    QStat matrix = checkedMatrix(gate, qpu, "QGateParseSingleBit");
    const std::size_t target = targets[0]->getQubitAddr();
    if (controls.empty()) {
        qpu->applySingleGate(target, matrix, is_dagger, gate_type);
        return;
    }
    // The controlled call takes controls and target in one list, target last: controls at 3 and 4
    // with target 0 give {3, 4, 0}.
    Qnum addresses;
    appendAddresses(addresses, controls);
    addresses.push_back(target);
    qpu->applyControlledSingleGate(target, addresses, matrix, is_dagger, gate_type);
}

void QGateParseDoubleBit(QuantumGate* gate, QVec& targets, QPUImpl* qpu, bool is_dagger, QVec& controls,
                         int gate_type)
{
    QStat matrix = checkedMatrix(gate, qpu, "QGateParseDoubleBit");
    const std::size_t first = targets[0]->getQubitAddr();
    const std::size_t second = targets[1]->getQubitAddr();
    if (controls.empty()) {
        qpu->applyDoubleGate(first, second, matrix, is_dagger, gate_type);
        return;
    }
    // The targets follow the controls in reverse: a control at 5, first target 1 and second target
    // 2 give {5, 2, 1}. The oracle parser keeps its targets in their given order instead.
    Qnum addresses;
    appendAddresses(addresses, controls);
    addresses.push_back(second);
    addresses.push_back(first);
    qpu->applyControlledDoubleGate(first, second, addresses, matrix, is_dagger, gate_type);
}

void QGateParseOracleBit(QuantumGate* gate, QVec& targets, QPUImpl* qpu, bool is_dagger, QVec& controls,
                         int gate_type)
{
    QStat matrix = checkedMatrix(gate, qpu, "QGateParseOracleBit");
    Qnum target_addresses;
    appendAddresses(target_addresses, targets);
    if (controls.empty()) {
        qpu->applyMultiQubitGate(target_addresses, matrix, is_dagger);
        return;
    }
    Qnum addresses;
    appendAddresses(addresses, controls);
    addresses.insert(addresses.end(), target_addresses.begin(), target_addresses.end());
    qpu->applyControlledMultiQubitGate(target_addresses, addresses, matrix, is_dagger);
}

namespace Vessan {

std::map<int, QGateParseFunction>& QGateParseMap::parsers()
{
    // Being local to the function, the map is built on first use, so it exists whenever a static
    // initialiser registers a parser.
    static std::map<int, QGateParseFunction> map;
    return map;
}

void QGateParseMap::registerParser(int operation_num, QGateParseFunction function)
{
    parsers().emplace(operation_num, function);
}

QGateParseFunction QGateParseMap::getFunction(int operation_num)
{
    auto found = parsers().find(operation_num);
    return found == parsers().end() ? nullptr : found->second;
}

namespace {

// Fills the map at start-up, before anything runs a program.
const struct QGateParseRegistration
{
    QGateParseRegistration()
    {
        // Keys 1 and 2 lead to parsers that read that many targets by index; -1 leads to the one
        // that takes a target list of any length.
        QGateParseMap::registerParser(2, QGateParseDoubleBit);
        QGateParseMap::registerParser(-1, QGateParseOracleBit);
        QGateParseMap::registerParser(1, QGateParseSingleBit);
    }
} registration;

} // namespace

} // namespace Vessan
