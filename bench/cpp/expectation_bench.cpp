// Hamiltonian expectation values on the ideal machine, per evaluation.
//
//   expectation_bench HAMILTONIAN STATE REPEAT
//       installs the state as the machine's start state and asks for the
//       exact expectation value (summed form, then the per-term form, summed
//       here) REPEAT times each; prints the best time of each and the value.
//
// File formats as in BenchInputs.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/IdealQVM.h"

using bench::readHamiltonian;
using bench::readState;
using bench::seconds;

int main(int argc, char** argv)
{
    using namespace Vessan;
    if (argc != 4) {
        std::fprintf(stderr, "usage: expectation_bench HAMILTONIAN STATE REPEAT\n");
        return 2;
    }
    std::size_t n = 0;
    const PauliHamiltonian hamiltonian = readHamiltonian(argv[1], n);
    const QStat state = readState(argv[2]);
    const int repeat = std::stoi(argv[3]);

    CPUQVM machine;
    machine.init();
    QVec qubits = machine.allocateQubits(n);
    // The prepared state comes in as the start state; the program only spans the qubits.
    QProg prepare;
    prepare << BARRIER(qubits);

    double summed_best = 1e300, per_term_best = 1e300, summed = 0, per_term = 0;
    std::vector<double> values(hamiltonian.size());
    for (int r = 0; r < repeat; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        machine.initState(state, {});
        summed = machine.getHamiltonianExpectation(prepare, hamiltonian, qubits);
        summed_best = std::min(summed_best, seconds(t0));

        t0 = std::chrono::steady_clock::now();
        machine.initState(state, {});
        machine.getHamiltonianExpectation(prepare, hamiltonian, qubits, values);
        per_term = 0;
        for (std::size_t t = 0; t < values.size(); ++t)
            per_term += hamiltonian[t].second * values[t];
        per_term_best = std::min(per_term_best, seconds(t0));
    }
    std::printf("summed_seconds %.9g per_term_seconds %.9g value %.15g per_term_value %.15g terms %zu\n", summed_best,
                per_term_best, summed, per_term, hamiltonian.size());
    return 0;
}
