// Energies of the user-defined ansatz built from fermion excitation text (every
// single and double excitation of the Hartree-Fock state, one parameter each,
// as ADAPT-VQE's grown ansatz is), per evaluation:
//   build   the ansatz's circuit for the angles, alone;
//   circuit the driver's circuit path: that circuit after the Hartree-Fock one
//           on the ideal machine, the per-term exact expectation and the sum;
//   fast    the driver's fast path: rotations read once (their one-off cost is
//           printed as "prepare"), then only the angles set.
// A build whose ansatz gives no rotations prints "fast -".
//
//   userdefine_energy_bench HAMILTONIAN ELECTRONS ROUNDS EVALS [ITEMS]
//       ROUNDS rounds at new random angles, the three forms alternating which
//       goes first; each round times EVALS evaluations of each form. ITEMS keeps
//       the first ITEMS excitations (default all). Prints per-evaluation
//       seconds of every round and the energies of the last one.
//
// The Hamiltonian file is that of the other benches (BenchInputs.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/IdealQVM.h"
#include "Core/Variational/PauliEvolutionEnergy.h"
#include "ansatzs/LinearEvolution.h"
#include "ansatzs/UserDefine.h"
#include "utils/tools/Excitations.h"

namespace Vessan {

namespace {

std::string excitationText(std::size_t qubits, std::size_t electrons, std::size_t items)
{
    const std::vector<std::string> all = getExcitationList(qubits, electrons, "SD");
    std::string text;
    for (std::size_t k = 0; k < std::min(items, all.size()); ++k)
        text += all[k] + "\n";
    return text;
}

struct Problem
{
    CPUQVM machine;
    QVec qubits;
    PauliHamiltonian hamiltonian;
    QCircuit hf;
    std::unique_ptr<UserDefineAnsatz> ansatz;
    std::unique_ptr<PauliEvolutionEnergy> fast;
    std::vector<double> values;
    double prepare = 0;

    Problem(const std::string& path, std::size_t electrons, std::size_t items)
    {
        std::size_t n = 0;
        hamiltonian = bench::readHamiltonian(path, n);
        machine.init();
        qubits = machine.allocateQubits(n);
        for (std::size_t q = 0; q < electrons; ++q)
            hf << X(qubits[q]);
        ansatz = std::make_unique<UserDefineAnsatz>(qubits, electrons,
                                                    AnsatzOptions{{"fermion", excitationText(n, electrons, items)}});
        values.resize(hamiltonian.size());
        const auto t0 = std::chrono::steady_clock::now();
        LinearPauliRotations rotations;
        if (linearRotations(*ansatz, ansatz->getParaNum(), rotations)) {
            QStat start(std::size_t(1) << n, qcomplex_t(0.0));
            std::size_t index = 0;
            for (std::size_t q = 0; q < electrons; ++q)
                index |= std::size_t(1) << q;
            start[index] = 1.0;
            std::vector<std::size_t> addresses;
            for (Qubit* q : qubits)
                addresses.push_back(q->getQubitAddr());
            fast = std::make_unique<PauliEvolutionEnergy>(std::move(start), std::move(rotations),
                                                          CompiledHamiltonian(hamiltonian, addresses, n));
        }
        prepare = bench::seconds(t0);
    }

    double circuitEnergy(const std::vector<double>& theta)
    {
        QProg prog;
        prog << hf << ansatz->circuit(theta) << BARRIER(qubits);
        machine.getHamiltonianExpectation(prog, hamiltonian, qubits, values);
        double energy = 0;
        for (std::size_t t = 0; t < hamiltonian.size(); ++t)
            energy += hamiltonian[t].second * values[t];
        return energy;
    }
};

} // namespace

} // namespace Vessan

int main(int argc, char** argv)
{
    using namespace Vessan;
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: see the head of userdefine_energy_bench.cpp\n");
        return 2;
    }
    const std::size_t items = argc == 6 ? std::stoul(argv[5]) : std::size_t(-1);
    Problem p(argv[1], std::stoul(argv[2]), items);
    const int rounds = std::stoi(argv[3]);
    const int evals = std::stoi(argv[4]);
    std::printf("parameters %zu terms %zu prepare %.6g\n", p.ansatz->getParaNum(), p.hamiltonian.size(),
                p.fast ? p.prepare : 0.0);
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> angle(-0.1, 0.1);
    double energies[3] = {0, 0, 0};
    std::size_t gates = 0;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> theta(p.ansatz->getParaNum());
        for (double& t : theta)
            t = angle(engine);
        double times[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int form = (k + r) % 3;
            if (form == 2 && !p.fast)
                continue;
            const auto t0 = std::chrono::steady_clock::now();
            for (int e = 0; e < evals; ++e) {
                if (form == 0)
                    gates = p.ansatz->circuit(theta).get_qgate_num();
                else if (form == 1)
                    energies[1] = p.circuitEnergy(theta);
                else
                    energies[2] = p.fast->energy(theta);
            }
            times[form] = bench::seconds(t0) / evals;
        }
        if (p.fast)
            std::printf("round %d build %.6g circuit %.6g fast %.6g\n", r, times[0], times[1], times[2]);
        else
            std::printf("round %d build %.6g circuit %.6g fast -\n", r, times[0], times[1]);
    }
    std::printf("energy circuit %.15g fast %.15g gates %zu\n", energies[1], energies[2], gates);
    return 0;
}
