// The driver prepared for step-by-step use from Python, without a molecule run.
#include "algorithms/Zarnex.h"

#include <omp.h>

#include <stdexcept>

#include "utils/tools/ConfigParser.h"

namespace Vessan {

void Zarnex::prepare_vqe(QMachineType type, MappingType kind, int electrons, int terms, int qubits)
{
    // Checked first: a negative count would become a huge unsigned one.
    if (electrons < 0 || terms < 0 || qubits < 0)
        throw std::runtime_error("ERROR: the electron, term and qubit counts of prepare_vqe must not be negative");
    backend = type;
    if (type == NOISE && !noise_config_set)
        throw std::runtime_error("Noise-model related configs are needed");
    initMachine();
    term_values.resize(static_cast<std::size_t>(terms), 0.0);
    qvec = getQVec(qubits);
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
