// Sampled UCCSD energies (one slice) on the noisy machine with depolarizing
// noise after every CNOT.
//
//   noisy_energy_bench export HAMILTONIAN ELECTRONS SEED OUT
//       writes the state program (Hartree-Fock X gates, then the UCCSD
//       circuit at angles drawn from SEED) as a gate list: "CNOT c t" or
//       "U q re00 im00 re01 im01 re10 im10 re11 im11" a line (qubit k is bit k).
//   noisy_energy_bench export-at HAMILTONIAN ELECTRONS OUT [ANGLE...]
//       the same at the given angles (zero for the missing ones); prints the
//       number of angles.
//   noisy_energy_bench energy HAMILTONIAN ELECTRONS SEED P SHOTS ROUNDS GROUPED
//       ROUNDS energies at those angles, each with SHOTS shots, measured term by
//       term (GROUPED 0) or in the naive grouping's bases (1); prints the time
//       and the value of each.
//   noisy_energy_bench vqe HAMILTONIAN ELECTRONS P SHOTS GROUPED MAXFEV [START]
//       a Nelder-Mead VQE from every angle START (default 0; MAXFEV energies at
//       most); prints the seconds, the energy calls and the final energy.
//
// The timed region of an energy is the state program's build from the angles
// and the machine's sampled expectation.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Components/Optimizer/OptimizerFactory.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/NoiseQVM.h"
#include "Core/QuantumMachine/RecordedGates.h"
#include "ansatzs/UCC.h"
#include "utils/tools/MeasurementPlan.h"
#include "utils/tools/PauliGrouping.h"

namespace Vessan {

namespace {

struct Problem
{
    NoiseQVM machine;
    QVec qubits;
    PauliHamiltonian hamiltonian;
    std::size_t electrons = 0;
    std::unique_ptr<UCCAnsatz> ucc;
    std::unique_ptr<MeasurementPlan> plan;

    Problem(const std::string& path, std::size_t nelec, double p, bool grouped) : electrons(nelec)
    {
        std::size_t n = 0;
        hamiltonian = bench::readHamiltonian(path, n);
        if (p > 0)
            machine.set_gate_noise(DEPOLARIZING_KRAUS_OPERATOR, CNOT_GATE, p);
        machine.init();
        qubits = machine.allocateQubits(n);
        ucc = std::make_unique<UCCAnsatz>(qubits, electrons, AnsatzOptions{{"excited_level", "SD"}, {"slices", "1"}});
        if (grouped)
            plan = std::make_unique<MeasurementPlan>(groupPauliTerms(hamiltonian, static_cast<int>(n)), qubits, true);
    }

    QProg program(const std::vector<double>& theta)
    {
        QProg prog;
        for (std::size_t q = 0; q < electrons; ++q)
            prog << X(qubits[q]);
        prog << ucc->circuit(theta);
        return prog;
    }

    double energy(const std::vector<double>& theta, int shots)
    {
        QProg prog = program(theta);
        if (plan)
            return plan->expectation(machine, prog, qubits, shots);
        return machine.getHamiltonianExpectation(prog, hamiltonian, qubits, shots);
    }
};

std::vector<double> anglesFrom(std::size_t count, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> angle(-0.3, 0.3);
    std::vector<double> theta(count);
    for (double& t : theta)
        t = angle(engine);
    return theta;
}

int exportMode(Problem& p, const std::vector<double>& theta, const std::string& out)
{
    QProg prog = p.program(theta);
    RecordedGates gates = RecordedGates::record(prog.getImplementationPtr());
    std::ofstream file(out);
    file.precision(17);
    file << p.qubits.size() << "\n";
    for (const RecordedGate& g : gates.list()) {
        if (g.kind == RecordedGate::Kind::Double && g.type == CNOT_GATE) {
            file << "CNOT " << g.first << " " << g.second << "\n";
        } else if (g.kind == RecordedGate::Kind::Single) {
            QStat m = g.matrix;
            if (g.dagger)
                m = {std::conj(m[0]), std::conj(m[2]), std::conj(m[1]), std::conj(m[3])};
            file << "U " << g.first;
            for (const qcomplex_t& v : m)
                file << " " << v.real() << " " << v.imag();
            file << "\n";
        } else {
            throw std::runtime_error("a gate the export does not know");
        }
    }
    return 0;
}

int energyMode(Problem& p, unsigned seed, int shots, int rounds)
{
    const std::vector<double> theta = anglesFrom(p.ucc->getParaNum(), seed);
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double e = p.energy(theta, shots);
        std::printf("seconds %.9g energy %.12f\n", bench::seconds(start), e);
    }
    return 0;
}

int vqeMode(Problem& p, int shots, int maxfev, double startAngle)
{
    auto optimizer = OptimizerFactory::makeOptimizer("Nelder-Mead");
    optimizer->setMaxIter(static_cast<std::size_t>(maxfev));
    optimizer->setMaxFCalls(static_cast<std::size_t>(maxfev));
    optimizer->setXatol(1e-4);
    optimizer->setFatol(1e-4);
    optimizer->setDisp(false);
    std::size_t calls = 0;
    optimizer->registerFunc(
        [&](const std::vector<double>& x, std::vector<double>&, std::size_t, std::size_t) {
            ++calls;
            return std::make_pair(std::string(), p.energy(x, shots));
        },
        std::vector<double>(p.ucc->getParaNum(), startAngle));
    const auto start = std::chrono::steady_clock::now();
    optimizer->exec();
    const double elapsed = bench::seconds(start);
    std::printf("seconds %.9g calls %zu energy %.12f\n", elapsed, calls, optimizer->getResult().fun_val);
    return 0;
}

} // namespace

} // namespace Vessan

int main(int argc, char** argv)
{
    using namespace Vessan;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 5 && args[0] == "export") {
            Problem p(args[1], std::stoul(args[2]), 0.0, false);
            return exportMode(p, anglesFrom(p.ucc->getParaNum(), static_cast<unsigned>(std::stoul(args[3]))),
                              args[4]);
        }
        if (args.size() >= 4 && args[0] == "export-at") {
            Problem p(args[1], std::stoul(args[2]), 0.0, false);
            std::vector<double> theta(p.ucc->getParaNum(), 0.0);
            for (std::size_t k = 4; k < args.size() && k - 4 < theta.size(); ++k)
                theta[k - 4] = std::stod(args[k]);
            std::printf("%zu\n", theta.size());
            return exportMode(p, theta, args[3]);
        }
        if (args.size() == 8 && args[0] == "energy") {
            Problem p(args[1], std::stoul(args[2]), std::stod(args[4]), args[7] == "1");
            return energyMode(p, static_cast<unsigned>(std::stoul(args[3])), std::stoi(args[5]), std::stoi(args[6]));
        }
        if ((args.size() == 7 || args.size() == 8) && args[0] == "vqe") {
            Problem p(args[1], std::stoul(args[2]), std::stod(args[3]), args[5] == "1");
            return vqeMode(p, std::stoi(args[4]), std::stoi(args[6]), args.size() == 8 ? std::stod(args[7]) : 0.0);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: see the head of noisy_energy_bench.cpp\n";
    return 2;
}
