#pragma once
// The cloud machine: a virtual machine without a simulator whose programs go
// as TavrenIR text to the cloud task service of a real chip. It keeps the
// qubit and classical-bit bookkeeping, which the program texts state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumCloud/OstrelMachineImp.h"
#include "Core/QuantumMachine/TavrenQVM.h"

namespace Vessan {

class OstrelMachine : public QVM
{
public:
    OstrelMachine();
    ~OstrelMachine() override;

    using QVM::init;
    // Machine parts, machine type 4, then the service connection on the
    // placeholder base address.
    void init(const std::string& api_key, bool logging, bool convert_keys, bool use_encryption,
              const std::string& random);
    void set_url(const std::string& base_url);
    // Returns the task id.
    std::string submit_real_chip_measure_batch(std::vector<QProg>& programs, int shots, std::uint32_t chip_id,
                                               bool amend, bool mapping, bool circuit_optimization,
                                               const std::string& task_name);
    // One outcome map per program; empty while the task runs (non-blocking only).
    std::vector<OutcomeProbabilities> get_batch_task_result(const std::string& task_id, bool blocking);

    std::shared_ptr<OstrelMachineImp> imp() const { return m_imp; }

private:
    std::shared_ptr<OstrelMachineImp> m_imp;
};

} // namespace Vessan
