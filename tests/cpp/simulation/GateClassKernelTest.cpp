// The kernels chosen by gate type act as the matrices the gate classes build:
// every specialised kernel against a dense reference of the class's own matrix.
#include <memory>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPU.h"
#include "Core/VirtualQuantumProcessor/CPUImplQPUSingleThread.h"
#include "StateTestSupport.h"

namespace Vessan::simtest {

namespace {

// One object per gate class, held through the common base so that a single loop can ask each for
// its matrix and its type.
std::vector<std::shared_ptr<QGATE_SPACE::QuantumGate>> gateObjects()
{
    using namespace QGATE_SPACE;
    // The angles differ from each other, take both signs and avoid multiples of a quarter turn, so
    // swapped parameters, a lost sign or a wrongly placed phase are not hidden by a special value.
    const double a = 0.7, b = -1.3, c = 2.1, d = 0.4;
    return {std::make_shared<I>(),         std::make_shared<X>(),         std::make_shared<Y>(),
            std::make_shared<Z>(),         std::make_shared<X1>(),        std::make_shared<Y1>(),
            std::make_shared<Z1>(),        std::make_shared<H>(),         std::make_shared<ECHO>(),
            std::make_shared<BARRIER>(),   std::make_shared<T>(),         std::make_shared<S>(),
            std::make_shared<RX>(a),       std::make_shared<RY>(b),       std::make_shared<RZ>(c),
            std::make_shared<U1>(d),       std::make_shared<P>(a),        std::make_shared<RPhi>(a, b),
            std::make_shared<U2>(b, c),    std::make_shared<U3>(a, b, c), std::make_shared<U4>(a, b, c, d),
            std::make_shared<CNOT>(),      std::make_shared<CZ>(),        std::make_shared<MS>(),
            std::make_shared<CU>(a, b, c, d), std::make_shared<CPHASE>(b), std::make_shared<CP>(c),
            std::make_shared<RXX>(a),      std::make_shared<RYY>(b),      std::make_shared<RZZ>(c),
            std::make_shared<RZX>(d),      std::make_shared<ISWAPTheta>(a), std::make_shared<ISWAP>(),
            std::make_shared<SQISWAP>(),   std::make_shared<SWAP>()};
}

} // namespace

TEST(GateClassKernels, EveryGateClassOnBothBackEnds)
{
    std::mt19937_64 rng(61);
    const std::size_t n = 4;
    for (const auto& gate : gateObjects()) {
        QStat m;
        // Matrix and type come from the same object. A kernel that computes from the type alone
        // must therefore give what the class's matrix says.
        gate->getMatrix(m);
        const int type = gate->getGateType();
        // Sixteen entries make a 4 by 4 matrix, so the width is read from the matrix and needs no
        // table of types.
        const bool twoQubit = m.size() == 16;
        for (bool isDagger : {false, true}) {
            const QStat psi = randomState(n, rng);
            // Three of the four qubits: a two-qubit gate uses the first two as targets and the
            // third as control, a one-qubit gate the first as target and the second as control.
            const Qlist qubits = randomQubits(3, n, rng);
            const QStat u = isDagger ? dagger(m) : m;
            CPUImplQPU<double> cpu;
            CPUImplQPUSingleThread single;
            for (QPUImpl* qpu : {static_cast<QPUImpl*>(&cpu), static_cast<QPUImpl*>(&single)}) {
                qpu->initState(n, psi);
                qpu->initState(0, 1, n);
                // One copy for each call, so that nothing the plain call might do to its matrix
                // can reach the controlled one.
                QStat copy = m, copy2 = m;
                // The control comes first, then the second target, then the first, the order the
                // controlled two-qubit call expects.
                Qlist list = {qubits[2], qubits[1], qubits[0]};
                if (twoQubit) {
                    qpu->applyDoubleGate(qubits[0], qubits[1], copy, isDagger, type);
                    qpu->applyControlledDoubleGate(qubits[0], qubits[1], list, copy2, isDagger, type);
                } else {
                    Qlist single_list = {qubits[1], qubits[0]};
                    // The plain and the controlled form act one after the other on the same state,
                    // so a single comparison at the end covers both kernels.
                    qpu->applySingleGate(qubits[0], copy, isDagger, type);
                    qpu->applyControlledSingleGate(qubits[0], single_list, copy2, isDagger, type);
                }
            }
            QStat expected;
            if (twoQubit) {
                // The reference repeats the same two steps, the second on the result of the first.
                // It lists qubits[1] first because that is the low bit of the matrix index.
                expected = applyReference(psi, {qubits[1], qubits[0]}, {}, u);
                expected = applyReference(expected, {qubits[1], qubits[0]}, {qubits[2]}, u);
            } else {
                expected = applyReference(psi, {qubits[0]}, {}, u);
                expected = applyReference(expected, {qubits[0]}, {qubits[1]}, u);
            }
            // The loop does not name the gate, so the type number and the dagger flag are what
            // identify a failing class.
            SCOPED_TRACE("gate type " + std::to_string(type) + " dagger " + std::to_string(isDagger));
            expectStatesNear(cpu.getQState(), expected);
            expectStatesNear(single.getQState(), expected);
        }
    }
}

} // namespace Vessan::simtest
