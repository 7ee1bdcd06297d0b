#pragma once
// The chemistry driver: every setting of a calculation, the machine it runs on,
// the Hamiltonian and circuits of the geometry being computed, the report text
// and the bookkeeping of a run. The constructor sets every default; the
// settings readers, the setters and the Python binding change the fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"
#include "Components/Optimizer/AbstractOptimizer.h"
#include "Core/Foundation/GateType.h"
#include "Core/Foundation/QStat.h"
#include "Core/Foundation/QVec.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/Utilities/Tools/SecretMask.h"
#include "Core/Utilities/Tools/TavrenCollection.h"
#include "ansatzs/AbstractAnsatz.h"
#include "geometry/EigenForward.h"
#include "mappings/Mappings.h"
#include "utils/tools/MeasurementPlan.h"
#include "utils/tools/PauliGrouping.h"

class Mole;
struct OrbitalFrame;

namespace Vessan {

class ConfigParser;
class LinearEvolution;

// Source of the initial parameters.
enum class InitParaType : int
{
    MP2 = 0,
    CCSD = 1,
    Zero = 2,
    input = 3,
    Random = 4
};

using AmplitudeTensor = ERITensor;

// The user asked the run to stop (Ctrl-C). The run's catch sites let it pass:
// it ends the run with its records as they are.
class RunInterrupted : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The run's status cannot be recorded in its data folder: the one failure of a
// run that reaches the caller of directly_run_config (besides an interruption).
class StatusNotRecorded : public std::runtime_error
{
public:
    StatusNotRecorded(const std::string& folder, int code);
    const std::string& folder() const { return m_folder; }
    // The errno of the failed write.
    int code() const { return m_code; }

private:
    std::string m_folder;
    int m_code;
};

// Placeholder of the cloud service's address: the user must set cloud_url.
// Defined in ZarnexKeyTable.cpp.
extern const char* const kDefaultCloudUrl;

class Zarnex
{
public:
    // ---------------------------------------- the object, setters, stop and failure (Zarnex.cpp)
    Zarnex();
    ~Zarnex();
    Zarnex(const Zarnex&) = delete;
    Zarnex& operator=(const Zarnex&) = delete;

    void setPauliGroup(std::string mode);
    void setRealChip(const std::string& chip_mode, const std::string& chip_id, bool amend, bool mapping,
                     bool circuit_opt, bool log, int wait);
    void setOptimizerType(const std::string& name) { optimizer = name; }
    void setOptimizerIterNum(std::size_t n) { iters = n; }
    void setOptimizerFuncCallNum(std::size_t n) { fcalls = n; }
    void setOptimizerXatol(double value) { xatol = value; }
    void setOptimizerFatol(double value) { fatol = value; }
    void setOptimizerOption(const std::map<std::string, std::string>& options) { optimizer_options = options; }
    void setQuantumMachineType(QMachineType type) { backend = type; }
    void setOstrelMachineUrl(const std::string& url) { cloud_url = url; }
    void setOstrelMachineApiKey(const std::string& key) { cloud_api_key = key; }
    // 1 to 65535; a count out of range is refused before it is stored.
    void set_shots(long long n);
    std::vector<double> get_energy_history() const { return energy_history; }
    void checkInterrupt();
    // The records' elapsed times count from now.
    void startRunClock();

    // ---------------------------------------- step-by-step set-up (ZarnexPrepare.cpp)
    // Step-by-step road without a molecule: machine, qubits, Hartree-Fock state
    // circuit and the per-evaluation record "optimized_result.dat" in the working
    // directory; the OpenMP thread count becomes 1.
    void prepare_vqe(QMachineType type, MappingType kind, int electrons, int terms, int qubits);
    // The same, applying the noise keys of the map first when the type is NOISE.
    void prepare_vqe(QMachineType type, MappingType kind, int electrons, int terms, int qubits,
                     const std::map<std::string, std::string>& config);

    // ---------------------------------------- run and per-geometry VQE (ZarnexRun.cpp)
    bool exec();
    double use_init_para(const std::string& geometry, int index);
    // The first capability the settings ask for that this build does not have,
    // or an empty text.
    std::string unbuiltCapability() const;
    // Refuses electron counts, multiplicities and ansatzes the reference state cannot serve.
    void checkReference(std::size_t qubitCount, bool reduced);
    // Warns that an ansatz without parameters gives no variational energy (index 0-based).
    void warnNoParameters(int index);

    // ---------------------------------------- ADAPT-VQE (AdaptVQE.cpp)
    QOptimizationResult getAdaptOptimizedData(int index, const PauliOperator& hamiltonian, const QVec& qubits);
    // The pool of excited_level and one gradient operator per pool element.
    void getAdaptFermions(const PauliOperator& hamiltonian);
    // Mean absolute gradient and the first index of the largest one (-1 when none is above 0).
    void getAdaptGrads(AbstractAnsatz* ansatz, const std::vector<double>& para, const QVec& qubits);
    void testAdaptVQE();

    // ---------------------------------------- molecular dynamics (MolecularDynamics.cpp)
    bool runMD();
    bool getAtomParameters(const std::string& molecule, const std::string& velocities);
    bool velocity_Verlet(std::vector<double> coordinates, std::vector<double> velocities);

    // ---------------------------------------- finite-difference forces (Forces.cpp)
    bool perturbation_coordinate(const std::string& molecule, double displacement);
    std::string makeMDGeometry(const std::vector<double>& coordinates) const;
    bool getMDGradient(double displacement, const std::vector<std::string>& plus,
                       const std::vector<std::string>& minus);
    double getCoordinateDerivative(double displacement, const std::string& plus, const std::string& minus);
    double getEnergyFromTermValues(const PauliOperator& delta);
    // term_values of term_hamiltonian measured again at optimal_para, in the run's mode.
    void refreshTermValues();
    // Angstrom per unit of the geometry texts (bohr or angstrom).
    double geometryUnitInAngstrom() const;

    // ---------------------------------------- machine and qubits (ZarnexMachine.cpp)
    // n qubits of the driver's machine; a driver without a machine raises.
    QVec getQVec(int n);
    void initMachine();
    // Returns qvec to the machine; never throws.
    void releaseQubits();
    // Re-connects the driver's cloud machine with the key and base address; the
    // fields cloud_api_key and cloud_url stay as they are.
    bool init_cloud_machine(const std::string& api_key, const std::string& url);

    // ---------------------------------------- energy: expectation, loss and optimisation (ZarnexEnergy.cpp)
    // The two calls below and getLossFuncValue compute the ansatz's state by
    // its prepared rotations where getOptimizedData would (kept between calls
    // while the machine, Hamiltonian, qubits, ansatz and start state stay).
    double getExpectationValue(int, int, int, const QVec& qubits, const PauliHamiltonian& hamiltonian,
                               const std::vector<double>& para, AbstractAnsatz* ansatz, bool total);
    // The energy measured group by group (shots when a noise configuration is set, else exact).
    double getExpectationValue(int, int, int, const QVec& qubits, const PauliGroupMap& groups,
                               const std::vector<double>& para, AbstractAnsatz* ansatz);
    // Energy of the parameters: the simulator form, or the grouped form when grouping is set
    // (the groups of the Hamiltonian made here).
    double evaluateEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                          const std::vector<double>& para, AbstractAnsatz* ansatz,
                          const MeasurementPlan* plan = nullptr);
    // The loss with measurement groups, used when pauli_group is not "none".
    std::pair<std::string, double> getLossFuncValue(int index, const std::vector<double>& para,
                                                    std::vector<double>& grad, std::size_t iter,
                                                    std::size_t fcall, const PauliOperator& hamiltonian,
                                                    const PauliGroupMap& groups, const QVec& qubits,
                                                    AbstractAnsatz* ansatz);
    // The loss without measurement groups: sets pauli_group to "none" first.
    std::pair<std::string, double> getLossFuncValue(int index, const std::vector<double>& para,
                                                    std::vector<double>& grad, std::size_t iter,
                                                    std::size_t fcall, const PauliOperator& hamiltonian,
                                                    const QVec& qubits, AbstractAnsatz* ansatz);
    // The loss the optimizer calls, on a Hamiltonian converted once per optimisation and,
    // with grouping, the measurements of its groups planned once.
    std::pair<std::string, double> lossValue(int index, const std::vector<double>& para,
                                             std::vector<double>& grad, std::size_t iter, std::size_t fcall,
                                             const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                             AbstractAnsatz* ansatz, const MeasurementPlan* plan = nullptr);
    QOptimizationResult getOptimizedData(int index, const std::vector<double>& para,
                                         const PauliOperator& hamiltonian, const QVec& qubits,
                                         AbstractAnsatz* ansatz);

    // ---------------------------------------- cloud chip (RealChip.cpp)
    // Throws when the account's remaining seconds do not cover the task.
    void check_machine_time(double left);
    // One program per non-constant term: state, basis change, measurements.
    std::vector<QProg> build_measure_programs(const PauliHamiltonian& terms, AbstractAnsatz* ansatz,
                                              const std::vector<double>& para, const QVec& qubits);
    std::string get_task_name() const;
    std::string submit_chip_task(AbstractAnsatz* ansatz, const PauliOperator& hamiltonian,
                                 const std::vector<double>& para);
    double get_energy_by_wait(const PauliOperator& hamiltonian, const std::string& task_id);
    // The j-th non-constant term goes with the j-th outcome map.
    double get_energy_from_results(const PauliHamiltonian& terms,
                                   const std::vector<std::map<std::string, double>>& results) const;

    // ---------------------------------------- initial state (ZarnexInitialState.cpp)
    QCircuit getHartreeFockCircuit(const QVec& qubits, std::size_t electrons, MappingType kind) const;
    // The reordered Bravyi-Kitaev state of the register left by the two-qubit reduction:
    // built over two more spin orbitals, whose two reduced qubits are then dropped.
    QCircuit getReducedHartreeFockCircuit(const QVec& qubits, std::size_t electrons) const;
    std::vector<double> initializePara(std::size_t count, const AmplitudeTensor& amplitudes);

    // ---------------------------------------- molecule: a geometry's Hamiltonian (ZarnexMolecule.cpp)
    std::unique_ptr<Mole> makeMolecule(const std::string& geometry) const;
    // With follow set (a displaced geometry of the forces), the Hamiltonian is built in
    // orbitals that follow those and no amplitudes are made; otherwise its orbitals
    // become reference_orbitals.
    void prepareMolecule(const std::string& geometry, FermionOperator& fermion, AmplitudeTensor& amplitudes,
                         std::shared_ptr<const OrbitalFrame> follow = nullptr);
    // Qubits of the run for a molecule of that many orbitals and electrons after its
    // SCF: the active space's spin orbitals, less two for the two-qubit reduction.
    std::size_t activeQubitCount(int orbitals, int electrons) const;
    // Whether the two-qubit reduction applies to that many electrons on that many
    // qubits (an odd electron count keeps them).
    bool reducesTwoQubits(long long electrons, std::size_t qubits) const;
    // Refuses a frozen core that leaves no electron, and an active space with more
    // qubits than the machine has, before any Hamiltonian is built.
    void checkActiveSpace(int orbitals, int electrons) const;
    // The orbitals of the last Hamiltonian prepareMolecule built for a geometry of its own.
    std::shared_ptr<const OrbitalFrame> reference_orbitals;
    // CCSD doubles amplitudes in the orbitals of mol's Hamiltonian, active block only.
    AmplitudeTensor ccsdAmplitudes(const std::string& geometry, Mole& mol, const Eigen::MatrixXd& canonical);
    // dft_only: report and log written out, then the process ends with status 0.
    [[noreturn]] void endAfterSCF();
    int molecule_index = 0; // the geometry prepareMolecule works on, counted from 1

    // ---------------------------------------- settings readers (ZarnexSettings.cpp)
    void readConfigFile(const std::string& path);
    void setBasicConfig(ConfigParser& config);
    // The task in its known spelling ("energy", "PES", "MD", any letter case);
    // an empty task stays empty, any other is refused.
    std::string knownTask(const std::string& value);
    std::string setMappingConfig(const std::string& value);
    void setConfigEcho(const ConfigParser& config);
    // Logs a warning naming each key no setting knows.
    void warnUnknownKeys(const ConfigParser& config);
    // One line per key no setting knows, naming it (its value is never shown).
    std::string unknownKeyWarnings(const ConfigParser& config) const;
    // The configuration's secrets, for the records and for the current run's log.
    void useSecretMask(const SecretMask& mask);
    void setMoleculeConfig(ConfigParser& config);
    void setChemMethodConfig(ConfigParser& config);
    void setDIISConfig(ConfigParser& config);
    void setQMMMConfig(ConfigParser& config);
    void setGeoms(const std::string& text);
    void setPESConfig(ConfigParser& config);
    void setMDConfig(ConfigParser& config);
    void setAnsatzConfig(ConfigParser& config, const std::string& mapping_name);
    void setOptimizerConfig(ConfigParser& config);
    void setPSOConfig(ConfigParser& config);
    void setVQEConfig(ConfigParser& config);
    void checkVQEMethod(const std::string& method);
    void setMachineConfig(ConfigParser& config);
    void setNoiseConfig(ConfigParser& config);
    void setNoiseModel(const std::string& name);
    std::vector<GateType> getGateType(const std::string& text) const;
    void setGateTypes(const std::string& text) { gate_types = getGateType(text); }
    void setProbability(const std::string& text);
    void setCloudConfig(ConfigParser& config);
    void setLogConfig(ConfigParser& config);

    // ---------------------------------------- records and report (ZarnexIO.cpp)
    bool writeBaseFile(int count, int index);
    bool writeStatus(const std::string& message, int status, const std::string& path, const std::string& task_id,
                     int* code = nullptr);
    bool writeErrorLog(const std::string& message, int status);
    // Status of error.log (and of error_i.log) while a run works: what a
    // killed run leaves behind.
    static constexpr int kRunInProgress = 2;
    static const char* const kRunInProgressMessage;
    // Marks error.log as in progress; throws StatusNotRecorded when the data folder cannot be written.
    void markRunInProgress();
    bool writeErrorFile(const std::string& message, int status, int index, const std::string& task_id);
    // error_<index>.log of a geometry that succeeded with a warning: status 0 and the warning.
    bool writeWarningFile(const std::string& warning, int index);
    bool writeMolecule(int index, const std::string& molecule, const FermionOperator& fermion,
                       const PauliOperator& pauli);
    bool writeProgress(int index, std::size_t iter, std::size_t fcall, double energy,
                       const std::vector<double>& init_para, const std::vector<double>& para,
                       const std::vector<double>& grad);
    bool finishProgress(int index);
    // Why an iteration number is refused by writeProgress, and how to allow it.
    std::string overBudget(std::size_t iter, std::size_t total) const;
    bool writeResult(int index, const std::vector<double>& init_para, const QOptimizationResult& result,
                     double seconds);
    bool write_output();
    // A fresh per-evaluation record on the file, with its five columns.
    void openIterationRecord(const std::string& path);
    // Writes a record store; a failure is logged and reported as false.
    // code (when given) receives 0 or the errno of the failure.
    bool storeRecord(TavrenCollection& record, const std::string& what, int* code = nullptr);

    // ---------------------------------------- restore (ZarnexRestore.cpp)
    // The continuation of an interrupted run: takes over the energies of the finished
    // geometries, runs the interrupted one from its records and returns the index of
    // the geometry after it. Restore mode ends there.
    std::size_t continueInterruptedRun();
    // The restore record on the stream: (molecular_index, energy); when restoring, also
    // the restored counts, time and parameters, and the budgets reduced by the counts.
    std::vector<double> readRestoreFile(std::ifstream& stream, const std::string& path, bool restoring);
    // A molecule record (read from path): the geometry's text, its Pauli Hamiltonian
    // (six decimals per coefficient) and its orbital counts in the record's column
    // order (nmo, nfrozen, nocc, nvir, nfreezevir, nelec).
    struct MoleculeRecord {
        std::string path;
        std::string molecule;
        PauliOperator pauli;
        std::array<std::size_t, 6> counts{};
    };
    MoleculeRecord readMoleculeFile(const std::string& path);
    // Refuses a molecule record whose Hamiltonian or counts are not the ones this
    // configuration builds (pauli_hamiltonian and the count fields, as the first run
    // recorded them): a continued geometry computes with what it builds, never with
    // the record's rounded text.
    void checkMoleculeRecord(const MoleculeRecord& recorded, int index);
    // Removes the temporary files that a run killed while replacing its records left
    // beside the records of geometries 1..count; nothing else.
    void removeRecordTemporaries(std::size_t count) const;
    // The optimum energy of a finished geometry's result record.
    double readResultEnergy(const std::string& path);
    // Removes the result, restore and molecule records of geometries 1..count that an
    // earlier run left, so a later restore never mixes two runs.
    void discardRestorePoints(std::size_t count);

    // ---------------------------------------- fields (defaults here; the readers and setters change them)
    QMachineType backend = CPU;
    bool mps = false;
    std::string cloud_url = kDefaultCloudUrl;
    std::string cloud_api_key;
    std::int64_t spin = 1;
    int charge = 0;
    std::vector<std::string> geoms;
    bool bohr = false;
    std::string basis = "sto-3g";
    bool pure = false;
    int active[2] = {0, 0};
    std::size_t nfrozen = 0;
    std::size_t nfreezevir = 0;
    std::size_t nocc = 0;
    std::size_t nmo = 0;
    std::size_t nvir = 0;
    std::size_t nelec = 0;
    bool local = false;
    bool print_out = false;
    bool print_iters = false;
    bool print_all = false;
    bool show_circuit = false;
    bool show_geom = false;
    MappingType mapping = Jordan_Wigner;
    std::string ansatz = "ucc";
    std::map<std::string, std::string> ansatz_options;
    bool reorder = false;
    std::string optimizer = "Nelder-Mead";
    std::map<std::string, std::string> optimizer_options;
    std::size_t iters = 1000;
    std::size_t fcalls = 1000;
    double xatol = 1e-4;
    double fatol = 1e-4;
    double gradient_step = 1e-4;
    double evolution_time = 1.0;
    std::int64_t slices = 1;
    std::string datadir = "./";
    std::vector<double> energies;
    std::string hamiltonian;
    bool hamiltonian_is_fermion = true;
    std::vector<int> PES_atoms;
    std::vector<double> PES_values;
    bool PES_values_given = false;
    std::shared_ptr<QuantumMachine> machine;
    QCircuit init_circuit;
    TavrenCollection iteration_record;
    bool disp = false;
    int init_para_type = static_cast<int>(InitParaType::MP2);
    std::vector<double> input_paras;
    bool restore = false;
    std::string guess = "SAD";
    std::string molecule_name = "Zarnex";
    int error_status = 0;
    double diis_thre = 0.01;
    int diis_n = 8;
    std::string diis = "cdiis";
    double adapt_energy_thre = 1e-4;
    double adapt_grad_thre = 1e-5;
    double adapt_grad_mean = 0.0;
    bool adapt_test = false;
    bool adapt_grad_batch = false;
    std::string adapt_ansatz_text;
    int adapt_iters = 100;
    std::string chip_mode = "none";
    std::string chip_id = "72";
    std::string chip_task_id;
    bool chip_amend = true;
    bool chip_circuit_opt = true;
    bool chip_mapping = true;
    bool chip_log = false;
    int chip_wait = 30;
    double left_machine_time = 0.0;
    double used_machine_time = 0.0;
    std::string chk_file;
    double mix_scf = 0.5;
    int scf_iter_max_num = 1000;
    double scf_iter_threshold = 1e-10;
    std::string chem_method = "HF";
    std::string vqe_method = "vqe";
    bool dft_only = false;
    bool hamiltonian_only = false;
    bool mixing_decay = false;
    double mixing_decay_lambda = 0.005;
    double mixing_decay_half = 30.0;
    std::string x_func_type;
    std::string c_func_type;
    int grid_level = 3;
    std::ostringstream report;
    std::string config_echo;
    std::string config_file;
    double hamiltonian_thre = 1e-8;
    bool noise_config_set = false;
    std::int64_t shots = 10000;
    std::string pauli_group = "none";
    int adapt_max_index = -1;
    std::vector<std::string> adapt_pool;
    std::vector<PauliHamiltonian> adapt_commutators;
    bool exp_inverse = true;
    std::vector<double> probability;
    std::vector<double> qmmm_charges;
    std::vector<double> qmmm_charge_positions;
    std::vector<GateType> gate_types;
    int noise_model = 0;
    std::vector<int> MD_gradient_axes = {0, 1, 2};
    std::string MD_save_topology = "MD_topology.txt";
    std::string MD_save_trajectory = "MD_trajectory.csv";
    std::string MD_velocity;
    std::vector<double> MD_init_velocities;
    double MD_step_size = 0.2;
    int MD_step_number = 20;
    double MD_delta_r = 0.001;
    double fs_per_atomic_time = 0.024189;
    double bohr_in_angstrom = 0.52917721067;
    double electron_mass_amu = 0.000548579909067;
    std::string task = "energy";
    std::vector<std::string> MD_symbols;
    std::vector<double> MD_coords;
    std::vector<double> MD_masses;
    int MD_atom_count = 2;
    std::vector<double> optimal_para;
    std::vector<double> term_values;
    int term_count = 0;
    std::vector<std::string> MD_plus_geoms;
    std::vector<std::string> MD_minus_geoms;
    std::vector<double> MD_gradient;
    PauliOperator pauli_hamiltonian;
    PauliOperator::PauliData term_hamiltonian;
    std::vector<double> restored_para;
    int restored_iters = 0;
    int restored_fcalls = 0;
    std::vector<double> restored_init_para;
    double restored_time = 0.0;
    // Start of the run the records' times count from (steady clock, ns); startRunClock sets it.
    std::int64_t run_start = 0;
    std::int64_t run_end = 0;
    float progress = 0.0f;
    std::vector<double> energy_history;
    QVec qvec;
    // Per geometry of the last exec: the failure's text, empty when it succeeded.
    std::vector<std::string> energy_errors;
    // The warnings of the geometry being run (an optimizer stopped on its limit, no
    // parameters), one per line, or empty.
    std::string geometry_warning;
    // Set when a record or the report could not be written.
    bool records_failed = false;
    // 0 when the last write of error.log succeeded, else the errno of its failure.
    int status_error = 0;
    // The secrets of the configuration read, masked in every record, report and log line.
    SecretMask secret_mask;
    // The iteration and call budgets as configured, before a restore reduced them.
    std::size_t configured_iters = 0;
    std::size_t configured_fcalls = 0;
    // Asked before every loss evaluation and every geometry: true stops the run
    // with RunInterrupted. Empty: the run is never interrupted.
    std::function<bool()> interrupt_requested;

private:
    // ---- run (ZarnexRun.cpp)
    // Runs one geometry and returns its qubits to the machine, also when it fails.
    double runGeometry(const std::string& geometry, int index);
    void logActiveSpace() const;
    // The keys an ansatz was built from, for messages: "ansatz = userdefine, circuit".
    std::string ansatzSource() const;
    // ADAPT-VQE in place of the fixed ansatz (index 0-based).
    QOptimizationResult adaptGeometry(int index);
    QOptimizationResult optimizeGeometry(int index, const std::vector<double>& para, AbstractAnsatz* ansatz,
                                         std::size_t para_count);
    void finishGeometry(int index, const std::vector<double>& para, const QOptimizationResult& result);
    // Warns (console, log, report, geometry_warning) when the optimizer stopped on a limit.
    void warnOptimizerLimit(int index, const QOptimizationResult& result);
    // A result that stands with a caveat: on the console and in the log and, once
    // per geometry, in geometry_warning (its status record) and a report line
    // "warning<index + 1>".
    void addGeometryWarning(int index, const std::string& warning);
    // ---- electron number and S_z of the optimised state (ZarnexSector.cpp)
    // The state-vector machines, where the state's expectations are exact.
    bool exactStateMachine() const;
    // A spin-orbital operator on the run's qubits (order and mapping of the Hamiltonian).
    PauliOperator sectorOperator(FermionOperator fermion) const;
    // Refuses an optimised state whose electron number or S_z is not the molecule's.
    void checkElectronSector(const QVec& qubits, const std::vector<double>& para, AbstractAnsatz* ansatz,
                             std::size_t spinOrbitals, bool reduced);
    bool recordsTask() const { return task == "energy" || task == "PES"; }
    // ---- failure (Zarnex.cpp)
    // Writes the message to "error.log" and throws it as std::runtime_error.
    [[noreturn]] void fail(const std::string& message);
    // ---- a geometry's Hamiltonian (ZarnexMolecule.cpp)
    void obtainHamiltonian(const std::string& geometry, int index, FermionOperator& fermion,
                           AmplitudeTensor& amplitudes);
    // The molecule record of a continued geometry; one of another molecule is refused.
    MoleculeRecord recordedMolecule(const std::string& geometry, int index);
    // ---- energy (ZarnexEnergy.cpp)
    // init_circuit, the ansatz circuit of the parameters and a barrier over the qubits.
    QProg stateProgram(const QVec& qubits, const std::vector<double>& para, AbstractAnsatz* ansatz);
    double groupedEnergy(const QVec& qubits, const MeasurementPlan& plan, const std::vector<double>& para,
                         AbstractAnsatz* ansatz);
    // The expectation value from the circuit run on the machine.
    double measuredExpectation(const QVec& qubits, const PauliHamiltonian& hamiltonian,
                               const std::vector<double>& para, AbstractAnsatz* ansatz, bool total);
    // Forward differences from the circuit, one energy per parameter.
    void circuitDifferences(const PauliHamiltonian& hamiltonian, const QVec& qubits, const std::vector<double>& para,
                            double energy, AbstractAnsatz* ansatz, const MeasurementPlan* plan,
                            std::vector<double>& grad);
    // The loss's records and energy history.
    void recordLoss(int index, std::size_t iter, std::size_t fcall, double energy, const std::vector<double>& para,
                    const std::vector<double>& grad);
    // ---- machine (ZarnexMachine.cpp)
    // Refuses a missing machine or ansatz, and qubits (given or the ansatz's own)
    // that the current machine did not hand out or has taken back, before any
    // circuit reads them.
    void requireMachineQubits(const QVec& qubits, AbstractAnsatz* ansatz) const;
    // ---- restore (ZarnexRestore.cpp)
    // Runs the interrupted geometry from its records; restore mode ends with it.
    double runRestoredGeometry(const std::string& geometry, int index);
    void endRestore();
    // ---- ADAPT-VQE (AdaptVQE.cpp)
    // Refuses ADAPT-VQE settings that would never end or never choose.
    void checkAdaptSettings();
    // ---- forces (Forces.cpp)
    // The ansatz the last optimisation ran (ADAPT-VQE: its chosen excitations).
    std::unique_ptr<AbstractAnsatz> makeRunAnsatz();
    PauliOperator qubitHamiltonianOf(FermionOperator fermion) const;
    // ---- molecular dynamics (MolecularDynamics.cpp)
    void writeMDProgress(int step);
    // Settings an MD run carries out as given, though they look like slips.
    void warnMDSettings();
    // Energy of one MD geometry by a VQE run, and its forces into MD_gradient.
    double mdEnergyAndForces(const std::string& geometry);
    // ---- cloud chip (RealChip.cpp)
    // The machine-time query, submission and waiting of a chip mode; the energy
    // (0 for "submit").
    double chipEnergy(AbstractAnsatz* ansatz, const std::vector<double>& para);
    // ---- fast energy (ZarnexFastEnergy.cpp)
    // The ideal machine's energies of an ansatz that is a product of Pauli
    // exponentials, set up once per optimisation; null when the run cannot use it.
    std::unique_ptr<LinearEvolution> makeFastEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                                    AbstractAnsatz* ansatz);
    // The energy at para, from the fast form where it gives the circuit's state.
    double lossEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits, const std::vector<double>& para,
                      AbstractAnsatz* ansatz, const MeasurementPlan* plan);
    // The forward differences of lossEnergy at para; false when the fast form cannot give them.
    bool fastForwardDifferences(const std::vector<double>& para, double energy, std::vector<double>& grad);
    // Logs what the fast form computed (trace level) and drops it.
    void endFastEnergy();
    // Whether the prepared form may stand for the machine's run (settings and machine).
    bool fastEnergyApplies(const QVec& qubits, AbstractAnsatz* ansatz) const;
    // The prepared form for calls from outside an optimisation, made again
    // when what it was made from has changed; null where it does not apply.
    LinearEvolution* calledFastEnergy(const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                      AbstractAnsatz* ansatz);
    // term_values at para from the prepared state, and its energy; false where
    // the prepared form cannot give that state.
    bool fastTermValues(LinearEvolution& fast, const PauliHamiltonian& hamiltonian, const QVec& qubits,
                        const std::vector<double>& para, double& energy);
    // getLossFuncValue on the prepared form: its values and records are the circuit's.
    std::pair<std::string, double> calledLossValue(LinearEvolution& fast, int index, const std::vector<double>& para,
                                                   std::vector<double>& grad, std::size_t iter, std::size_t fcall,
                                                   const PauliHamiltonian& hamiltonian, const QVec& qubits,
                                                   AbstractAnsatz* ansatz);
    // The Hartree-Fock start state on the machine, at dim amplitudes (empty when larger).
    QStat startState(const QVec& qubits, std::uint64_t dim);
    std::unique_ptr<LinearEvolution> fast_energy;
    std::vector<double> shifted_energies;
    // What called_fast was made from.
    struct CalledFastKey
    {
        const QuantumMachine* machine = nullptr;
        const AbstractAnsatz* ansatz = nullptr;
        std::string kind;
        std::size_t electrons = 0;
        std::size_t paraCount = 0;
        AnsatzOptions options;
        std::vector<std::size_t> qubits;
        std::vector<std::size_t> ansatzQubits;
        PauliHamiltonian hamiltonian;
        QMachineType backend = CPU;
        bool operator==(const CalledFastKey& other) const;
    };
    CalledFastKey called_key;
    std::unique_ptr<LinearEvolution> called_fast;
    bool called_fast_made = false;
};

// ---------------------------------------- whole calculation (ZarnexCalc.cpp)
// Reads the configuration file and runs its task; runtime errors become the
// error record and an error-level log line. The OpenMP thread count of the
// caller is restored when the run ends.
void directly_run_config(const std::string& path);
// The same, asking interrupted() between loss evaluations; when it says true the
// run stops, records the interruption and throws RunInterrupted.
void directly_run_config(const std::string& path, const std::function<bool()>& interrupted);

} // namespace Vessan
