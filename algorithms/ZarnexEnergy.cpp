// The energy of parameters: the state program, the expectation values (whole or
// by measurement groups), the loss the optimizer calls and the optimisation.
#include "algorithms/Zarnex.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "Components/Optimizer/GAQPSO.h"
#include "Components/Optimizer/OptimizerFactory.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Utilities/Compiler/QProgToTavrenIR.h"
#include "algorithms/ZarnexLog.h"
#include "ansatzs/LinearEvolution.h"

namespace Vessan {

// ---------------------------------------------------------------- expectation

QProg Zarnex::stateProgram(const QVec& qubits, const std::vector<double>& para, AbstractAnsatz* circuitAnsatz)
{
    // This check stands outside the try, so its error reaches the caller without the ansatz
    // wording added below.
    requireMachineQubits(qubits, circuitAnsatz);
    QCircuit circuit;
    try {
        // The parameters enter the program only here. An exception from the ansatz is rethrown
        // with ansatzSource() in its text, so the message tells which ansatz could not be built.
        circuit = circuitAnsatz->circuit(para);
    } catch (const std::exception& error) {
        throw std::runtime_error("ERROR: the ansatz circuit (" + ansatzSource() + ") cannot be built: " + error.what());
    }
    QProg prog;
    // The order matters: init_circuit prepares the state the ansatz acts on, and the barrier over
    // the given qubits closes the program before the measurement code adds to it or runs it.
    prog << init_circuit << circuit << BARRIER(qubits);
    return prog;
}

// Tries the prepared form first and falls back to the machine when there is none or when it
// refuses these parameters. The three integers are ignored. With total set, term_values keeps its
// old content on both ways; without it, term_values ends up with one value per Hamiltonian term.
double Zarnex::getExpectationValue(int, int, int, const QVec& qubits, const PauliHamiltonian& hamiltonian,
                                   const std::vector<double>& para, AbstractAnsatz* circuitAnsatz, bool total)
{
    if (LinearEvolution* fast = calledFastEnergy(hamiltonian, qubits, circuitAnsatz)) {
        double energy = 0.0;
        if (total && fast->energy(para, energy))
            return energy;
        if (!total && fastTermValues(*fast, hamiltonian, qubits, para, energy)) {
            // The energy from fastTermValues is replaced by the sum over term_values, the same sum
            // that measuredExpectation forms. Coefficients 0.5 and -0.2 with term values 1 and 0.5
            // give 0.5 - 0.1 = 0.4.
            energy = 0.0;
            for (std::size_t i = 0; i < hamiltonian.size(); ++i)
                energy += hamiltonian[i].second * term_values[i];
            return energy;
        }
    }
    return measuredExpectation(qubits, hamiltonian, para, circuitAnsatz, total);
}

// Runs the circuit on the machine without trying the prepared form, which makes it the fallback
// for the methods that do. The state program is built before show_circuit is looked at, so a wrong
// qubit list or ansatz is reported before a circuit is printed.
double Zarnex::measuredExpectation(const QVec& qubits, const PauliHamiltonian& hamiltonian,
                                   const std::vector<double>& para, AbstractAnsatz* circuitAnsatz, bool total)
{
    QProg prog = stateProgram(qubits, para, circuitAnsatz);
    if (show_circuit) {
        QProg shown;
        // The printed circuit has each parameter at 1.0; only the number of parameters is taken
        // from para, not their values.
        shown << init_circuit << circuitAnsatz->circuit(std::vector<double>(para.size(), 1.0)) << BARRIER(qubits);
        std::cout << "----------------- circuit -------------------\n"
                  << transformQProgToTavrenIR(shown, machine.get()) << "\n------------------------------------\n";
        fail("Display the ansatz circuit only");
    }
    // The machine forms the whole sum itself here, so no term values are stored. The number of
    // shots is handed over only with a noise configuration.
    if (total)
        return noise_config_set ? machine->getHamiltonianExpectation(prog, hamiltonian, qubits, static_cast<int>(shots))
                                : machine->getHamiltonianExpectation(prog, hamiltonian, qubits);
    // Values of an earlier call are dropped, and the vector gets one slot per term in the order of
    // the Hamiltonian, which the sum below relies on when it pairs coefficient i with value i.
    term_values.assign(hamiltonian.size(), 0.0);
    if (noise_config_set)
        machine->getHamiltonianExpectation(prog, hamiltonian, qubits, term_values, static_cast<int>(shots));
    else
        machine->getHamiltonianExpectation(prog, hamiltonian, qubits, term_values);
    double energy = 0.0;
    for (std::size_t i = 0; i < hamiltonian.size(); ++i)
        energy += hamiltonian[i].second * term_values[i];
    return energy;
}

// Makes a measurement plan for this call alone. Code that evaluates the same groups repeatedly
// should keep one plan and go through groupedEnergy, as the optimisation does.
double Zarnex::getExpectationValue(int, int, int, const QVec& qubits, const PauliGroupMap& groups,
                                   const std::vector<double>& para, AbstractAnsatz* circuitAnsatz)
{
    return groupedEnergy(qubits, MeasurementPlan(groups, qubits, exp_inverse), para, circuitAnsatz);
}

double Zarnex::groupedEnergy(const QVec& qubits, const MeasurementPlan& plan, const std::vector<double>& para,
                             AbstractAnsatz* circuitAnsatz)
{
    QProg prog = stateProgram(qubits, para, circuitAnsatz);
    // Shots only on a machine set up with a noise configuration; exact otherwise.
    return plan.expectation(*machine, prog, qubits, noise_config_set ? static_cast<int>(shots) : -1);
}

// ---------------------------------------------------------------- loss and optimizer

double Zarnex::evaluateEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                              const std::vector<double>& para, AbstractAnsatz* circuitAnsatz,
                              const MeasurementPlan* plan)
{
    // Without grouping, the last argument picks the kind of evaluation: the NOISE backend asks for
    // the whole sum, while the other backends go term by term and so refresh term_values.
    if (pauli_group == "none")
        return measuredExpectation(qubits, hamiltonian, para, circuitAnsatz, backend == NOISE);
    if (plan)
        return groupedEnergy(qubits, *plan, para, circuitAnsatz);
    // Reached when grouping is on but the caller has no plan. The terms are then grouped again on
    // each call, which is why the optimisation passes its plan in.
    const MeasurementPlan own(groupPauliTerms(hamiltonian, static_cast<int>(qubits.size())), qubits, exp_inverse);
    return groupedEnergy(qubits, own, para, circuitAnsatz);
}

// One loss evaluation for callers outside the driver's own optimisation. The result is the energy
// with an empty string beside it, and grad is filled in place. Without grouping it prefers the
// prepared form kept between calls; with grouping the caller must supply the groups.
std::pair<std::string, double> Zarnex::getLossFuncValue(int index, const std::vector<double>& para,
                                                        std::vector<double>& grad, std::size_t iter,
                                                        std::size_t fcall, const PauliOperator& hamiltonian,
                                                        const PauliGroupMap& groups, const QVec& qubits,
                                                        AbstractAnsatz* circuitAnsatz)
{
    const PauliHamiltonian terms = hamiltonian.to_hamiltonian_or_throw();
    if (pauli_group == "none") {
        if (LinearEvolution* fast = calledFastEnergy(terms, qubits, circuitAnsatz))
            return calledLossValue(*fast, index, para, grad, iter, fcall, terms, qubits, circuitAnsatz);
        return lossValue(index, para, grad, iter, fcall, terms, qubits, circuitAnsatz);
    }
    // Groups without terms would measure nothing and give the energy 0.
    if (groups.empty())
        throw std::runtime_error("ERROR: pauli_group is " + pauli_group + " but no measurement groups are given");
    // The plan lives on the stack, and lossValue uses the pointer only while it runs, so nothing
    // may keep it after this call.
    const MeasurementPlan plan(groups, qubits, exp_inverse);
    return lossValue(index, para, grad, iter, fcall, terms, qubits, circuitAnsatz, &plan);
}

std::pair<std::string, double> Zarnex::getLossFuncValue(int index, const std::vector<double>& para,
                                                        std::vector<double>& grad, std::size_t iter,
                                                        std::size_t fcall, const PauliOperator& hamiltonian,
                                                        const QVec& qubits, AbstractAnsatz* circuitAnsatz)
{
    // This changes the setting of the driver, not just of this call. It has to come first, since
    // the empty group map passed on would otherwise be rejected by the overload that takes groups.
    setPauliGroup("none");
    return getLossFuncValue(index, para, grad, iter, fcall, hamiltonian, PauliGroupMap(), qubits, circuitAnsatz);
}

// The steps build on each other: the energy is the base point of the differences, and the record
// comes last because it stores the finished gradient.
std::pair<std::string, double> Zarnex::lossValue(int index, const std::vector<double>& para,
                                                 std::vector<double>& grad, std::size_t iter, std::size_t fcall,
                                                 const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                                 AbstractAnsatz* circuitAnsatz, const MeasurementPlan* plan)
{
    const char* where = "Zarnex::getLossFuncValue";
    checkInterrupt();
    const double energy = lossEnergy(hamiltonian, qubits, para, circuitAnsatz, plan);
    if (print_iters)
        ZARNEX_LOG(where, info, "iter = {} fcall =  {} energy = {:12.8f}", iter, fcall, energy);
    // The gradient is computed only if grad has one slot per parameter; with another size it stays
    // as it came. The circuit differences run only when the prepared form returned false, since a
    // true result means that grad is already filled.
    if (!para.empty() && grad.size() == para.size() && !fastForwardDifferences(para, energy, grad))
        circuitDifferences(hamiltonian, qubits, para, energy, circuitAnsatz, plan, grad);
    recordLoss(index, iter, fcall, energy, para, grad);
    return {std::string(), energy};
}

// Forward differences with one more energy evaluation per parameter. With a step of 0.01, an
// energy of -1.10 and a shifted energy of -1.09, the entry is 0.01 / 0.01 = 1.
void Zarnex::circuitDifferences(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                const std::vector<double>& para, double energy, AbstractAnsatz* circuitAnsatz,
                                const MeasurementPlan* plan, std::vector<double>& grad)
{
    std::vector<double> shifted = para;
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        shifted[i] += gradient_step;
        const double value = evaluateEnergy(hamiltonian, qubits, shifted, circuitAnsatz, plan);
        grad[i] = (value - energy) / gradient_step;
        // The shift is taken back before the next parameter moves, so each evaluation differs from
        // para in one entry, apart from rounding.
        shifted[i] -= gradient_step;
    }
}

void Zarnex::recordLoss(int index, std::size_t iter, std::size_t fcall, double energy,
                        const std::vector<double>& para, const std::vector<double>& grad)
{
    if (recordsTask()) {
        writeProgress(index, iter, fcall, energy, restored_init_para, para, grad);
        // The call count goes into the column that openIterationRecord names "index". This record
        // does not pass through storeRecord, so a failure has to be logged and flagged here;
        // writeProgress flags its own.
        if (!iteration_record.insertValue(static_cast<int>(fcall), iter, energy, para, grad)) {
            ZARNEX_LOG("Zarnex::getLossFuncValue", err, "cannot write the iteration record of geometry {}", index);
            records_failed = true;
        }
    }
    // The history grows also for tasks that write no records.
    energy_history.push_back(energy);
}

// Sets up the optimizer, hands it lossValue as its function and runs it. The driver and
// circuitAnsatz are captured as plain pointers, so both must outlive the run.
QOptimizationResult Zarnex::getOptimizedData(int index, const std::vector<double>& para,
                                             const PauliOperator& hamiltonian, const QVec& qubits,
                                             AbstractAnsatz* circuitAnsatz)
{
    std::unique_ptr<AbstractOptimizer> runner;
    if (optimizer == "GAQPSO")
        runner = std::make_unique<GAQPSO>();
    else
        runner = OptimizerFactory::makeOptimizer(optimizer);
    runner->setMaxIter(iters);
    runner->setMaxFCalls(fcalls);
    runner->setXatol(xatol);
    runner->setFatol(fatol);
    runner->setDisp(disp);
    runner->setOptionalPara(optimizer_options);
    const PauliHamiltonian terms = hamiltonian.to_hamiltonian_or_throw();
    // The groups, and how they are measured, are settled once for the whole optimisation.
    std::shared_ptr<const MeasurementPlan> plan;
    // Copies of the function below share this plan through the shared pointer. Without grouping it
    // stays null, and evaluateEnergy never looks at it.
    if (pauli_group != "none")
        plan = std::make_shared<const MeasurementPlan>(groupPauliTerms(terms, static_cast<int>(qubits.size())),
                                                       qubits, exp_inverse);
    const QVec closureQubits = qubits;
    runner->registerFunc(
        [this, index, terms, closureQubits, circuitAnsatz, plan](const std::vector<double>& x,
                                                                 std::vector<double>& grad, std::size_t iter,
                                                                 std::size_t fcall) {
            // Calls lossValue directly and not getLossFuncValue, so the evaluations use
            // fast_energy and the plan made here.
            return lossValue(index, x, grad, iter, fcall, terms, closureQubits, circuitAnsatz, plan.get());
        },
        para);
    energy_history.clear();
    // The run's own prepared form takes the memory of one made for calls.
    called_fast.reset();
    // The flag must fall together with the pointer. Left set, a later call with the same key would
    // read the empty pointer as "no fast form possible".
    called_fast_made = false;
    fast_energy = makeFastEnergy(terms, closureQubits, circuitAnsatz);
    try {
        runner->exec();
    } catch (...) {
        // Also on an interrupt or an error the prepared form has to go, because calledFastEnergy
        // returns null for as long as fast_energy exists.
        endFastEnergy();
        throw;
    }
    endFastEnergy();
    QOptimizationResult result = runner->getResult();
    // A run without a value (a swarm of zero runs) is no energy.
    if (!std::isfinite(result.fun_val))
        throw std::runtime_error("ERROR: the optimizer " + optimizer + " gave no finite energy");
    return result;
}

} // namespace Vessan
