// The driver object, the run over geometries, the per-geometry VQE, the loss
// function, the initial state and the molecule preparation.
#include "algorithms/Zarnex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <ctime>
#include <stdexcept>

#include "Components/Optimizer/GAQPSO.h"
#include "Components/Optimizer/OptimizerFactory.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/Utilities/Compiler/QProgToTavrenIR.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "algorithms/ZarnexIO.h"
#include "ansatzs/LinearEvolution.h"
#include "ansatzs/AnsatzFactory.h"
#include "geometry/CCParameters.h"
#include "geometry/CCSD.h"
#include "geometry/KS.h"
#include "geometry/Mole.h"
#include "utils/LoggerHolder.h"
#include "utils/tools/ChemUtils.h"
#include "utils/tools/OperatorText.h"

// Logs with the call site's file and line.
#define ZARNEX_LOG(function, severity, ...) \
    chemLog(__FILE__, __LINE__, function, spdlog::level::severity, __VA_ARGS__)

namespace Vessan {
namespace {

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void logValues(const char* function, const std::vector<double>& values)
{
    for (double value : values)
        ZARNEX_LOG(function, info, "\t\t{:.6f}", value);
}

// Spin-orbital occupations of the Hartree-Fock state: interleaved (alpha 2p,
// beta 2p + 1) or, reordered, all alpha orbitals before all beta ones.
std::vector<std::uint64_t> occupations(std::size_t n, std::size_t e, bool blocked)
{
    std::vector<std::uint64_t> occ(n, 0);
    if (!blocked) {
        for (std::size_t i = 0; i < e; ++i)
            occ[i] = 1;
        return occ;
    }
    for (std::size_t j = 0; j < e / 2; ++j) {
        occ[j] = 1;
        occ[j + n / 2] = 1;
    }
    if (e % 2 == 1)
        occ[e / 2] = 1;
    return occ;
}

// Qubits flipped by the X gates of the Hartree-Fock state under the mapping.
std::vector<bool> flippedQubits(const std::vector<std::uint64_t>& occ, MappingType kind)
{
    const std::size_t n = occ.size();
    std::vector<bool> flip(n, false);
    if (kind == Jordan_Wigner) {
        for (std::size_t i = 0; i < n; ++i)
            flip[i] = occ[i] == 1;
    } else if (kind == Parity) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            flip[i] = (sum += occ[i]) % 2 == 1;
    } else if (kind == Bravyi_Kitaev) {
        IndexMap tree;
        buildFenwickTree(0, n - 1, tree);
        for (std::size_t i = 0; i < n; ++i)
            flip[i] = subtreeSum(i, occ, tree) % 2 == 1;
    } else if (kind == SegmentParity) {
        IndexList indices(n);
        for (std::size_t i = 0; i < n; ++i)
            indices[i] = i;
        IndexMap tree;
        buildSegmentTree(indices, n % 2 == 0 ? defaultSegmentList(n) : std::vector<std::size_t>{n}, tree);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t count = occ[i];
            auto found = tree.find(i);
            if (found != tree.end())
                for (std::size_t j : found->second)
                    count += occ[j];
            flip[i] = count % 2 == 1;
        }
    }
    return flip;
}

// The qubits the ansatz is built on. After the two-qubit reduction the UCC ansatz
// needs the spin-orbital count: it builds its excitations over every spin orbital
// and reduces its generator as the Hamiltonian was reduced, so the generator never
// acts on the two positions past the register, which repeat its last qubit.
QVec ansatzRegister(const QVec& qubits, bool reduced, const std::string& ansatz)
{
    QVec registerQubits = qubits;
    if (reduced && ansatz == "ucc" && !qubits.empty())
        for (int k = 0; k < 2; ++k)
            registerQubits.push_back(qubits[qubits.size() - 1]);
    return registerQubits;
}

} // namespace

// ---------------------------------------------------------------- object

Zarnex::Zarnex() = default;

Zarnex::~Zarnex()
{
    // A machine still shared (by qubit handles Python holds) is released by its last owner.
    if (!machine || machine.use_count() > 1)
        return;
    try {
        machine->releaseResources();
    } catch (const std::exception&) {
        // A destructor reports nothing: the machine goes with the driver.
    }
}

// ---------------------------------------------------------------- setters

void Zarnex::setPauliGroup(std::string mode)
{
    if (mode.empty())
        mode = "none";
    mode = toLower(mode);
    if (mode != "none" && mode != "naive")
        throw std::runtime_error("Error: invalid pauli_group! Only none, naive are valid!");
    pauli_group = mode;
}

void Zarnex::setRealChip(const std::string& mode, const std::string& id, bool amend, bool chipMapping,
                         bool circuit_opt, bool log, int wait)
{
    if (mode != "wait" && mode != "submit" && mode != "query" && mode != "none")
        throw std::runtime_error("Error: only wait, submit, query or none is available!!!");
    if (wait < 0)
        throw std::runtime_error("Error: chip_wait should not be negative!!!");
    chip_mode = mode;
    chip_id = id;
    chip_amend = amend;
    chip_mapping = chipMapping;
    chip_circuit_opt = circuit_opt;
    chip_log = log;
    chip_wait = wait;
    if (!chipMapping)
        throw std::runtime_error("Error: chip_mapping = false not supported yet!!!");
}

void Zarnex::set_shots(long long n)
{
    if (n < 1 || n > 65535)
        throw std::runtime_error("ERROR: shots number should be in the range 1 and 65535");
    shots = n;
}

void Zarnex::checkInterrupt()
{
    if (interrupt_requested && interrupt_requested())
        throw RunInterrupted("ERROR: the run was interrupted by the user");
}

void Zarnex::fail(const std::string& message)
{
    writeErrorLog(message, 0);
    throw std::runtime_error(message);
}

// ---------------------------------------------------------------- run

std::string Zarnex::unbuiltCapability() const
{
    if (backend == GPU)
        return "ERROR: there is no GPU back end in this build (backend = gpu): use backend = cpu";
    return {};
}

bool Zarnex::exec()
{
    const char* where = "Zarnex::exec";
    if (task != "energy" && chip_mode != "none")
        throw std::runtime_error("ERROR: chip_mode is only for the energy task!!!");
    ZARNEX_LOG(where, trace, "VQE begins");
    if (task == "MD") {
        runMD();
        return true;
    }
    const std::string missing = unbuiltCapability();
    if (!missing.empty())
        fail(missing);
    // A run over nothing would end with success and no energy.
    if (hamiltonian.empty() && geoms.empty())
        fail("ERROR: no geometry is given: geoms = { ... } needs at least one molecule (or give a hamiltonian)");
    if (task.empty())
        ZARNEX_LOG(where, warn, "WARNING: no task is given: the energies are computed but no records are written");
    const std::int64_t start = steadyNanoseconds();
    initMachine();
    records_failed = false;
    const std::size_t count = hamiltonian.empty() ? geoms.size() : 0;
    energies.resize(count, 0.0);
    energy_errors.assign(count, std::string());
    std::size_t first = 0;
    if (restore)
        first = continueInterruptedRun();
    else if (recordsTask())
        discardRestorePoints(hamiltonian.empty() ? count : 1);
    // Per-geometry outcomes an earlier run left here no longer count.
    for (std::size_t i = first; i < count; ++i)
        writeErrorFile(kRunInProgressMessage, kRunInProgress, static_cast<int>(i) + 1, "");
    std::string collected;
    std::size_t failed = 0;
    for (std::size_t i = first; i < count; ++i) {
        const int index = static_cast<int>(i);
        writeBaseFile(static_cast<int>(count), index + 1);
        const bool recordsBefore = records_failed;
        records_failed = false;
        std::string message;
        try {
            checkInterrupt();
            energies[i] = runGeometry(geoms[i], index);
        } catch (const RunInterrupted& stop) {
            // The run ends here; the geometry's records stay as its last evaluation left them.
            writeErrorFile(stop.what(), 0, index + 1, "");
            throw;
        } catch (const std::exception& error) {
            message = error.what();
            if (message.empty())
                message = "Unknown exception";
        }
        if (message.empty() && records_failed)
            message = "ERROR: records of geometry " + std::to_string(index + 1) + " could not be written";
        records_failed = records_failed || recordsBefore;
        if (!message.empty()) {
            ++failed;
            energy_errors[i] = message;
            ZARNEX_LOG(where, err, "geometry {} failed: {}", index + 1, message);
        }
        if (error_status < 1) {
            writeErrorFile(message, 0, index + 1, "");
        } else {
            writeErrorFile(message, error_status, index + 1, chip_task_id);
            error_status = 0;
        }
        collected += (message.empty() ? std::string("null") : message) + ";";
    }
    // A continued run on a user-defined Hamiltonian has run it already.
    if (!hamiltonian.empty() && first == 0) {
        energies.assign(1, 0.0);
        energy_errors.assign(1, std::string());
        energies[0] = runGeometry("", 0);
    }
    const double elapsed = static_cast<double>(steadyNanoseconds() - start) / 1e9;
    if (chip_mode != "submit")
        ZARNEX_LOG(where, info, "PES time: {} s", elapsed);
    writeTextBlock(report, "error", collected, ";");
    write_output();
    // The run's status comes last, once everything it reports on is written.
    std::string outcome;
    if (failed > 0)
        outcome = "ERROR: " + std::to_string(failed) + " of " + std::to_string(count) +
                  " geometries failed; the first: " +
                  *std::find_if(energy_errors.begin(), energy_errors.end(),
                                [](const std::string& e) { return !e.empty(); });
    else if (records_failed)
        outcome = "ERROR: some records or the report could not be written (see the log)";
    if (!outcome.empty())
        ZARNEX_LOG(where, err, "{}", outcome);
    writeErrorLog(outcome, 0);
    return true;
}

double Zarnex::runGeometry(const std::string& geometry, int index)
{
    // The qubits go back to the machine however the geometry ends.
    struct QubitRelease {
        Zarnex& driver;
        ~QubitRelease() { driver.releaseQubits(); }
    } release{*this};
    return use_init_para(geometry, index);
}

void Zarnex::obtainHamiltonian(const std::string& geometry, int index, FermionOperator& fermion,
                               AmplitudeTensor& amplitudes)
{
    if (restore) {
        const std::string path = utf8ToAnsi(makeIndexedPath(datadir, "molecule_", index + 1, ".dat"));
        ZARNEX_LOG("Zarnex::use_init_para", info, "Load molecule information from {}", path);
        if (readMoleculeFile(path) != geometry)
            fail("Restore failed, " + path + " does not belong to this configuration: its molecule is not geometry " +
                 std::to_string(index + 1) + " (" + geometry + ")");
        return;
    }
    if (!hamiltonian.empty()) {
        try {
            if (hamiltonian_is_fermion) {
                fermion = loadOperatorFromString<FermionOperator>(hamiltonian);
                // The reference state and the ansatz follow the blocked order too.
                if (reorder)
                    reorderSpinOrbitals(fermion);
                pauli_hamiltonian = fermion2pauli(fermion, mapping);
            } else {
                pauli_hamiltonian = loadOperatorFromString<PauliOperator>(hamiltonian);
            }
        } catch (const std::exception& error) {
            fail(error.what());
        }
        return;
    }
    try {
        molecule_index = index + 1;
        prepareMolecule(geometry, fermion, amplitudes);
    } catch (const std::exception& error) {
        // Bad element symbols and numbers are recorded like every other molecule failure.
        fail(error.what());
    }
    if (reorder)
        reorderSpinOrbitals(fermion);
    pauli_hamiltonian = fermion2pauli(fermion, mapping);
}

std::string Zarnex::ansatzSource() const
{
    std::string source = "ansatz = " + ansatz;
    for (const char* key : {"circuit", "fermion", "pauli"})
        if (ansatz_options.count(key) != 0)
            source += std::string(", ") + key;
    return source;
}

void Zarnex::logActiveSpace() const
{
    const char* where = "Zarnex::use_init_para";
    ZARNEX_LOG(where, info, "\tactive space: ({}, {})", active[0], active[1]);
    ZARNEX_LOG(where, info, "\t----core------occ-------vir-------ext----");
    ZARNEX_LOG(where, info, "\t|    {}   |   {}   |    {}    |   {}    |", nfrozen, nocc, nvir, nfreezevir);
    ZARNEX_LOG(where, info, "\tOrbital num: {}", nmo);
    ZARNEX_LOG(where, info, "\tElectron num: {}", nelec);
}

double Zarnex::use_init_para(const std::string& geometry, int index)
{
    const char* where = "Zarnex::use_init_para";
    ZARNEX_LOG(where, trace, "VQE running");
    if (show_geom)
        ZARNEX_LOG(where, info, "current geometry: {}", geometry);
    run_start = steadyNanoseconds();
    FermionOperator fermion;
    AmplitudeTensor amplitudes;
    obtainHamiltonian(geometry, index, fermion, amplitudes);

    term_hamiltonian = pauli_hamiltonian.data();
    term_count = static_cast<int>(term_hamiltonian.size());
    term_values.resize(term_hamiltonian.size(), 0.0);
    // A molecule record holds the Hamiltonian as the first run left it: already reduced.
    const bool reduces = reorder && mapping == Bravyi_Kitaev && nelec % 2 == 0;
    const std::size_t qubitCount = pauli_hamiltonian.get_max_index() + 1 + (restore && reduces ? 2 : 0);
    ZARNEX_LOG(where, info, "\tQubit num: {}", qubitCount);
    // An odd electron count leaves the operator as it is.
    const bool reduced = reduces && qubitCount >= 2;
    checkReference(qubitCount, reduced);
    if (reduced && !restore) {
        // The alpha count of the reference state follows from the multiplicity.
        const std::size_t alpha = (nelec + static_cast<std::size_t>(spin > 0 ? spin : 1) - 1) / 2;
        reduceTwoQubits(pauli_hamiltonian, nelec, alpha);
    }
    qvec = getQVec(static_cast<int>(reduced ? qubitCount - 2 : pauli_hamiltonian.get_max_index() + 1));
    init_circuit = reduced ? getReducedHartreeFockCircuit(qvec, nelec) : getHartreeFockCircuit(qvec, nelec, mapping);
    if (hamiltonian.empty())
        logActiveSpace();

    std::unique_ptr<AbstractAnsatz> circuitAnsatz;
    try {
        circuitAnsatz = AnsatzFactory::makeAnsatz(ansatz, ansatzRegister(qvec, reduced, ansatz), nelec, ansatz_options);
    } catch (const std::exception& error) {
        throw std::runtime_error("ERROR: the ansatz (" + ansatzSource() + ") cannot be built: " + error.what());
    }
    const std::size_t paraCount = circuitAnsatz->getParaNum();
    ZARNEX_LOG(where, info, "\tParameter num = {}", paraCount);
    std::vector<double> para;
    if (restore) {
        if (restored_para.size() != paraCount || restored_init_para.size() != paraCount)
            fail("Restore failed, " + makeIndexedPath(datadir, "restore_", index + 1, ".dat") + " holds " +
                 std::to_string(restored_para.size()) + " parameters, but the ansatz (" + ansatzSource() +
                 ") has " + std::to_string(paraCount) + ": it does not belong to this configuration");
        para = restored_para;
    } else {
        para = initializePara(paraCount, amplitudes);
        restored_init_para = para;
    }
    optimal_para.resize(para.size(), 0.0);

    if (recordsTask()) {
        if (!restore) {
            writeMolecule(index + 1, geometry, fermion, pauli_hamiltonian);
            if (hamiltonian_only) {
                // The process ends here: the run's status must not stay "in progress".
                writeErrorFile("", 0, index + 1, "");
                writeErrorLog("", 0);
                ZARNEX_LOG(where, info, "The hamiltonian is generated in the molecule*dat file");
                chemLogger()->flush();
                std::exit(0);
            }
        }
        openIterationRecord(makeIndexedPath(datadir, "optimized_", index + 1, ".dat"));
    }
    QOptimizationResult result = optimizeGeometry(index, para, circuitAnsatz.get(), paraCount);
    finishGeometry(index, para, result);
    return result.fun_val;
}

QOptimizationResult Zarnex::optimizeGeometry(int index, const std::vector<double>& para, AbstractAnsatz* circuitAnsatz,
                                             std::size_t paraCount)
{
    const char* where = "Zarnex::use_init_para";
    QOptimizationResult result;
    if (chip_mode != "none") {
        result.fun_val = chipEnergy(circuitAnsatz, para);
        return result;
    }
    if (paraCount == 0) {
        warnNoParameters();
        const double energy = getExpectationValue(0, 0, 0, qvec, pauli_hamiltonian.to_hamiltonian_or_throw(), para,
                                                  circuitAnsatz, noise_config_set);
        result.fun_val = energy;
        if (recordsTask() && !iteration_record.insertValue(0, std::size_t(0), energy, 0, 0)) {
            ZARNEX_LOG(where, err, "cannot write the iteration record of geometry {}", index + 1);
            records_failed = true;
        }
        return result;
    }
    if (vqe_method == "adapt-vqe")
        return adaptGeometry(index);
    if (vqe_method != "vqe")
        fail("ERROR: unknown vqe method!!!");
    result = getOptimizedData(index + 1, para, pauli_hamiltonian, qvec, circuitAnsatz);
    optimal_para = result.para;
    ZARNEX_LOG(where, info, "initial para = ");
    logValues(where, para);
    ZARNEX_LOG(where, info, "  final para = ");
    logValues(where, result.para);
    return result;
}

QOptimizationResult Zarnex::adaptGeometry(int index)
{
    const char* where = "Zarnex::use_init_para";
    QOptimizationResult result = getAdaptOptimizedData(index + 1, pauli_hamiltonian, qvec);
    // The test mode only logs gradients: it has no energy to report.
    if (adapt_test)
        fail("ADAPT-VQE test mode (adapt_test = T): the gradients are in the log, no energy is computed");
    optimal_para = result.para;
    ZARNEX_LOG(where, info, "Adapt-VQE final fermion list = {}", adapt_ansatz_text);
    ZARNEX_LOG(where, info, "Adapt-VQE final para = ");
    logValues(where, result.para);
    return result;
}

void Zarnex::finishGeometry(int index, const std::vector<double>& para, const QOptimizationResult& result)
{
    run_end = steadyNanoseconds();
    const double elapsed = static_cast<double>(run_end - run_start) / 1e9;
    if (!recordsTask())
        return;
    storeRecord(iteration_record, "iteration record");
    writeResult(index + 1, para, result, elapsed + restored_time);
    finishProgress(index + 1);
    writeArrayBlock(report, "energy_history" + std::to_string(index + 1), energy_history);
}

void Zarnex::checkReference(std::size_t qubitCount, bool reduced)
{
    if (nelec > qubitCount)
        fail("ERROR: nelec = " + std::to_string(nelec) + " electrons do not fit in the " +
             std::to_string(qubitCount) + " spin orbitals of the Hamiltonian");
    // The reference state fills spin orbitals pairwise, and the UCC excitations start from it.
    if (spin != 1)
        fail("ERROR: spin multiplicity " + std::to_string(spin) +
             " is not supported: the reference state is a closed-shell singlet (spin = 1)");
    if (nelec % 2 != 0 && ansatz == "ucc")
        fail("ERROR: an odd electron count (nelec = " + std::to_string(nelec) +
             ") is not supported by the UCC ansatz, whose reference state and excitations are closed-shell");
    // A user's fermion operator is mapped onto the register as it stands, never reduced.
    if (reduced && ansatz == "userdefine" && ansatz_options.count("fermion") != 0)
        fail("ERROR: a user-defined fermion ansatz is not supported with the two-qubit reduction (reorder = T "
             "with mapping = BK)");
}

void Zarnex::warnNoParameters() const
{
    const char* where = "Zarnex::use_init_para";
    if (ansatz != "ucc") {
        ZARNEX_LOG(where, warn, "Warning: the ansatz has no parameters: nothing is optimised, the energy is that of "
                                "its fixed circuit on the Hartree-Fock state");
        return;
    }
    const auto level = ansatz_options.find("excited_level");
    ZARNEX_LOG(where, warn,
               "Warning: the UCC ansatz has no parameters (excited_level = \"{}\", {} electrons): nothing is "
               "optimised and the energy is the Hartree-Fock energy",
               level == ansatz_options.end() ? std::string() : level->second, nelec);
}

// ---------------------------------------------------------------- machine

QVec Zarnex::getQVec(int n)
{
    if (!machine)
        throw std::runtime_error("ERROR: the driver has no quantum machine: call initMachine first");
    if (n < 0)
        throw std::runtime_error("ERROR: a negative number of qubits");
    return machine->allocateQubits(static_cast<std::size_t>(n));
}

void Zarnex::releaseQubits()
{
    if (!machine || qvec.empty())
        return;
    try {
        machine->Free_Qubits(qvec);
    } catch (const std::exception& error) {
        ZARNEX_LOG("Zarnex::releaseQubits", err, "cannot return the qubits: {}", error.what());
    }
    qvec.clear();
}

void Zarnex::requireMachineQubits(const QVec& qubits, AbstractAnsatz* circuitAnsatz) const
{
    const char* where = "Zarnex::requireMachineQubits";
    if (!machine)
        throw std::runtime_error("ERROR: the driver has no quantum machine: call initMachine first");
    if (!circuitAnsatz)
        throw std::runtime_error("ERROR: no ansatz");
    // Handles are compared, never read: a stale one may point at freed memory.
    if (auto* qvm = dynamic_cast<QVM*>(machine.get())) {
        qvm->requireLiveQubits(qubits, where);
        qvm->requireLiveQubits(circuitAnsatz->qubits(), where);
    }
}

QProg Zarnex::stateProgram(const QVec& qubits, const std::vector<double>& para, AbstractAnsatz* circuitAnsatz)
{
    requireMachineQubits(qubits, circuitAnsatz);
    QCircuit circuit;
    try {
        circuit = circuitAnsatz->circuit(para);
    } catch (const std::exception& error) {
        throw std::runtime_error("ERROR: the ansatz circuit (" + ansatzSource() + ") cannot be built: " + error.what());
    }
    QProg prog;
    prog << init_circuit << circuit << BARRIER(qubits);
    return prog;
}

double Zarnex::getExpectationValue(int, int, int, const QVec& qubits, const PauliHamiltonian& hamiltonian,
                                   const std::vector<double>& para, AbstractAnsatz* circuitAnsatz, bool total)
{
    QProg prog = stateProgram(qubits, para, circuitAnsatz);
    if (show_circuit) {
        QProg shown;
        shown << init_circuit << circuitAnsatz->circuit(std::vector<double>(para.size(), 1.0)) << BARRIER(qubits);
        std::cout << "----------------- circuit -------------------\n"
                  << transformQProgToTavrenIR(shown, machine.get()) << "\n------------------------------------\n";
        fail("Display the ansatz circuit only");
    }
    if (total)
        return noise_config_set ? machine->getHamiltonianExpectation(prog, hamiltonian, qubits, static_cast<int>(shots))
                                : machine->getHamiltonianExpectation(prog, hamiltonian, qubits);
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
    if (pauli_group == "none")
        return getExpectationValue(0, 0, 0, qubits, hamiltonian, para, circuitAnsatz, backend == NOISE);
    if (plan)
        return groupedEnergy(qubits, *plan, para, circuitAnsatz);
    const MeasurementPlan own(groupPauliTerms(hamiltonian, static_cast<int>(qubits.size())), qubits, exp_inverse);
    return groupedEnergy(qubits, own, para, circuitAnsatz);
}

std::pair<std::string, double> Zarnex::getLossFuncValue(int index, const std::vector<double>& para,
                                                        std::vector<double>& grad, std::size_t iter,
                                                        std::size_t fcall, const PauliOperator& hamiltonian,
                                                        const PauliGroupMap& groups, const QVec& qubits,
                                                        AbstractAnsatz* circuitAnsatz)
{
    const PauliHamiltonian terms = hamiltonian.to_hamiltonian_or_throw();
    if (pauli_group == "none")
        return lossValue(index, para, grad, iter, fcall, terms, qubits, circuitAnsatz);
    // Groups without terms would measure nothing and give the energy 0.
    if (groups.empty())
        throw std::runtime_error("ERROR: pauli_group is " + pauli_group + " but no measurement groups are given");
    const MeasurementPlan plan(groups, qubits, exp_inverse);
    return lossValue(index, para, grad, iter, fcall, terms, qubits, circuitAnsatz, &plan);
}

std::pair<std::string, double> Zarnex::getLossFuncValue(int index, const std::vector<double>& para,
                                                        std::vector<double>& grad, std::size_t iter,
                                                        std::size_t fcall, const PauliOperator& hamiltonian,
                                                        const QVec& qubits, AbstractAnsatz* circuitAnsatz)
{
    setPauliGroup("none");
    return getLossFuncValue(index, para, grad, iter, fcall, hamiltonian, PauliGroupMap(), qubits, circuitAnsatz);
}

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
    if (!para.empty() && grad.size() == para.size() && !fastForwardDifferences(para, energy, grad)) {
        std::vector<double> shifted = para;
        for (std::size_t i = 0; i < shifted.size(); ++i) {
            shifted[i] += gradient_step;
            const double value = evaluateEnergy(hamiltonian, qubits, shifted, circuitAnsatz, plan);
            grad[i] = (value - energy) / gradient_step;
            shifted[i] -= gradient_step;
        }
    }
    if (recordsTask()) {
        writeProgress(index, iter, fcall, energy, restored_init_para, para, grad);
        if (!iteration_record.insertValue(static_cast<int>(fcall), iter, energy, para, grad)) {
            ZARNEX_LOG(where, err, "cannot write the iteration record of geometry {}", index);
            records_failed = true;
        }
    }
    energy_history.push_back(energy);
    return {std::string(), energy};
}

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
    if (pauli_group != "none")
        plan = std::make_shared<const MeasurementPlan>(groupPauliTerms(terms, static_cast<int>(qubits.size())),
                                                       qubits, exp_inverse);
    const QVec closureQubits = qubits;
    runner->registerFunc(
        [this, index, terms, closureQubits, circuitAnsatz, plan](const std::vector<double>& x,
                                                                 std::vector<double>& grad, std::size_t iter,
                                                                 std::size_t fcall) {
            return lossValue(index, x, grad, iter, fcall, terms, closureQubits, circuitAnsatz, plan.get());
        },
        para);
    energy_history.clear();
    fast_energy = makeFastEnergy(terms, closureQubits, circuitAnsatz);
    try {
        runner->exec();
    } catch (...) {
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

// ---------------------------------------------------------------- initial state

QCircuit Zarnex::getHartreeFockCircuit(const QVec& qubits, std::size_t electrons, MappingType kind) const
{
    QCircuit circuit;
    const std::size_t n = qubits.size();
    if (n == 0 || n < electrons)
        return circuit;
    // Every mapping follows the occupations: reordered, the first qubits are all alpha.
    const std::vector<bool> flip = flippedQubits(occupations(n, electrons, reorder), kind);
    for (std::size_t i = 0; i < n; ++i)
        if (flip[i])
            circuit << X(qubits[i]);
    return circuit;
}

QCircuit Zarnex::getReducedHartreeFockCircuit(const QVec& qubits, std::size_t electrons) const
{
    QCircuit circuit;
    const std::size_t n = qubits.size() + 2;
    if (n < electrons)
        return circuit;
    // The reduction drops the qubits of the alpha parity (n / 2 - 1) and of the total parity (n - 1).
    const std::vector<bool> flip = flippedQubits(occupations(n, electrons, true), Bravyi_Kitaev);
    for (std::size_t i = 0, kept = 0; i + 1 < n; ++i) {
        if (i == n / 2 - 1)
            continue;
        if (flip[i])
            circuit << X(qubits[kept]);
        ++kept;
    }
    return circuit;
}

std::vector<double> Zarnex::initializePara(std::size_t count, const AmplitudeTensor& amplitudes)
{
    std::vector<double> para(count, 0.0);
    const bool fromAmplitudes = init_para_type == static_cast<int>(InitParaType::MP2) ||
                                init_para_type == static_cast<int>(InitParaType::CCSD);
    if (ansatz == "ucc" && ansatz_options["excited_level"].find('D') != std::string::npos && fromAmplitudes) {
        const bool restricted = ansatz_options["restricted"] == "T";
        return getParaFromAmplitudes(amplitudes, static_cast<int>(nocc), static_cast<int>(nvir),
                                     static_cast<int>(count), restricted);
    }
    if (init_para_type == static_cast<int>(InitParaType::input)) {
        for (std::size_t i = 0; i < count && i < input_paras.size(); ++i)
            para[i] = input_paras[i];
    } else if (init_para_type == static_cast<int>(InitParaType::Random)) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (double& value : para)
            value = static_cast<double>(std::rand() % 628) / 100.0;
    } else if (init_para_type == static_cast<int>(InitParaType::Zero)) {
        ZARNEX_LOG("Zarnex::initializePara", info, "Initialize all parameters to 0!");
    } else {
        ZARNEX_LOG("Zarnex::initializePara", warn, "Warnning: Unknow InitParaType !");
    }
    return para;
}

// ---------------------------------------------------------------- molecule

std::unique_ptr<Mole> Zarnex::makeMolecule(const std::string& geometry) const
{
    if (chem_method == "CCSD")
        return std::make_unique<CCSD>(geometry, basis, charge, static_cast<int>(spin), bohr, pure, std::string(),
                                      "rectangular");
    if (chem_method == "DFT")
        return std::make_unique<KS>(geometry, basis, charge, static_cast<int>(spin), bohr, pure, grid_level, 3,
                                    std::string(), "rectangular");
    if (chem_method != "HF" && chem_method != "QMMM")
        throw std::runtime_error("ERROR: the chem_method " + chem_method + " is not built yet");
    return std::make_unique<Mole>(geometry, basis, charge, static_cast<int>(spin), bohr, pure, std::string(),
                                  "rectangular");
}

void Zarnex::endAfterSCF()
{
    // The process ends here: this geometry and the run must not stay "in progress".
    writeErrorFile("", 0, molecule_index, "");
    writeErrorLog("", 0);
    ZARNEX_LOG("Zarnex::prepareMolecule", info, "dft_only: the run ends after the SCF");
    write_output();
    chemLogger()->flush();
    std::cout.flush();
    std::exit(0);
}

void Zarnex::prepareMolecule(const std::string& geometry, FermionOperator& fermion, AmplitudeTensor& amplitudes,
                             std::shared_ptr<const OrbitalFrame> follow)
{
    std::unique_ptr<Mole> mol = makeMolecule(geometry);
    mol->setGuess(guess);
    mol->chk_file = chk_file;
    mol->setMixSCF(mix_scf);
    mol->setPrintOut(print_out);
    mol->setDIIS(diis, diis_n, diis_thre);
    if (mixing_decay) {
        mol->mixing_decay = true;
        mol->mixing_decay_lambda = mixing_decay_lambda;
        mol->mixing_decay_half = mixing_decay_half;
    }
    if (chem_method == "DFT")
        mol->setXCFunctional(x_func_type, c_func_type);
    if (chem_method == "QMMM")
        mol->setPointCharges(qmmm_charges, qmmm_charge_positions);
    const bool converged = mol->run_scf(scf_iter_threshold, scf_iter_max_num);
    if (chem_method == "DFT" && !converged)
        throw std::runtime_error("ERROR: the Kohn-Sham SCF did not converge within scf_iter_max_num = " +
                                 std::to_string(scf_iter_max_num) + " cycles");
    if (dft_only)
        endAfterSCF();
    // The orbitals the amplitudes of a CCSD molecule refer to (localisation may rotate them).
    const Eigen::MatrixXd canonical = mol->mo_coeff;
    const int occupied = mol->getnocc();
    const int virtualBefore = mol->getnvir();
    mol->local = local;
    mol->setNfrozen(static_cast<int>(nfrozen));
    mol->setActiveSpace({active[0], active[1]});
    mol->set_hamiltonian_thre(hamiltonian_thre);
    mol->follow_orbitals = follow;
    fermion = mol->getHamiltonian();
    if (!follow)
        reference_orbitals = std::make_shared<const OrbitalFrame>(mol->orbitalFrame());
    nmo = static_cast<std::size_t>(mol->getnmo());
    nvir = static_cast<std::size_t>(mol->getnvir());
    nelec = static_cast<std::size_t>(mol->getElectronNum());
    nfrozen = static_cast<std::size_t>(mol->getnvir() - mol->getnmo() + occupied);
    nfreezevir = static_cast<std::size_t>(virtualBefore - mol->getnvir());
    if (!follow && init_para_type == static_cast<int>(InitParaType::MP2))
        amplitudes = mol->mp2(mol->eri, static_cast<int>(nfrozen), static_cast<int>(nfrozen + nmo));
    if (!follow && init_para_type == static_cast<int>(InitParaType::CCSD))
        amplitudes = ccsdAmplitudes(geometry, *mol, canonical);
    nocc = (nelec + 1) / 2;
    molecule_name = "Zarnex-" + mol->symb;
}

AmplitudeTensor Zarnex::ccsdAmplitudes(const std::string& geometry, Mole& mol, const Eigen::MatrixXd& canonical)
{
    // A CCSD molecule already holds its amplitudes; otherwise a CCSD object of the
    // same geometry computes them (and chem_method stays CCSD for later geometries).
    ERITensor T;
    Eigen::MatrixXd orbitals;
    if (chem_method == "CCSD") {
        T = mol.get_t2();
        orbitals = canonical;
    } else {
        chem_method = "CCSD";
        std::unique_ptr<Mole> cc = makeMolecule(geometry);
        cc->run_scf(scf_iter_threshold, scf_iter_max_num);
        T = cc->get_t2();
        orbitals = cc->mo_coeff;
    }
    if (T.size() == 0)
        ZARNEX_LOG("Zarnex::prepareMolecule", warn, "CCSD did not converge: no amplitudes for the initial parameters");
    // Amplitudes in the orbitals of the Hamiltonian, then the active block.
    const int occ = mol.getnocc();
    const Eigen::MatrixXd overlap = orbitals.transpose() * mol.overlap * mol.mo_coeff;
    const int vir = static_cast<int>(overlap.cols()) - occ;
    const AmplitudeTensor rotated =
        T.size() == 0 ? T : rotateAmplitudes(T, overlap.topLeftCorner(occ, occ), overlap.bottomRightCorner(vir, vir));
    return activeAmplitudes(rotated, static_cast<int>(nfrozen), static_cast<int>((nelec + 1) / 2),
                            static_cast<int>(nvir));
}

} // namespace Vessan
