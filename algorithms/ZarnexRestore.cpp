// Continuation of an interrupted run from its records: the finished geometries'
// energies, the interrupted geometry's counts, time and parameters, and its
// molecule record, against which the rebuilt Hamiltonian is checked. Every record
// is checked column by column before a value is used.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "Components/Operator/OperatorTerms.h"
#include "Core/Utilities/Tools/FileReplace.h"
#include "algorithms/Zarnex.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/ChemUtils.h"
#include "utils/tools/ConfigParser.h"
#include "utils/tools/OperatorText.h"

namespace Vessan {
namespace {

// The order matters: readRestoreFile fetches values by position, so 3 is the energy and 6 the
// current parameters. The last column, "grad", must be present with one value but is not read.
const char* const kRestoreColumns[] = {"molecular_index", "iters", "fcalls", "energy",
                                       "time",            "init_para", "para", "grad"};
// readResultEnergy takes position 4, the energy, from these; the others are checked for name and
// shape alone.
const char* const kResultColumns[] = {"init_para", "best_para", "iters", "fcalls", "energy", "message", "time_used"};
// From position 3 on, the order must match both MoleculeRecord::counts and the built array in
// checkMoleculeRecord, which pair count k with column 3 + k. The "fermion" column is checked for
// shape but its value is not read.
const char* const kMoleculeColumns[] = {"molecule", "pauli", "fermion",    "nmo",  "nfrozen",
                                        "nocc",     "nvir",  "nfreezevir", "nelec"};

// The one row of a record file: each column, in file order, an array of one value.
class RecordRow
{
public:
    // N comes from the name table passed in, so the table alone decides how many columns are
    // required. The loop stops after N members, so further columns at the end of the object are
    // accepted.
    template <std::size_t N>
    RecordRow(const std::string& text, const std::string& path, const char* const (&names)[N]) : m_path(path)
    {
        // Full precision makes a stored double read back as the nearest one, which the energy
        // comparisons rely on. The document keeps its own copy of the strings, so the row may
        // outlive the text.
        m_document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
        if (m_document.HasParseError())
            throw std::runtime_error(prefix() + " is not a record file: " +
                                     rapidjson::GetParseError_En(m_document.GetParseError()) + " (at character " +
                                     std::to_string(m_document.GetErrorOffset()) + ")");
        if (!m_document.IsObject())
            throw std::runtime_error(prefix() + " is not a record file: its text is no JSON object");
        // The iterator moves in step with the name table, so a swapped pair of columns is refused
        // even when both names exist.
        auto member = m_document.MemberBegin();
        for (std::size_t position = 0; position < N; ++position, ++member) {
            const std::string column = names[position];
            // Tested before the iterator is dereferenced: an empty object ends here at position 0.
            if (member == m_document.MemberEnd())
                throw std::runtime_error(prefix() + " lacks the column \"" + column + "\"");
            const std::string name(member->name.GetString(), member->name.GetStringLength());
            if (name != column)
                throw std::runtime_error(prefix() + " has the column \"" + name + "\" where \"" + column +
                                         "\" belongs (position " + std::to_string(position) + ")");
            if (!member->value.IsArray() || member->value.Size() != 1)
                throw std::runtime_error(prefix() + ": its column \"" + column + "\" does not hold exactly one value");
            // These pointers lead into m_document, which is not changed after the constructor, so
            // they stay valid as long as the row does.
            m_values.push_back(&member->value[0]);
        }
        m_names.assign(names, names + N);
    }

    // A null comes back as NaN rather than as an error, so a caller that needs a finite value has
    // to test for it, as readRestoreFile does with the time.
    double number(std::size_t position) const
    {
        const rapidjson::Value& value = at(position);
        // Non-finite numbers are stored as null.
        if (value.IsNull())
            return std::numeric_limits<double>::quiet_NaN();
        if (!value.IsNumber())
            kindError(position, "a number");
        return value.GetDouble();
    }

    // Stricter than number: null is refused, and so is 3.0, which the parser stores as a double.
    std::int64_t integer(std::size_t position) const
    {
        const rapidjson::Value& value = at(position);
        if (!value.IsInt64())
            kindError(position, "an integer");
        return value.GetInt64();
    }

    // A non-negative integer no larger than most.
    std::uint64_t count(std::size_t position, std::uint64_t most) const
    {
        const rapidjson::Value& value = at(position);
        // A negative or fractional value fails IsUint64 before GetUint64 is reached. With most set
        // to the largest int, the result can be cast to int without loss.
        if (!value.IsUint64() || value.GetUint64() > most)
            kindError(position, "a count from 0 to " + std::to_string(most));
        return value.GetUint64();
    }

    std::string text(std::size_t position) const
    {
        const rapidjson::Value& value = at(position);
        if (!value.IsString())
            kindError(position, "a text");
        return std::string(value.GetString(), value.GetStringLength());
    }

    // The value is a list inside the column's one-element array, as in [[0.1, 0.2]]. An empty list
    // gives an empty vector; unlike in number, a null among the elements is refused.
    std::vector<double> finiteNumbers(std::size_t position) const
    {
        const rapidjson::Value& value = at(position);
        if (!value.IsArray())
            kindError(position, "a list of numbers");
        std::vector<double> numbers;
        for (const auto& element : value.GetArray()) {
            if (!element.IsNumber() || !std::isfinite(element.GetDouble()))
                kindError(position, "a list of finite numbers");
            numbers.push_back(element.GetDouble());
        }
        return numbers;
    }

    std::string prefix() const { return "Restore failed, " + m_path; }

private:
    // A position past the last column throws std::out_of_range instead of reading beyond the
    // vector.
    const rapidjson::Value& at(std::size_t position) const { return *m_values.at(position); }

    // It never returns, so the accessors can call it and go straight on to the typed getter, which
    // is reached only with a value of the right kind.
    [[noreturn]] void kindError(std::size_t position, const std::string& kind) const
    {
        throw std::runtime_error(prefix() + ": the value of its column \"" + m_names.at(position) + "\" is not " +
                                 kind);
    }

    std::string m_path;
    rapidjson::Document m_document;
    std::vector<const rapidjson::Value*> m_values;
    std::vector<std::string> m_names;
};

// What is left of a budget after used of it: never wrapped below zero. A
// budget of 0 leaves the optimizer its own default, so 1 is the least left.
std::size_t remainingBudget(std::size_t budget, std::uint64_t used)
{
    if (budget == 0)
        return 0;
    // With a budget of 100, 30 used leaves 70, while 100 or 130 used leaves 1. The cast loses
    // nothing, because it is made only when used is below budget.
    return budget > used ? budget - static_cast<std::size_t>(used) : 1;
}

// A failed read and a blank first line both give "", which the callers report as an empty file. On
// a binary stream a carriage return before the newline stays in the line; the JSON parser takes it
// as trailing white space.
std::string firstLine(std::istream& stream)
{
    std::string line;
    std::getline(stream, line);
    return line;
}

bool fileOpens(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return stream.is_open();
}

// The parameters of the lowest energy in an interrupted run's iteration record,
// when that energy lies below the last evaluation's. The last evaluation may be a
// line search's far trial point, from which a continued optimizer can end in
// another minimum or run out of evaluations. A record that cannot be read or does
// not fit leaves the last evaluation's parameters: it is only a better start.
enum class RecordedPoint { Lower, NotLower, Unfit };

// para is written only when the result is Lower; with NotLower and Unfit the caller's values stay
// as they were. count is the number of parameters each recorded point must have.
RecordedPoint lowerRecordedPoint(const std::string& path, double lastEnergy, std::size_t count,
                                 std::vector<double>& para)
{
    std::string text;
    try {
        text = ConfigParser::readWholeFile(path);
    } catch (const std::runtime_error&) {
        return RecordedPoint::Unfit;
    }
    rapidjson::Document record;
    record.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    // The order of the tests matters: HasMember may be asked only of an object.
    if (record.HasParseError() || !record.IsObject() || !record.HasMember("energy") || !record.HasMember("para"))
        return RecordedPoint::Unfit;
    const rapidjson::Value& energies = record["energy"];
    const rapidjson::Value& points = record["para"];
    // The two columns are parallel: row k of "para" is the point at which row k of "energy" was
    // evaluated, so unequal lengths leave no reliable pairing.
    if (!energies.IsArray() || !points.IsArray() || energies.Size() != points.Size())
        return RecordedPoint::Unfit;
    // Starting from the last energy means only a strictly lower one is chosen. With -1.10 last and
    // rows of -1.05, -1.13 and -1.12, the second row wins; with -1.13 last, none does. If the last
    // energy is NaN, the first finite one is taken and then improved on.
    double best = lastEnergy;
    const rapidjson::Value* chosen = nullptr;
    for (rapidjson::SizeType row = 0; row < energies.Size(); ++row) {
        const rapidjson::Value& point = points[row];
        // The length is checked before the energy is looked at, so a single row of another size
        // makes the whole record unfit, even one that would not be chosen.
        if (!point.IsArray() || point.Size() != count)
            return RecordedPoint::Unfit;
        if (!energies[row].IsNumber())
            continue; // a non-finite energy, stored as null
        const double energy = energies[row].GetDouble();
        if (std::isfinite(energy) && (std::isnan(best) || energy < best)) {
            best = energy;
            chosen = &point;
        }
    }
    // Also the outcome for a record with no rows.
    if (chosen == nullptr)
        return RecordedPoint::NotLower;
    std::vector<double> values;
    // Only the chosen point has its elements checked. They are gathered in a separate vector so
    // that a bad element halfway through leaves para untouched.
    for (const auto& value : chosen->GetArray()) {
        if (!value.IsNumber() || !std::isfinite(value.GetDouble()))
            return RecordedPoint::Unfit;
        values.push_back(value.GetDouble());
    }
    para = values;
    return RecordedPoint::Lower;
}

// The first term in which the recorded Hamiltonian is not the built one, or "".
// The record writes each entry of the operator with six decimals of its real
// part (an imaginary part below 1e-6 left out), so each entry of a term's
// coefficient in the record lies within 1e-6 of the built one.
std::string recordedTermMismatch(const PauliOperator& recorded, const PauliOperator& built)
{
    constexpr double kRecordedResolution = 1e-6;
    struct BuiltTerm {
        std::complex<double> coefficient;
        // How many entries of the built operator share this key; it scales the tolerance below.
        int entries = 0;
    };
    // Terms keyed by their factors: an operator need not have merged its like terms.
    std::map<std::string, BuiltTerm> terms;
    for (const auto& term : built.data()) {
        BuiltTerm& entry = terms[pauliTermKey(term.first.first)];
        entry.coefficient += term.second;
        ++entry.entries;
    }
    std::map<std::string, double> written;
    // Like terms are added on this side too, so a string written twice compares with the sum of
    // the built entries.
    for (const auto& term : recorded.data())
        written[pauliTermKey(term.first.first)] += term.second.real();
    // emplace leaves existing keys alone and adds a zero coefficient for strings found only in the
    // record. Without it the loop below would walk the built terms alone and miss an extra
    // recorded one.
    for (const auto& entry : written)
        terms.emplace(entry.first, BuiltTerm());
    for (const auto& [key, term] : terms) {
        const auto found = written.find(key);
        // A built term absent from the record counts as 0 there, so it passes only if its
        // coefficient is within the resolution.
        const double text = found == written.end() ? 0.0 : found->second;
        const double real = term.coefficient.real();
        const double imaginary = term.coefficient.imag();
        // Rounding errors add up over like terms: three entries allow 3e-6. A term found only in
        // the record has no entries and is given the resolution of one.
        const double resolution = kRecordedResolution * std::max(term.entries, 1);
        // The recorded side contributes only its real part, so the built imaginary part must
        // itself be near zero. A NaN coefficient fails both comparisons' sense of equality and is
        // reported as a mismatch.
        if (std::fabs(real - text) <= resolution && std::fabs(imaginary) <= resolution)
            continue;
        std::string builtText = OperatorTerms::formatFixed(real);
        if (imaginary != 0.0)
            builtText += (imaginary < 0.0 ? " - " : " + ") + OperatorTerms::formatFixed(std::fabs(imaginary)) + "i";
        return "the term \"" + key + "\" is " + OperatorTerms::formatFixed(text) + " in the record, " + builtText +
               " built";
    }
    return "";
}

} // namespace

// Returns the recorded molecular_index and energy, in that order. With restoring set it also fills
// the restored_ members and cuts iters and fcalls to what is left, so it should run once per
// continuation. The code after each fail relies on that call not returning.
std::vector<double> Zarnex::readRestoreFile(std::ifstream& stream, const std::string& path, bool restoring)
{
    if (!stream.is_open()) {
        stream.close();
        fail("Error, open " + path + " failed!");
    }
    // Only the first line is parsed, so the whole record has to stand on it.
    const std::string line = firstLine(stream);
    if (line.empty()) {
        stream.close();
        fail("Restore failed, " + path + " is an empty file!");
    }
    try {
        const RecordRow row(line, path, kRestoreColumns);
        const std::int64_t index = row.integer(0);
        const double energy = row.number(3);
        if (restoring) {
            const auto most = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
            const std::uint64_t restoredIters = row.count(1, most);
            const std::uint64_t restoredFcalls = row.count(2, most);
            double seconds = row.number(4);
            if (std::isnan(seconds))
                seconds = 0.0;
            // A null time has just become 0; what remains to refuse is a negative or infinite one.
            if (!(seconds >= 0.0) || std::isinf(seconds))
                throw std::runtime_error(row.prefix() + ": its time is not a number of seconds");
            // Both lists are read before the first member is assigned, so a bad column leaves the
            // driver's restore state and budgets unchanged.
            const std::vector<double> initial = row.finiteNumbers(5);
            const std::vector<double> current = row.finiteNumbers(6);
            restored_iters = static_cast<int>(restoredIters);
            restored_fcalls = static_cast<int>(restoredFcalls);
            restored_time = seconds;
            // The values are appended, so both vectors must be empty on entry, as endRestore
            // leaves them. Leftovers would lengthen the parameter vector, whose size later decides
            // whether the iteration record fits.
            restored_init_para.insert(restored_init_para.end(), initial.begin(), initial.end());
            restored_para.insert(restored_para.end(), current.begin(), current.end());
            // This comparison needs the full budgets and so comes before they are reduced. A
            // budget of 0 is skipped, since it sets no limit here to exceed.
            if ((iters != 0 && restoredIters >= iters) || (fcalls != 0 && restoredFcalls >= fcalls))
                chemLog(__FILE__, __LINE__, "Zarnex::readRestoreFile", spdlog::level::warn,
                        "the interrupted run had used its budget (iters {} of {}, fcalls {} of {}): the "
                        "continuation gets one more",
                        restoredIters, iters, restoredFcalls, fcalls);
            // From here until endRestore the members hold the remainder: 200 configured and 150
            // recorded leave 50. The full values are kept in configured_iters and
            // configured_fcalls.
            iters = remainingBudget(iters, restoredIters);
            fcalls = remainingBudget(fcalls, restoredFcalls);
        }
        // The index travels as a double to share the vector with the energy; the caller compares
        // it with the geometry's number, also as a double.
        return {static_cast<double>(index), energy};
    } catch (const std::runtime_error& error) {
        stream.close();
        fail(error.what());
    }
}

// A null energy in the record is returned as NaN and not refused.
double Zarnex::readResultEnergy(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open())
        fail("Error, open " + path + " failed!");
    const std::string line = firstLine(stream);
    if (line.empty())
        fail("Restore failed, " + path + " is an empty file!");
    try {
        return RecordRow(line, path, kResultColumns).number(4);
    } catch (const std::runtime_error& error) {
        fail(error.what());
    }
}

// Unlike the other two records, this one is parsed from the whole file, so its text may span
// lines.
Zarnex::MoleculeRecord Zarnex::readMoleculeFile(const std::string& path)
{
    const std::string text = ConfigParser::readWholeFile(path);
    try {
        const RecordRow row(text, path, kMoleculeColumns);
        MoleculeRecord recorded;
        recorded.path = path;
        try {
            recorded.pauli = pauliOperatorFromJson(row.text(1));
        } catch (const std::exception& error) {
            // Whatever the operator parser throws is turned into a std::runtime_error naming the
            // file, which the outer handler then passes to fail.
            throw std::runtime_error(row.prefix() + ": its Pauli Hamiltonian cannot be read: " + error.what());
        }
        // An operator without terms would give the energy 0 as if it had been computed.
        if (recorded.pauli.data().empty())
            throw std::runtime_error(row.prefix() + ": its Pauli Hamiltonian has no terms");
        const auto most = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
        for (std::size_t k = 0; k < recorded.counts.size(); ++k)
            recorded.counts[k] = static_cast<std::size_t>(row.count(3 + k, most));
        recorded.molecule = row.text(0);
        return recorded;
    } catch (const std::runtime_error& error) {
        fail(error.what());
    }
}

// The comparison is with the driver's members, so the geometry's molecule and pauli_hamiltonian
// must have been built before this call.
void Zarnex::checkMoleculeRecord(const MoleculeRecord& recorded, int index)
{
    const std::string refusal = "Restore failed, " + recorded.path + " does not belong to this configuration: its ";
    const std::size_t built[] = {nmo, nfrozen, nocc, nvir, nfreezevir, nelec};
    // Counts are compared before terms, so a different active space or frozen core is reported by
    // the count that differs rather than by some Pauli string.
    for (std::size_t k = 0; k < recorded.counts.size(); ++k)
        if (recorded.counts[k] != built[k])
            fail(refusal + kMoleculeColumns[3 + k] + " is " + std::to_string(recorded.counts[k]) + ", geometry " +
                 std::to_string(index + 1) + " has " + std::to_string(built[k]));
    const std::string mismatch = recordedTermMismatch(recorded.pauli, pauli_hamiltonian);
    if (!mismatch.empty())
        fail(refusal + "Hamiltonian is not the one geometry " + std::to_string(index + 1) + " builds (" + mismatch +
             ")");
}

// Only temporaries of the record names listed here are removed, for geometries 1 to count; other
// files in the data directory are left alone.
void Zarnex::removeRecordTemporaries(std::size_t count) const
{
    std::vector<std::string> records = {"base.dat", "error.log", "results.zarnexout"};
    for (std::size_t i = 1; i <= count; ++i)
        for (const char* prefix : {"result_", "restore_", "molecule_", "optimized_", "progress_"})
            records.push_back(prefix + std::to_string(i) + ".dat");
    for (std::size_t i = 1; i <= count; ++i)
        records.push_back("error_" + std::to_string(i) + ".log");
    std::error_code error;
    // The error_code forms keep a missing or unreadable directory from throwing: the loop then
    // does not start, or ends at the failed step, and the continuation goes on.
    std::filesystem::directory_iterator entry(utf8ToAnsi(datadir), error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const bool leftover = std::any_of(records.begin(), records.end(), [&name](const std::string& record) {
            return isTemporaryFor(name, record);
        });
        std::error_code kind;
        // is_regular_file follows links, so a link to a regular file would pass it; the separate
        // is_symlink test leaves such links in place.
        if (!leftover || !entry->is_regular_file(kind) || entry->is_symlink(kind))
            continue;
        std::error_code removal;
        // A file that cannot be removed is passed over without a message, as its removal is not
        // needed to continue.
        if (std::filesystem::remove(entry->path(), removal))
            chemLog(__FILE__, __LINE__, "Zarnex::exec", spdlog::level::info,
                    "removed {}, which the interrupted run left while writing a record", entry->path().string());
    }
}

// The results of std::remove are ignored, so a record that does not exist is no error. The
// optimized_ and progress_ records are kept.
void Zarnex::discardRestorePoints(std::size_t count)
{
    for (std::size_t i = 1; i <= count; ++i)
        for (const char* prefix : {"result_", "restore_", "molecule_"})
            std::remove(utf8ToAnsi(makeIndexedPath(datadir, prefix, static_cast<int>(i), ".dat")).c_str());
}

// Returns how many leading geometries are done, which is also the zero-based index of the next
// one. With three geometries, a result_1 and a restore_2 record, it reads the first energy,
// continues the second and returns 2.
std::size_t Zarnex::continueInterruptedRun()
{
    const char* where = "Zarnex::exec";
    // A user's operator stands for a single run, whatever geoms holds.
    const std::size_t runs = hamiltonian.empty() ? geoms.size() : 1;
    if (energies.size() < runs) {
        energies.resize(runs, 0.0);
        energy_errors.resize(runs);
    }
    // Saved before readRestoreFile reduces the budgets, and before any endRestore, which copies
    // these values back.
    configured_iters = iters;
    configured_fcalls = fcalls;
    removeRecordTemporaries(runs);
    for (std::size_t i = 1; i <= runs; ++i) {
        const std::string resultPath = utf8ToAnsi(datadir + "result_" + std::to_string(i) + ".dat");
        const std::string restorePath = utf8ToAnsi(datadir + "restore_" + std::to_string(i) + ".dat");
        chemLog(__FILE__, __LINE__, where, spdlog::level::trace, "reading the restore file {}", restorePath);
        // The result record is looked for first, so a geometry that has both records counts as
        // finished and its restore record is ignored.
        if (fileOpens(resultPath)) {
            // A finished geometry keeps the optimum it reached; a run stopped just after
            // its result may have left its status "in progress".
            energies[i - 1] = readResultEnergy(resultPath);
            if (hamiltonian.empty())
                writeErrorFile("", 0, static_cast<int>(i), "");
            // When even the last geometry has a result, nothing is left to continue.
            if (i == runs)
                fail("Cannot restore, the job is finished!");
            continue;
        }
        std::ifstream stream(restorePath, std::ios::binary);
        if (!stream.is_open()) {
            // Stopped before its first evaluation: nothing to continue, it starts afresh.
            chemLog(__FILE__, __LINE__, where, spdlog::level::info,
                    "geometry {} has no restore record: it runs from the start", i);
            // Clears the restore flag, so that this geometry is treated as a new one with the full
            // budgets.
            endRestore();
            return i - 1;
        }
        const std::vector<double> read = readRestoreFile(stream, restorePath, true);
        if (read[0] != static_cast<double>(i))
            fail("Restore failed, " + restorePath + " is corrupt: its molecular_index " + std::to_string(read[0]) +
                 " is not " + std::to_string(i));
        const std::string iterationPath = datadir + "optimized_" + std::to_string(i) + ".dat";
        // The size is passed by value and the vector by reference: the record must match the
        // parameter count just restored, and a lower point then replaces the parameters in place.
        const RecordedPoint start = lowerRecordedPoint(iterationPath, read[1], restored_para.size(), restored_para);
        if (start == RecordedPoint::Lower)
            chemLog(__FILE__, __LINE__, where, spdlog::level::info,
                    "geometry {} continues from the lowest energy of {} rather than from its last evaluation", i,
                    iterationPath);
        else if (start == RecordedPoint::Unfit)
            chemLog(__FILE__, __LINE__, where, spdlog::level::warn,
                    "{} cannot be read or does not fit: geometry {} continues from its last evaluation",
                    iterationPath, i);
        const std::string geometry = hamiltonian.empty() ? geoms[i - 1] : std::string();
        // Records are numbered from 1 while runGeometry takes an index from 0.
        energies[i - 1] = runRestoredGeometry(geometry, static_cast<int>(i) - 1);
        return i;
    }
    // Reached only when there are no geometries at all, since the loop otherwise returns or fails
    // by its last pass.
    endRestore();
    return 0;
}

double Zarnex::runRestoredGeometry(const std::string& geometry, int index)
{
    // The destructor ends the restore on return and on exception alike. It runs after the body, so
    // the restored counts, time and parameters stay available throughout runGeometry, and later
    // geometries get the configured budgets.
    struct RestoreEnd {
        Zarnex& driver;
        ~RestoreEnd() { driver.endRestore(); }
    } end{*this};
    // Cleared first so that the check after runGeometry reflects this geometry's records alone.
    records_failed = false;
    double energy = 0.0;
    try {
        energy = runGeometry(geometry, index);
    } catch (const std::exception& error) {
        // The run ends here; the geometry's status must not stay "in progress".
        writeErrorFile(error.what(), 0, index + 1, "");
        throw;
    }
    // Records that could not be written are noted in the status, but the computed energy is still
    // returned.
    writeErrorFile(records_failed ? "ERROR: records of geometry " + std::to_string(index + 1) + " could not be written"
                                  : std::string(),
                   0, index + 1, "");
    return energy;
}

// configured_iters and configured_fcalls must have been set by continueInterruptedRun, because
// they overwrite the current budgets. Clearing the vectors also prepares them for the appending in
// readRestoreFile.
void Zarnex::endRestore()
{
    restore = false;
    iters = configured_iters;
    fcalls = configured_fcalls;
    restored_iters = 0;
    restored_fcalls = 0;
    restored_time = 0.0;
    restored_para.clear();
    restored_init_para.clear();
}

} // namespace Vessan
