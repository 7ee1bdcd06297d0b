// The run over geometries and the per-geometry VQE: qubits, reference state,
// ansatz, initial parameters, optimisation and the geometry's records.
#include "algorithms/Zarnex.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unsupported/Eigen/CXX11/Tensor>

#include "Components/Optimizer/OptimizerReport.h"
#include "algorithms/ZarnexIO.h"
#include "algorithms/ZarnexLog.h"
#include "ansatzs/AnsatzFactory.h"
#include "utils/tools/ChemUtils.h"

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

// ---------------------------------------------------------------- run

void Zarnex::startRunClock()
{
    run_start = steadyNanoseconds();
}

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
        geometry_warning.clear();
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
            if (message.empty() && !geometry_warning.empty())
                writeWarningFile(geometry_warning, index + 1);
            else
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
    startRunClock();
    FermionOperator fermion;
    AmplitudeTensor amplitudes;
    // A continued geometry builds its Hamiltonian as the first run did; that run's
    // record (rounded to six decimals) only confirms it.
    const MoleculeRecord recorded = restore ? recordedMolecule(geometry, index) : MoleculeRecord();
    obtainHamiltonian(geometry, index, fermion, amplitudes);

    const std::size_t qubitCount = pauli_hamiltonian.get_max_index() + 1;
    ZARNEX_LOG(where, info, "\tQubit num: {}", qubitCount);
    const bool reduced = reducesTwoQubits(static_cast<long long>(nelec), qubitCount);
    checkReference(qubitCount, reduced);
    if (reduced) {
        // The alpha count of the reference state follows from the multiplicity.
        const std::size_t alpha = (nelec + static_cast<std::size_t>(spin > 0 ? spin : 1) - 1) / 2;
        reduceTwoQubits(pauli_hamiltonian, nelec, alpha);
        // Without the two qubits distinct terms become one Pauli string: measured and
        // recorded once, like the mapped operator's terms.
        pauli_hamiltonian.mergeLikeTerms();
    }
    term_hamiltonian = pauli_hamiltonian.data();
    term_count = static_cast<int>(term_hamiltonian.size());
    term_values.resize(term_hamiltonian.size(), 0.0);
    if (restore)
        checkMoleculeRecord(recorded, index);
    qvec = getQVec(static_cast<int>(reduced ? qubitCount - 2 : qubitCount));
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
    // ADAPT-VQE grows its own ansatz from number-keeping excitations.
    if (vqe_method == "vqe")
        checkElectronSector(qvec, paraCount == 0 ? para : result.para, circuitAnsatz.get(), qubitCount, reduced);
    finishGeometry(index, para, result);
    warnOptimizerLimit(index, result);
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
        warnNoParameters(index);
        const double energy =
            measuredExpectation(qvec, pauli_hamiltonian.to_hamiltonian_or_throw(), para, circuitAnsatz, noise_config_set);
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

void Zarnex::warnOptimizerLimit(int index, const QOptimizationResult& result)
{
    if (!OptimizerReport::stoppedAtLimit(result.message))
        return;
    const bool evaluations = result.message.find("function evaluations") != std::string::npos;
    addGeometryWarning(index, "WARNING: the optimizer " + optimizer + " of geometry " + std::to_string(index + 1) +
                                  " stopped on its " +
                                  (evaluations ? "evaluation limit (fcalls = " + std::to_string(fcalls)
                                               : "iteration limit (iters = " + std::to_string(iters)) +
                                  ") before converging: the energy may lie above the minimum");
}

void Zarnex::addGeometryWarning(int index, const std::string& warning)
{
    ZARNEX_LOG("Zarnex::use_init_para", warn, "{}", warning);
    // The steps of an MD run repeat their geometry's warnings: each is kept once.
    if (geometry_warning.find(warning) != std::string::npos)
        return;
    geometry_warning += (geometry_warning.empty() ? "" : "\n") + warning;
    if (recordsTask() || task == "MD")
        writeKeyValue(report, "warning" + std::to_string(index + 1), warning);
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

void Zarnex::warnNoParameters(int index)
{
    if (ansatz != "ucc") {
        // A circuit the user wrote without parameters is a deliberate fixed state.
        ZARNEX_LOG("Zarnex::use_init_para", warn,
                   "Warning: the ansatz has no parameters: nothing is optimised, the energy is that of its fixed "
                   "circuit on the Hartree-Fock state");
        return;
    }
    // A UCC level without S or D (or none, as when its key is misspelt) gives the reference energy.
    const auto level = ansatz_options.find("excited_level");
    addGeometryWarning(index, "Warning: the UCC ansatz has no parameters (excited_level = \"" +
                                  (level == ansatz_options.end() ? std::string() : level->second) + "\", " +
                                  std::to_string(nelec) +
                                  " electrons): nothing is optimised and the energy is the Hartree-Fock energy");
}

} // namespace Vessan
