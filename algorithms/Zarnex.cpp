// The driver object: its construction, the setters that check before they
// store, and the run's stop and failure helpers.
#include "algorithms/Zarnex.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "Core/Utilities/Tools/StringUtils.h"
#include "ansatzs/LinearEvolution.h"

namespace Vessan {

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

} // namespace Vessan
