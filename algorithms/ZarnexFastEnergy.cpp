// The loss's energies on the ideal machine when the ansatz is a product of
// Pauli exponentials linear in its parameters: the rotations, the
// Hartree-Fock start state and the Hamiltonian are prepared once per
// optimisation; every evaluation then only sets angles. The circuit's gates
// are the same; only how its state is computed differs. Wherever the fast
// form might not give the circuit's state, the machine computes the energy.
// Near the operators' cutoff the angles come from that evaluation's generator.
#include <algorithm>
#include <cstdint>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/Variational/PauliEvolutionEnergy.h"
#include "algorithms/Zarnex.h"
#include "ansatzs/LinearEvolution.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "utils/LoggerHolder.h"

namespace Vessan {

namespace {

std::size_t highestAddress(const QVec& qubits, std::size_t highest)
{
    for (Qubit* qubit : qubits)
        highest = std::max(highest, qubit->getQubitAddr());
    return highest;
}

std::vector<std::size_t> addresses(const QVec& qubits)
{
    std::vector<std::size_t> result;
    result.reserve(qubits.size());
    for (Qubit* qubit : qubits)
        result.push_back(qubit->getQubitAddr());
    return result;
}

} // namespace

std::unique_ptr<LinearEvolution> Zarnex::makeFastEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                                        AbstractAnsatz* circuitAnsatz)
{
    if (!machine || !circuitAnsatz || show_circuit || noise_config_set || pauli_group != "none" ||
        (backend != CPU && backend != CPU_SINGLE_THREAD) || !dynamic_cast<QVM*>(machine.get()) || qubits.empty())
        return nullptr;
    requireMachineQubits(qubits, circuitAnsatz);
    LinearPauliRotations rotations;
    GeneratorRows rows;
    if (!linearRotations(*circuitAnsatz, circuitAnsatz->getParaNum(), rotations, &rows))
        return nullptr;
    const std::size_t stateQubits = highestAddress(circuitAnsatz->qubits(), highestAddress(qubits, 0)) + 1;
    if (stateQubits >= 40)
        return nullptr;
    // The start state is the machine's own run of the Hartree-Fock circuit.
    QProg prog;
    prog << init_circuit << BARRIER(qubits);
    machine->runAndGetResultMap(prog, NoiseModel());
    QStat start = machine->getQState();
    machine->initState({}, {});
    const std::uint64_t dim = std::uint64_t(1) << stateQubits;
    if (start.empty() || start.size() > dim)
        return nullptr;
    start.resize(dim, qcomplex_t(0.0));
    CompiledHamiltonian compiled(hamiltonian, addresses(qubits), stateQubits);
    auto energy = std::make_unique<PauliEvolutionEnergy>(std::move(start), std::move(rotations), std::move(compiled));
    if (backend == CPU_SINGLE_THREAD)
        energy->setThreads(1);
    return std::make_unique<LinearEvolution>(*circuitAnsatz, std::move(rows), std::move(energy));
}

double Zarnex::lossEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits, const std::vector<double>& para,
                          AbstractAnsatz* circuitAnsatz, const MeasurementPlan* plan)
{
    double energy = 0.0;
    if (fast_energy && fast_energy->energy(para, energy))
        return energy;
    return evaluateEnergy(hamiltonian, qubits, para, circuitAnsatz, plan);
}

bool Zarnex::fastForwardDifferences(const std::vector<double>& para, double energy, std::vector<double>& grad)
{
    if (!fast_energy || !fast_energy->shiftedEnergies(para, gradient_step, shifted_energies))
        return false;
    for (std::size_t i = 0; i < grad.size(); ++i)
        grad[i] = (shifted_energies[i] - energy) / gradient_step;
    return true;
}

void Zarnex::endFastEnergy()
{
    if (fast_energy) {
        const LinearEvolution::Counts& c = fast_energy->counts();
        chemLog(__FILE__, __LINE__, "Zarnex::getOptimizedData", spdlog::level::trace,
                "fast energies: {} ({} near the cutoff), {} left to the circuit; fast gradients: {} ({} near the "
                "cutoff), {} left to the circuit; generator builds: {}",
                c.energies, c.energiesNearCutoff, c.energiesRefused, c.gradients, c.gradientsNearCutoff,
                c.gradientsRefused, c.generatorBuilds);
    }
    fast_energy.reset();
}

} // namespace Vessan
