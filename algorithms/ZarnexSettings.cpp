// The settings readers: a configuration file's map applied to the driver's fields.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Foundation/RunContext.h"
#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/SecretMask.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "algorithms/Zarnex.h"
#include "algorithms/ZarnexIO.h"
#include "algorithms/ZarnexKeyTable.h"
#include "algorithms/ZarnexSettings.h"
#include "ansatzs/UserDefine.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/ChemUtils.h"
#include "utils/tools/ConfigParser.h"
#include "utils/tools/OperatorText.h"
#include "utils/tools/PESGeometry.h"

namespace Vessan {

namespace {

// Radians per degree, since 180 times this value is pi. setPESConfig multiplies scan values by it
// when they were given in degrees.
const double kDegree = 0.017453292519943295;
// Factor in the upper limit on omp_num_threads that setBasicConfig works out: on a machine with 8
// processors a request for 32 threads passes and 33 is refused.
const int kThreadsPerProcessor = 4;

// The key's value, or the default when it is empty or absent.
std::string valueOr(ConfigParser& config, const std::string& key, const std::string& fallback)
{
    // An empty value and an absent key are treated alike, so writing a key with nothing after it
    // selects the fallback and can't be used to blank a setting.
    const std::string& value = config.getValue(key);
    return value.empty() ? fallback : value;
}

// Gives a real number as text with six decimals for the ansatz option map, whatever the locale:
// 0.5 becomes "0.500000", also where the locale would print "0,500000".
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

// One row of a lookup table from a configuration name to an enumerator or number. The code is a
// plain int so that one struct and one lookup serve tables of different enums; the caller casts it
// back to the type its table was filled from.
struct NamedCode {
    const char* name;
    int code;
};

// Names are in lower case because setMachineConfig lowers the value before the lookup. "mps" has
// no row: it is a mode of the single-thread CPU machine and is handled apart.
const NamedCode kBackends[] = {
    {"cpu", CPU}, {"gpu", GPU}, {"cpu_single_thread", CPU_SINGLE_THREAD}, {"noise", NOISE}, {"ostrel", Ostrel}};

// Spellings are part of the input format, "OPRATOR" included: a configuration must use them letter
// for letter, though in either case, since setNoiseModel raises the value to upper case first.
const NamedCode kNoiseModels[] = {
    {"DAMPING_KRAUS_OPERATOR", 0}, {"DEPHASING_KRAUS_OPERATOR", 1}, {"BITFLIP_KRAUS_OPERATOR", 2},
    {"DEPOLARIZING_KRAUS_OPERATOR", 3}, {"BIT_PHASE_FLIP_OPRATOR", 4}, {"PHASE_DAMPING_OPRATOR", 5},
    {"DECOHERENCE_KRAUS_OPERATOR", 6}, {"PAULI_KRAUS_MAP", 7}, {"KRAUS_MATRIX_OPRATOR", 8},
    {"MIXED_UNITARY_OPRATOR", 9}};

// Looked up with the text exactly as written, because two names mix upper and lower case; raising
// the input to upper case would make NoiseSingle_GATE and NoiseDouble_GATE impossible to find.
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

// Linear search by exact, case-sensitive name, so a caller that accepts other spellings must
// normalise first. The array reference lets the compiler deduce the length, and the pointer
// returned goes into a table that lives as long as the program.
template <std::size_t N>
const NamedCode* findCode(const NamedCode (&table)[N], const std::string& name)
{
    for (const auto& entry : table)
        if (name == entry.name)
            return &entry;
    // Null means an unknown name. Callers must test it before reading the code, and each decides
    // for itself whether that is an error or a fallback.
    return nullptr;
}

// Swarm settings copied as text into the option map of whichever optimizer is chosen. A new swarm
// key must be added here to reach the optimizer through that map.
const char* const kPSOKeys[] = {"pso_canzhao", "pso_canzhaoeps", "pso_wi", "pso_we", "pso_c1", "pso_c2",
                                "pso_glr", "pso_deltap", "pso_thres", "pso_thresf", "pso_nearenough",
                                "pso_alpha", "pso_alphae", "pso_repeatn", "pso_seed", "pso_n", "pso_cmax",
                                "pso_prefix"};

// Pairs an accepted spelling, in upper case with hyphens, with the name the driver stores and
// later shows in its messages.
struct OptimizerName {
    const char* normalised;
    const char* stored;
};

// Several spellings may lead to one stored name: GRADIENT and GRADIENT-DESCENT give
// Gradient-Descent, while PSO, QPSO and GAQPSO all give GAQPSO. Entries on the left must have no
// underscore, since setOptimizerConfig has turned those into hyphens before it compares.
const OptimizerName kOptimizers[] = {
    {"NELDER-MEAD", "Nelder-Mead"}, {"POWELL", "Powell"}, {"COBYLA", "COBYLA"},
    {"GRADIENT", "Gradient-Descent"}, {"GRADIENT-DESCENT", "Gradient-Descent"}, {"L-BFGS-B", "L-BFGS-B"},
    {"SLSQP", "SLSQP"}, {"GAQPSO", "GAQPSO"}, {"QPSO", "GAQPSO"}, {"PSO", "GAQPSO"}};

// The position of a name is its code: setOptimizerConfig compares the index with the InitParaType
// values and stores it as init_para_type. The order must therefore follow that enum, and the loop
// there must be kept in step with the length.
const char* const kInitParaNames[] = {"MP2", "CCSD", "Zero", "input", "Random"};

// The tasks a run knows, in the spelling the run compares with.
const char* const kTasks[] = {"energy", "PES", "MD"};

// The optimizer's option map, the same whatever the optimizer: the learning
// rate, every swarm key (empty when absent) and the optimizer as written.
std::map<std::string, std::string> optimizerOptions(ConfigParser& config)
{
    // Built afresh on each call, so no option of an earlier configuration survives in the result.
    std::map<std::string, std::string> options;
    options["learning_rate"] = config.getValue("learning_rate");
    for (const char* key : kPSOKeys)
        options[key] = config.getValue(key);
    // Keeps the user's own word, which the stored optimizer name loses: for optimizer = QPSO the
    // driver stores GAQPSO, but pso_type still says QPSO.
    options["pso_type"] = config.getValue("optimizer");
    return options;
}

// ---------------------------------------------------------------- block lines

// The grammar the typed checks give a list of floating numbers, blanks between.
std::string floatingNumbersLineFault(const std::string& line)
{
    // An empty string means the line is accepted. The fault functions in this table share that
    // convention, and their messages leave out the offending value so that a refusal does not show
    // it.
    return ConfigParser::isDoubleArray(line, " ") ? std::string() : "a value is not a floating number";
}

// What the list readers convert: blank-separated pieces, each wholly a number
// (the reader would take a piece that is not for 0, or its leading number).
std::string numbersLineFault(const std::string& line)
{
    for (const auto& piece : split(line, " ", 1)) {
        // Receives how many characters the conversion used. For "1.5x" that is 3 of 4, so the
        // piece is refused although it begins with a valid number.
        std::size_t consumed = 0;
        try {
            textToDouble(piece, &consumed);
        } catch (const std::exception&) {
            // A failed conversion may leave the count unset or stale; zero can't equal the length
            // of a piece that has characters, so the test below refuses it.
            consumed = 0;
        }
        if (consumed != piece.size())
            return "a value is not a number";
    }
    return {};
}

// Fixes the operator form in a function of its own, because the reader table and refuseUnreadLines
// take a function of the line alone. The flag is false for Pauli text and true for fermion text.
std::string pauliHamiltonianLineFault(const std::string& line) { return operatorLineFault(line, false); }
std::string fermionHamiltonianLineFault(const std::string& line) { return operatorLineFault(line, true); }

// A "+" anywhere makes the whole text a fermion operator; line by line, only
// a line that neither form reads is known to be refused. (A line one form
// refuses and the other reads is Pauli letters or orbital indices only.)
std::string hamiltonianLineFault(const std::string& line)
{
    // The Pauli fault is computed first because it is also the message given when both forms
    // refuse the line. A line that either form reads passes here; refuseUnreadTextBlocks applies
    // the single right grammar later, when the whole text has settled which one it is.
    const std::string pauli = pauliHamiltonianLineFault(line);
    return pauli.empty() || fermionHamiltonianLineFault(line).empty() ? std::string() : pauli;
}

// Ties a block's key to the function that judges one of its lines. readConfigFile hands each pair
// to the parser before the file is read.
struct ConfigBlockReader {
    const char* block;
    BlockLineFault fault;
};

// The reader of every block with a line grammar (the input block's key is input_paras).
const ConfigBlockReader kBlockReaders[] = {
    {"geoms", &geometryLineFault},           {"MD_velocity", &floatingNumbersLineFault},
    {"circuit", &userCircuitLineFault},      {"fermion", &userFermionLineFault},
    {"pauli", &userPauliLineFault},          {"parameter_matrix", &numbersLineFault},
    {"hamiltonian", &hamiltonianLineFault},  {"qmmm_charges", &numbersLineFault},
    {"qmmm_charge_positions", &numbersLineFault}, {"input_paras", &floatingNumbersLineFault},
};

// A line of the key's block that the fault refuses is refused by its number, unseen.
void refuseUnreadLines(const ConfigParser& config, const std::string& key, BlockLineFault fault)
{
    // Works from the parser's recorded block lines and not from the joined value, which is what
    // allows a refusal to name a line number.
    refuseUnreadBlockLine(key, config.blockLines(key), fault);
}

// The blocks the run reads as text, once the configuration has been shown
// (masked), as a failure of the run would show it. The ansatz reads its
// fermion and Pauli lines itself.
void refuseUnreadTextBlocks(const ConfigParser& config, const std::map<std::string, std::string>& ansatzOptions,
                            bool fermionHamiltonian)
{
    refuseUnreadLines(config, "geoms", &geometryLineFault);
    // By now setMoleculeConfig has searched the whole text for a "+", so one grammar is chosen for
    // every line. This is stricter than the check by line, which lets a line through if either
    // form can read it.
    refuseUnreadLines(config, "hamiltonian",
                      fermionHamiltonian ? &fermionHamiltonianLineFault : &pauliHamiltonianLineFault);
    // The option map holds a circuit only if the ansatz is user-defined and the circuit was the
    // text chosen, so a circuit block that this run doesn't use is not refused at this point.
    if (ansatzOptions.count("circuit") != 0)
        refuseUnreadLines(config, "circuit", &userCircuitLineFault);
    if (ansatzOptions.count("parameter_matrix") != 0)
        refuseUnreadLines(config, "parameter_matrix", &numbersLineFault);
}

} // namespace

// ---------------------------------------------------------------- reading order

void Zarnex::readConfigFile(const std::string& path)
{
    // Declared outside both try blocks because the handlers still need it: they take the secret
    // mask, the data folder and the unknown keys from whatever was parsed before the failure.
    ConfigParser parser;
    // Known keys and block readers must be registered before readFile, which is the call that can
    // use them while parsing.
    parser.setKnownKeys(knownConfigKeys());
    for (const auto& reader : kBlockReaders)
        parser.setBlockReader(reader.block, reader.fault);
    // Two levels of handling: the inner one sets up the mask and the data folder after a failed
    // read, then rethrows, and the outer one records the failure. Without the inner step the outer
    // one would log before the mask is in place and write the error to the wrong folder.
    try {
        try {
            parser.readFile(path);
        } catch (const std::exception&) {
            // A file that was read but failed its checks still names its data
            // folder; one that could not be read leaves the driver's.
            useSecretMask(parser.secretMask());
            // With no values at all there is no datadir key to trust, and normalising an empty one
            // would replace the folder the driver already has.
            if (!parser.getValues().empty())
                datadir = normaliseDatadir(parser.getValue("datadir"));
            throw;
        }
        useSecretMask(parser.secretMask());
        // From here on, records go to the configured folder, and nothing an
        // earlier run left there passes for this run's outcome.
        datadir = normaliseDatadir(parser.getValue("datadir"));
        // Must follow the datadir assignment, because the status goes to the configured folder,
        // and precede setBasicConfig, whose refusals then replace the "in progress" state through
        // writeErrorLog.
        markRunInProgress();
        parser.printConfig();
        setBasicConfig(parser);
        setConfigEcho(parser);
        // Comes last on the success path. A refusal in an earlier step skips this call and gets
        // the same warnings from the handler below.
        warnUnknownKeys(parser);
    } catch (const StatusNotRecorded&) {
        // Passed on untouched and caught ahead of the general handler, which would try to write
        // the status once more and turn the exception into a plain runtime_error, losing the type
        // the caller can tell it by.
        throw;
    } catch (const std::exception& error) {
        // A typo in a key name may be why the configuration is refused.
        warnUnknownKeys(parser);
        const std::string message = error.what();
        writeErrorLog(message, 0);
        // Whatever the original type was, callers see a runtime_error with the same text. The
        // message was copied first, so the warnings and the error record don't depend on the
        // caught object.
        throw std::runtime_error(message);
    }
}

void Zarnex::useSecretMask(const SecretMask& mask)
{
    // The driver's own copy serves text it builds itself, such as the unknown-key warnings and the
    // message about an invalid backend. The run context, if there is one, gets a second copy
    // captured by value, so it stays valid if the driver goes away first.
    secret_mask = mask;
    // Before anything of the configuration is logged.
    if (RunContext* run = currentRunContext())
        run->setMask([mask](const std::string& text) { return mask.message(text); });
}

// Builds the text once for two uses, the log and the report. Each warning ends in a newline, which
// warnUnknownKeys relies on to split them again; an empty result means that nothing was ignored.
std::string Zarnex::unknownKeyWarnings(const ConfigParser& parser) const
{
    std::string warnings;
    // Key names are masked as well, because a mistyped or misplaced line can put part of a secret
    // where a key is expected.
    for (const auto& key : unknownConfigKeys(parser.getValues()))
        warnings += "WARNING: unknown configuration key \"" + secret_mask.message(key) + "\" is ignored\n";
    // A line number of 0 stands for an unknown position, and the warning then says "a line"
    // instead of giving a number.
    for (const std::size_t line : parser.unreadLines())
        warnings += "WARNING: " + (line > 0 ? "line " + std::to_string(line) : std::string("a line")) +
                    " of the configuration is not a \"key = value\" line and is ignored\n";
    return warnings;
}

void Zarnex::warnUnknownKeys(const ConfigParser& parser)
{
    for (const auto& warning : split(unknownKeyWarnings(parser), "\n", 1))
        CHEM_LOG_WARN("Zarnex::readConfigFile", "{}", warning);
}

void Zarnex::setConfigEcho(const ConfigParser& config)
{
    config_echo = config.getText();
    config_file = config.getFileName();
    report << config_echo << "\n";
    // Also where the console level hides warnings, the report names the keys the run ignored.
    const std::string warnings = unknownKeyWarnings(config);
    if (!warnings.empty())
        writeTextBlock(report, "warning", warnings, "\n");
}

// Applies the groups of settings in an order that matters. The molecule comes before the PES scan,
// which rewrites its geometries; the ansatz comes before the optimizer and the VQE method, which
// both test its name; and the text blocks are checked last, when the ansatz options and the form
// of the Hamiltonian are known.
void Zarnex::setBasicConfig(ConfigParser& config)
{
    // Task and mapping are checked before the larger groups are read, so a wrong name is reported
    // first. The mapping's long name is kept for the ansatz options further down.
    const std::string taskValue = knownTask(config.getValue("task"));
    const std::string mappingName = setMappingConfig(config.getValue("mapping"));
    setPauliGroup(config.getValue("pauli_group"));
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::Output);
    // Measured groups run no single circuit that could be shown.
    if (show_circuit && pauli_group != "none")
        throw std::runtime_error("ERROR: show_circuit = T does nothing with pauli_group = " + pauli_group +
                                 ", which measures the energy group by group: use pauli_group = none to show the "
                                 "ansatz circuit");
    task = taskValue;
    setMoleculeConfig(config);
    if (toLower(task) == "pes")
        setPESConfig(config);
    // Read as a signed integer so that 0 and negative counts reach the test below and are refused
    // by name, not passed to OpenMP.
    const int threads = keyTable::intValue("omp_num_threads", valueOr(config, "omp_num_threads", "1"));
    if (threads < 1)
        throw std::runtime_error("ERROR: omp_num_threads should be at least 1");
    // Far more threads than processors only slow the run down, and a count in the
    // thousands makes the thread start-up fail and end the process.
    const int most = kThreadsPerProcessor * std::max(1, omp_get_num_procs());
    if (threads > most)
        throw std::runtime_error("ERROR: omp_num_threads should be at most " + std::to_string(most) + " (" +
                                 std::to_string(kThreadsPerProcessor) + " per processor of this machine)");
    // Sets the default thread count for later parallel regions, which is why both limits are
    // checked before this call.
    omp_set_num_threads(threads);
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::Run);
    setAnsatzConfig(config, mappingName);
    setOptimizerConfig(config);
    if (task == "MD")
        setMDConfig(config);
    setMachineConfig(config);
    setLogConfig(config);
    setVQEConfig(config);
    refuseUnreadTextBlocks(config, ansatz_options, hamiltonian_is_fermion);
}

// Returns the table's spelling for any mix of cases, so "pes" becomes "PES" and "md" becomes "MD".
// exec compares task exactly and depends on this. An empty value is let through, and exec then
// warns that no records are written.
std::string Zarnex::knownTask(const std::string& value)
{
    if (value.empty())
        return value;
    for (const char* name : kTasks)
        if (toLower(value) == toLower(name))
            return name;
    fail("ERROR: invalid task " + value + ". Only energy, PES or MD is available");
}

// Stores the mapping and returns the long name that goes into the ansatz options. Short names must
// match exactly, so "jw" is refused.
std::string Zarnex::setMappingConfig(const std::string& value)
{
    static const NamedCode kMappings[] = {{"JW", Jordan_Wigner}, {"P", Parity}, {"BK", Bravyi_Kitaev},
                                          {"SP", SegmentParity}};
    static const char* const kLongNames[] = {"Jordan-Wigner", "Parity", "Bravyi-Kitaev", "SegmentParity"};
    const NamedCode* found = findCode(kMappings, value);
    if (!found)
        fail("\"" + value + "\" is not a valid mapping type\nPlease use mapping = JW, P, BK or SP");
    mapping = static_cast<MappingType>(found->code);
    // Indexed by the enumerator's value, not by the row found above, so the long names must stand
    // in the numeric order of MappingType.
    return kLongNames[found->code];
}

// ---------------------------------------------------------------- molecule, SCF, QM/MM, PES, MD

void Zarnex::setMoleculeConfig(ConfigParser& config)
{
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::Molecule);

    const std::string activeValue = config.getValue("active");
    if (activeValue.empty()) {
        // Zero in both places marks that no active space was asked for; values that were given
        // must both be at least 1.
        active[0] = active[1] = 0;
    } else {
        // The value has the form orbitals,electrons: "4,6" asks for 4 orbitals and 6 electrons.
        // Too few and too many numbers are refused separately, so neither a missing number nor an
        // extra one is ignored.
        auto pieces = split(activeValue, ",", 1);
        if (pieces.size() < 2)
            fail("ERROR: active should be two numbers, orbitals and electrons: active = x,y");
        if (pieces.size() > 2)
            fail("ERROR: active = " + activeValue + " has more than two numbers: active = orbitals,electrons");
        const int orbitals = stringToInt(pieces[0]);
        const int electrons = stringToInt(pieces[1]);
        // No orbitals or no electrons would silently run the whole space.
        if (orbitals < 1 || electrons < 1)
            fail("ERROR: active = " + activeValue + " has no active space: it needs at least one orbital and one "
                 "electron (active = orbitals,electrons)");
        // The active space sets the frozen core itself.
        if (!config.getValue("nfrozen").empty())
            fail("ERROR: active and nfrozen cannot be given together: the active space fixes the frozen core "
                 "(the orbitals below it); give one of the two");
        active[0] = orbitals;
        active[1] = electrons;
    }

    const std::string guessValue = valueOr(config, "guess", "SAD");
    const std::string chkValue = config.getValue("chk_file");
    if (guessValue == "read") {
        if (chkValue.empty())
            throw std::runtime_error("chk_file was not set since guess = read");
        // The path is stored only for guess = read. With another guess a chk_file in the
        // configuration is left unused, without an error.
        chk_file = chkValue;
    }
    guess = guessValue;

    // The two decay parameters are read only when the switch is on, so a malformed value of either
    // is not reported while it is off. Both are converted before any field changes, so a bad
    // number leaves the three fields as they were.
    if (keyTable::flag("mixing_decay", config.getValue("mixing_decay"))) {
        const double lambda =
            keyTable::realValue("mixing_decay_lambda", valueOr(config, "mixing_decay_lambda", "5e-3"));
        const double half = keyTable::realValue("mixing_decay_half", valueOr(config, "mixing_decay_half", "30"));
        mixing_decay = true;
        mixing_decay_lambda = lambda;
        mixing_decay_half = half;
    }

    setChemMethodConfig(config);

    const std::string hamiltonianValue = config.getValue("hamiltonian");
    if (!hamiltonianValue.empty()) {
        // A user's Hamiltonian comes without a molecule to count electrons from, so nelec has to
        // be given. Zero electrons are accepted and a negative count is refused before the cast to
        // size_t, which would turn -1 into a huge number.
        const std::string nelecValue = config.getValue("nelec");
        if (nelecValue.empty())
            throw std::runtime_error("ERROR: nelec is needed for user-define hamiltonian");
        hamiltonian = hamiltonianValue;
        // Creation operators are written with a "+", as in "0+ 1", so a single one anywhere makes
        // the whole text a fermion operator; otherwise it is read as Pauli strings.
        hamiltonian_is_fermion = hamiltonianValue.find('+') != std::string::npos;
        const int electrons = keyTable::intValue("nelec", nelecValue);
        if (electrons < 0)
            throw std::runtime_error("ERROR: nelec should be a number of electrons, not " + std::to_string(electrons));
        nelec = static_cast<std::size_t>(electrons);
    }
    setQMMMConfig(config);
    setDIISConfig(config);
}

void Zarnex::setChemMethodConfig(ConfigParser& config)
{
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::Method);
}

void Zarnex::setDIISConfig(ConfigParser& config)
{
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::DIIS);
}

void Zarnex::setQMMMConfig(ConfigParser& config)
{
    if (toUpper(config.getValue("chem_method")) != "QMMM")
        return;
    // Collects both messages before throwing, so a user who left out both keys learns of them in
    // one run.
    std::string message;
    for (const char* key : {"qmmm_charges", "qmmm_charge_positions"})
        if (config.getValue(key).empty())
            message += std::string("ERROR: ") + key + " is needed for QMMM\n";
    if (!message.empty())
        throw std::runtime_error(message);
    // Lines are checked before conversion, because the list reader would quietly turn a piece that
    // is not a number into 0 and the length test below would still pass.
    for (const char* key : {"qmmm_charges", "qmmm_charge_positions"})
        refuseUnreadLines(config, key, &numbersLineFault);
    qmmm_charges = stringToDoubleList(config.getValue("qmmm_charges"), " ");
    qmmm_charge_positions = stringToDoubleList(config.getValue("qmmm_charge_positions"), " ");
    // Each charge needs three coordinates: 2 charges go with exactly 6 position values.
    if (qmmm_charge_positions.size() != 3 * qmmm_charges.size())
        throw std::runtime_error(std::string("ERROR: the length of qmmm_charges and ") +
                                 "qmmm_charge_positions do not match!");
}

// Splits the text into one entry per geometry; exec then runs one VQE for each entry and numbers
// its records from 1 in this order.
void Zarnex::setGeoms(const std::string& text)
{
    geoms = split(text, ";", 1);
}

// Turns the single starting geometry into the list of scan geometries. setMoleculeConfig must have
// run before, since the scan starts from the geoms already stored.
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
    // The fast form generates the values from a short description of the scan; the plain form
    // takes the comma-separated list as it stands.
    std::vector<double> values = keyTable::flag("PES_fast_generation", fastValue)
                                     ? generatePESValues(valuesValue, ",")
                                     : stringToDoubleList(valuesValue, ",");
    const bool radian = keyTable::flag("PES_radian", config.getValue("PES_radian"));
    PES_atoms = atoms;
    PES_values = values;
    // Only a scan over three or four atoms has angular values, so those are converted from degrees
    // unless PES_radian is set: 90 becomes about 1.5708. Values for two atoms are left unscaled.
    if (!radian && PES_atoms.size() >= 3)
        for (double& value : PES_values)
            value *= kDegree;
    PES_values_given = true;
    if (PES_atoms.size() < 2 || PES_atoms.size() > 4)
        throw std::runtime_error("There are too few or too many items in PES_atoms");
    if (geoms.empty())
        throw std::runtime_error("ERROR: a geometry in geoms is needed for the PES task");
    // The scan reads the geometry here, before the text blocks are checked.
    refuseUnreadLines(config, "geoms", &geometryLineFault);
    // Replaces the whole list, and only the first geometry is used: any others given in geoms are
    // dropped for a PES run.
    setGeoms(get_PES_geoms(geoms.front(), PES_atoms, PES_values));
}

void Zarnex::setMDConfig(ConfigParser& config)
{
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::MD);
    // The forces are differences divided by the displacement.
    if (MD_delta_r == 0.0)
        throw std::runtime_error("ERROR: MD_delta_r = " + config.getValue("MD_delta_r") +
                                 " is no displacement: the forces divide by it (give a length in angstrom, such "
                                 "as MD_delta_r = 0.001)");
}

// ---------------------------------------------------------------- ansatz, optimizer, VQE

void Zarnex::setAnsatzConfig(ConfigParser& config, const std::string& mapping_name)
{
    // Options stay as text because the ansatz factory takes a map of strings. Those the driver
    // needs itself, such as slices, evolution_time and reorder, are also converted and stored in
    // fields.
    const std::string excited = config.getValue("excited_level");
    const std::string restricted = valueOr(config, "restricted", "T");
    const std::string cutoff = valueOr(config, "cutoff", "F");
    const std::string reorderValue = valueOr(config, "reorder", "F");
    std::string slicesValue = config.getValue("slices");
    const std::string deprecatedSlices = config.getValue("hamiltonian_simulation_slices");
    if (!deprecatedSlices.empty()) {
        CHEM_LOG_WARN("Zarnex::setAnsatzConfig",
                      "'hamiltonian_simulation_slices' has been deprecated, please use 'slices' instead");
        // The deprecated key wins when both are given, and it also satisfies the later test that
        // slices is set.
        slicesValue = deprecatedSlices;
    }
    const std::string timeValue = valueOr(config, "evolution_time", "1.0");
    // Lowers the case and removes underscores and hyphens, so "User-Define" and "user_define" both
    // become "userdefine". Later comparisons, here and in the run, rely on this reduced form.
    const std::string name = splitAndJoin(splitAndJoin(toLower(config.getValue("ansatz")), "_", ""), "-", "");
    ansatz = name;

    std::map<std::string, std::string> options;
    if (name == "userdefine") {
        for (const char* key : {"circuit", "fermion", "pauli"}) {
            const std::string& text = config.getValue(key);
            if (!text.empty()) {
                options[key] = text;
                // The first text found wins, in the order circuit, fermion, pauli. A second one is
                // ignored, so the option map never holds two competing definitions.
                break;
            }
        }
        // This test works only here, while the map can hold nothing but the user's text; the
        // common options added below would make it non-empty in any case.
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
    // The ansatz gets the number as reread and printed by the driver, with six decimals and a
    // point, so text the lenient reader accepted doesn't have to be parsed again in its original
    // form.
    options["evolution_time"] = formatFixed(evolution_time);
    ansatz_options = options;
    reorder = keyTable::flag("reorder", reorderValue);
}

// Needs the ansatz name, so it must run after setAnsatzConfig. It stores the optimizer under its
// table name, settles the kind of initial parameters and then fills the option map.
void Zarnex::setOptimizerConfig(ConfigParser& config)
{
    const std::string written = config.getValue("optimizer");
    if (written.empty())
        fail("No optimizer are given!");
    // Makes "l_bfgs_b" into "L-BFGS-B", the form the table holds, so case and the choice between
    // underscore and hyphen don't matter.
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
    // Stays at -1 when no name matches. Unlike the optimizer, this value is compared exactly, so
    // "zero" or "mp2" is refused.
    int code = -1;
    for (int i = 0; i < 5; ++i)
        if (kind == kInitParaNames[i])
            code = i;
    if (code < 0)
        fail(kind + " is an invalid init para type\nMP2, CCSD, Zero, input, Random are valid!!!");
    std::string warning;
    // MP2 and CCSD guesses come from amplitudes of the molecule's own excitations. They have no
    // meaning for parameters of another ansatz, nor when a given Hamiltonian leaves no molecule to
    // compute, so the run goes on with random values and a warning.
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
        // The input list is read only for this choice. Its length is not compared with the ansatz
        // here, since the number of parameters is not known until the circuit is built.
        if (code == static_cast<int>(InitParaType::input))
            input_paras = stringToDoubleList(config.getValue("input_paras"), " ");
    }
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::Optimizer);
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
    // The ADAPT keys are not read for a plain VQE run, so mistakes in them do not stop it.
    if (vqe_method != "adapt-vqe")
        return;
    keyTable::readPlainKeys(*this, config, keyTable::KeyGroup::Adapt);
    if (ansatz != "ucc")
        throw std::runtime_error("ERROR: Only UCC is available for adapt-vqe!");
}

// Accepts any case but stores lower case, because the run compares vqe_method with "vqe" and
// "adapt-vqe" exactly.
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
    // Tested ahead of the table result, because "mps" is not in the table and would otherwise be
    // reported as an invalid machine type.
    if (value == "mps") {
        backend = CPU_SINGLE_THREAD;
        mps = true;
    } else if (found) {
        backend = static_cast<QMachineType>(found->code);
    } else {
        // An unknown or empty backend does not end the run: it prints a notice and falls back to
        // one CPU thread. The value is masked since it is the user's own text.
        std::cout << secret_mask.message(value) << " is not a valid quantum machine type\n"
                  << "The type is set to be CPU_SINGLE_THREAD\n";
        backend = CPU_SINGLE_THREAD;
    }
    setNoiseConfig(config);
    // Must come after the backend is chosen, because a chip mode other than "none" replaces that
    // choice.
    setCloudConfig(config);
}

void Zarnex::setNoiseConfig(ConfigParser& config)
{
    const std::string shotsValue = valueOr(config, "shots", "1000");
    const std::string probabilityValue = valueOr(config, "probability", "0.1");
    const std::string modelValue = config.getValue("noise_model");
    const std::string gateValue = valueOr(config, "gate_types", "RZ_GATE");
    // Noise keys have an effect only with backend = noise; for other machines noise_config_set is
    // left alone, and the run uses that flag to decide whether the state can be checked exactly.
    if (backend != NOISE)
        return;
    set_shots(keyTable::intValue("shots", shotsValue));
    setNoiseModel(modelValue);
    setGateTypes(gateValue);
    setProbability(probabilityValue);
    noise_config_set = true;
    // Gates and probabilities are paired by position, so two gate types with one probability are
    // refused. The defaults, RZ_GATE and 0.1, make one pair.
    if (gate_types.size() != probability.size())
        throw std::runtime_error(std::string("ERROR: The number of gate_types ") +
                                 "and probability should be equal!!!");
}

void Zarnex::setNoiseModel(const std::string& name)
{
    if (name.empty()) {
        // No name selects code 0, which is the table's DAMPING_KRAUS_OPERATOR.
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
    // Filled in the order written, which is the order the probabilities are matched against; an
    // unknown name throws before the caller gets a partial list.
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
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too. The limits 0 and 1 themselves are allowed.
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
    // A key is required only when a chip is used. The test comes before any field is stored, so a
    // refusal leaves the cloud settings unchanged.
    if (key.empty() && mode != "none")
        throw std::runtime_error("ERROR: The cloud_api_key should not be BLANK!!!");
    cloud_url = url;
    cloud_api_key = key;
    setRealChip(mode, id, keyTable::flag("chip_amend", amend), keyTable::flag("chip_mapping", chipMapping),
                keyTable::flag("chip_circuit_opt", circuitOpt), keyTable::flag("chip_log", log),
                keyTable::intValue("chip_wait", wait));
    // Set here for every backend, as setNoiseConfig sets it only for the noise machine; both read
    // the same key with the same default of 1000.
    set_shots(keyTable::intValue("shots", shotsValue));
    const std::string taskId = config.getValue("chip_task_id");
    // A query asks for the result of a task already submitted, so it can't work without that
    // task's id; the other modes may leave it empty.
    if (taskId.empty() && chip_mode == "query")
        throw std::runtime_error("ERROR: The chip_task_id should not be BLANK for the query mode!!!");
    chip_task_id = taskId;
    // A chip mode overrides whatever backend the configuration named, the single-thread fallback
    // included.
    if (chip_mode != "none")
        backend = Ostrel;
}

void Zarnex::setLogConfig(ConfigParser& config)
{
    const std::string fileName = config.getValue("logfile_name");
    const std::string consoleValue = config.getValue("console_level");
    const std::string fileValue = config.getValue("logfile_level");
    // An empty level counts as 0. It is tested here because the typed reader is meant for a value
    // that is present.
    const int consoleLevel = consoleValue.empty() ? 0 : keyTable::intValue("console_level", consoleValue);
    const int fileLevel = fileValue.empty() ? 0 : keyTable::intValue("logfile_level", fileValue);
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
} // namespace Vessan
