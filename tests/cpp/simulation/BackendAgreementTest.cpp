// The OpenMP and the single-threaded back ends compute the same states on
// random circuits of every gate kind, and both agree with a dense reference.
#include <memory>

#include <gtest/gtest.h>

#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPUSingleThread.h"
#include "StateTestSupport.h"

namespace Vessan::simtest {

namespace {

// Selects the interface call, which the width alone does not settle: a Multi gate may also be one
// or two qubits wide.
enum class Kind
{
    Single,
    Double,
    Multi
};

struct RandomGate
{
    Kind kind;
    int type;
    Qlist targets, controls;
    // Stored without the dagger applied; isDagger travels beside it, so that each back end has to
    // do the adjoint itself.
    QStat matrix;
    bool isDagger;
};

RandomGate randomGate(std::size_t n, std::mt19937_64& rng)
{
    RandomGate g;
    // Picks 0 to 4 give a one-qubit gate, 5 to 8 a two-qubit gate and 9 a matrix gate of one to
    // three qubits, a mix of about 50, 40 and 10 percent.
    const int pick = static_cast<int>(rng() % 10);
    g.kind = pick < 5 ? Kind::Single : pick < 9 ? Kind::Double : Kind::Multi;
    const std::size_t width = g.kind == Kind::Single ? 1 : g.kind == Kind::Double ? 2 : 1 + rng() % 3;
    // About a third of the gates get one or two controls. With a width of up to three, a gate can
    // need five qubits, so n must be at least 5.
    const std::size_t controls = rng() % 3 == 0 ? 1 + rng() % 2 : 0;
    // One draw is split into targets and controls, so the two stay disjoint as long as the drawn
    // qubits are distinct.
    const Qlist qubits = randomQubits(width + controls, n, rng);
    g.targets.assign(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(width));
    g.controls.assign(qubits.begin() + static_cast<std::ptrdiff_t>(width), qubits.end());
    g.isDagger = rng() % 2 == 0;
    if (g.kind == Kind::Single) {
        const auto& types = singleQubitTypes();
        g.type = types[rng() % types.size()];
        g.matrix = gateMatrix(g.type, rng);
    } else if (g.kind == Kind::Double) {
        const auto& types = doubleQubitTypes();
        g.type = types[rng() % types.size()];
        g.matrix = gateMatrix(g.type, rng);
    } else {
        g.type = ORACLE_GATE;
        g.matrix = randomUnitary(std::size_t{1} << width, rng);
    }
    return g;
}

// Through the interface, as the gate layer calls it: controlled lists hold the
// controls, then the targets (a two-qubit gate's second target first).
void apply(QPUImpl& qpu, const RandomGate& g)
{
    // The calls take non-const references, and the same gate is applied to both back ends and the
    // reference, so they work on copies.
    QStat m = g.matrix;
    Qlist list = g.controls;
    // Controls {4} with targets {2, 0} give {4, 0, 2}. For a single target the reversal makes no
    // difference.
    list.insert(list.end(), g.targets.rbegin(), g.targets.rend());
    const bool controlled = !g.controls.empty();
    switch (g.kind) {
    case Kind::Single:
        if (controlled)
            qpu.applyControlledSingleGate(g.targets[0], list, m, g.isDagger, g.type);
        else
            qpu.applySingleGate(g.targets[0], m, g.isDagger, g.type);
        break;
    case Kind::Double:
        if (controlled)
            qpu.applyControlledDoubleGate(g.targets[0], g.targets[1], list, m, g.isDagger, g.type);
        else
            qpu.applyDoubleGate(g.targets[0], g.targets[1], m, g.isDagger, g.type);
        break;
    case Kind::Multi: {
        Qlist targets = g.targets, all = g.controls;
        // Unlike the list above, the targets stay in their given order here, since their order
        // fixes which matrix bit each one is.
        all.insert(all.end(), g.targets.begin(), g.targets.end());
        if (controlled)
            qpu.applyControlledMultiQubitGate(targets, all, m, g.isDagger);
        else
            qpu.applyMultiQubitGate(targets, m, g.isDagger);
        break;
    }
    }
}

QStat applyToReference(const QStat& psi, const RandomGate& g)
{
    const QStat u = g.isDagger ? dagger(g.matrix) : g.matrix;
    // The reference takes the first listed qubit as the low bit of the matrix index, while a
    // two-qubit gate's first target is the high bit; hence the swap. Matrix gates already list the
    // low qubit first.
    if (g.kind == Kind::Double)
        return applyReference(psi, {g.targets[1], g.targets[0]}, g.controls, u);
    return applyReference(psi, g.targets, g.controls, u);
}

} // namespace

TEST(BackendAgreement, RandomCircuitsOfEveryGateKind)
{
    std::mt19937_64 rng(31);
    const std::size_t n = 6;
    for (int circuit = 0; circuit < 20; ++circuit) {
        CPUImplQPU<double> cpu;
        CPUImplQPUSingleThread single;
        cpu.initState(n);
        single.initState(n);
        QStat reference(std::size_t{1} << n);
        // The all-zero basis state, which is where the reference must start to match a back end
        // after initState(n).
        reference[0] = 1.0;
        for (int step = 0; step < 40; ++step) {
            const RandomGate g = randomGate(n, rng);
            apply(cpu, g);
            apply(single, g);
            reference = applyToReference(reference, g);
        }
        SCOPED_TRACE("circuit " + std::to_string(circuit));
        expectStatesNear(cpu.getQState(), reference, 1e-10);
        expectStatesNear(single.getQState(), reference, 1e-10);

        // Three qubits give 2^3 = 8 outcomes. They are listed out of order, so both back ends must
        // also agree on how outcomes are numbered.
        Qlist probed = {4, 1, 3};
        prob_vec fromCpu, fromSingle;
        cpu.probabilityMeasure(probed, fromCpu);
        single.probabilityMeasure(probed, fromSingle);
        ASSERT_EQ(fromCpu.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(fromCpu[i], fromSingle[i], 1e-12);
    }
}

TEST(BackendAgreement, StartingFromAGivenState)
{
    std::mt19937_64 rng(32);
    const std::size_t n = 5;
    const QStat psi = randomState(n, rng);
    CPUImplQPU<double> cpu;
    CPUImplQPUSingleThread single;
    for (QPUImpl* qpu : {static_cast<QPUImpl*>(&cpu), static_cast<QPUImpl*>(&single)}) {
        // The state is loaded first and the second call follows; the comparison below relies on
        // psi still being the state after both.
        qpu->initState(n, psi);
        qpu->initState(0, 1, n);
    }
    QStat reference = psi;
    // A random start spreads weight over the whole state, so even the first controlled gates have
    // something to act on, unlike a start from the zero state.
    for (int step = 0; step < 30; ++step) {
        const RandomGate g = randomGate(n, rng);
        apply(cpu, g);
        apply(single, g);
        reference = applyToReference(reference, g);
    }
    expectStatesNear(cpu.getQState(), reference, 1e-10);
    expectStatesNear(single.getQState(), reference, 1e-10);
}

} // namespace Vessan::simtest
