// The driver's quantum machine: made for the backend (noise set, cloud connected),
// its qubits handed out, checked and returned.
#include "algorithms/Zarnex.h"

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

#include "Core/QuantumCloud/OstrelMachine.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "algorithms/ZarnexLog.h"

namespace Vessan {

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
    // Refused before a machine is made: making one of a kind that is not built fails noisily.
    const std::string missing = unbuiltCapability();
    if (!missing.empty())
        throw std::runtime_error(missing);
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

QVec Zarnex::getQVec(int n)
{
    if (!machine)
        throw std::runtime_error("ERROR: the driver has no quantum machine: call initMachine first");
    if (n < 0)
        throw std::runtime_error("ERROR: a negative number of qubits");
    return machine->allocateQubits(static_cast<std::size_t>(n));
}

void Zarnex::releaseQubits()
{
    if (!machine || qvec.empty())
        return;
    try {
        machine->Free_Qubits(qvec);
    } catch (const std::exception& error) {
        ZARNEX_LOG("Zarnex::releaseQubits", err, "cannot return the qubits: {}", error.what());
    }
    qvec.clear();
}

void Zarnex::requireMachineQubits(const QVec& qubits, AbstractAnsatz* circuitAnsatz) const
{
    const char* where = "Zarnex::requireMachineQubits";
    if (!machine)
        throw std::runtime_error("ERROR: the driver has no quantum machine: call initMachine first");
    if (!circuitAnsatz)
        throw std::runtime_error("ERROR: no ansatz");
    // Handles are compared, never read: a stale one may point at freed memory.
    if (auto* qvm = dynamic_cast<QVM*>(machine.get())) {
        qvm->requireLiveQubits(qubits, where);
        qvm->requireLiveQubits(circuitAnsatz->qubits(), where);
    }
}

} // namespace Vessan
