// The loss's energies on the ideal machine when the ansatz is a product of
// Pauli exponentials linear in its parameters: the rotations, the
// Hartree-Fock start state and the Hamiltonian are prepared once per
// optimisation; every evaluation then only sets angles. The circuit's gates
// are the same; only how its state is computed differs. Wherever the fast
// form might not give the circuit's state, the machine computes the energy.
// Near the operators' cutoff the angles come from that evaluation's generator.
#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumMachine/PauliTermValues.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/Variational/PauliEvolutionEnergy.h"
#include "algorithms/Zarnex.h"
#include "algorithms/ZarnexLog.h"
#include "ansatzs/LinearEvolution.h"
#include "utils/logger/LoggerHolder.h"

namespace Vessan {

namespace {

// Takes a starting value so that calls can be nested over several qubit lists; an empty list gives
// that value back.
std::size_t highestAddress(const QVec& qubits, std::size_t highest)
{
    for (Qubit* qubit : qubits)
        highest = std::max(highest, qubit->getQubitAddr());
    return highest;
}

// Keeps the order of the list. The same qubits in another order give another vector, and so
// another key in calledFastEnergy.
std::vector<std::size_t> addresses(const QVec& qubits)
{
    std::vector<std::size_t> result;
    result.reserve(qubits.size());
    for (Qubit* qubit : qubits)
        result.push_back(qubit->getQubitAddr());
    return result;
}

} // namespace

// The prepared form stands only for an exact, ungrouped run on the two CPU backends. show_circuit
// rules it out because the circuit is printed in measuredExpectation, which a fast energy would
// bypass.
bool Zarnex::fastEnergyApplies(const QVec& qubits, AbstractAnsatz* circuitAnsatz) const
{
    return machine && circuitAnsatz && !show_circuit && !noise_config_set && pauli_group == "none" &&
           (backend == CPU || backend == CPU_SINGLE_THREAD) && dynamic_cast<QVM*>(machine.get()) && !qubits.empty();
}

QStat Zarnex::startState(const QVec& qubits, std::uint64_t dim)
{
    // The start state is the machine's own run of the Hartree-Fock circuit.
    QProg prog;
    prog << init_circuit << BARRIER(qubits);
    machine->runAndGetResultMap(prog, NoiseModel());
    QStat start = machine->getQState();
    machine->initState({}, {});
    // An empty vector is the sign for "no usable start state", which makeFastEnergy turns into
    // null.
    if (start.empty() || start.size() > dim)
        return QStat();
    // Added entries get amplitude zero, so the norm stays the same: 4 amplitudes for a three-qubit
    // evaluation become 8, the last four of them zero.
    start.resize(dim, qcomplex_t(0.0));
    return start;
}

// Each condition that fails gives null, not an error, and the callers then let the machine compute
// the energy. The result owns the start state, rotations and compiled Hamiltonian that are moved
// into it.
std::unique_ptr<LinearEvolution> Zarnex::makeFastEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                                        AbstractAnsatz* circuitAnsatz)
{
    if (!fastEnergyApplies(qubits, circuitAnsatz))
        return nullptr;
    requireMachineQubits(qubits, circuitAnsatz);
    LinearPauliRotations rotations;
    GeneratorRows rows;
    if (!linearRotations(*circuitAnsatz, circuitAnsatz->getParaNum(), rotations, &rows))
        return nullptr;
    // The state must reach the highest address used by either list, whether or not the addresses
    // between are used. With addresses 0, 1 and 5 it spans 6 qubits.
    const std::size_t stateQubits = highestAddress(circuitAnsatz->qubits(), highestAddress(qubits, 0)) + 1;
    // Must stand before the shift below, since shifting a 64-bit one by 64 or more is undefined.
    // It also refuses large registers before the start circuit is run.
    if (stateQubits >= 40)
        return nullptr;
    QStat start = startState(qubits, std::uint64_t(1) << stateQubits);
    if (start.empty())
        return nullptr;
    CompiledHamiltonian compiled(hamiltonian, addresses(qubits), stateQubits);
    auto energy = std::make_unique<PauliEvolutionEnergy>(std::move(start), std::move(rotations), std::move(compiled));
    if (backend == CPU_SINGLE_THREAD)
        energy->setThreads(1);
    return std::make_unique<LinearEvolution>(*circuitAnsatz, std::move(rows), std::move(energy));
}

// The Hamiltonian is compared last because it can be the longest part, and a difference in a short
// field ends the comparison earlier.
bool Zarnex::CalledFastKey::operator==(const CalledFastKey& other) const
{
    return machine == other.machine && ansatz == other.ansatz && kind == other.kind && electrons == other.electrons &&
           paraCount == other.paraCount && backend == other.backend && qubits == other.qubits &&
           ansatzQubits == other.ansatzQubits && options == other.options && hamiltonian == other.hamiltonian;
}

// Keeps one prepared form between separate calls. It is rebuilt when the key or the start state
// changes, and dropped while an optimisation holds its own or when the fast form does not apply.
LinearEvolution* Zarnex::calledFastEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                          AbstractAnsatz* circuitAnsatz)
{
    if (fast_energy || !fastEnergyApplies(qubits, circuitAnsatz)) {
        called_fast.reset();
        called_fast_made = false;
        return nullptr;
    }
    requireMachineQubits(qubits, circuitAnsatz);
    // Terms past the qubit list are the circuit's to report.
    for (const auto& [term, coefficient] : hamiltonian)
        if (!term.empty() && term.rbegin()->first >= qubits.size())
            return nullptr;
    CalledFastKey key;
    key.machine = machine.get();
    key.ansatz = circuitAnsatz;
    // The address alone is not enough: an ansatz can be changed in place, or a new one can get the
    // address of a deleted one. Type, electrons, parameter count, options and qubits tell these
    // apart.
    key.kind = typeid(*circuitAnsatz).name();
    key.electrons = circuitAnsatz->electrons();
    key.paraCount = circuitAnsatz->getParaNum();
    key.options = circuitAnsatz->options();
    key.qubits = addresses(qubits);
    key.ansatzQubits = addresses(circuitAnsatz->qubits());
    key.hamiltonian = hamiltonian;
    key.backend = backend;
    if (called_fast_made && key == called_key) {
        // A null result is remembered too, so an ansatz that has no fast form is not prepared
        // again on each call.
        if (!called_fast)
            return nullptr;
        const QStat& start = called_fast->evaluator().startState();
        // init_circuit is not part of the key. The start state is therefore run again and compared
        // with the stored one, and a difference leads to a rebuild.
        if (startState(qubits, start.size()) == start)
            return called_fast.get();
    }
    // Freed before the new form is made, so two state vectors are not held at once.
    called_fast.reset();
    called_fast = makeFastEnergy(hamiltonian, qubits, circuitAnsatz);
    called_key = std::move(key);
    called_fast_made = true;
    return called_fast.get();
}

bool Zarnex::fastTermValues(LinearEvolution& fast, const PauliHamiltonian& hamiltonian, const QVec& qubits,
                            const std::vector<double>& para, double& energy)
{
    // The energy call comes first because it leaves the evaluator in the state for para, from
    // which the term values are read. On false, term_values is untouched.
    if (!fast.energy(para, energy))
        return false;
    const QStat& state = fast.evaluator().state();
    term_values.assign(hamiltonian.size(), 0.0);
    exactPauliTermValues(state.data(), state.size(), hamiltonian, qubits, term_values);
    return true;
}

// The counterpart of lossValue for the form kept between calls. It also has to leave term_values
// as the circuit's way would, which costs one more evaluation after the gradient.
std::pair<std::string, double> Zarnex::calledLossValue(LinearEvolution& fast, int index,
                                                       const std::vector<double>& para, std::vector<double>& grad,
                                                       std::size_t iter, std::size_t fcall,
                                                       const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                                       AbstractAnsatz* circuitAnsatz)
{
    checkInterrupt();
    double energy = 0.0;
    // No optimisation form exists on this path, so lossValue goes to the circuit for both energy
    // and gradient.
    if (!fastTermValues(fast, hamiltonian, qubits, para, energy))
        return lossValue(index, para, grad, iter, fcall, hamiltonian, qubits, circuitAnsatz);
    if (print_iters)
        ZARNEX_LOG("Zarnex::getLossFuncValue", info, "iter = {} fcall =  {} energy = {:12.8f}", iter, fcall, energy);
    if (!para.empty() && grad.size() == para.size()) {
        if (fast.shiftedEnergies(para, gradient_step, shifted_energies)) {
            for (std::size_t i = 0; i < grad.size(); ++i)
                grad[i] = (shifted_energies[i] - energy) / gradient_step;
            // The circuit's differences leave the term values at the last shifted point.
            std::vector<double> last = para;
            // With parameters 0.1 and 0.2 and a step of 0.01, the term values are taken at 0.1 and
            // 0.21.
            last.back() += gradient_step;
            double unused = 0.0;
            if (!fastTermValues(fast, hamiltonian, qubits, last, unused))
                measuredExpectation(qubits, hamiltonian, last, circuitAnsatz, false);
        } else {
            // No plan is needed, as this path is taken only without grouping. The circuit
            // differences refresh term_values themselves, ending at the last shifted point.
            circuitDifferences(hamiltonian, qubits, para, energy, circuitAnsatz, nullptr, grad);
        }
    }
    recordLoss(index, iter, fcall, energy, para, grad);
    return {std::string(), energy};
}

// A refusal counts for this one evaluation only; the next one tries the prepared form again.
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
    // Relies on lossValue having checked that grad and para have the same size.
    for (std::size_t i = 0; i < grad.size(); ++i)
        grad[i] = (shifted_energies[i] - energy) / gradient_step;
    return true;
}

void Zarnex::endFastEnergy()
{
    if (fast_energy) {
        // This is a reference into the object that is reset below, so the counts must be logged
        // first. Without a prepared form the method does nothing.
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
