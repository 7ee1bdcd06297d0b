// The key table: the plain keys with their parsers, the list of every known key,
// and the value kinds (lenient and checked number conversions, lists, PES values).
#include "algorithms/ZarnexKeyTable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "algorithms/Zarnex.h"
#include "algorithms/ZarnexSettings.h"
#include "utils/tools/ChemUtils.h"
#include "utils/tools/ConfigParser.h"

namespace Vessan {
namespace keyTable {

bool flag(const std::string& key, const std::string& value)
{
    if (value == "T")
        return true;
    if (value == "F" || value.empty())
        return false;
    throw std::runtime_error("ERROR: the value \"" + value + "\" of " + key + " is not a flag: write " + key +
                             " = T or " + key + " = F");
}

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

} // namespace keyTable

namespace {

std::size_t skipBlanks(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    return pos;
}

// ---------------------------------------------------------------- the plain keys

// The parsers of the plain keys: a key's text to a field's value.
bool asFlag(const std::string& key, const std::string& text)
{
    return keyTable::flag(key, text);
}

std::string asText(const std::string&, const std::string& text)
{
    return text;
}

long long asLenientInteger(const std::string&, const std::string& text)
{
    return lenientInteger(text);
}

// A count of orbitals: a negative one is refused.
std::size_t asNonNegative(const std::string& key, const std::string& text)
{
    const long long value = lenientInteger(text);
    if (value < 0)
        throw std::runtime_error("ERROR: " + key + " should be a number of orbitals (0 or more), not " + text);
    return static_cast<std::size_t>(value);
}

double asLenientReal(const std::string&, const std::string& text)
{
    return lenientReal(text);
}

// A convergence threshold: 0 or less is never met, so it is refused.
double asPositiveReal(const std::string& key, const std::string& text)
{
    const double value = keyTable::realValue(key, text);
    if (!(value > 0.0))
        throw std::runtime_error("ERROR: the value \"" + text + "\" of " + key + " is not a positive number");
    return value;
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
    keyTable::KeyGroup group;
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
    using G = keyTable::KeyGroup;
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
        {G::Molecule, "hamiltonian_thre", "1e-8", into(keyTable::realValue, &Z::hamiltonian_thre)},
        {G::Molecule, "nfrozen", nullptr, into(asNonNegative, &Z::nfrozen)},
        {G::Molecule, "local", "F", into(asFlag, &Z::local)},
        {G::Molecule, "mix_scf", nullptr, into(keyTable::realValue, &Z::mix_scf)},
        {G::Molecule, "scf_iter_max_num", "1000", into(keyTable::intValue, &Z::scf_iter_max_num)},
        {G::Molecule, "scf_iter_threshold", "1e-10", into(asPositiveReal, &Z::scf_iter_threshold)},
        {G::Method, "x_func_type", "gga_x_pbe", into(asText, &Z::x_func_type)},
        {G::Method, "c_func_type", "gga_c_pbe", into(asText, &Z::c_func_type)},
        {G::Method, "chem_method", "HF", into(asChemMethod, &Z::chem_method)},
        {G::Method, "grid_level", "3", into(keyTable::intValue, &Z::grid_level)},
        {G::Method, "dft_only", "F", into(asFlag, &Z::dft_only)},
        {G::Method, "hamiltonian_only", "F", into(asFlag, &Z::hamiltonian_only)},
        {G::DIIS, "diis", "cdiis", into(asText, &Z::diis)},
        {G::DIIS, "diis_n", "8", into(keyTable::intValue, &Z::diis_n)},
        {G::DIIS, "diis_thre", "0.01", into(keyTable::realValue, &Z::diis_thre)},
        {G::MD, "MD_save_topology", nullptr, into(asText, &Z::MD_save_topology)},
        {G::MD, "MD_save_trajectory", nullptr, into(asText, &Z::MD_save_trajectory)},
        {G::MD, "MD_velocity", nullptr, into(asText, &Z::MD_velocity)},
        {G::MD, "MD_step_size", nullptr, into(keyTable::realValue, &Z::MD_step_size)},
        {G::MD, "MD_step_number", nullptr, into(keyTable::intValue, &Z::MD_step_number)},
        {G::MD, "MD_delta_r", nullptr, into(keyTable::realValue, &Z::MD_delta_r)},
        {G::Optimizer, "iters", nullptr, into(asCount, &Z::iters)},
        {G::Optimizer, "fcalls", nullptr, into(asCount, &Z::fcalls)},
        {G::Optimizer, "xatol", nullptr, into(asLenientReal, &Z::xatol)},
        {G::Optimizer, "fatol", nullptr, into(asLenientReal, &Z::fatol)},
        {G::Adapt, "adapt_iters", "100", into(keyTable::intValue, &Z::adapt_iters)},
        {G::Adapt, "adapt_grad_thre", "1e-4", into(keyTable::realValue, &Z::adapt_grad_thre)},
        {G::Adapt, "adapt_energy_thre", "1e-4", into(keyTable::realValue, &Z::adapt_energy_thre)},
        {G::Adapt, "adapt_test", "F", into(asFlag, &Z::adapt_test)},
        {G::Adapt, "adapt_grad_batch", "F", into(asFlag, &Z::adapt_grad_batch)},
    };
    return rows;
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

} // namespace

// The group's rows in table order: every value is converted and checked
// before any field changes, so a refused value leaves the group as it was.
void keyTable::readPlainKeys(Zarnex& z, ConfigParser& config, keyTable::KeyGroup group)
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
    double start = keyTable::realValue("PES_values", pieces[0]);
    double end = keyTable::realValue("PES_values", pieces[1]);
    int count = keyTable::intValue("PES_values", pieces[2]);
    if (count <= 0)
        throw std::runtime_error("ERROR: the number of nodes should be greater than 0");
    double divisor = count >= 2 ? count - 1 : 1;
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(((end - start) / divisor) * i + start);
    return values;
}

} // namespace Vessan
