// A whole calculation from one configuration file.
#include <stdexcept>

#include "algorithms/Zarnex.h"
#include "utils/LoggerHolder.h"

namespace Vessan {

void directly_run_config(const std::string& path)
{
    Zarnex driver;
    try {
        driver.readConfigFile(path);
        if (driver.task == "MD") {
            driver.runMD();
        } else {
            driver.exec();
            for (double energy : driver.energies)
                chemLog(__FILE__, __LINE__, "directly_run_config", spdlog::level::info, "\n{:.18f}", energy);
        }
    } catch (const std::runtime_error& error) {
        std::string message = error.what();
        if (message.empty())
            message = "Unknown exception";
        driver.writeErrorLog(message, 0);
        chemLogText(__FILE__, __LINE__, "directly_run_config", spdlog::level::err, message);
    }
    chemLogger()->flush();
}

} // namespace Vessan
