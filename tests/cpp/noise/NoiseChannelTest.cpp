// Averaged trajectories converge to the exact density matrix of the noise
// channels (NumPy, make_noise_references.py): on the noisy machine, where the
// back end applies the noise, and on the OpenMP machine running a copy of the
// program with noise nodes inserted.
#include <memory>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QReset.h"
#include "Core/QuantumMachine/IdealQVM.h"
#include "Core/QuantumMachine/NoiseProgGenerator.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "NoiseTestSupport.h"

namespace Vessan::noisetest {

namespace {

constexpr int kTrajectories = 3000;
constexpr double kSigmas = 5.0;

// Names are matched one by one and a name not listed comes back as S, so a new gate name in the
// reference data needs its own branch here. A rotation without an angle throws at angles.at(0).
QGate gateOf(const RefStep& step, QVec& q)
{
    const std::string& name = step.name;
    Qubit* a = q[step.qubits[0]];
    if (name == "CNOT")
        return CNOT(a, q[step.qubits[1]]);
    if (name == "CZ")
        return CZ(a, q[step.qubits[1]]);
    if (name == "RX")
        return RX(a, step.angles.at(0));
    if (name == "RY")
        return RY(a, step.angles.at(0));
    if (name == "RZ")
        return RZ(a, step.angles.at(0));
    if (name == "H")
        return H(a);
    if (name == "X")
        return X(a);
    if (name == "Y")
        return Y(a);
    if (name == "Z")
        return Z(a);
    return S(a);
}

// Qubit k is measured into classical bit k, so bits needs an entry for each measured qubit index.
// Any kind other than gate and measure is appended as a reset.
QProg programOf(const RefCircuit& c, QVec& q, std::vector<ClassicalCondition>& bits)
{
    QProg prog;
    for (const RefStep& step : c.steps) {
        if (step.kind == "gate")
            prog << gateOf(step, q);
        else if (step.kind == "measure")
            prog << Measure(q[step.qubits[0]], bits[step.qubits[0]]);
        else
            appendReset(prog, q[step.qubits[0]]);
    }
    return prog;
}

// Relies on the two-qubit codes forming one run of the enum, from CU_GATE to P11_GATE. The answer
// sets how many qubits a noise record is built for.
bool twoQubitCode(int code)
{
    return code >= CU_GATE && code <= P11_GATE;
}

} // namespace

TEST(NoiseChannels, NoisyMachineTrajectoriesAverageToTheChannel)
{
    const std::vector<RefCircuit> circuits = referenceCircuits();
    // Without this floor an empty or shortened fixture would let the loop below pass with nothing
    // compared.
    ASSERT_GE(circuits.size(), 9u);
    for (const RefCircuit& c : circuits) {
        SCOPED_TRACE(c.name);
        NoiseQVM machine;
        for (const RefNoise& n : c.noise)
            machine.set_gate_noise(static_cast<NOISE_MODEL>(n.model), static_cast<GateType>(n.code), n.p);
        machine.init();
        machine.seedNoise(1000 + c.qubits);
        QVec q = machine.allocateQubits(c.qubits);
        std::vector<ClassicalCondition> bits = machine.allocateCBits(c.qubits);
        QProg prog = programOf(c, q, bits);
        DensityAverage average(std::size_t{1} << c.qubits);
        for (int t = 0; t < kTrajectories; ++t) {
            // A run leaves the state of a single trajectory. Only the average over many of them
            // approaches the mixed state in c.rho, so the state is added after every run.
            machine.runAndGetResultMap(prog, NoiseModel());
            average.add(machine.getQState());
        }
        average.expectNear(c.rho, kSigmas);
    }
}

TEST(NoiseChannels, InsertedNoiseNodesAverageToTheChannel)
{
    // Both engines are seeded once for the whole loop and not per circuit, so skipping or
    // reordering circuits changes the draws of the later ones.
    seedNoiseEngines(77);
    seedUniformRandom(78);
    for (const RefCircuit& c : referenceCircuits()) {
        // Reset noise as nodes is a Kraus set only (the insertion refuses a Pauli list).
        if (c.name == "reset")
            continue;
        SCOPED_TRACE(c.name);
        NoiseModel model;
        for (const RefNoise& n : c.noise) {
            NoiseErrorRecord record;
            record.setNoiseModel(static_cast<NOISE_MODEL>(n.model), n.p, twoQubitCode(n.code) ? 2 : 1);
            model.getGateNoiseTable().addError(n.code, record, {});
        }
        CPUQVM machine;
        machine.init();
        QVec q = machine.allocateQubits(c.qubits);
        std::vector<ClassicalCondition> bits = machine.allocateCBits(c.qubits);
        QProg prog = programOf(c, q, bits);
        DensityAverage average(std::size_t{1} << c.qubits);
        for (int t = 0; t < kTrajectories; ++t) {
            // The operator of a bit flip node is fixed when the node is inserted, so a program
            // generated once would repeat the same draw in every run. Generating it inside the
            // loop gives each trajectory its own draws.
            QProg noisy = NoiseProgGenerator().generateNoisyProg(model, prog.getImplementationPtr());
            machine.runAndGetResultMap(noisy, NoiseModel());
            average.add(machine.getQState());
        }
        average.expectNear(c.rho, kSigmas);
    }
}

} // namespace Vessan::noisetest
