/*
 * Connects the virtual machine interface to the cloud task protocol: programs are turned into
 * TavrenIR text here, and m_imp does the service work. The five-argument init must come before a
 * submission, and set_url after it, because init puts the default address back.
 */
#include "Core/QuantumCloud/OstrelMachine.h"

#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/Utilities/Compiler/QProgToTavrenIR.h"

namespace Vessan {

OstrelMachine::OstrelMachine() : m_imp(std::make_shared<OstrelMachineImp>()) {}

OstrelMachine::~OstrelMachine() = default;

void OstrelMachine::init(const std::string& api_key, bool logging, bool convert_keys, bool use_encryption,
                         const std::string& random)
{
    _createResources();
    _MachineType = Ostrel;
    m_imp->init(api_key, logging, convert_keys, use_encryption, random);
}

void OstrelMachine::set_url(const std::string& base_url)
{
    m_imp->set_url(base_url);
}

std::string OstrelMachine::submit_real_chip_measure_batch(std::vector<QProg>& programs, int shots,
                                                          std::uint32_t chip_id, bool amend, bool mapping,
                                                          bool circuit_optimization, const std::string& task_name)
{
    std::vector<std::string> texts;
    texts.reserve(programs.size());
    for (auto& program : programs)
        texts.push_back(transformQProgToTavrenIR(program, this));
    // Every submission starts a fresh task description. Converting first means that a failing
    // program leaves the previous description untouched.
    m_imp->init_task_json(task_name);
    return m_imp->async_execute_real_chip_measure_batch(texts, shots, chip_id, amend, mapping, circuit_optimization);
}

std::vector<OutcomeProbabilities> OstrelMachine::get_batch_task_result(const std::string& task_id, bool blocking)
{
    return m_imp->get_batch_task_result(task_id, blocking);
}

namespace {

// Registers the factory during static initialization; it returns a raw pointer to a new machine.
const QuantumMachineRegistrar registerOstrel("OstrelMachine", [] { return new OstrelMachine(); });

} // namespace

} // namespace Vessan
