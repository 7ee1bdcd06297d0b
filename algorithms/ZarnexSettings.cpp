// The settings readers: a configuration file's map applied to the driver's fields.
#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>

#include "Core/QuantumCloud/OstrelMachine.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "algorithms/Zarnex.h"
#include "utils/LoggerHolder.h"
#include "utils/tools/ChemUtils.h"
#include "utils/tools/ConfigParser.h"
#include "algorithms/ZarnexSettings.h"
#include "utils/tools/PESGeometry.h"

namespace Vessan {
namespace {

const double kDegree = 0.017453292519943295;
const int kThreadsPerProcessor = 4;

bool flag(const std::string& value)
{
    return value == "T";
}

// The key's value, or the default when it is empty or absent.
std::string valueOr(ConfigParser& config, const std::string& key, const std::string& fallback)
{
    const std::string& value = config.getValue(key);
    return value.empty() ? fallback : value;
}

std::size_t skipBlanks(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    return pos;
}

std::string formatFixed(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    std::string text = buffer;
    // "%f" follows the process locale; the text is always written with a point.
    for (char& c : text)
        if (c == ',')
            c = '.';
    return text;
}

struct NamedCode {
    const char* name;
    int code;
};

const NamedCode kBackends[] = {
    {"cpu", CPU}, {"gpu", GPU}, {"cpu_single_thread", CPU_SINGLE_THREAD}, {"noise", NOISE}, {"ostrel", Ostrel}};

const NamedCode kNoiseModels[] = {
    {"DAMPING_KRAUS_OPERATOR", 0}, {"DEPHASING_KRAUS_OPERATOR", 1}, {"BITFLIP_KRAUS_OPERATOR", 2},
    {"DEPOLARIZING_KRAUS_OPERATOR", 3}, {"BIT_PHASE_FLIP_OPRATOR", 4}, {"PHASE_DAMPING_OPRATOR", 5},
    {"DECOHERENCE_KRAUS_OPERATOR", 6}, {"PAULI_KRAUS_MAP", 7}, {"KRAUS_MATRIX_OPRATOR", 8},
    {"MIXED_UNITARY_OPRATOR", 9}};

const NamedCode kGateTypes[] = {
    {"I_GATE", I_GATE}, {"P0_GATE", P0_GATE}, {"P1_GATE", P1_GATE}, {"PAULI_X_GATE", PAULI_X_GATE},
    {"PAULI_Y_GATE", PAULI_Y_GATE}, {"PAULI_Z_GATE", PAULI_Z_GATE}, {"X_HALF_PI", X_HALF_PI},
    {"Y_HALF_PI", Y_HALF_PI}, {"Z_HALF_PI", Z_HALF_PI}, {"P_GATE", P_GATE}, {"HADAMARD_GATE", HADAMARD_GATE},
    {"T_GATE", T_GATE}, {"S_GATE", S_GATE}, {"RX_GATE", RX_GATE}, {"RY_GATE", RY_GATE}, {"RZ_GATE", RZ_GATE},
    {"RPHI_GATE", RPHI_GATE}, {"U1_GATE", U1_GATE}, {"U2_GATE", U2_GATE}, {"U3_GATE", U3_GATE},
    {"U4_GATE", U4_GATE}, {"CU_GATE", CU_GATE}, {"CNOT_GATE", CNOT_GATE}, {"CZ_GATE", CZ_GATE},
    {"CP_GATE", CP_GATE}, {"RYY_GATE", RYY_GATE}, {"RXX_GATE", RXX_GATE}, {"RZZ_GATE", RZZ_GATE},
    {"RZX_GATE", RZX_GATE}, {"CPHASE_GATE", CPHASE_GATE}, {"ISWAP_THETA_GATE", ISWAP_THETA_GATE},
    {"ISWAP_GATE", ISWAP_GATE}, {"SQISWAP_GATE", SQISWAP_GATE}, {"SWAP_GATE", SWAP_GATE},
    {"TWO_QUBIT_GATE", TWO_QUBIT_GATE}, {"P00_GATE", P00_GATE}, {"P11_GATE", P11_GATE},
    {"TOFFOLI_GATE", TOFFOLI_GATE}, {"ORACLE_GATE", ORACLE_GATE}, {"CORACLE_GATE", CORACLE_GATE},
    {"NoiseSingle_GATE", NoiseSingle_GATE}, {"NoiseDouble_GATE", NoiseDouble_GATE}};

template <std::size_t N>
const NamedCode* findCode(const NamedCode (&table)[N], const std::string& name)
{
    for (const auto& entry : table)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

const char* const kPSOKeys[] = {"pso_canzhao", "pso_canzhaoeps", "pso_wi", "pso_we", "pso_c1", "pso_c2",
                                "pso_glr", "pso_deltap", "pso_thres", "pso_thresf", "pso_nearenough",
                                "pso_alpha", "pso_alphae", "pso_repeatn", "pso_seed", "pso_n", "pso_cmax",
                                "pso_prefix"};

struct OptimizerName {
    const char* normalised;
    const char* stored;
};

const OptimizerName kOptimizers[] = {
    {"NELDER-MEAD", "Nelder-Mead"}, {"POWELL", "Powell"}, {"COBYLA", "COBYLA"},
    {"GRADIENT", "Gradient-Descent"}, {"GRADIENT-DESCENT", "Gradient-Descent"}, {"L-BFGS-B", "L-BFGS-B"},
    {"SLSQP", "SLSQP"}, {"GAQPSO", "GAQPSO"}, {"QPSO", "GAQPSO"}, {"PSO", "GAQPSO"}};

const char* const kInitParaNames[] = {"MP2", "CCSD", "Zero", "input", "Random"};

// The tasks a run knows, in the spelling the run compares with.
const char* const kTasks[] = {"energy", "PES", "MD"};

// A number the run needs, converted whole: a value that is no number, or one
// out of range, names its key instead of escaping as a bare conversion error.
int intValue(const std::string& key, const std::string& text)
{
    try {
        return textToInt(text);
    } catch (const std::out_of_range&) {
        throw std::runtime_error("ERROR: the value \"" + text + "\" of " + key + " is out of range");
    } catch (const std::invalid_argument&) {
        throw std::runtime_error("ERROR: the value \"" + text + "\" of " + key + " is not an integer number");
    }
}

double realValue(const std::string& key, const std::string& text)
{
    double value = 0.0;
    try {
        value = textToDouble(text);
    } catch (const std::out_of_range&) {
        throw std::runtime_error("ERROR: the value \"" + text + "\" of " + key + " is out of range");
    } catch (const std::invalid_argument&) {
        throw std::runtime_error("ERROR: the value \"" + text + "\" of " + key + " is not a floating number");
    }
    if (!std::isfinite(value))
        throw std::runtime_error("ERROR: the value \"" + text + "\" of " + key + " is not a finite number");
    return value;
}

// ---------------------------------------------------------------- the plain keys

// The parsers of the plain keys: a key's text to a field's value.
bool asFlag(const std::string&, const std::string& text)
{
    return flag(text);
}

std::string asText(const std::string&, const std::string& text)
{
    return text;
}

long long asLenientInteger(const std::string&, const std::string& text)
{
    return lenientInteger(text);
}

// A count of orbitals: negative values give 0.
std::size_t asNonNegative(const std::string&, const std::string& text)
{
    return static_cast<std::size_t>(std::max(0LL, lenientInteger(text)));
}

double asLenientReal(const std::string&, const std::string& text)
{
    return lenientReal(text);
}

std::size_t asCount(const std::string&, const std::string& text)
{
    return lenientCount(text);
}

std::string asDatadir(const std::string&, const std::string& text)
{
    return normaliseDatadir(text);
}

// Geometries are separated by ";"; each has its atom labels normalised.
std::vector<std::string> asGeometries(const std::string&, const std::string& text)
{
    std::string joined;
    for (const auto& geometry : split(text, ";", 1))
        joined += normalizeAtomLabels(geometry) + ";";
    return split(joined, ";", 1);
}

std::string asChemMethod(const std::string&, const std::string& text)
{
    const std::string method = toUpper(text);
    if (method != "HF" && method != "DFT" && method != "CCSD" && method != "QMMM")
        throw std::runtime_error("ERROR: invalid chem_method " + method +
                                 ". Only HF or DFT or CCSD or QMMM is available");
    return method;
}

// The readers that read plain keys, each reading its own rows at its place in the reading order.
enum class KeyGroup
{
    Output,    // setBasicConfig, before the molecule
    Run,       // setBasicConfig, after the thread count
    Molecule,  // setMoleculeConfig
    Method,    // setChemMethodConfig
    DIIS,      // setDIISConfig
    MD,        // setMDConfig, task MD only
    Optimizer, // setOptimizerConfig
    Adapt      // setVQEConfig, adapt-vqe only
};

// A converted value and where it goes: stored once every row of the group has converted.
using Store = std::function<void(Zarnex&)>;
using Reader = std::function<Store(const std::string& key, const std::string& text)>;

// The parser's result stored in the field.
template <class Field, class Parsed>
Reader into(Parsed (*parse)(const std::string&, const std::string&), Field Zarnex::*field)
{
    return [parse, field](const std::string& key, const std::string& text) -> Store {
        Field value = static_cast<Field>(parse(key, text));
        return [field, value](Zarnex& z) { z.*field = value; };
    };
}

struct PlainKey {
    KeyGroup group;
    const char* key;
    // The text parsed when the value is empty or absent; nullptr keeps the field as it is.
    const char* fallback;
    Reader read;
};

// One row per key whose value goes, through one parser, to one field.
// Keys whose checks involve other keys are read by the code of their reader
// (kKeysReadByCode).
const std::vector<PlainKey>& plainKeys()
{
    using G = KeyGroup;
    using Z = Zarnex;
    static const std::vector<PlainKey> rows = {
        {G::Output, "exp_inverse", "T", into(asFlag, &Z::exp_inverse)},
        {G::Output, "show_circuit", nullptr, into(asFlag, &Z::show_circuit)},
        {G::Output, "show_geom", nullptr, into(asFlag, &Z::show_geom)},
        {G::Output, "print_out", nullptr, into(asFlag, &Z::print_out)},
        {G::Output, "print_iters", nullptr, into(asFlag, &Z::print_iters)},
        {G::Output, "print_all", nullptr, into(asFlag, &Z::print_all)},
        {G::Run, "restore", "F", into(asFlag, &Z::restore)},
        {G::Run, "datadir", "", into(asDatadir, &Z::datadir)},
        {G::Molecule, "geoms", "", into(asGeometries, &Z::geoms)},
        {G::Molecule, "bohr", "F", into(asFlag, &Z::bohr)},
        {G::Molecule, "charge", "0", into(asLenientInteger, &Z::charge)},
        // Multiplicity 0 never passes the molecule's checks: no spin key means a singlet.
        {G::Molecule, "spin", "1", into(asLenientInteger, &Z::spin)},
        {G::Molecule, "basis", "", into(asText, &Z::basis)},
        {G::Molecule, "pure", "F", into(asFlag, &Z::pure)},
        {G::Molecule, "hamiltonian_thre", "1e-8", into(realValue, &Z::hamiltonian_thre)},
        {G::Molecule, "nfrozen", nullptr, into(asNonNegative, &Z::nfrozen)},
        {G::Molecule, "local", "F", into(asFlag, &Z::local)},
        {G::Molecule, "mix_scf", nullptr, into(realValue, &Z::mix_scf)},
        {G::Molecule, "scf_iter_max_num", "1000", into(intValue, &Z::scf_iter_max_num)},
        {G::Molecule, "scf_iter_threshold", "1e-10", into(realValue, &Z::scf_iter_threshold)},
        {G::Method, "x_func_type", "gga_x_pbe", into(asText, &Z::x_func_type)},
        {G::Method, "c_func_type", "gga_c_pbe", into(asText, &Z::c_func_type)},
        {G::Method, "chem_method", "HF", into(asChemMethod, &Z::chem_method)},
        {G::Method, "grid_level", "3", into(intValue, &Z::grid_level)},
        {G::Method, "dft_only", "F", into(asFlag, &Z::dft_only)},
        {G::Method, "hamiltonian_only", "F", into(asFlag, &Z::hamiltonian_only)},
        {G::DIIS, "diis", "cdiis", into(asText, &Z::diis)},
        {G::DIIS, "diis_n", "8", into(intValue, &Z::diis_n)},
        {G::DIIS, "diis_thre", "0.01", into(realValue, &Z::diis_thre)},
        {G::MD, "MD_save_topology", nullptr, into(asText, &Z::MD_save_topology)},
        {G::MD, "MD_save_trajectory", nullptr, into(asText, &Z::MD_save_trajectory)},
        {G::MD, "MD_velocity", nullptr, into(asText, &Z::MD_velocity)},
        {G::MD, "MD_step_size", nullptr, into(realValue, &Z::MD_step_size)},
        {G::MD, "MD_step_number", nullptr, into(intValue, &Z::MD_step_number)},
        {G::MD, "MD_delta_r", nullptr, into(realValue, &Z::MD_delta_r)},
        {G::Optimizer, "iters", nullptr, into(asCount, &Z::iters)},
        {G::Optimizer, "fcalls", nullptr, into(asCount, &Z::fcalls)},
        {G::Optimizer, "xatol", nullptr, into(asLenientReal, &Z::xatol)},
        {G::Optimizer, "fatol", nullptr, into(asLenientReal, &Z::fatol)},
        {G::Adapt, "adapt_iters", "100", into(intValue, &Z::adapt_iters)},
        {G::Adapt, "adapt_grad_thre", "1e-4", into(realValue, &Z::adapt_grad_thre)},
        {G::Adapt, "adapt_energy_thre", "1e-4", into(realValue, &Z::adapt_energy_thre)},
        {G::Adapt, "adapt_test", "F", into(asFlag, &Z::adapt_test)},
        {G::Adapt, "adapt_grad_batch", "F", into(asFlag, &Z::adapt_grad_batch)},
    };
    return rows;
}

// The group's rows in table order: every value is converted and checked
// before any field changes, so a refused value leaves the group as it was.
void readPlainKeys(Zarnex& z, ConfigParser& config, KeyGroup group)
{
    std::vector<Store> stores;
    for (const auto& row : plainKeys()) {
        if (row.group != group)
            continue;
        const std::string& value = config.getValue(row.key);
        if (value.empty() && !row.fallback)
            continue;
        stores.push_back(row.read(row.key, value.empty() ? std::string(row.fallback) : value));
    }
    for (const auto& store : stores)
        store(z);
}

// The keys read by the readers' own code: their checks span several keys, they
// go through the driver's setters, or they fill the ansatz's and optimizer's option maps.
const char* const kKeysReadByCode[] = {
    "task", "mapping", "pauli_group", "omp_num_threads", "active", "guess", "chk_file", "mixing_decay",
    "mixing_decay_lambda", "mixing_decay_half", "hamiltonian", "nelec", "qmmm_charges", "qmmm_charge_positions",
    "PES_atoms", "PES_values", "PES_fast_generation", "PES_radian", "ansatz", "excited_level", "restricted",
    "cutoff", "reorder", "slices", "hamiltonian_simulation_slices", "evolution_time", "delete_similar", "circuit",
    "fermion", "pauli", "parameter_matrix", "optimizer", "learning_rate", "init_para_type", "input_paras",
    "pso_canzhao", "pso_canzhaoeps", "pso_wi", "pso_we", "pso_c1", "pso_c2", "pso_glr", "pso_deltap",
    "pso_thres", "pso_thresf", "pso_nearenough", "pso_alpha", "pso_alphae", "pso_repeatn", "pso_seed", "pso_n",
    "pso_cmax", "pso_prefix", "vqe_method", "backend", "noise_model", "gate_types", "probability", "shots",
    "shots_number", "t_gate", "cloud_url", "cloud_api_key", "chip_mode", "chip_id", "chip_amend", "chip_mapping",
    "chip_circuit_opt", "chip_log", "chip_wait", "chip_task_id", "logfile_name", "console_level",
    "logfile_level"};

// The optimizer's option map, the same whatever the optimizer: the learning
// rate, every swarm key (empty when absent) and the optimizer as written.
std::map<std::string, std::string> optimizerOptions(ConfigParser& config)
{
    std::map<std::string, std::string> options;
    options["learning_rate"] = config.getValue("learning_rate");
    for (const char* key : kPSOKeys)
        options[key] = config.getValue(key);
    options["pso_type"] = config.getValue("optimizer");
    return options;
}

} // namespace

std::string normaliseDatadir(std::string dir)
{
    if (dir.empty())
        return "./";
    while (!dir.empty() && dir.back() == '"')
        dir.pop_back();
    std::size_t first = dir.find_first_not_of('"');
    dir = first == std::string::npos ? std::string() : dir.substr(first);
    // A value of quotes only names no folder: the working directory.
    if (dir.empty())
        dir = ".";
    if (dir.back() != '/')
        dir += "/";
    return dir;
}

std::vector<std::string> knownConfigKeys()
{
    std::vector<std::string> keys;
    for (const auto& row : plainKeys())
        keys.push_back(row.key);
    keys.insert(keys.end(), std::begin(kKeysReadByCode), std::end(kKeysReadByCode));
    return keys;
}

std::vector<std::string> unknownConfigKeys(const ConfigValues& values)
{
    const std::vector<std::string> keys = knownConfigKeys();
    std::vector<std::string> unknown;
    for (const auto& entry : values)
        if (std::find(keys.begin(), keys.end(), entry.first) == keys.end())
            unknown.push_back(entry.first);
    std::sort(unknown.begin(), unknown.end());
    return unknown;
}

const char* const kDefaultCloudUrl = "https://cloud-service.invalid";

// ---------------------------------------------------------------- value kinds

long long lenientInteger(const std::string& text)
{
    std::size_t pos = skipBlanks(text);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    long long value = 0;
    const long long limit = std::numeric_limits<long long>::max() / 10;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = value > limit ? std::numeric_limits<long long>::max() : value * 10 + (text[pos] - '0');
    return negative ? -value : value;
}

double lenientReal(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    double value = cLocaleStrtod(begin, &end);
    return end == begin ? 0.0 : value;
}

std::size_t lenientCount(const std::string& text)
{
    double value = lenientReal(text);
    // Negative and not-a-number budgets are no budget.
    if (!(value > 0.0))
        return 0;
    if (value >= 18446744073709551615.0)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

std::vector<int> stringToIntList(const std::string& text, const std::string& separator)
{
    std::vector<int> values;
    for (const auto& piece : split(text, separator, 1))
        values.push_back(stringToInt(piece));
    return values;
}

std::vector<double> stringToDoubleList(const std::string& text, const std::string& separator)
{
    std::vector<double> values;
    for (const auto& piece : split(text, separator, 1))
        values.push_back(stringToDouble(piece));
    return values;
}

std::vector<double> generatePESValues(const std::string& text, const std::string& separator)
{
    auto pieces = split(text, separator, 1);
    if (pieces.size() < 3)
        throw std::runtime_error(std::string("ERROR: two real numbers and one") +
                                 "integer number are needed for PES_values");
    double start = realValue("PES_values", pieces[0]);
    double end = realValue("PES_values", pieces[1]);
    int count = intValue("PES_values", pieces[2]);
    if (count <= 0)
        throw std::runtime_error("ERROR: the number of nodes should be greater than 0");
    double divisor = count >= 2 ? count - 1 : 1;
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(((end - start) / divisor) * i + start);
    return values;
}

// ---------------------------------------------------------------- reading order

void Zarnex::readConfigFile(const std::string& path)
{
    ConfigParser parser;
    try {
        try {
            parser.readFile(path);
        } catch (const std::exception&) {
            // A file that was read but failed its checks still names its data
            // folder; one that could not be read leaves the driver's.
            if (!parser.getValues().empty())
                datadir = normaliseDatadir(parser.getValue("datadir"));
            throw;
        }
        // From here on, records go to the configured folder, and nothing an
        // earlier run left there passes for this run's outcome.
        datadir = normaliseDatadir(parser.getValue("datadir"));
        markRunInProgress();
        parser.printConfig();
        setBasicConfig(parser);
        setConfigEcho(parser);
        for (const auto& key : unknownConfigKeys(parser.getValues()))
            CHEM_LOG_WARN("Zarnex::readConfigFile", "WARNING: unknown configuration key \"{}\" is ignored", key);
    } catch (const std::exception& error) {
        const std::string message = error.what();
        writeErrorLog(message, 0);
        throw std::runtime_error(message);
    }
}

void Zarnex::setConfigEcho(const ConfigParser& config)
{
    config_echo = config.getText();
    config_file = config.getFileName();
    report << config_echo << "\n";
}

void Zarnex::setBasicConfig(ConfigParser& config)
{
    const std::string taskValue = knownTask(config.getValue("task"));
    const std::string mappingName = setMappingConfig(config.getValue("mapping"));
    setPauliGroup(config.getValue("pauli_group"));
    readPlainKeys(*this, config, KeyGroup::Output);
    task = taskValue;
    setMoleculeConfig(config);
    if (toLower(task) == "pes")
        setPESConfig(config);
    const int threads = intValue("omp_num_threads", valueOr(config, "omp_num_threads", "1"));
    if (threads < 1)
        throw std::runtime_error("ERROR: omp_num_threads should be at least 1");
    // Far more threads than processors only slow the run down, and a count in the
    // thousands makes the thread start-up fail and end the process.
    const int most = kThreadsPerProcessor * std::max(1, omp_get_num_procs());
    if (threads > most)
        throw std::runtime_error("ERROR: omp_num_threads should be at most " + std::to_string(most) + " (" +
                                 std::to_string(kThreadsPerProcessor) + " per processor of this machine)");
    omp_set_num_threads(threads);
    readPlainKeys(*this, config, KeyGroup::Run);
    setAnsatzConfig(config, mappingName);
    setOptimizerConfig(config);
    if (task == "MD")
        setMDConfig(config);
    setMachineConfig(config);
    setLogConfig(config);
    setVQEConfig(config);
}

std::string Zarnex::knownTask(const std::string& value)
{
    if (value.empty())
        return value;
    for (const char* name : kTasks)
        if (toLower(value) == toLower(name))
            return name;
    fail("ERROR: invalid task " + value + ". Only energy, PES or MD is available");
}

std::string Zarnex::setMappingConfig(const std::string& value)
{
    static const NamedCode kMappings[] = {{"JW", Jordan_Wigner}, {"P", Parity}, {"BK", Bravyi_Kitaev},
                                          {"SP", SegmentParity}};
    static const char* const kLongNames[] = {"Jordan-Wigner", "Parity", "Bravyi-Kitaev", "SegmentParity"};
    const NamedCode* found = findCode(kMappings, value);
    if (!found)
        fail("\"" + value + "\" is not a valid mapping type\nPlease use mapping = JW, P, BK or SP");
    mapping = static_cast<MappingType>(found->code);
    return kLongNames[found->code];
}

// ---------------------------------------------------------------- molecule, SCF, QM/MM, PES, MD

void Zarnex::setMoleculeConfig(ConfigParser& config)
{
    readPlainKeys(*this, config, KeyGroup::Molecule);

    const std::string activeValue = config.getValue("active");
    if (activeValue.empty()) {
        active[0] = active[1] = 0;
    } else {
        auto pieces = split(activeValue, ",", 1);
        if (pieces.size() < 2)
            fail("ERROR: active should be two numbers, orbitals and electrons: active = x,y");
        active[0] = stringToInt(pieces[0]);
        active[1] = stringToInt(pieces[1]);
    }

    const std::string guessValue = valueOr(config, "guess", "SAD");
    const std::string chkValue = config.getValue("chk_file");
    if (guessValue == "read") {
        if (chkValue.empty())
            throw std::runtime_error("chk_file was not set since guess = read");
        chk_file = chkValue;
    }
    guess = guessValue;

    if (config.getValue("mixing_decay") == "T") {
        const double lambda = realValue("mixing_decay_lambda", valueOr(config, "mixing_decay_lambda", "5e-3"));
        const double half = realValue("mixing_decay_half", valueOr(config, "mixing_decay_half", "30"));
        mixing_decay = true;
        mixing_decay_lambda = lambda;
        mixing_decay_half = half;
    }

    setChemMethodConfig(config);

    const std::string hamiltonianValue = config.getValue("hamiltonian");
    if (!hamiltonianValue.empty()) {
        const std::string nelecValue = config.getValue("nelec");
        if (nelecValue.empty())
            throw std::runtime_error("ERROR: nelec is needed for user-define hamiltonian");
        hamiltonian = hamiltonianValue;
        hamiltonian_is_fermion = hamiltonianValue.find('+') != std::string::npos;
        const int electrons = intValue("nelec", nelecValue);
        if (electrons < 0)
            throw std::runtime_error("ERROR: nelec should be a number of electrons, not " + std::to_string(electrons));
        nelec = static_cast<std::size_t>(electrons);
    }
    setQMMMConfig(config);
    setDIISConfig(config);
}

void Zarnex::setChemMethodConfig(ConfigParser& config)
{
    readPlainKeys(*this, config, KeyGroup::Method);
}

void Zarnex::setDIISConfig(ConfigParser& config)
{
    readPlainKeys(*this, config, KeyGroup::DIIS);
}

void Zarnex::setQMMMConfig(ConfigParser& config)
{
    if (toUpper(config.getValue("chem_method")) != "QMMM")
        return;
    std::string message;
    for (const char* key : {"qmmm_charges", "qmmm_charge_positions"})
        if (config.getValue(key).empty())
            message += std::string("ERROR: ") + key + " is needed for QMMM\n";
    if (!message.empty())
        throw std::runtime_error(message);
    qmmm_charges = stringToDoubleList(config.getValue("qmmm_charges"), " ");
    qmmm_charge_positions = stringToDoubleList(config.getValue("qmmm_charge_positions"), " ");
    if (qmmm_charge_positions.size() != 3 * qmmm_charges.size())
        throw std::runtime_error(std::string("ERROR: the length of qmmm_charges and ") +
                                 "qmmm_charge_positions do not match!");
}

void Zarnex::setGeoms(const std::string& text)
{
    geoms = split(text, ";", 1);
}

void Zarnex::setPESConfig(ConfigParser& config)
{
    const std::string atomsValue = config.getValue("PES_atoms");
    const std::string valuesValue = config.getValue("PES_values");
    const std::string fastValue = valueOr(config, "PES_fast_generation", "F");
    if (atomsValue.empty())
        throw std::runtime_error("PES_atoms is needed for the PES task");
    if (valuesValue.empty())
        throw std::runtime_error("PES_values is needed for the PES task");
    std::vector<int> atoms = stringToIntList(atomsValue, ",");
    std::vector<double> values =
        fastValue == "T" ? generatePESValues(valuesValue, ",") : stringToDoubleList(valuesValue, ",");
    const bool radian = flag(config.getValue("PES_radian"));
    PES_atoms = atoms;
    PES_values = values;
    if (!radian && PES_atoms.size() >= 3)
        for (double& value : PES_values)
            value *= kDegree;
    PES_values_given = true;
    if (PES_atoms.size() < 2 || PES_atoms.size() > 4)
        throw std::runtime_error("There are too few or too many items in PES_atoms");
    if (geoms.empty())
        throw std::runtime_error("ERROR: a geometry in geoms is needed for the PES task");
    setGeoms(get_PES_geoms(geoms.front(), PES_atoms, PES_values));
}

void Zarnex::setMDConfig(ConfigParser& config)
{
    readPlainKeys(*this, config, KeyGroup::MD);
}

// ---------------------------------------------------------------- ansatz, optimizer, VQE

void Zarnex::setAnsatzConfig(ConfigParser& config, const std::string& mapping_name)
{
    const std::string excited = config.getValue("excited_level");
    const std::string restricted = valueOr(config, "restricted", "T");
    const std::string cutoff = valueOr(config, "cutoff", "F");
    const std::string reorderValue = valueOr(config, "reorder", "F");
    std::string slicesValue = config.getValue("slices");
    const std::string deprecatedSlices = config.getValue("hamiltonian_simulation_slices");
    if (!deprecatedSlices.empty()) {
        CHEM_LOG_WARN("Zarnex::setAnsatzConfig",
                      "'hamiltonian_simulation_slices' has been deprecated, please use 'slices' instead");
        slicesValue = deprecatedSlices;
    }
    const std::string timeValue = valueOr(config, "evolution_time", "1.0");
    const std::string name = splitAndJoin(splitAndJoin(toLower(config.getValue("ansatz")), "_", ""), "-", "");
    ansatz = name;

    std::map<std::string, std::string> options;
    if (name == "userdefine") {
        for (const char* key : {"circuit", "fermion", "pauli"}) {
            const std::string& text = config.getValue(key);
            if (!text.empty()) {
                options[key] = text;
                break;
            }
        }
        if (options.empty())
            fail("A circuit tavrenir string or fermion operator or pauli operator is needed for a user-defined "
                 "ansatz");
        const std::string& matrix = config.getValue("parameter_matrix");
        if (!matrix.empty())
            options["parameter_matrix"] = matrix;
    }
    options["excited_level"] = excited;
    options["restricted"] = restricted;
    options["cutoff"] = cutoff;
    options["mapping method"] = mapping_name;
    options["reorder"] = reorderValue;
    const std::string& similar = config.getValue("delete_similar");
    if (!similar.empty())
        options["delete_similar"] = similar;
    if (slicesValue.empty())
        throw std::runtime_error("ERROR: 'slices' is not set");
    slices = lenientInteger(slicesValue);
    // No Trotter slice is no ansatz circuit: the energy would be the Hartree-Fock one.
    if (slices < 1)
        throw std::runtime_error("ERROR: 'slices' should be at least 1, not " + std::to_string(slices));
    options["slices"] = slicesValue;
    evolution_time = lenientReal(timeValue);
    options["evolution_time"] = formatFixed(evolution_time);
    ansatz_options = options;
    reorder = flag(reorderValue);
}

void Zarnex::setOptimizerConfig(ConfigParser& config)
{
    const std::string written = config.getValue("optimizer");
    if (written.empty())
        fail("No optimizer are given!");
    const std::string normalised = splitAndJoin(toUpper(written), "_", "-");
    const OptimizerName* found = nullptr;
    for (const auto& entry : kOptimizers)
        if (normalised == entry.normalised)
            found = &entry;
    if (!found)
        fail(normalised + " is not a valid optimizer type\n Please use optimizer = NELDER_MEAD, , POWELL, COBYLA, \n" +
             "GRADIENT, L_BFGS_B or SLSQP");
    optimizer = found->stored;

    const std::string kind = config.getValue("init_para_type");
    int code = -1;
    for (int i = 0; i < 5; ++i)
        if (kind == kInitParaNames[i])
            code = i;
    if (code < 0)
        fail(kind + " is an invalid init para type\nMP2, CCSD, Zero, input, Random are valid!!!");
    std::string warning;
    if (code == static_cast<int>(InitParaType::MP2) || code == static_cast<int>(InitParaType::CCSD)) {
        if (ansatz != "ucc")
            warning = "WARNING: init para type is MP2 or CCSD while the ansatz is not UCC\n";
        else if (!config.getValue("hamiltonian").empty())
            warning = "WARNING: init para type is MP2 or CCSD while the hamiltonian is specified\n";
    }
    if (!warning.empty()) {
        warning += "The init para type is reset as Random";
        CHEM_LOG_WARN("Zarnex::setOptimizerConfig", "{}", warning);
        init_para_type = static_cast<int>(InitParaType::Random);
    } else {
        init_para_type = code;
        if (code == static_cast<int>(InitParaType::input))
            input_paras = stringToDoubleList(config.getValue("input_paras"), " ");
    }
    readPlainKeys(*this, config, KeyGroup::Optimizer);
    // The one place the option map is set: every optimizer gets the swarm keys too.
    setPSOConfig(config);
}

void Zarnex::setPSOConfig(ConfigParser& config)
{
    optimizer_options = optimizerOptions(config);
}

void Zarnex::setVQEConfig(ConfigParser& config)
{
    checkVQEMethod(valueOr(config, "vqe_method", "vqe"));
    if (vqe_method != "adapt-vqe")
        return;
    readPlainKeys(*this, config, KeyGroup::Adapt);
    if (ansatz != "ucc")
        throw std::runtime_error("ERROR: Only UCC is available for adapt-vqe!");
}

void Zarnex::checkVQEMethod(const std::string& method)
{
    const std::string lower = toLower(method);
    if (lower != "vqe" && lower != "adapt-vqe")
        throw std::runtime_error("ERROR: only vqe or adapt-vqe is available");
    vqe_method = lower;
}

// ---------------------------------------------------------------- machine, noise, cloud, logging

void Zarnex::setMachineConfig(ConfigParser& config)
{
    const std::string value = toLower(config.getValue("backend"));
    const NamedCode* found = findCode(kBackends, value);
    if (value == "mps") {
        backend = CPU_SINGLE_THREAD;
        mps = true;
    } else if (found) {
        backend = static_cast<QMachineType>(found->code);
    } else {
        std::cout << value << " is not a valid quantum machine type\n"
                  << "The type is set to be CPU_SINGLE_THREAD\n";
        backend = CPU_SINGLE_THREAD;
    }
    setNoiseConfig(config);
    setCloudConfig(config);
}

void Zarnex::setNoiseConfig(ConfigParser& config)
{
    const std::string shotsValue = valueOr(config, "shots", "1000");
    const std::string probabilityValue = valueOr(config, "probability", "0.1");
    const std::string modelValue = config.getValue("noise_model");
    const std::string gateValue = valueOr(config, "gate_types", "RZ_GATE");
    if (backend != NOISE)
        return;
    set_shots(intValue("shots", shotsValue));
    setNoiseModel(modelValue);
    setGateTypes(gateValue);
    setProbability(probabilityValue);
    noise_config_set = true;
    if (gate_types.size() != probability.size())
        throw std::runtime_error(std::string("ERROR: The number of gate_types ") +
                                 "and probability should be equal!!!");
}

void Zarnex::setNoiseModel(const std::string& name)
{
    if (name.empty()) {
        noise_model = 0;
        return;
    }
    const std::string upper = toUpper(name);
    const NamedCode* found = findCode(kNoiseModels, upper);
    if (!found)
        throw std::runtime_error(upper + " is not a valid noise model\n");
    noise_model = found->code;
}

std::vector<GateType> Zarnex::getGateType(const std::string& text) const
{
    std::vector<GateType> codes;
    for (const auto& piece : split(text, ",", 1)) {
        const NamedCode* found = findCode(kGateTypes, piece);
        if (!found)
            throw std::runtime_error("ERROR: Unknown gate type " + piece);
        codes.push_back(static_cast<GateType>(found->code));
    }
    return codes;
}

void Zarnex::setProbability(const std::string& text)
{
    // Checked whole before anything is stored: a machine never sees a value out of range.
    std::vector<double> values = stringToDoubleList(text, ",");
    for (double value : values)
        if (!(value >= 0.0 && value <= 1.0))
            throw std::runtime_error("ERROR: probability should be in the range 0 and 1");
    probability = values;
}

void Zarnex::setCloudConfig(ConfigParser& config)
{
    const std::string url = valueOr(config, "cloud_url", kDefaultCloudUrl);
    const std::string key = config.getValue("cloud_api_key");
    const std::string mode = valueOr(config, "chip_mode", "none");
    const std::string id = valueOr(config, "chip_id", "72");
    const std::string amend = valueOr(config, "chip_amend", "T");
    const std::string chipMapping = valueOr(config, "chip_mapping", "T");
    const std::string circuitOpt = valueOr(config, "chip_circuit_opt", "T");
    const std::string shotsValue = valueOr(config, "shots", "1000");
    const std::string log = valueOr(config, "chip_log", "F");
    const std::string wait = valueOr(config, "chip_wait", "30");
    if (key.empty() && mode != "none")
        throw std::runtime_error("ERROR: The cloud_api_key should not be BLANK!!!");
    cloud_url = url;
    cloud_api_key = key;
    setRealChip(mode, id, flag(amend), flag(chipMapping), flag(circuitOpt), flag(log), intValue("chip_wait", wait));
    set_shots(intValue("shots", shotsValue));
    const std::string taskId = config.getValue("chip_task_id");
    if (taskId.empty() && chip_mode == "query")
        throw std::runtime_error("ERROR: The chip_task_id should not be BLANK for the query mode!!!");
    chip_task_id = taskId;
    if (chip_mode != "none")
        backend = Ostrel;
}

void Zarnex::setLogConfig(ConfigParser& config)
{
    const std::string fileName = config.getValue("logfile_name");
    const std::string consoleValue = config.getValue("console_level");
    const std::string fileValue = config.getValue("logfile_level");
    const int consoleLevel = consoleValue.empty() ? 0 : intValue("console_level", consoleValue);
    const int fileLevel = fileValue.empty() ? 0 : intValue("logfile_level", fileValue);
    try {
        set_log_levels(fileName, consoleLevel, fileLevel);
    } catch (const std::exception& error) {
        // The logger keeps its earlier sinks, so this failure is still logged.
        throw std::runtime_error("ERROR: the log file \"" + fileName + "\" (logfile_name) cannot be opened: " +
                                 error.what());
    }
    // The parser's echo shows the API key masked.
    CHEM_LOG_TEXT("Zarnex::setLogConfig", config.getEcho());
}

// ---------------------------------------------------------------- machine creation

namespace {

// Key conversion on, encryption off, a fresh random text per connection.
void connectCloudMachine(QuantumMachine& machine, const std::string& key, const std::string& url, bool log)
{
    auto* cloud = dynamic_cast<OstrelMachine*>(&machine);
    if (!cloud)
        throw std::runtime_error("ERROR: the driver's machine is not the cloud machine (backend = ostrel)");
    cloud->init(key, log, true, false, randomHexString(96));
    cloud->set_url(url);
}

} // namespace

bool Zarnex::init_cloud_machine(const std::string& api_key, const std::string& url)
{
    if (!machine)
        throw std::runtime_error("ERROR: the driver has no quantum machine: call initMachine first");
    connectCloudMachine(*machine, api_key, url, chip_log);
    // Connecting sets the machine's resources up anew: the old qubits are gone.
    qvec.clear();
    init_circuit = QCircuit();
    return true;
}

void Zarnex::initMachine()
{
    QuantumMachine* made = QuantumMachineFactory::getInstance().makeMachine(backend);
    if (!made)
        throw std::runtime_error("ERROR: no quantum machine of the type " + std::to_string(static_cast<int>(backend)));
    // The qubits of the machine being replaced, and the state circuit on them, are no longer valid.
    qvec.clear();
    init_circuit = QCircuit();
    machine.reset(made);
    if (!mps && backend == Ostrel) {
        connectCloudMachine(*machine, cloud_api_key, cloud_url, chip_log);
        return;
    }
    if (!mps && backend == NOISE) {
        auto& noisy = dynamic_cast<NoiseQVM&>(*machine);
        for (std::size_t i = 0; i < gate_types.size() && i < probability.size(); ++i)
            noisy.set_gate_noise(static_cast<NOISE_MODEL>(noise_model), gate_types[i], probability[i]);
    }
    machine->init();
}

} // namespace Vessan
