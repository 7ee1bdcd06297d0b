// A whole calculation from one configuration file.
#include <exception>
#include <stdexcept>

#include "Core/Utilities/Tools/OmpThreadCount.h"
#include "algorithms/Zarnex.h"
#include "utils/logger/LoggerHolder.h"

namespace Vessan {
namespace {

// One line per geometry: its energy, or, for a geometry that failed, its
// error (a failed geometry has no energy to show).
void logEnergies(const Zarnex& driver)
{
    for (std::size_t i = 0; i < driver.energies.size(); ++i) {
        const bool failed = i < driver.energy_errors.size() && !driver.energy_errors[i].empty();
        if (failed)
            chemLog(__FILE__, __LINE__, "directly_run_config", spdlog::level::err, "\ngeometry {}: failed: {}", i + 1,
                    driver.energy_errors[i]);
        else
            chemLog(__FILE__, __LINE__, "directly_run_config", spdlog::level::info, "\n{:.18f}", driver.energies[i]);
    }
}

void logFailure(const std::string& message)
{
    chemLogText(__FILE__, __LINE__, "directly_run_config", spdlog::level::err, message);
    chemLogger()->flush();
}

const char* const kInterruptedMessage = "ERROR: the run was interrupted by the user";

// What reaches the caller shows the data folder through the run's mask.
StatusNotRecorded maskedStatusError(const Zarnex& driver, const StatusNotRecorded& error)
{
    return StatusNotRecorded(driver.secret_mask.message(error.folder()), error.code());
}

} // namespace

void directly_run_config(const std::string& path)
{
    directly_run_config(path, std::function<bool()>());
}

void directly_run_config(const std::string& path, const std::function<bool()>& interrupted)
{
    const OmpThreadCount threads; // the caller's count, put back however the run ends
    // This run's own mask and log: concurrent runs in the process have theirs.
    const RunLog log;
    Zarnex driver;
    driver.interrupt_requested = interrupted;
    try {
        driver.readConfigFile(path);
        if (driver.task == "MD") {
            driver.runMD();
        } else {
            driver.exec();
            logEnergies(driver);
        }
    } catch (const RunInterrupted&) {
        driver.writeErrorLog(kInterruptedMessage, 0);
        logFailure(kInterruptedMessage);
        throw;
    } catch (const StatusNotRecorded& error) {
        logFailure(error.what());
        throw maskedStatusError(driver, error);
    } catch (const std::exception& error) {
        // Every failure of the run becomes the error record and a log line.
        std::string message = error.what();
        if (message.empty())
            message = "Unknown exception";
        driver.writeErrorLog(message, 0);
        chemLogText(__FILE__, __LINE__, "directly_run_config", spdlog::level::err, message);
    }
    // Without its status the run's outcome is nowhere the caller looks.
    if (driver.status_error != 0) {
        const StatusNotRecorded error(driver.datadir, driver.status_error);
        logFailure(error.what());
        throw maskedStatusError(driver, error);
    }
    chemLogger()->flush();
}

} // namespace Vessan
