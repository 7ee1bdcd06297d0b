// The hardware-efficient and symmetry-preserved ansatzes: gate layouts, counts,
// particle-number conservation, errors, and their variational forms fed with values.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/GateType.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "ansatzs/HardwareEfficient.h"
#include "ansatzs/SymmetryPreserved.h"
#include "tests/cpp/ansatz/CircuitUnitary.h"

namespace Vessan::CircuitTests {

namespace {

using Variational::var;

// Gives 0.01, 0.02, and so on. The values are distinct, so a gate's angle tells which parameter it
// took: 0.17 is the one at index 16.
std::vector<double> ramp(std::size_t count)
{
    std::vector<double> v;
    for (std::size_t k = 0; k < count; ++k)
        v.push_back(0.01 * (k + 1));
    return v;
}

// Builds the circuit once from variables and once from plain numbers with the same values and
// compares the full matrices. It needs an ansatz with both overloads of circuit and a getParaNum
// that matches what they accept.
template <class Ansatz>
void expectFedEqualsNumeric(Ansatz& ansatz, int n)
{
    const std::vector<double> values = ramp(ansatz.getParaNum());
    std::vector<var> params(values.begin(), values.end());
    const Variational::VariationalQuantumCircuit circuit = ansatz.circuit(params);
    EXPECT_LT(maxDifference(circuitUnitary(circuit.feed(), n), circuitUnitary(ansatz.circuit(values), n)), 1e-12);
}

// ---------------------------------------------------------------- hardware-efficient

TEST(HardwareEfficientAnsatz, TwoQubitLayer)
{
    Qubits q(2);
    HardwareEfficientAnsatz hea(q.vec, 2, {});
    // One layer by default: 3 rotations on each of 2 qubits plus 2 controlled rotations make 8.
    ASSERT_EQ(hea.getParaNum(), 8u);
    const auto gates = flatGates(hea.circuit(ramp(8)));
    struct Expected {
        int type;
        std::size_t target;
        std::vector<std::size_t> controls;
        std::size_t param;
    };
    // Each qubit gets RZ, RX, RZ before the next one starts; then a ring of controlled RY runs
    // from qubit 0 to 1 and from 1 back to 0. Parameters are used in gate order.
    const std::vector<Expected> expected = {
        {RZ_GATE, 0, {}, 0}, {RX_GATE, 0, {}, 1}, {RZ_GATE, 0, {}, 2}, {RZ_GATE, 1, {}, 3},
        {RX_GATE, 1, {}, 4}, {RZ_GATE, 1, {}, 5}, {RY_GATE, 1, {0}, 6}, {RY_GATE, 0, {1}, 7},
    };
    ASSERT_EQ(gates.size(), expected.size());
    for (std::size_t k = 0; k < gates.size(); ++k) {
        EXPECT_EQ(gates[k].type, expected[k].type) << k;
        EXPECT_EQ(gates[k].targets, std::vector<std::size_t>{expected[k].target}) << k;
        EXPECT_EQ(gates[k].controls, expected[k].controls) << k;
        EXPECT_DOUBLE_EQ(gates[k].angle, 0.01 * (expected[k].param + 1)) << k;
    }
}

TEST(HardwareEfficientAnsatz, SecondLayerTakesTheNextParameters)
{
    Qubits q(4);
    HardwareEfficientAnsatz hea(q.vec, 0, {{"layer_number", "2"}});
    // Two layers of 4 * 3 rotations and 4 ring gates: 2 * 16 = 32.
    ASSERT_EQ(hea.getParaNum(), 32u);
    const auto gates = flatGates(hea.circuit(ramp(32)));
    ASSERT_EQ(gates.size(), 32u);
    // Index 16 is the first gate of the second layer, and its angle 0.01 * 17 shows that the
    // parameters run on instead of starting over.
    EXPECT_DOUBLE_EQ(gates[16].angle, 0.17);
    // The second ring starts at 16 + 12 = 28. Its first three gates target qubits 1, 2 and 3; gate
    // 31 closes it from qubit 3 to qubit 0.
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(gates[28 + k].angle, 0.01 * (29 + k));
        EXPECT_EQ(gates[28 + k].targets, std::vector<std::size_t>{k + 1});
    }
    EXPECT_EQ(gates[31].targets, std::vector<std::size_t>{0});
    EXPECT_EQ(gates[31].controls, std::vector<std::size_t>{3});
    // The electron count plays no part.
    HardwareEfficientAnsatz other(q.vec, 3, {{"layer_number", "2"}});
    EXPECT_LT(maxDifference(circuitUnitary(other.circuit(ramp(32)), 4), circuitUnitary(hea.circuit(ramp(32)), 4)),
              1e-15);
    expectFedEqualsNumeric(hea, 4);
}

TEST(HardwareEfficientAnsatz, CountsAndRefusals)
{
    Qubits q(3);
    // Zero layers is a valid setting that yields no parameters and no gates, while a negative
    // number is refused by the constructor.
    HardwareEfficientAnsatz none(q.vec, 2, {{"layer_number", "0"}});
    EXPECT_EQ(none.getParaNum(), 0u);
    EXPECT_TRUE(flatGates(none.circuit(std::vector<double>{})).empty());
    {
        gates_test::CerrCapture err;
        HardwareEfficientAnsatz hea(q.vec, 2, {});
        // Three qubits need 3 * 3 + 3 = 12 parameters, so 11 is one short. Both overloads check
        // the count, and each one logs its own line.
        EXPECT_THROW(hea.circuit(ramp(11)), std::runtime_error);
        EXPECT_THROW(hea.circuit(std::vector<var>{}), std::runtime_error);
        EXPECT_EQ(err.locations(), (std::vector<std::string>{
                                       "Vessan::HardwareEfficientAnsatz::circuit Wrong number of parameters",
                                       "Vessan::HardwareEfficientAnsatz::circuit Wrong number of parameters"}));
    }
    EXPECT_THROW(HardwareEfficientAnsatz(q.vec, 2, {{"layer_number", "-1"}}), std::invalid_argument);
    // One qubit: the ring would close on itself, so its closing gate is left out.
    Qubits one(1);
    HardwareEfficientAnsatz single(one.vec, 1, {});
    // The count still includes the ring, 3 + 1 = 4, although just 3 gates are made: the fourth
    // value must be passed but has no effect.
    EXPECT_EQ(single.getParaNum(), 4u);
    EXPECT_EQ(flatGates(single.circuit(ramp(4))).size(), 3u);
    expectFedEqualsNumeric(single, 1);
}

// ---------------------------------------------------------------- symmetry-preserved

TEST(SymmetryPreservedAnsatz, CountsAndPairs)
{
    struct Case {
        int qubits;
        std::size_t electrons;
        std::size_t count;
        std::size_t pairs;
    };
    // The parameter count is the number of ways to place the electrons on the qubits, for example
    // 6 for 2 of 4 and 210 for 4 of 10, and the option of 4 layers leaves it alone. The pairs
    // number one less than the qubits.
    for (const Case& c : {Case{4, 2, 6, 3}, Case{10, 4, 210, 9}, Case{12, 4, 495, 11}, Case{6, 3, 20, 5},
                          Case{8, 1, 8, 7}}) {
        Qubits q(c.qubits);
        SymmetryPreservedAnsatz spa(q.vec, c.electrons, {{"layer_number", "4"}});
        EXPECT_EQ(spa.getParaNum(), c.count) << c.qubits << ", " << c.electrons;
        EXPECT_EQ(spa.getQubitPairs().size(), c.pairs) << c.qubits << ", " << c.electrons;
    }
    Qubits q(12);
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    // Order matters here, since gates on pairs that share a qubit generally do not commute. With 4
    // electrons the first 4 pairs are disjoint, the next ones link them, and from qubit 7 on the
    // pairs follow one another to the end.
    EXPECT_EQ(SymmetryPreservedAnsatz(q.vec, 4, {}).getQubitPairs(),
              (Pairs{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {8, 9}, {9, 10}, {10, 11}}));
}

TEST(SymmetryPreservedAnsatz, CircuitOfFourQubitsTwoElectrons)
{
    Qubits q(4);
    SymmetryPreservedAnsatz spa(q.vec, 2, {});
    const auto gates = flatGates(spa.circuit(ramp(6)));
    // Two X gates place the electrons, then 6 parameters go over the 3 pairs in two rounds.
    ASSERT_EQ(gates.size(), 8u);
    EXPECT_EQ(gates[0].type, PAULI_X_GATE);
    EXPECT_EQ(gates[0].targets, std::vector<std::size_t>{0});
    EXPECT_EQ(gates[1].targets, std::vector<std::size_t>{2});
    const std::vector<std::vector<std::size_t>> pairs = {{0, 1}, {2, 3}, {1, 2}, {0, 1}, {2, 3}, {1, 2}};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(gates[2 + k].targets, pairs[k]) << k;
        const double t = 0.01 * (k + 1);
        // Only the middle block, the states with one particle on the pair, is mixed; 00 and 11 map
        // to themselves. That is why the particle number cannot change.
        const QStat expected = {1, 0, 0, 0, 0, std::cos(t), std::sin(t), 0, 0, std::sin(t), -std::cos(t), 0, 0, 0, 0, 1};
        EXPECT_EQ(gates[2 + k].matrix, expected) << k;
    }
    expectFedEqualsNumeric(spa, 4);
}

TEST(SymmetryPreservedAnsatz, KeepsTheParticleNumber)
{
    Qubits q(8);
    SymmetryPreservedAnsatz spa(q.vec, 3, {});
    std::vector<double> params;
    for (std::size_t k = 0; k < spa.getParaNum(); ++k)
        params.push_back(std::sin(1.7 * k + 0.3));
    // Starts from the all-zero state, as the circuit places its electrons itself. One state vector
    // of 256 amplitudes is enough here, with no need for the full matrix.
    const Eigen::VectorXcd psi = stateAfter(spa.circuit(params), 8, 0);
    double outside = 0, norm = 0;
    for (unsigned b = 0; b < 256; ++b) {
        norm += std::norm(psi(b));
        // Basis states with 3 bits set hold 3 particles; the weight of the others is summed. The
        // bound of 1e-24 is on squared moduli, so it stands for amplitudes of about 1e-12. The
        // norm check rules out passing with a vanished state.
        if (__builtin_popcount(b) != 3)
            outside += std::norm(psi(b));
    }
    EXPECT_NEAR(norm, 1.0, 1e-12);
    EXPECT_LT(outside, 1e-24);
    // 56 parameters on 7 pairs: 8 layers; 10 qubits and 4 electrons leave 3 unused.
    Qubits ten(10);
    SymmetryPreservedAnsatz big(ten.vec, 4, {});
    EXPECT_EQ(flatGates(big.circuit(ramp(210))).size(), 4u + 23u * 9u);
}

TEST(SymmetryPreservedAnsatz, Refusals)
{
    struct Case {
        int qubits;
        std::size_t electrons;
        std::string text;
    };
    // Five qubits are odd in both cases, so the second one also shows that too many electrons are
    // reported ahead of the odd register.
    for (const Case& c : {Case{5, 2, "The number of qbits must be an even number"},
                          Case{5, 6, "Bad para of qubit number and paticle number!"}}) {
        Qubits q(c.qubits);
        // The constructor accepts these sizes; the refusal comes when the parameters are counted.
        SymmetryPreservedAnsatz spa(q.vec, c.electrons, {});
        gates_test::CerrCapture err;
        try {
            spa.getParaNum();
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.text);
        }
        EXPECT_EQ(err.locations(), std::vector<std::string>{"Vessan::SymmetryPreservedAnsatz::getParaNum " + c.text});
    }
    Qubits q(4);
    {
        SymmetryPreservedAnsatz spa(q.vec, 2, {});
        gates_test::CerrCapture err;
        EXPECT_THROW(spa.circuit(ramp(5)), std::runtime_error);
        EXPECT_EQ(err.locations(),
                  std::vector<std::string>{"Vessan::SymmetryPreservedAnsatz::circuit Wrong number of parameters"});
    }
    {
        SymmetryPreservedAnsatz spa(q.vec, 2, {});
        gates_test::CerrCapture err;
        // The variational overload throws the same type but, unlike the numeric one, writes
        // nothing to stderr.
        EXPECT_THROW(spa.circuit(std::vector<var>{}), std::runtime_error);
        EXPECT_TRUE(err.text().empty());
    }
    {
        SymmetryPreservedAnsatz spa(q.vec, 3, {});
        gates_test::CerrCapture err;
        // Placing 3 electrons on 4 qubits has 4 ways, so four values pass the count check and the
        // failure comes from placing the electrons.
        EXPECT_THROW(spa.circuit(ramp(4)), std::invalid_argument); // X beyond the qubits: "pos overflow"
    }
    // No electrons, or no qubits: nothing to mix, refused instead of looping.
    SymmetryPreservedAnsatz empty(q.vec, 0, {});
    // There is one way to place no electrons, so a single value passes the count check and the
    // refusal has to come from a later test. The case without qubits below is also given one
    // value.
    EXPECT_EQ(empty.getParaNum(), 1u);
    EXPECT_THROW(empty.circuit(ramp(1)), std::runtime_error);
    SymmetryPreservedAnsatz noQubits(QVec(), 0, {});
    EXPECT_THROW(noQubits.circuit(std::vector<var>{var(0.1)}), std::runtime_error);
}

} // namespace

} // namespace Vessan::CircuitTests
