#pragma once
// Copies a program with noise nodes drawn from a gate-noise table: after every
// gate without controls, before every measurement (code 100) and after every
// reset (code 101). Each Kraus noise node is preceded by the process-wide
// debug node, which saves the state its operator is chosen from.
#include <cstddef>
#include <memory>
#include <vector>

#include "Core/QuantumCircuit/QNodeDeepCopy.h"
#include "Core/VirtualQuantumProcessor/NoiseQPU/NoiseModel.h"

namespace Vessan {

class NoiseProgGenerator : public QNodeDeepCopy
{
public:
    QProg generateNoisyProg(const NoiseModel& noise, std::shared_ptr<AbstractQuantumProgram> prog);

    void execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent) override;
    void execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent) override;

    GateNoiseTable noiseTable;
};

// Appends the noise nodes drawn for one gate (or measurement) on the qubits.
void insertGateNoise(int code, const QVec& qubits, const GateNoiseTable& table, AbstractNodeManager& parent);
// Appends the noise node drawn for one reset.
void insertResetNoise(int code, const QVec& qubits, const GateNoiseTable& table, AbstractNodeManager& parent);

// The qubits' physical addresses, in order.
std::vector<std::size_t> qubitAddresses(const QVec& qubits);
// For each address, the first qubit of the list with that address.
QVec selectQubitsByAddress(const QVec& qubits, const std::vector<std::size_t>& addresses);

} // namespace Vessan
