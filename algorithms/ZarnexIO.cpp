/*
 * Writes what a run leaves on disk: small record files in the data folder and one text report. The
 * record methods fill a TavrenCollection and pass it to storeRecord, which logs a failed write,
 * raises records_failed and returns false. Molecules and results are also appended to the report
 * stream in memory, which reaches the disk only through write_output, so that call belongs after
 * them. The status in error.log is stricter: its error code is kept in status_error, and
 * markRunInProgress throws if the first one cannot be written.
 */
#include "algorithms/ZarnexIO.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "Core/Utilities/Tools/FileReplace.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "Core/Utilities/Tools/Utf8Text.h"
#include "algorithms/Zarnex.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/ChemUtils.h"

namespace Vessan {
namespace {

// Default float format (like printf's %g) at the given precision, in the "C" locale.
std::string formatNumber(double value, std::streamsize precision)
{
    std::ostringstream out;
    // A global locale could put in a decimal comma or group the digits; the classic one keeps the
    // numbers readable by programs.
    out.imbue(std::locale::classic());
    // Precision counts significant digits here, not decimals: 1234.5678 at 6 becomes 1234.57.
    out.precision(precision);
    out << value;
    return out.str();
}

void openBlock(std::ostream& report, const std::string& name)
{
    report << name << " = {\n";
}

void closeBlock(std::ostream& report)
{
    report << "}\n";
}

std::string failure(const std::string& path, int code)
{
    return "cannot write the file " + path + ": " + std::strerror(code);
}

} // namespace

// Puts each piece of the text on its own line between the braces. Line breaks inside a piece
// become spaces, so one line stays one piece: "H 0 0 0,H 0 0 0.74" with "," gives two lines.
void writeTextBlock(std::ostream& report, const std::string& name, const std::string& text,
                    const std::string& separator)
{
    openBlock(report, name);
    for (const auto& piece : split(text, separator, 1))
        report << splitAndJoin(piece, "\n", " ") << "\n";
    closeBlock(report);
}

void writeArrayBlock(std::ostream& report, const std::string& name, const std::vector<double>& values)
{
    // The setting stays on the stream after the block. writeKeyNumber reads it, so numbers written
    // later also get 15 digits.
    report.precision(15);
    openBlock(report, name);
    for (double value : values)
        report << formatNumber(value, 15) << "\n";
    closeBlock(report);
}

void writeKeyValue(std::ostream& report, const std::string& name, const std::string& text)
{
    report << name << " = " << text << "\n";
}

// The digits depend on what was written before. At a stream's default of 6, -1.13727017 appears as
// -1.13727; after an array block it keeps all its digits.
void writeKeyNumber(std::ostream& report, const std::string& name, double value)
{
    report << name << " = " << formatNumber(value, report.precision()) << "\n";
}

std::string reportFilePath(const std::string& datadir)
{
    return utf8ToAnsi(datadir + "/results.zarnexout");
}

// Returns true on success. The text in error is set only on failure, and callers who do not need
// it may pass null.
bool writeTextFile(const std::string& path, const std::string& text, std::string* error)
{
    const int code = replaceFileContent(utf8ToAnsi(path), text, true);
    if (code != 0 && error)
        *error = failure(path, code);
    return code == 0;
}

// ---------------------------------------------------------------- the driver's records

namespace {

std::string recordPath(const std::string& datadir, const std::string& name)
{
    return utf8ToAnsi(datadir + "/" + name);
}

std::string indexedRecordPath(const std::string& datadir, const char* prefix, int index, const char* suffix)
{
    return utf8ToAnsi(makeIndexedPath(datadir, prefix, index, suffix));
}

// "%f" values joined by ",".
std::string joinFixed(const std::vector<double>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char buffer[64];
        // Six decimals are kept, so 0.00000012 is stored as 0.000000.
        std::snprintf(buffer, sizeof(buffer), "%f", values[i]);
        // The C locale may give a decimal comma. As the comma also separates the values, "0,5"
        // would read as two numbers.
        for (char* c = buffer; *c; ++c)
            if (*c == ',')
                *c = '.';
        // The comma goes before each value but the first: 0.5 and -1 give "0.500000,-1.000000",
        // and an empty vector gives empty text.
        text += (i ? "," : "") + std::string(buffer);
    }
    return text;
}

} // namespace

// The common end of the record methods. A failure is reported by the return value, the log and
// records_failed, not by an exception, so a run can go on after a lost record.
bool Zarnex::storeRecord(TavrenCollection& record, const std::string& what, int* code)
{
    // This value remains if save throws, so an exception takes the same way as an error code
    // below.
    int failure = EINVAL;
    try {
        failure = record.save();
    } catch (const std::exception& error) {
        // A name that is no file name (not UTF-8) fails like an unwritable file.
        chemLog(__FILE__, __LINE__, "Zarnex::storeRecord", spdlog::level::err, "{}", error.what());
    }
    // Set on success as well, so a later good write puts the caller's code back to 0.
    if (code)
        *code = failure;
    if (failure == 0)
        return true;
    chemLog(__FILE__, __LINE__, "Zarnex::storeRecord", spdlog::level::err, "cannot write the record {}: {}", what,
            std::strerror(failure));
    records_failed = true;
    return false;
}

// Folder and code are kept beside the finished text so that a handler can build the same error
// again with the folder masked.
StatusNotRecorded::StatusNotRecorded(const std::string& folder, int code)
    : std::runtime_error("ERROR: the data folder " + folder + " (datadir) cannot be written: " +
                         std::strerror(code)),
      m_folder(folder), m_code(code)
{
}

const char* const Zarnex::kRunInProgressMessage =
    "IN PROGRESS: the run has not ended (a run that was stopped leaves this status)";

// The only status write here that throws. If the folder cannot take this first record, the final
// status would have nowhere to go either.
void Zarnex::markRunInProgress()
{
    if (!writeErrorLog(kRunInProgressMessage, kRunInProgress))
        throw StatusNotRecorded(datadir, status_error);
}

void Zarnex::openIterationRecord(const std::string& path)
{
    // The path must be assigned before the column names, as this assignment replaces the whole
    // collection.
    iteration_record = TavrenCollection(utf8ToAnsi(path));
    iteration_record = {"index", "iters", "energy", "para", "grad"};
}

bool Zarnex::writeBaseFile(int count, int index)
{
    const std::string path = recordPath(datadir, "base.dat");
    TavrenCollection record(path);
    record = {"calc_node_num", "cur_calc_index"};
    // The first argument names the leading column and the values follow in the order of the column
    // list, so list and values must be changed together.
    record.appendValues("calc_node_num", count, index);
    return storeRecord(record, path);
}

bool Zarnex::writeStatus(const std::string& message, int status, const std::string& path,
                         const std::string& task_id, int* code)
{
    TavrenCollection record(path);
    record = {"status", "message", "task_id"};
    // Status 0 means success, so a message with status 0 is stored as -1. An empty message with 0
    // stays 0, and a status of 5 stays 5. The message passes through the run's mask first.
    record.appendValues("status", status == 0 && !message.empty() ? -1 : status, secret_mask.message(message),
                        task_id);
    return storeRecord(record, path, code);
}

// Only this status file reports into status_error, which directly_run_config checks at the end of
// a run.
bool Zarnex::writeErrorLog(const std::string& message, int status)
{
    return writeStatus(message, status, recordPath(datadir, "error.log"), "", &status_error);
}

// The status of one geometry. A failed write raises records_failed but leaves status_error alone.
bool Zarnex::writeErrorFile(const std::string& message, int status, int index, const std::string& task_id)
{
    return writeStatus(message, status, indexedRecordPath(datadir, "error_", index, ".log"), task_id);
}

bool Zarnex::writeWarningFile(const std::string& warning, int index)
{
    const std::string path = indexedRecordPath(datadir, "error_", index, ".log");
    TavrenCollection record(path);
    record = {"status", "message", "task_id"};
    // Written without writeStatus, which would turn status 0 with a text into -1. A warning has to
    // keep the 0. The file name is the one writeErrorFile uses for the same geometry.
    record.appendValues("status", 0, warning, std::string());
    return storeRecord(record, path);
}

// Stores the molecule and both operators twice, as a record file and as report entries with the
// index added to their names. The report entries are written even if the record fails.
bool Zarnex::writeMolecule(int index, const std::string& molecule, const FermionOperator& fermion,
                           const PauliOperator& pauli)
{
    const std::string path = indexedRecordPath(datadir, "molecule_", index, ".dat");
    const std::string pauliText = pauli.to_string();
    const std::string fermionText = fermion.to_string();
    TavrenCollection record(path);
    record = {"molecule", "pauli", "fermion", "nmo", "nfrozen", "nocc", "nvir", "nfreezevir", "nelec"};
    record.appendValues("molecule", molecule, pauliText, fermionText, nmo, nfrozen, nocc, nvir, nfreezevir, nelec);
    const bool written = storeRecord(record, path);
    const std::string i = std::to_string(index);
    writeTextBlock(report, "molecule" + i, molecule, ",");
    writeKeyValue(report, "pauli" + i, pauliText);
    writeKeyValue(report, "fermion" + i, fermionText);
    const std::pair<const char*, std::size_t> counts[] = {{"nmo", nmo},   {"nfrozen", nfrozen},
                                                          {"nocc", nocc}, {"nvir", nvir},
                                                          {"nfreezevir", nfreezevir}, {"nelec", nelec}};
    for (const auto& entry : counts)
        writeKeyNumber(report, entry.first + i, static_cast<double>(entry.second));
    return written;
}

std::string Zarnex::overBudget(std::size_t iter, std::size_t total) const
{
    // An optimizer driven from Python has limits of its own, which the driver cannot see.
    const std::string budgets = optimizer == "Gradient-Descent"
                                    ? "iters = " + std::to_string(iters)
                                    : "the larger of iters = " + std::to_string(iters) +
                                          " and fcalls = " + std::to_string(fcalls);
    // Restored counts are part of the total in the message, so they are mentioned whenever one of
    // them is above zero.
    const std::string restored = restored_iters > 0 || restored_fcalls > 0 ? ", with the restored counts" : "";
    return "Iteration " + std::to_string(iter) + " is past the budget of " + std::to_string(total) + " (" + budgets +
           restored + "): raise iters or fcalls to the optimizer's own limits (setOptimizerIterNum and "
           "setOptimizerFuncCallNum from Python)";
}

bool Zarnex::writeProgress(int index, std::size_t iter, std::size_t fcall, double energy,
                           const std::vector<double>& init_para, const std::vector<double>& para,
                           const std::vector<double>& grad)
{
    const std::size_t restoredIters = static_cast<std::size_t>(restored_iters);
    const std::size_t restoredFcalls = static_cast<std::size_t>(restored_fcalls);
    // The restored counts enlarge the budget. With iters 100 and 20 restored the total is 120;
    // with fcalls 200 and 50 restored it becomes 250, except for Gradient-Descent, which looks at
    // iters alone.
    std::size_t total = iters + restoredIters;
    if (optimizer != "Gradient-Descent")
        total = std::max(total, fcalls + restoredFcalls);
    // Stands before the records are built, so an iteration past the budget does not replace the
    // last restore file.
    if (iter > total)
        fail("Generating bad iters or fcalls in optimization progress! " + overBudget(iter, total));
    // Evaluations without a run around them count from the first one.
    if (run_start == 0)
        startRunClock();
    // Iteration 30 with 20 restored counts as 50; of a total of 120 that is a progress of about
    // 0.417.
    const double done = static_cast<double>(iter + restoredIters);
    // No budget at all reads as no progress.
    progress = total == 0 ? 0.0f : static_cast<float>(done / static_cast<double>(total));
    // Both readings are nanoseconds of the steady clock, so setting the system time does not
    // disturb the difference: 2500000000 ns give 2.5 s.
    const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count() -
                                               run_start) /
                           1e9;

    const std::string restorePath = indexedRecordPath(datadir, "restore_", index, ".dat");
    TavrenCollection restoreRecord(restorePath);
    restoreRecord = {"molecular_index", "iters", "fcalls", "energy", "time", "init_para", "para", "grad"};
    // Counts and time include the restored part, so a run continued from this file goes on
    // counting where the earlier one ended.
    restoreRecord.appendValues("molecular_index", index, iter + restoredIters, fcall + restoredFcalls, energy,
                               seconds + restored_time, init_para, para, grad);

    const std::string progressPath = indexedRecordPath(datadir, "progress_", index, ".dat");
    TavrenCollection progressRecord(progressPath);
    progressRecord = {"cur_iters", "total_num", "progress"};
    progressRecord.appendValues("cur_iters", static_cast<int>(iter + restoredIters), total, progress);

    if (print_iters)
        chemLog(__FILE__, __LINE__, "Zarnex::writeProgress", spdlog::level::info, "time = {:8.2f} s", seconds);
    // Both records are stored before the results are combined. Joining the calls with && would
    // skip the progress file when the restore file fails.
    const bool restored = storeRecord(restoreRecord, restorePath);
    const bool progressed = storeRecord(progressRecord, progressPath);
    return restored && progressed;
}

// Marks the geometry as done whatever number of iterations was used: the current count is set to
// the budget. With iters 100 and fcalls 200 it writes 200 of 200, or 100 of 100 for
// Gradient-Descent.
bool Zarnex::finishProgress(int index)
{
    std::size_t budget = iters;
    if (optimizer != "Gradient-Descent")
        budget = std::max(iters, fcalls);
    progress = 1.0f;
    const std::string path = indexedRecordPath(datadir, "progress_", index, ".dat");
    TavrenCollection record(path);
    record = {"cur_iters", "total_num", "progress"};
    record.appendValues("cur_iters", static_cast<int>(budget), budget, progress);
    return storeRecord(record, path);
}

bool Zarnex::writeResult(int index, const std::vector<double>& init_para, const QOptimizationResult& result,
                         double seconds)
{
    // The start vector gets the length of the best parameters. Missing entries stay 0 and surplus
    // ones are dropped: 0.1 and 0.2 for three parameters give 0.1, 0.2, 0.
    std::vector<double> start(result.para.size(), 0.0);
    // A restored run reports the start values of the run it continues, not those it was started
    // with this time.
    const std::vector<double>& source = restore ? restored_init_para : init_para;
    for (std::size_t i = 0; i < start.size() && i < source.size(); ++i)
        start[i] = source[i];
    const std::size_t iterCount = result.iters + static_cast<std::size_t>(restored_iters);
    const std::size_t fcallCount = result.fcalls + static_cast<std::size_t>(restored_fcalls);
    const bool chip = chip_mode != "none";

    const std::string path = indexedRecordPath(datadir, "result_", index, ".dat");
    TavrenCollection record(path);
    record = {"init_para", "best_para", "iters", "fcalls", "energy", "message", "time_used"};
    // The parameters are stored with six decimals here; the report below carries them with 15
    // significant digits.
    record.appendValues("init_para", joinFixed(start), joinFixed(result.para), iterCount, fcallCount,
                        result.fun_val, result.message, seconds);
    if (chip) {
        record = {"chip_task_id", "left_machine_time", "used_machine_time"};
        record.appendValues("chip_task_id", chip_task_id, left_machine_time, used_machine_time);
    }
    const bool written = storeRecord(record, path);

    const std::string i = std::to_string(index);
    // The array blocks come before the single numbers and set the stream to 15 digits, which the
    // energy below needs to keep its precision.
    writeArrayBlock(report, "init_para" + i, start);
    writeArrayBlock(report, "best_para" + i, result.para);
    writeKeyNumber(report, "iters" + i, static_cast<double>(iterCount));
    writeKeyNumber(report, "fcalls" + i, static_cast<double>(fcallCount));
    writeKeyNumber(report, "energy" + i, result.fun_val);
    writeKeyNumber(report, "time_used" + i, seconds);
    if (chip) {
        writeKeyValue(report, "chip_task_id" + i, chip_task_id);
        writeKeyNumber(report, "left_machine_time" + i, left_machine_time);
        writeKeyNumber(report, "used_machine_time" + i, used_machine_time);
    }
    return written;
}

// Writes all the report text gathered so far. The stream is not emptied, so a later call writes
// the earlier entries again together with the new ones.
bool Zarnex::write_output()
{
    const std::string path = reportFilePath(datadir);
    chemLog(__FILE__, __LINE__, "Zarnex::write_output", spdlog::level::info, "Write results into {}", path);
    std::string reason;
    // Configuration text that is not UTF-8 must not make the report unreadable.
    if (writeTextFile(path, toValidUtf8(secret_mask.message(report.str())), &reason))
        return true;
    chemLog(__FILE__, __LINE__, "Zarnex::write_output", spdlog::level::err, "{}", reason);
    records_failed = true;
    return false;
}

} // namespace Vessan
