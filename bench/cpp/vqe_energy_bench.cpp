// UCCSD energies (one slice, restricted) on the ideal machine, per evaluation, the way the driver's
// loss computed them before (the ansatz's circuit built for the angles, then the
// machine's per-term exact expectation) and the way it does now (rotations
// prepared once, only angles set).
//
//   vqe_energy_bench energy HAMILTONIAN ELECTRONS ROUNDS EVALS
//       ROUNDS rounds, alternating the two forms; each round times EVALS
//       energies of each form at the same random angles. Prints per-energy
//       times of every round and the two energies of the last one.
//   vqe_energy_bench gradient HAMILTONIAN ELECTRONS
//       one forward-difference gradient (n + 1 energies) of each form, as a
//       multiple of one energy of that form.
//   vqe_energy_bench prepared-gradient HAMILTONIAN ELECTRONS REPEAT
//       the prepared form's forward-difference gradient (its energy, then the
//       shifted energies) at OpenMP's thread count: the median of REPEAT, one
//       energy's median for scale, and the gradient's largest entry.
//   vqe_energy_bench expectation HAMILTONIAN STATE REPEAT
//       the prepared Hamiltonian's exact expectation of the state (best of REPEAT).
//   vqe_energy_bench memory QUBITS
//       peak resident memory of one exact expectation (the machine's) on a
//       QUBITS-qubit state, as a multiple of the state's size.
//
// File formats as in BenchInputs.h.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <omp.h>

#include "BenchInputs.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/IdealQVM.h"
#include "Core/Variational/PauliEvolutionEnergy.h"
#include "ansatzs/LinearEvolution.h"
#include "ansatzs/UCC.h"

namespace Vessan {
using bench::readHamiltonian;
using bench::readState;
using bench::seconds;

namespace {

std::vector<std::size_t> addressesOf(const QVec& qubits)
{
    std::vector<std::size_t> out;
    for (Qubit* q : qubits)
        out.push_back(q->getQubitAddr());
    return out;
}

struct Problem
{
    CPUQVM machine;
    QVec qubits;
    PauliHamiltonian hamiltonian;
    QCircuit hf;
    std::unique_ptr<UCCAnsatz> ucc;
    std::unique_ptr<PauliEvolutionEnergy> fast;
    std::vector<double> values;

    Problem(const std::string& path, std::size_t electrons)
    {
        std::size_t n = 0;
        hamiltonian = readHamiltonian(path, n);
        machine.init();
        qubits = machine.allocateQubits(n);
        for (std::size_t q = 0; q < electrons; ++q)
            hf << X(qubits[q]);
        ucc = std::make_unique<UCCAnsatz>(qubits, electrons, AnsatzOptions{{"excited_level", "SD"}, {"slices", "1"}});
        LinearPauliRotations rotations;
        if (!linearRotations(*ucc, ucc->getParaNum(), rotations))
            throw std::runtime_error("the ansatz is no linear product");
        QStat start(std::size_t(1) << n, qcomplex_t(0.0));
        std::size_t index = 0;
        for (std::size_t q = 0; q < electrons; ++q)
            index |= std::size_t(1) << q;
        start[index] = 1.0;
        fast = std::make_unique<PauliEvolutionEnergy>(std::move(start), std::move(rotations),
                                                      CompiledHamiltonian(hamiltonian, addressesOf(qubits), n));
        values.resize(hamiltonian.size());
    }

    // The driver's former loss energy.
    double before(const std::vector<double>& theta)
    {
        QCircuit circuit = ucc->circuit(theta);
        QProg prog;
        prog << hf << circuit << BARRIER(qubits);
        machine.getHamiltonianExpectation(prog, hamiltonian, qubits, values);
        double energy = 0;
        for (std::size_t t = 0; t < hamiltonian.size(); ++t)
            energy += hamiltonian[t].second * values[t];
        return energy;
    }

    double after(const std::vector<double>& theta) { return fast->energy(theta); }
};

std::vector<double> randomAngles(std::size_t count, std::mt19937_64& engine)
{
    std::uniform_real_distribution<double> angle(-0.1, 0.1);
    std::vector<double> theta(count);
    for (double& t : theta)
        t = angle(engine);
    return theta;
}

int energyMode(const std::string& path, std::size_t electrons, int rounds, int evals)
{
    Problem p(path, electrons);
    std::mt19937_64 engine(11);
    double eBefore = 0, eAfter = 0;
    std::printf("parameters %zu rotations %zu terms %zu\n", p.ucc->getParaNum(), p.fast->rotations().size(),
                p.hamiltonian.size());
    for (int r = 0; r < rounds; ++r) {
        const std::vector<double> theta = randomAngles(p.ucc->getParaNum(), engine);
        // Sides alternate which goes first.
        double tBefore = 0, tAfter = 0;
        for (int side = 0; side < 2; ++side) {
            const bool old = (side == 0) == (r % 2 == 0);
            const auto t0 = std::chrono::steady_clock::now();
            for (int e = 0; e < evals; ++e)
                (old ? eBefore : eAfter) = old ? p.before(theta) : p.after(theta);
            (old ? tBefore : tAfter) = seconds(t0) / evals;
        }
        std::printf("round %d before %.6g after %.6g\n", r, tBefore, tAfter);
    }
    std::printf("energy before %.15g after %.15g\n", eBefore, eAfter);
    return 0;
}

int gradientMode(const std::string& path, std::size_t electrons)
{
    Problem p(path, electrons);
    std::mt19937_64 engine(5);
    const std::vector<double> theta = randomAngles(p.ucc->getParaNum(), engine);
    const double step = 1e-4;
    auto t0 = std::chrono::steady_clock::now();
    const double oneBefore = p.before(theta);
    const double energyBefore = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    std::vector<double> shifted = theta, gradBefore(theta.size());
    const double base = p.before(theta);
    for (std::size_t i = 0; i < theta.size(); ++i) {
        shifted[i] += step;
        gradBefore[i] = (p.before(shifted) - base) / step;
        shifted[i] -= step;
    }
    const double gradientBefore = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    const double oneAfter = p.after(theta);
    const double energyAfter = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    std::vector<double> values, gradAfter(theta.size());
    const double baseAfter = p.after(theta);
    p.fast->shiftedEnergies(theta, step, values);
    for (std::size_t i = 0; i < theta.size(); ++i)
        gradAfter[i] = (values[i] - baseAfter) / step;
    const double gradientAfter = seconds(t0);
    double most = 0;
    for (std::size_t i = 0; i < theta.size(); ++i)
        most = std::max(most, std::abs(gradAfter[i] - gradBefore[i]));
    std::printf("parameters %zu energy_before %.6g gradient_before %.6g ratio_before %.3g energy_after %.6g "
                "gradient_after %.6g ratio_after %.3g max_gradient_difference %.3g energies %.15g %.15g\n",
                theta.size(), energyBefore, gradientBefore, gradientBefore / energyBefore, energyAfter, gradientAfter,
                gradientAfter / energyAfter, most, oneBefore, oneAfter);
    return 0;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int preparedGradientMode(const std::string& path, std::size_t electrons, int repeat)
{
    Problem p(path, electrons);
    std::mt19937_64 engine(5);
    const std::vector<double> theta = randomAngles(p.ucc->getParaNum(), engine);
    const double step = 1e-4;
    std::vector<double> values, grad(theta.size()), gradientTimes, energyTimes;
    for (int r = 0; r < repeat; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        p.after(theta);
        energyTimes.push_back(seconds(t0));
        t0 = std::chrono::steady_clock::now();
        const double base = p.after(theta);
        p.fast->shiftedEnergies(theta, step, values);
        for (std::size_t i = 0; i < theta.size(); ++i)
            grad[i] = (values[i] - base) / step;
        gradientTimes.push_back(seconds(t0));
    }
    double largest = 0;
    for (double g : grad)
        largest = std::max(largest, std::abs(g));
    std::printf("parameters %zu threads %d gradient_seconds %.6g energy_seconds %.6g largest %.15g\n", theta.size(),
                omp_get_max_threads(), median(gradientTimes), median(energyTimes), largest);
    return 0;
}

int expectationMode(const std::string& path, const std::string& statePath, int repeat)
{
    std::size_t n = 0;
    const PauliHamiltonian hamiltonian = readHamiltonian(path, n);
    const QStat state = readState(statePath);
    std::vector<std::size_t> addresses(n);
    for (std::size_t q = 0; q < n; ++q)
        addresses[q] = q;
    const CompiledHamiltonian compiled(hamiltonian, addresses, n);
    double best = 1e300, value = 0;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        value = compiled.expectation(state.data(), omp_get_max_threads());
        best = std::min(best, seconds(t0));
    }
    std::printf("seconds %.9g value %.15g\n", best, value);
    return 0;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int memoryMode(std::size_t n)
{
    CPUQVM machine;
    machine.init();
    QVec qubits = machine.allocateQubits(n);
    PauliHamiltonian hamiltonian;
    for (std::size_t q = 0; q + 1 < n; ++q) {
        hamiltonian.emplace_back(QPauliMap{{q, 'Z'}, {q + 1, 'Z'}}, 0.1);
        hamiltonian.emplace_back(QPauliMap{{q, 'X'}, {q + 1, 'X'}}, 0.05);
    }
    QProg prog;
    for (Qubit* q : qubits)
        prog << H(q);
    const long base = peakKiB();
    const double value = machine.getHamiltonianExpectation(prog, hamiltonian, qubits);
    const double stateKiB = static_cast<double>((std::uint64_t(1) << n) * sizeof(qcomplex_t)) / 1024.0;
    std::printf("qubits %zu state_MiB %.1f peak_over_base_MiB %.1f multiple %.3f value %.6g\n", n, stateKiB / 1024,
                (peakKiB() - base) / 1024.0, (peakKiB() - base) / stateKiB, value);
    return 0;
}

} // namespace

} // namespace Vessan

int main(int argc, char** argv)
{
    using namespace Vessan;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "energy" && argc == 6)
        return energyMode(argv[2], std::stoul(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
    if (mode == "gradient" && argc == 4)
        return gradientMode(argv[2], std::stoul(argv[3]));
    if (mode == "prepared-gradient" && argc == 5)
        return preparedGradientMode(argv[2], std::stoul(argv[3]), std::stoi(argv[4]));
    if (mode == "expectation" && argc == 5)
        return expectationMode(argv[2], argv[3], std::stoi(argv[4]));
    if (mode == "memory" && argc == 3)
        return memoryMode(std::stoul(argv[2]));
    std::fprintf(stderr, "usage: see the head of vqe_energy_bench.cpp\n");
    return 2;
}
