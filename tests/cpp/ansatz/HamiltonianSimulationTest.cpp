// Trotter circuits against scipy's matrix exponentials, their gate lists, and
// the variational family fed with values against the numeric one.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Components/HamiltonianSimulation/HamiltonianSimulation.h"
#include "Components/Operator/VarOperators.h"
#include "Core/Foundation/GateType.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "mappings/Mappings.h"
#include "tests/cpp/ansatz/CircuitUnitary.h"

namespace Vessan::CircuitTests {

namespace {

using Variational::var;

// One fixture entry: the terms in file order, the time and slice count of the product formula, and
// the matrix expected for them.
struct TrotterCase {
    int n;
    double t;
    std::size_t slices;
    std::vector<std::pair<double, std::string>> terms;
    Dense unitary;
};

// A case is a header line (tag, qubits, time, slices, term count), one line per term with a
// coefficient and a Pauli key, a marker line, and then the matrix row by row as pairs of real and
// imaginary parts.
std::vector<TrotterCase> readCases()
{
    std::ifstream in(std::string(ZARNEX_TEST_FIXTURES_DIR) + "trotter_expm.txt");
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // If the file is not there the list stays empty, and the size check in the first test fails.
    EXPECT_TRUE(in.good());
    std::vector<TrotterCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string tag;
        std::size_t count = 0;
        TrotterCase c;
        head >> tag >> c.n >> c.t >> c.slices >> count;
        for (std::size_t k = 0; k < count; ++k) {
            std::getline(in, line);
            std::istringstream row(line);
            double coefficient = 0;
            row >> coefficient;
            std::string key;
            // The rest of the line is the key, read whole because a key may hold spaces; trim then
            // drops the separator after the coefficient.
            std::getline(row, key);
            c.terms.emplace_back(coefficient, Vessan::trim(key));
        }
        std::getline(in, line); // "unitary"
        const int dim = 1 << c.n;
        c.unitary.resize(dim, dim);
        for (int r = 0; r < dim; ++r)
            for (int col = 0; col < dim; ++col) {
                double re = 0, im = 0;
                in >> re >> im;
                c.unitary(r, col) = Complex(re, im);
            }
        // Extraction with >> leaves the newline after the last number. This call consumes it;
        // otherwise the loop would take an empty rest of line for the next header.
        std::getline(in, line);
        cases.push_back(c);
    }
    return cases;
}

// The file is read on first use and the cases are then shared by the tests, so they are handed out
// as const.
const std::vector<TrotterCase>& cases()
{
    static const std::vector<TrotterCase> all = readCases();
    return all;
}

// Uses PauliOperator just to parse the key into a qubit-to-letter map; the coefficient comes from
// the fixture. Terms stay in file order, which matters because a Trotter product of terms that do
// not commute depends on it.
PauliHamiltonian hamiltonianOf(const TrotterCase& c)
{
    PauliHamiltonian h;
    for (const auto& [coefficient, key] : c.terms)
        h.emplace_back(PauliOperator(key, coefficient).data()[0].first.first, coefficient);
    return h;
}

TEST(HamiltonianSimulation, CircuitsEqualTheTrotterProductOfExponentials)
{
    // Without this check an empty or shortened fixture would let the loop pass while testing
    // little or nothing.
    ASSERT_EQ(cases().size(), 7u);
    for (const TrotterCase& c : cases()) {
        SCOPED_TRACE(c.terms[0].second + ", " + std::to_string(c.terms.size()) + " terms");
        Qubits q(c.n);
        const QCircuit circuit = simulateAllTerms(q.vec, hamiltonianOf(c), c.t, c.slices);
        EXPECT_LT(maxDifference(circuitUnitary(circuit, c.n), c.unitary), 1e-12);
        // With one term and one slice the product is a single exponential, so simulateOneTerm over
        // the full time must give the same matrix.
        if (c.terms.size() == 1 && c.slices == 1) {
            const auto term = hamiltonianOf(c)[0];
            EXPECT_LT(maxDifference(circuitUnitary(simulateOneTerm(q.vec, term.first, term.second, c.t), c.n), c.unitary),
                      1e-12);
        }
    }
}

TEST(HamiltonianSimulation, VariationalCircuitsFedWithValuesEqualTheNumericOnes)
{
    for (const TrotterCase& c : cases()) {
        SCOPED_TRACE(c.terms[0].second);
        Qubits q(c.n);
        VarPauliOperator h;
        std::vector<var> leaves;
        for (const auto& [coefficient, key] : c.terms) {
            // The leaf is kept as well as inserted, so that its value can be changed after the
            // circuit has been built from it.
            leaves.emplace_back(coefficient);
            h.insertData(key, complex_var(leaves.back(), var(0.0)));
        }
        const Variational::VariationalQuantumCircuit circuit = simulateAllTerms(q.vec, h, c.t, c.slices);
        for (const var& v : circuit.get_vars())
            Variational::eval(v, true);
        EXPECT_LT(maxDifference(circuitUnitary(circuit.feed(), c.n), c.unitary), 1e-12);
        // The angles follow the coefficients.
        PauliHamiltonian changed = hamiltonianOf(c);
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            // Gives 0.5, 0.2, -0.1 and so on, so a third term also gets a negative coefficient.
            // Both forms receive the same values by index.
            leaves[k].set_value(0.5 - 0.3 * k);
            changed[k].second = 0.5 - 0.3 * k;
        }
        // set_value was called on the leaves, so the variables held by the circuit are evaluated
        // again before the second feed.
        for (const var& v : circuit.get_vars())
            Variational::eval(v, true);
        EXPECT_LT(maxDifference(circuitUnitary(circuit.feed(), c.n),
                                circuitUnitary(simulateAllTerms(q.vec, changed, c.t, c.slices), c.n)),
                  1e-12);
    }
}

TEST(HamiltonianSimulation, TermCircuitIsBasisChangeParityLadderAndRotation)
{
    Qubits q(4);
    const double c = 0.3, dt = 0.5;
    const QPauliMap term{{0, 'X'}, {2, 'Y'}, {3, 'Z'}};
    const auto gates = flatGates(simulateOneTerm(q.vec, term, c, dt));
    struct Expected {
        int type;
        std::vector<std::size_t> targets;
        bool dagger;
        double angle;
    };
    // X is turned into Z by H and Y by RX(pi/2), while Z needs nothing. The CNOTs collect the
    // parity of qubits 0 and 2 on qubit 3, where RZ turns by 2 * 0.3 * 0.5 = 0.3. The CNOTs are
    // then repeated in the same order, which undoes them because they share a target and commute,
    // and the basis changes are undone in reverse with daggers.
    const std::vector<Expected> expected = {
        {HADAMARD_GATE, {0}, false, 0},        {RX_GATE, {2}, false, 1.5707963267948966},
        {CNOT_GATE, {0, 3}, false, 0},         {CNOT_GATE, {2, 3}, false, 0},
        {RZ_GATE, {3}, false, 2 * c * dt},     {CNOT_GATE, {0, 3}, false, 0},
        {CNOT_GATE, {2, 3}, false, 0},         {RX_GATE, {2}, true, 1.5707963267948966},
        {HADAMARD_GATE, {0}, true, 0},
    };
    ASSERT_EQ(gates.size(), expected.size());
    for (std::size_t k = 0; k < gates.size(); ++k) {
        EXPECT_EQ(gates[k].type, expected[k].type) << k;
        EXPECT_EQ(gates[k].targets, expected[k].targets) << k;
        EXPECT_EQ(gates[k].dagger, expected[k].dagger) << k;
        EXPECT_DOUBLE_EQ(gates[k].angle, expected[k].angle) << k;
    }

    // The variational undo is written out in ascending qubit order: H, then RX(-pi/2), not daggered.
    const Variational::VariationalQuantumCircuit variational = simulateOneTerm(q.vec, term, var(c), dt);
    for (const var& v : variational.get_vars())
        Variational::eval(v, true);
    const auto fed = flatGates(variational.feed());
    ASSERT_EQ(fed.size(), expected.size());
    // Entries 7 and 8 are the two basis undos, the one place where the layout differs from the
    // list above; entry 4 is the rotation in both forms.
    EXPECT_EQ(fed[7].type, HADAMARD_GATE);
    EXPECT_EQ(fed[8].type, RX_GATE);
    EXPECT_FALSE(fed[8].dagger);
    EXPECT_DOUBLE_EQ(fed[8].angle, -1.5707963267948966);
    EXPECT_DOUBLE_EQ(fed[4].angle, 2 * c * dt);
}

TEST(HamiltonianSimulation, EmptyInputsGiveEmptyCircuits)
{
    Qubits q(4);
    const PauliHamiltonian z2{{{{2, 'Z'}}, 0.3}};
    // Zero slices, no terms and no qubits each give a circuit without gates rather than an error.
    EXPECT_TRUE(flatGates(simulateAllTerms(q.vec, z2, 1.0, 0)).empty());
    EXPECT_TRUE(flatGates(simulateAllTerms(q.vec, PauliHamiltonian{}, 1.0, 3)).empty());
    EXPECT_TRUE(flatGates(simulateAllTerms(QVec(), z2, 1.0, 3)).empty());
    // A term without letters is a multiple of the identity and adds just a global phase, for which
    // no gate is expected.
    EXPECT_TRUE(flatGates(simulateAllTerms(q.vec, PauliHamiltonian{{{}, 0.7}}, 1.0, 3)).empty());
    // Time 1.5 in 3 slices is 0.5 per slice, so each slice holds one RZ by 2 * 0.3 * 0.5 = 0.3.
    const auto perSlice = flatGates(simulateAllTerms(q.vec, z2, 1.5, 3));
    ASSERT_EQ(perSlice.size(), 3u);
    for (const FlatGate& g : perSlice) {
        EXPECT_EQ(g.type, RZ_GATE);
        EXPECT_EQ(g.targets, std::vector<std::size_t>{2});
        EXPECT_DOUBLE_EQ(g.angle, 2 * 0.3 * 0.5);
    }
    VarPauliOperator none;
    EXPECT_TRUE(simulateAllTerms(q.vec, none, 1.0, 2).getGates().empty());
}

TEST(HamiltonianSimulation, BadLettersAndQubitsAreRefused)
{
    Qubits q(3);
    const QPauliMap bad{{0, 'X'}, {1, 'W'}};
    {
        // gtest allows one stdout capture at a time, so each one is read back before the next
        // block starts its own.
        testing::internal::CaptureStdout();
        gates_test::CerrCapture err;
        // Caught by hand instead of with EXPECT_THROW, so that the message can be compared too.
        try {
            simulateOneTerm(q.vec, bad, 0.1, 1.0);
            ADD_FAILURE() << "a bad letter was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bad hamiltonian item.");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "bad hamiltonian item.\n");
        EXPECT_NE(err.text().find("HamiltonianSimulation.cpp"), std::string::npos);
        EXPECT_EQ(err.locations(), std::vector<std::string>{"Vessan::simulateOneTerm bad hamiltonian item."});
    }
    {
        testing::internal::CaptureStdout();
        gates_test::CerrCapture err;
        try {
            simulateOneTerm(q.vec, bad, var(0.1), 1.0);
            ADD_FAILURE() << "a bad letter was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bad Pauli item.");
        }
        // Unlike the numeric form, the variational one prints nothing to stdout, and its error is
        // reported from Mappings.cpp with another text.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_NE(err.text().find("Mappings.cpp"), std::string::npos);
        EXPECT_EQ(err.locations(), std::vector<std::string>{"Vessan::simulateOneTerm bad Pauli item."});
    }
    gates_test::CerrCapture err;
    // The register has addresses 0 to 2, so qubit 3 is out of range, and this is a different
    // exception type from that of a bad letter.
    EXPECT_THROW(simulateOneTerm(q.vec, {{3, 'Z'}}, 0.1, 1.0), std::invalid_argument);
}

} // namespace

} // namespace Vessan::CircuitTests
