// Machine-bound expression nodes on a CPU machine against the NumPy state
// vectors of make_machine_bound_nodes.py: exact expectation values and outcome
// probabilities, their shot estimates, evaluation through the expression
// engine, and the refusals.
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/Variational/MachineBoundNodes.h"
#include "Core/VirtualQuantumProcessor/RandomEngine.h"
#include "tests/cpp/gates/GateTestSupport.h"

namespace Vessan::Variational {

namespace {

using gates_test::expectRefusal;
using gates_test::fixtureLines;

const char* const kFixture = "machine_bound_nodes.txt";
// At this count the widest tolerance for a mean of +-1 outcomes is 5 / sqrt(20000), about 0.035.
const int kShots = 20000;

// "Z0,X1" -> "Z0 X1"; "-" is the identity.
std::string pauliText(const std::string& key)
{
    if (key == "-")
        return "";
    std::string text = key;
    for (char& c : text)
        if (c == ',')
            c = ' ';
    return text;
}

// The key keeps the fixture's comma spelling, because the per-term values are looked up under it.
// pauliText turns it into the form PauliOperator takes.
struct Term
{
    std::string key;
    double coefficient = 0;
};

// The parsed fixture. Data that depends on the parameters is indexed by parameter set, in the same
// order as params, while maps and terms are stored by Hamiltonian name.
struct Reference
{
    std::vector<std::vector<double>> params;
    std::map<std::string, std::map<std::size_t, std::size_t>> maps; // index -> qubit
    std::map<std::string, std::vector<Term>> terms;
    std::map<std::string, std::vector<std::map<std::string, double>>> values; // per set: key -> <P>
    std::map<std::string, std::vector<double>> energies;
    std::vector<std::size_t> measured;
    // The outer index is the parameter set and the inner one the outcome number, whose lowest bit
    // belongs to the first measured qubit.
    std::vector<std::vector<double>> probabilities;
};

// The fixture is parsed on the first call and kept for the whole process. The parameter lines must
// be read before the values and energies, because those size their tables by the number of
// parameter sets.
const Reference& reference()
{
    static const Reference ref = [] {
        Reference r;
        for (const auto& line : fixtureLines(kFixture, "params")) {
            std::istringstream in(line);
            std::size_t set = 0;
            std::vector<double> p(3);
            in >> set >> p[0] >> p[1] >> p[2];
            // The set number on the line is read but not used for placement. Rows are appended, so
            // the fixture has to list its sets in ascending order from 0.
            r.params.push_back(p);
        }
        for (const auto& line : fixtureLines(kFixture, "map")) {
            std::istringstream in(line);
            std::string name;
            in >> name;
            std::size_t index = 0, qubit = 0;
            while (in >> index >> qubit)
                r.maps[name][index] = qubit;
        }
        for (const auto& line : fixtureLines(kFixture, "term")) {
            std::istringstream in(line);
            std::string name;
            Term term;
            in >> name >> term.key >> term.coefficient;
            r.terms[name].push_back(term);
        }
        for (const auto& line : fixtureLines(kFixture, "value")) {
            std::istringstream in(line);
            std::string name, key;
            std::size_t set = 0;
            double value = 0;
            in >> name >> set >> key >> value;
            // The resize has an effect on the first line of a name and changes nothing afterwards.
            // The set number must lie below the number of parameter sets, since the indexing that
            // follows is unchecked.
            r.values[name].resize(r.params.size());
            r.values[name][set][key] = value;
        }
        for (const auto& line : fixtureLines(kFixture, "energy")) {
            std::istringstream in(line);
            std::string name;
            std::size_t set = 0;
            double value = 0;
            in >> name >> set >> value;
            r.energies[name].resize(r.params.size());
            r.energies[name][set] = value;
        }
        for (const auto& line : fixtureLines(kFixture, "measured")) {
            std::istringstream in(line);
            std::size_t qubit = 0;
            while (in >> qubit)
                r.measured.push_back(qubit);
        }
        for (const auto& line : fixtureLines(kFixture, "prob")) {
            std::istringstream in(line);
            std::size_t set = 0;
            double p = 0;
            in >> set;
            // Opens one row per line and appends the probabilities to it, so here too the position
            // in the file decides the set and the number read is dropped.
            r.probabilities.emplace_back();
            while (in >> p)
                r.probabilities.back().push_back(p);
        }
        return r;
    }();
    return ref;
}

// Adds the terms one by one in fixture order. An unknown name throws from at() and does not yield
// an empty operator.
PauliOperator hamiltonianOf(const std::string& name)
{
    PauliOperator op;
    for (const Term& term : reference().terms.at(name))
        op.insertData(pauliText(term.key), term.coefficient);
    return op;
}

// Shot noise of a mean of +-1 outcomes, five standard deviations.
double parityBound(double value, int shots)
{
    // A +-1 outcome with mean v has variance 1 - v^2. The max keeps a reference value that
    // rounding pushed just past 1 from giving the root of a negative number, and the added 1e-12
    // leaves room for rounding when the outcome is certain.
    return 5 * std::sqrt(std::max(0.0, 1 - value * value) / shots) + 1e-12;
}

// Five standard deviations of a relative frequency, whose variance is p(1 - p) / shots. For p =
// 0.25 and 20000 shots this gives about 0.0153.
double frequencyBound(double p, std::size_t shots)
{
    return 5 * std::sqrt(p * (1 - p) / static_cast<double>(shots)) + 1e-12;
}

// Gives each test a fresh four-qubit machine and one circuit whose angles come from a, b, c and
// 2a. The tests change the leaves and evaluate again, so the same circuit object serves all
// parameter sets.
class MachineBoundNodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        machine.reset(QuantumMachineFactory::getInstance().makeMachine(CPU));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null machine.
        ASSERT_NE(nullptr, machine);
        machine->init();
        q = machine->allocateQubits(4);
        // The leaves a, b and c each feed several gates, and q[3] is turned by an expression
        // instead of a leaf. An evaluation therefore has to carry a change through both shared and
        // derived parameters.
        circuit << VariationalQuantumGate_RY(q[0], a) << VariationalQuantumGate_RX(q[1], b)
                << VariationalQuantumGate_H(q[3]) << VariationalQuantumGate_RY(q[3], twiceA)
                << VariationalQuantumGate_CNOT(q[0], q[2]) << VariationalQuantumGate_RZ(q[2], c)
                << VariationalQuantumGate_CNOT(q[3], q[1]) << VariationalQuantumGate_CZ(q[1], q[2])
                << VariationalQuantumGate_RX(q[2], c) << VariationalQuantumGate_CNOT(q[2], q[3])
                << VariationalQuantumGate_RX(q[0], b) << VariationalQuantumGate_RY(q[1], c)
                << VariationalQuantumGate_RY(q[3], b) << VariationalQuantumGate_RZ(q[1], a);
    }

    // The leaves of parameter set s; the expression 2a is left stale on purpose.
    void setParameters(std::size_t s)
    {
        const std::vector<double>& p = reference().params.at(s);
        a.set_value(p[0]);
        b.set_value(p[1]);
        c.set_value(p[2]);
    }

    // Translates the Hamiltonian's indices into this machine's qubits through the fixture's map,
    // so an index need not equal the number of the qubit it stands for.
    std::map<std::size_t, Qubit*> qubitMap(const std::string& name)
    {
        std::map<std::size_t, Qubit*> map;
        for (const auto& entry : reference().maps.at(name))
            map[entry.first] = q[entry.second];
        return map;
    }

    // The order of the list matters: its first qubit becomes the lowest bit of the outcome numbers
    // used for the components.
    QVec measuredQubits()
    {
        QVec list;
        for (std::size_t i : reference().measured)
            list.push_back(q[i]);
        return list;
    }

    // The call wants a vector to fill, but the tests need just the count it returns, to see
    // whether bits were given back.
    std::size_t allocatedCBits()
    {
        std::vector<ClassicalCondition> bits;
        return machine->get_allocate_cbits(bits);
    }

    // Declared first and therefore destroyed last. The nodes in the tests receive the raw pointer
    // from get(), and the qubits in q come from this machine, so it has to outlive them.
    std::unique_ptr<QuantumMachine> machine;
    QVec q;
    var a{0.0}, b{0.0}, c{0.0};
    // Must stay below a, since members are initialised in the order of declaration and this
    // expression is built from a.
    var twiceA = var(2.0) * a;
    VariationalQuantumCircuit circuit;
};

TEST_F(MachineBoundNodes, ExactExpectationFollowsTheParameters)
{
    for (const std::string name : {"H1", "H2"}) {
        SCOPED_TRACE(name);
        var energy(std::make_shared<impl_vqp>(qubitMap(name), hamiltonianOf(name), machine.get(), circuit));
        // Wrapping the node in 2E + 0.5 makes the evaluation pass through ordinary operators above
        // it. The node's own value is then read separately through energy.scalar().
        var loss = var(2.0) * energy + var(0.5);
        for (std::size_t s = 0; s < reference().params.size(); ++s) {
            SCOPED_TRACE(s);
            const double expected = reference().energies.at(name)[s];
            setParameters(s);
            EXPECT_NEAR(2 * expected + 0.5, eval(loss, true)(0, 0), 1e-10);
            EXPECT_NEAR(expected, energy.scalar(), 1e-10);
            // Sets the leaves anew, so that the second form of eval also starts from freshly
            // assigned parameters.
            setParameters(s);
            EXPECT_NEAR(2 * expected + 0.5, eval(loss, false)(0, 0), 1e-10);
        }
    }
}

TEST_F(MachineBoundNodes, ExactProbabilitiesOfTheComponents)
{
    // 1/4 and 3/6 are each other's bit reversal; 0 comes last to test the order.
    const std::vector<std::size_t> components = {1, 4, 3, 6, 7, 0};
    // Column k of the result belongs to components[k], not to outcome k. The result is one row
    // with as many columns as there are components.
    var probabilities(std::make_shared<impl_qop_pmeasure>(measuredQubits(), components, machine.get(), circuit));
    for (std::size_t s = 0; s < reference().params.size(); ++s) {
        SCOPED_TRACE(s);
        setParameters(s);
        const Eigen::MatrixXd row = eval(probabilities, true);
        ASSERT_EQ(1, row.rows());
        ASSERT_EQ(static_cast<Eigen::Index>(components.size()), row.cols());
        for (std::size_t k = 0; k < components.size(); ++k)
            EXPECT_NEAR(reference().probabilities[s][components[k]], row(0, k), 1e-10) << "component " << components[k];
    }
}

TEST_F(MachineBoundNodes, ShotFrequenciesOfTheComponents)
{
    // 9 is no outcome of three qubits: it never occurs and reads 0.
    const std::vector<std::size_t> components = {1, 4, 3, 6, 0, 9};
    const std::size_t shots = kShots;
    auto node = std::make_shared<impl_qop_pmeasure_real_chip>(shots, measuredQubits(), machine->allocateCBits(3),
                                                              components, machine.get(), circuit);
    var frequencies(node);
    // A fixed seed makes the sampled frequencies repeatable, so the five-deviation bound does not
    // fail by chance from run to run.
    seedUniformRandom(5);
    for (std::size_t s = 0; s < reference().params.size(); ++s) {
        SCOPED_TRACE(s);
        setParameters(s);
        const Eigen::MatrixXd row = eval(frequencies, true);
        ASSERT_EQ(static_cast<Eigen::Index>(components.size()), row.cols());
        const std::vector<double>& p = reference().probabilities[s];
        // Stops before the last component, 9, which has no entry in the reference row of eight
        // probabilities. It is checked on its own below, and exactly.
        for (std::size_t k = 0; k + 1 < components.size(); ++k)
            EXPECT_NEAR(p[components[k]], row(0, k), frequencyBound(p[components[k]], shots))
                << "component " << components[k];
        EXPECT_EQ(0.0, row(0, components.size() - 1));
    }
}

TEST_F(MachineBoundNodes, ShotFrequenciesOfDefiniteOutcomes)
{
    // q1 and q2 set, listed as (q0, q1, q2): outcome 6 only (its reversal is 3).
    VariationalQuantumCircuit flips;
    flips << VariationalQuantumGate_X(q[1]) << VariationalQuantumGate_X(q[2]);
    impl_qop_pmeasure_real_chip node(100, {q[0], q[1], q[2]}, machine->allocateCBits(3), {6, 3, 0, 6}, machine.get(),
                                     flips);
    // The set qubits q1 and q2 contribute 2 and 4, which makes outcome 6. Listing 6 twice must
    // report the full frequency in both places, not share it between them.
    EXPECT_EQ((std::vector<double>{1, 0, 0, 1}), node._get_value());
    node.m_shots = 1; // one shot is run, not sampled
    EXPECT_EQ((std::vector<double>{1, 0, 0, 1}), node._get_value());
}

TEST_F(MachineBoundNodes, ShotExpectationPerTermAndSummed)
{
    const std::string name = "H1";
    auto node = std::make_shared<impl_vqp_real_chip>(kShots, qubitMap(name), hamiltonianOf(name), machine.get(),
                                                     circuit);
    var energy(node);
    seedUniformRandom(17);
    // Both counts are taken before any evaluation and compared after the last one, so a bit or
    // qubit kept by a single term's program would show up.
    const std::size_t bitsBefore = allocatedCBits();
    const std::size_t qubitsBefore = machine->getAllocateQubit();
    for (std::size_t s = 0; s < reference().params.size(); ++s) {
        SCOPED_TRACE(s);
        setParameters(s);
        // feed() is called here outside an evaluation of the node, so the stale 2a has to be
        // refreshed by hand. Without this the fed circuit would turn q[3] by the angle of the
        // previous set.
        eval(twiceA, true);
        const QCircuit fed = circuit.feed();
        double spread = 0;
        for (const Term& term : reference().terms.at(name)) {
            const double expected = reference().values.at(name)[s].at(term.key);
            // Builds a one-term operator just to obtain its map from index to Pauli letter. The
            // coefficient of 1.0 is not used, because the per-term expectation is compared
            // unweighted.
            const QPauliMap letters = PauliOperator(pauliText(term.key), 1.0).data().front().first.first;
            EXPECT_NEAR(expected, node->_get_expectation_one_term(fed, letters), parityBound(expected, kShots))
                << term.key;
            // Dividing by 5 turns the bound back into one standard deviation, which the
            // coefficient scales. The terms are sampled separately, so their variances add:
            // deviations of 0.003 and 0.004 combine to 0.005, a tolerance of 0.025 for the sum.
            spread += std::pow(term.coefficient * parityBound(expected, kShots) / 5, 2);
        }
        setParameters(s);
        EXPECT_NEAR(reference().energies.at(name)[s], eval(energy, true)(0, 0), 5 * std::sqrt(spread) + 1e-12);
    }
    EXPECT_EQ(bitsBefore, allocatedCBits()) << "the term programs return their classical bits";
    EXPECT_EQ(qubitsBefore, machine->getAllocateQubit()) << "the term programs allocate no qubit";
}

// Definite outcomes on one mapped qubit: the basis change must land on it.
TEST_F(MachineBoundNodes, ACircuitOnTheLowestQubitLeavesTheOthersInZero)
{
    // Four qubits allocated, the circuit touches only q[0]: RX(a)|0> gives
    // <Z> = cos a, <Y> = -sin a, and q[3] stays |0>.
    VariationalQuantumCircuit low;
    low << VariationalQuantumGate_RX(q[0], a);
    PauliOperator hamiltonian("Z0", 1.0);
    hamiltonian += PauliOperator("Z1", 0.5);
    hamiltonian += PauliOperator("Y0 Z1", 2.0);
    // Index 1 is mapped to q[3], not q[1], so the qubit being read lies well above the one the
    // circuit touches.
    var energy(std::make_shared<impl_vqp>(std::map<std::size_t, Qubit*>{{0, q[0]}, {1, q[3]}}, hamiltonian,
                                          machine.get(), low));
    for (double angle : {0.0, 0.4, 2.5}) {
        a.set_value(angle);
        // Z0 contributes cos a, the Z on the idle qubit its weight 0.5, and Y0 Z1 twice -sin a. At
        // a = 0.4 the sum is about 0.6422.
        EXPECT_NEAR(std::cos(angle) + 0.5 - 2.0 * std::sin(angle), eval(energy, true)(0, 0), 1e-12) << angle;
    }
}

TEST_F(MachineBoundNodes, ShotExpectationClosedForms)
{
    VariationalQuantumCircuit plus, plusI, one;
    plus << VariationalQuantumGate_H(q[3]);
    // RX(-pi / 2) takes |0> to (|0> + i|1>) / sqrt(2), the +1 eigenstate of Y.
    plusI << VariationalQuantumGate_RX(q[3], var(-M_PI / 2));
    one << VariationalQuantumGate_X(q[3]);
    // The preparation is held by pointer to one of the circuits above, and expected is the
    // coefficient times the certain parity, +1 or -1.
    struct Case
    {
        const char* text;
        double coefficient;
        VariationalQuantumCircuit* prep;
        double expected;
    } cases[] = {
        {"X0", 0.5, &plus, 0.5},    // H|0> on the mapped qubit, X basis: always even
        {"Z0", 2.0, &one, -2.0},    // |1>: always odd
        {"Y0", -1.5, &plusI, -1.5}, // |+i>: Y is +1
        {"", -1.5, &plus, -1.5},    // the identity weighs its coefficient
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        impl_vqp_real_chip node(1000, {{0, q[3]}}, PauliOperator(k.text, k.coefficient), machine.get(), *k.prep);
        // Compared without a tolerance: the prepared states are eigenstates of their terms, so all
        // shots agree and no sampling noise remains.
        EXPECT_EQ(k.expected, node._get_value());
    }
}

TEST_F(MachineBoundNodes, ImaginaryPartsUpToTheThreshold)
{
    VariationalQuantumCircuit plus;
    plus << VariationalQuantumGate_H(q[0]);
    // An imaginary part just below 1e-6 is tolerated and dropped, leaving the real coefficient 0.5
    // times a certain +1.
    PauliOperator below("X0", {0.5, 0.9e-6});
    impl_vqp_real_chip accepted(200, {{0, q[0]}}, below, machine.get(), plus);
    EXPECT_EQ(0.5, accepted._get_value());

    PauliOperator at("X0", {0.5, 0.0});
    // X0 is purely real, so the refusal must come from this second term. Its part is exactly 1e-6
    // in size and negative, which shows that the magnitude counts and that the threshold itself is
    // already refused.
    at.insertData("Z0", {1.0, -1e-6});
    impl_vqp_real_chip refused(200, {{0, q[0]}}, at, machine.get(), plus);
    expectRefusal<std::invalid_argument>({"imaginary part at the threshold", [&] { refused._get_value(); },
                                          "Hamiltonian has imagine parts", {}});

    // The exact form refuses a complex operator with a different exception type and text from the
    // shot form, so callers cannot handle both in the same way.
    impl_vqp exact({{0, q[0]}}, PauliOperator("X0", {0.5, 0.1}), machine.get(), plus);
    expectRefusal<std::runtime_error>({"exact form of a complex operator", [&] { exact._get_value(); },
                                       "PauliOperator data cannot convert to Hamiltonian.", {}});
}

TEST_F(MachineBoundNodes, Refusals)
{
    QVM plain; // a machine without the probability interface
    plain.init();
    VariationalQuantumCircuit empty, pair;
    pair << VariationalQuantumGate_H(q[0]) << VariationalQuantumGate_H(q[1]);
    // Constructing these nodes does not fail. The bad machine, map or component is refused when
    // _get_value runs, which is why construction stands outside the checks below.
    impl_qop_pmeasure exactOnPlain({q[0]}, {0}, &plain, empty);
    impl_qop_pmeasure_real_chip shotsOnPlain(10, {q[0]}, machine->allocateCBits(1), {0}, &plain, empty);
    // Two measured qubits have the outcomes 0 to 3, so 4 is the first number past the end. The
    // valid component beside it must not hide the error.
    impl_qop_pmeasure outside({q[0], q[1]}, {0, 4}, machine.get(), pair);
    impl_qop_pmeasure_real_chip unpaired(10, {q[0], q[1]}, machine->allocateCBits(1), {0}, machine.get(), empty);
    // The map has two entries, for the indices 0 and 2. Index 1 must be refused even though it is
    // below the number of entries, because the lookup goes by key and not by position.
    impl_vqp unmappedExact({{0, q[0]}, {2, q[1]}}, PauliOperator("Z0 Z1", 1.0), machine.get(), empty);
    impl_vqp_real_chip unmappedShots(10, {{0, q[0]}}, PauliOperator("X0 Z3", 1.0), machine.get(), empty);
    impl_vqp noMachine({{0, q[0]}}, PauliOperator("Z0", 1.0), nullptr, empty);

    expectRefusal<std::runtime_error>(
        {"exact probabilities on a machine without them", [&] { exactOnPlain._get_value(); }, "m_machine is error",
         {"Vessan::Variational::impl_qop_pmeasure::_get_circuit_value m_machine is error"}});
    expectRefusal<std::runtime_error>(
        {"shot frequencies on a machine without probabilities", [&] { shotsOnPlain._get_value(); },
         "m_machine is error",
         {"Vessan::Variational::impl_qop_pmeasure_real_chip::_get_circuit_value m_machine is error"}});
    expectRefusal<std::runtime_error>({"no machine", [&] { noMachine._get_value(); }, "m_machine is error",
                                       {"Vessan::Variational::impl_vqp::_get_value m_machine is error"}});
    expectRefusal<std::invalid_argument>({"component past the outcomes", [&] { outside._get_value(); },
                                          "component 4 is not an outcome of the 2 measured qubits", {}});
    expectRefusal<std::invalid_argument>({"fewer bits than qubits", [&] { unpaired._get_value(); },
                                          "the measured qubits and their classical bits differ in number", {}});
    expectRefusal<std::invalid_argument>({"exact form, index outside the map", [&] { unmappedExact._get_value(); },
                                          "the qubit map holds no qubit for Hamiltonian index 1", {}});

    // Counted here and not at the start of the test, because the nodes above have taken classical
    // bits of their own from the same machine.
    const std::size_t bitsBefore = allocatedCBits();
    expectRefusal<std::invalid_argument>({"shot form, index outside the map", [&] { unmappedShots._get_value(); },
                                          "the qubit map holds no qubit for Hamiltonian index 3", {}});
    EXPECT_EQ(bitsBefore, allocatedCBits()) << "the bit taken before the failure is returned";
}

// Checks that an evaluation that throws leaves the node's earlier result in place, so a caller who
// catches the error still reads the last good value.
TEST_F(MachineBoundNodes, AFailedEvaluationKeepsTheLastValue)
{
    VariationalQuantumCircuit rotation;
    rotation << VariationalQuantumGate_RY(q[0], a);
    auto node = std::make_shared<impl_qop_pmeasure>(QVec{q[0]}, std::vector<std::size_t>{1}, machine.get(), rotation);
    var probability(node);
    a.set_value(0.8);
    // RY(a) on |0> gives outcome 1 with probability sin^2(a / 2), here about 0.152.
    EXPECT_NEAR(std::pow(std::sin(0.4), 2), eval(probability, true)(0, 0), 1e-12);
    QVM plain;
    // Swapping the machine inside the live node makes the next evaluation fail, and the changed
    // angle means there is something to recompute. A wrongly updated value would be about 0.515,
    // far from the one kept.
    node->m_machine = &plain;
    a.set_value(1.6);
    gates_test::CerrCapture quiet;
    EXPECT_THROW(eval(probability, true), std::runtime_error);
    EXPECT_NEAR(std::pow(std::sin(0.4), 2), probability.scalar(), 1e-12);
}

TEST_F(MachineBoundNodes, ChildrenAreTheCircuitParametersAndCloneKeepsTheKind)
{
    var energy(std::make_shared<impl_vqp>(qubitMap("H1"), hamiltonianOf("H1"), machine.get(), circuit));
    // The node exposes the circuit's variables as its children, in the same order, which is how a
    // change in a leaf reaches the expectation value.
    EXPECT_EQ(circuit.get_vars(), energy.children());
    setParameters(0);
    var copy = energy.clone();
    // The cast yields null if clone() produced a node of another kind. The evaluation after it
    // shows that the copy still works with the same machine, circuit and parameter values.
    ASSERT_NE(nullptr, dynamic_cast<impl_vqp*>(copy.pimpl.get()));
    EXPECT_NEAR(reference().energies.at("H1")[0], eval(copy, true)(0, 0), 1e-10);
}

} // namespace

} // namespace Vessan::Variational
