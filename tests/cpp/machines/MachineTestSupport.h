/*
 * Turns text fixtures into programs and expected values, and offers the comparisons the machine
 * tests share. A fixture is read line by line into RefCase records, and makeProgram then rebuilds
 * a case's gates, in file order, on qubits allocated by the test. The result of a run is held
 * against the stored state amplitude by amplitude, or sampled counts are held against
 * probabilities with a chi-square statistic and a critical value from a second fixture. Qubits
 * must come from a fresh allocation in address order, because the fixtures refer to them by index.
 */
#pragma once
// Shared pieces of the machine tests: a machine made and initialised by kind,
// the NumPy reference circuits of make_machine_references.py turned into
// programs, and state comparison.
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumMachine/IdealQVM.h"
#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "tests/cpp/gates/GateTestSupport.h"

namespace Vessan::machinetest {

using gates_test::CerrCapture;
using gates_test::expectRefusal;
using gates_test::fixtureLines;
using gates_test::matrixOf;
using gates_test::targetsOf;

// A machine of the kind, initialised, owned by the test.
template <typename Kind = CPUQVM>
std::unique_ptr<Kind> readyMachine()
{
    auto machine = std::make_unique<Kind>();
    machine->init();
    return machine;
}

// One "gate" line of a fixture. Targets and controls are indices into the test's qubit list, and
// matrix stays empty when the line gives zero entries.
struct RefGate
{
    bool dagger = false;
    std::string name;
    std::vector<std::size_t> targets;
    std::vector<double> angles;
    std::vector<std::size_t> controls;
    QStat matrix;
};

// One "term" line: a product of Pauli letters keyed by qubit index, its coefficient, and the
// number that ends the line.
struct RefTerm
{
    double coefficient = 0;
    QPauliMap letters;
    double value = 0;
};

// A "case" line and the lines that follow it up to the next one. The state has 2^qubits
// amplitudes, so three qubits need eight.
struct RefCase
{
    std::string name;
    std::size_t qubits = 0;
    std::vector<RefGate> gates;
    QStat state;
    std::vector<std::size_t> termQubits;
    std::vector<RefTerm> terms;
};

// Reads count pairs of real and imaginary parts. If the stream runs out, the remaining entries are
// zero, because a failed read leaves re and im at 0.
inline QStat readComplex(std::istream& in, std::size_t count)
{
    QStat values(count);
    for (auto& z : values) {
        double re = 0, im = 0;
        in >> re >> im;
        z = {re, im};
    }
    return values;
}

// Reads a length and then that many values: "2 0 3" gives {0, 3} and "0" gives an empty list. The
// length must come first, since further lists follow on the same line.
template <typename T>
std::vector<T> readCounted(std::istream& in)
{
    std::size_t count = 0;
    in >> count;
    std::vector<T> values(count);
    for (auto& v : values)
        in >> v;
    return values;
}

// Each line starts with a word for its kind, and lines with other words, blank ones included, are
// skipped. A "case" line must come before the rest, because they write to cases.back(). A missing
// file records a failure and gives an empty list.
inline std::vector<RefCase> referenceCases(const std::string& file = "machine_circuits.txt")
{
    std::ifstream in(std::string(ZARNEX_TEST_FIXTURES_DIR) + file);
    EXPECT_TRUE(in.good()) << "missing fixture " << file;
    std::vector<RefCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "case") {
            cases.emplace_back();
            fields >> cases.back().name >> cases.back().qubits;
        } else if (kind == "gate") {
            RefGate gate;
            int dagger = 0;
            fields >> dagger >> gate.name;
            gate.dagger = dagger != 0;
            gate.targets = readCounted<std::size_t>(fields);
            gate.angles = readCounted<double>(fields);
            gate.controls = readCounted<std::size_t>(fields);
            std::size_t entries = 0;
            fields >> entries;
            gate.matrix = readComplex(fields, entries);
            cases.back().gates.push_back(gate);
        } else if (kind == "state") {
            // The length is not in the line: it follows from the qubit count read earlier from the
            // "case" line.
            cases.back().state = readComplex(fields, std::size_t(1) << cases.back().qubits);
        } else if (kind == "qubits") {
            cases.back().termQubits = readCounted<std::size_t>(fields);
        } else if (kind == "term") {
            RefTerm term;
            std::size_t factors = 0;
            fields >> term.coefficient >> factors;
            // Factors come as index and letter pairs, so "2 0 Z 3 X" gives Z on 0 and X on 3. Zero
            // factors leave the map empty, and a repeated index keeps its last letter.
            for (std::size_t f = 0; f < factors; ++f) {
                std::size_t index = 0;
                char letter = 0;
                fields >> index >> letter;
                term.letters[index] = letter;
            }
            fields >> term.value;
            cases.back().terms.push_back(term);
        }
    }
    return cases;
}

// The gate on the machine's qubits (qubits[i] has physical address i).
inline QGate makeGate(const RefGate& ref, const QVec& qubits)
{
    // Uses at(), so a fixture line with too few targets throws and does not read past the list.
    auto q = [&](std::size_t i) { return qubits[ref.targets.at(i)]; };
    QGate gate = [&]() -> QGate {
        const std::string& n = ref.name;
        if (n == "H")
            return H(q(0));
        if (n == "X")
            return X(q(0));
        if (n == "Y")
            return Y(q(0));
        if (n == "Z")
            return Z(q(0));
        if (n == "S")
            return S(q(0));
        if (n == "T")
            return T(q(0));
        if (n == "RX")
            return RX(q(0), ref.angles.at(0));
        if (n == "RY")
            return RY(q(0), ref.angles.at(0));
        if (n == "RZ")
            return RZ(q(0), ref.angles.at(0));
        if (n == "U4")
            return U4(q(0), ref.matrix);
        if (n == "CNOT")
            return CNOT(q(0), q(1));
        if (n == "CZ")
            return CZ(q(0), q(1));
        if (n == "QDOUBLE")
            return QDouble(q(0), q(1), ref.matrix);
        if (n == "ORACLE")
            return QOracle({q(0), q(1)}, ref.matrix, 1e-10);
        // Names not handled above go to the factory as two-qubit gates with one angle, RXX or RZZ
        // for instance. Such a line needs two targets and at least one angle.
        double angle = ref.angles.at(0);
        return QGateNodeFactory::getInstance()->getGateNode(n, {q(0), q(1)}, angle);
    }();
    gate.setDagger(ref.dagger);
    QVec controls;
    for (std::size_t c : ref.controls)
        controls.push_back(qubits[c]);
    // Called for gates without controls too, then with an empty list.
    gate.setControl(controls);
    return gate;
}

inline QProg makeProgram(const RefCase& ref, const QVec& qubits)
{
    QProg prog;
    for (const RefGate& gate : ref.gates)
        prog << makeGate(gate, qubits);
    return prog;
}

// Keeps the order of the terms and drops their stored values, which are expected results and not
// part of the operator.
inline PauliHamiltonian hamiltonianOf(const RefCase& ref)
{
    PauliHamiltonian hamiltonian;
    for (const RefTerm& term : ref.terms)
        hamiltonian.emplace_back(term.letters, term.coefficient);
    return hamiltonian;
}

inline QVec termQubitsOf(const RefCase& ref, const QVec& qubits)
{
    QVec list;
    for (std::size_t p : ref.termQubits)
        list.push_back(qubits[p]);
    return list;
}

// Reports the largest distance between amplitudes once, in place of a failure per entry. The
// global phase counts: states that differ by a phase alone are not near.
inline void expectStatesNear(const QStat& expected, const QStat& actual, double tolerance = 1e-10)
{
    ASSERT_EQ(expected.size(), actual.size());
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(expected[i] - actual[i]));
    EXPECT_LT(worst, tolerance);
}

inline double chi2Critical(int dof, double alpha)
{
    for (const auto& line : fixtureLines("machine_chi2.txt", "chi2")) {
        std::istringstream in(line);
        int d = 0;
        double a = 0, critical = 0;
        in >> d >> a >> critical;
        // The level is matched with a relative tolerance, because it was read from text and may
        // differ in the last digits.
        if (d == dof && std::abs(a - alpha) < alpha * 1e-6)
            return critical;
    }
    ADD_FAILURE() << "no chi-square value for " << dof << " degrees of freedom";
    // Zero makes a check of the form statistic < critical fail as well, since the statistic is not
    // negative.
    return 0;
}

// Pearson's statistic of counts against probabilities over shots.
inline double chi2Statistic(const std::map<std::string, std::size_t>& counts,
                            const std::map<std::string, double>& probabilities, std::size_t shots)
{
    // Counts of 60 and 40 against probabilities of 1/2 over 100 shots give 100/50 + 100/50 = 4.
    // Each probability must be above zero, as it ends up in the divisor. An outcome missing from
    // counts is taken as 0, and one missing from probabilities is ignored.
    double statistic = 0;
    for (const auto& entry : probabilities) {
        const double expected = entry.second * static_cast<double>(shots);
        auto found = counts.find(entry.first);
        const double observed = found == counts.end() ? 0.0 : static_cast<double>(found->second);
        statistic += (observed - expected) * (observed - expected) / expected;
    }
    return statistic;
}

inline std::size_t total(const std::map<std::string, std::size_t>& counts)
{
    std::size_t sum = 0;
    for (const auto& entry : counts)
        sum += entry.second;
    return sum;
}

} // namespace Vessan::machinetest
