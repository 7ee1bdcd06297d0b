// Shot-based energy of a Hamiltonian with and without measurement grouping.
//
//   grouping_bench HAMILTONIAN STATE SHOTS REPEAT
//       installs the state as the machine's start state; then, REPEAT times
//       each, a sampled energy (a) with the measurement plan (compatible groups
//       measured together), (b) group by group as the groups are keyed, and
//       (c) without grouping (the machine's per-term shot form). Prints the
//       group and basis counts, the best time of each form, their values and
//       the exact energy. Only the energy calls are timed; the grouping and
//       the plan are made once, outside.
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
#include "utils/tools/MeasurementPlan.h"
#include "utils/tools/PauliGrouping.h"

using bench::readHamiltonian;
using bench::readState;
using bench::seconds;

int main(int argc, char** argv)
{
    using namespace Vessan;
    if (argc != 5) {
        std::fprintf(stderr, "usage: grouping_bench HAMILTONIAN STATE SHOTS REPEAT\n");
        return 2;
    }
    std::size_t n = 0;
    const PauliHamiltonian hamiltonian = readHamiltonian(argv[1], n);
    const QStat state = readState(argv[2]);
    const int shots = std::stoi(argv[3]);
    const int repeat = std::stoi(argv[4]);

    auto machine = std::make_shared<CPUQVM>();
    machine->init();
    QVec qubits = machine->allocateQubits(n);
    QProg prepare;
    prepare << BARRIER(qubits);

    const PauliGroupMap groups = groupPauliTerms(hamiltonian, static_cast<int>(n));
    const MeasurementPlan plan(groups, qubits, true);

    machine->initState(state, {});
    const double exact = machine->getHamiltonianExpectation(prepare, hamiltonian, qubits);

    double planBest = 1e300, perGroupBest = 1e300, ungroupedBest = 1e300;
    double planValue = 0, perGroupValue = 0, ungroupedValue = 0;
    for (int r = 0; r < repeat; ++r) {
        machine->initState(state, {});
        auto t0 = std::chrono::steady_clock::now();
        planValue = plan.expectation(*machine, prepare, qubits, shots);
        planBest = std::min(planBest, seconds(t0));

        machine->initState(state, {});
        t0 = std::chrono::steady_clock::now();
        const auto statistics = measureGroups(machine, prepare, groups, qubits, shots);
        perGroupValue = 0;
        for (const auto& group : groups)
            for (const auto& term : group.second)
                perGroupValue += termParityExpectation(statistics.at(group.first), term, true);
        perGroupBest = std::min(perGroupBest, seconds(t0));

        machine->initState(state, {});
        t0 = std::chrono::steady_clock::now();
        ungroupedValue = machine->getHamiltonianExpectation(prepare, hamiltonian, qubits, shots);
        ungroupedBest = std::min(ungroupedBest, seconds(t0));
    }
    std::printf("terms %zu groups %zu bases %zu plan_seconds %.9g per_group_seconds %.9g ungrouped_seconds %.9g "
                "plan_value %.15g per_group_value %.15g ungrouped_value %.15g exact %.15g\n",
                hamiltonian.size(), groups.size(), plan.basisCount(), planBest, perGroupBest, ungroupedBest,
                planValue, perGroupValue, ungroupedValue, exact);
    return 0;
}
