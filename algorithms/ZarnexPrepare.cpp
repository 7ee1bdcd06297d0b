// The driver prepared for step-by-step use from Python, without a molecule run.
#include "algorithms/Zarnex.h"

#include <omp.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "utils/tools/ConfigParser.h"

namespace Vessan {

namespace {

// 4^qubits, the identity included; past 2^62 the count is capped there.
std::uint64_t distinctPauliTerms(int qubits)
{
    return qubits >= 31 ? std::uint64_t(1) << 62 : std::uint64_t(1) << (2 * qubits);
}

} // namespace

void Zarnex::prepare_vqe(QMachineType type, MappingType kind, int electrons, int terms, int qubits)
{
    // Checked first: a negative count would become a huge unsigned one.
    if (electrons < 0 || terms < 0 || qubits < 0)
        throw std::runtime_error("ERROR: the electron, term and qubit counts of prepare_vqe must not be negative");
    // A count no Hamiltonian on these qubits can have is refused.
    const std::uint64_t most = distinctPauliTerms(qubits);
    if (static_cast<std::uint64_t>(terms) > most)
        throw std::runtime_error("ERROR: prepare_vqe's term count " + std::to_string(terms) + " is more than the " +
                                 std::to_string(most) + " distinct Pauli terms on " + std::to_string(qubits) +
                                 " qubits (4^" + std::to_string(qubits) + ")");
    backend = type;
    if (type == NOISE && !noise_config_set)
        throw std::runtime_error("Noise-model related configs are needed");
    initMachine();
    qvec = getQVec(qubits);
    // Every evaluation sizes the values to its own Hamiltonian: holding the declared
    // count ahead would only reserve memory for terms no call may ever bring.
    term_values.clear();
    init_circuit = getHartreeFockCircuit(qvec, static_cast<std::size_t>(electrons), kind);
    openIterationRecord("optimized_result.dat");
    startRunClock();
    omp_set_num_threads(1);
}

void Zarnex::prepare_vqe(QMachineType type, MappingType kind, int electrons, int terms, int qubits,
                         const std::map<std::string, std::string>& config)
{
    backend = type;
    if (type == NOISE) {
        ConfigParser noise;
        for (const auto& entry : config)
            noise.getValues()[entry.first] = entry.second;
        setNoiseConfig(noise);
    }
    prepare_vqe(type, kind, electrons, terms, qubits);
}

} // namespace Vessan
