// Shots per second of the noisy machine.
//
//   noisy_bench CIRCUIT SHOTS P1 P2 GAMMA [SEED]
//       builds the circuit on a NoiseQVM with depolarizing noise (P1 after
//       one-qubit gates, P2 after two-qubit gates) and amplitude damping
//       (GAMMA, on each qubit of every gate), measures every qubit, and runs
//       SHOTS shots; prints "seconds S shots N outcomes K" for the shot loop.
//       The thread count comes from OMP_NUM_THREADS.
//
// A circuit file starts with the qubit count; then one gate per line:
//   NAME Q [Q2] [ANGLE]    with NAME one of H X RX RY RZ CNOT CZ
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumMachine/NoiseQVM.h"

namespace Vessan {

namespace {

struct Gate
{
    std::string name;
    std::size_t a = 0, b = 0;
    double angle = 0;
};

bool twoQubit(const std::string& name)
{
    return name == "CNOT" || name == "CZ";
}

int typeOf(const std::string& name)
{
    if (name == "CNOT")
        return CNOT_GATE;
    if (name == "CZ")
        return CZ_GATE;
    if (name == "H")
        return HADAMARD_GATE;
    if (name == "X")
        return PAULI_X_GATE;
    return name == "RX" ? RX_GATE : name == "RY" ? RY_GATE : RZ_GATE;
}

QGate makeGate(const Gate& g, QVec& q)
{
    switch (typeOf(g.name)) {
    case CNOT_GATE: return CNOT(q[g.a], q[g.b]);
    case CZ_GATE: return CZ(q[g.a], q[g.b]);
    case HADAMARD_GATE: return H(q[g.a]);
    case PAULI_X_GATE: return X(q[g.a]);
    case RX_GATE: return RX(q[g.a], g.angle);
    case RY_GATE: return RY(q[g.a], g.angle);
    default: return RZ(q[g.a], g.angle);
    }
}

} // namespace

} // namespace Vessan

int main(int argc, char** argv)
{
    using namespace Vessan;
    if (argc < 6) {
        std::cerr << "usage: noisy_bench CIRCUIT SHOTS P1 P2 GAMMA [SEED]\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::size_t n = 0;
    if (!(in >> n))
        throw std::runtime_error(std::string("cannot read circuit ") + argv[1]);
    const int shots = std::stoi(argv[2]);
    const double p1 = std::stod(argv[3]), p2 = std::stod(argv[4]), gamma = std::stod(argv[5]);
    std::vector<Gate> gates;
    std::set<int> types;
    Gate g;
    while (in >> g.name >> g.a) {
        if (twoQubit(g.name))
            in >> g.b;
        else if (g.name[0] == 'R')
            in >> g.angle;
        gates.push_back(g);
        types.insert(typeOf(g.name));
    }

    NoiseQVM machine;
    for (int type : types) {
        const bool two = type == CNOT_GATE || type == CZ_GATE;
        machine.set_gate_noise(DEPOLARIZING_KRAUS_OPERATOR, static_cast<GateType>(type), two ? p2 : p1);
        machine.set_gate_noise(DAMPING_KRAUS_OPERATOR, static_cast<GateType>(type), gamma);
    }
    machine.init();
    if (argc > 6)
        machine.seedNoise(std::stoull(argv[6]));
    QVec q = machine.allocateQubits(n);
    std::vector<ClassicalCondition> c = machine.allocateCBits(n);
    QProg prog;
    for (const Gate& gate : gates)
        prog << makeGate(gate, q);
    for (std::size_t i = 0; i < n; ++i)
        prog << Measure(q[i], c[i]);

    const auto start = std::chrono::steady_clock::now();
    const auto counts = machine.runWithConfiguration(prog, c, shots, NoiseModel());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds %.9g shots %d outcomes %zu\n", seconds, shots, counts.size());
    return 0;
}
