#pragma once
// Kraus noise nodes: the node holds a channel's Kraus operators and chooses
// one from the state vector saved by the debug node in front of it, every
// time it is executed (a loop body draws afresh on each pass).
#include <cstddef>
#include <memory>
#include <vector>

#include "Core/QuantumCircuit/QNoiseNode.h"

namespace Vessan {

class AbstractOpsGenerator
{
public:
    virtual ~AbstractOpsGenerator() = default;
    virtual QStat generateOp() = 0;
};

namespace NoiseGateGenerator {

class KrausOpGenerator : public AbstractOpsGenerator
{
public:
    KrausOpGenerator() = default;
    KrausOpGenerator(std::vector<std::size_t> addresses, std::vector<QStat> ops)
        : qubits(std::move(addresses)), krausOps(std::move(ops))
    {
    }
    // One operator drawn by its probability on the saved state (gate-noise
    // engine), divided by the square root of that probability.
    QStat generateOp() override;

    std::vector<std::size_t> qubits;
    std::vector<QStat> krausOps;
};

} // namespace NoiseGateGenerator

using NoiseGateGenerator::KrausOpGenerator;

template <typename Generator>
class DynamicTavrenNoise : public TavrenNoise
{
public:
    DynamicTavrenNoise(QVec qubits, Generator generator)
        : TavrenNoise(std::move(qubits), QStat()), generator(std::move(generator))
    {
    }
    QStat getOps() override { return generator.generateOp(); }
    std::shared_ptr<QNode> clone() const override
    {
        return std::make_shared<DynamicTavrenNoise>(qubits, generator);
    }

private:
    Generator generator;
};

std::shared_ptr<QNode> makeKrausNoiseNode(QVec qubits, const KrausOpGenerator& generator);

// ||K psi||^2 on the saved state for the addresses (one or two; the first
// address is the low bit of K's index).
double krausOpProbability(const std::vector<std::size_t>& addresses, const QStat& kraus);

} // namespace Vessan
