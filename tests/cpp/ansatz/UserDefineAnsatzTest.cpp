// The user-defined ansatz: the circuit-text parser table, the fermion and Pauli
// forms against dense exponentials, the parameter matrix and the option rules.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Foundation/GateType.h"
#include "Core/Variational/VariationalQuantumCircuit.h"
#include "ansatzs/UserDefine.h"
#include "tests/cpp/ansatz/CircuitUnitary.h"
#include "tests/cpp/mappings/MappingTestSupport.h"

namespace Vessan::CircuitTests {

namespace {

// Meant where the mapping helpers' maxDifference (of the same form) is visible too.
using CircuitTests::maxDifference;
using Variational::var;

// Prefix the table expects on the parser errors, line break and four spaces included. The
// comparison covers the whole text of what(), so a change of spacing here breaks each error row.
const std::string kWrong = "WRONG CIRCUIT\n    ";

// ---------------------------------------------------------------- circuit text

struct TextCase {
    const char* name;
    int qubits;
    AnsatzOptions options;
    // Values handed to circuit(). Their number is also the expected getParaNum(), so a row states
    // the parameter count without a field of its own.
    std::vector<double> params;
    // Expected flattened gates (type, targets, controls, dagger, angle), or the error text.
    std::vector<FlatGate> gates;
    // Empty means the text must build and give the listed gates.
    std::string error;
};

// Shorthand for a table row. The defaults describe a plain gate without controls, dagger or angle,
// and the last FlatGate member is left at its empty value because the table does not compare it.
FlatGate gate(int type, std::vector<std::size_t> targets, std::vector<std::size_t> controls = {}, bool dagger = false,
              double angle = 0)
{
    return FlatGate{type, std::move(targets), std::move(controls), dagger, angle, {}};
}

const std::vector<TextCase>& textCases()
{
    // In the first angle row ±1.570796 stays as written and takes no parameter, while the 0.3 of
    // RY is replaced by the value 0.8. The last row has the matrix lines "1 2" and "0 -1", one
    // line per outer parameter. With 0.5 and 0.25 the RX angle is 1*0.5 + 0*0.25 = 0.5 and the RZ
    // angle is 2*0.5 - 1*0.25 = 0.75. FOO q[5] shows that the qubit range is reported ahead of the
    // unknown name.
    static const std::vector<TextCase> cases = {
        {"headers only", 4, {{"circuit", "QINIT 4\nCREG 4"}}, {}, {}, ""},
        {"fixed and parameter angles", 3,
         {{"circuit", "RX q[0],(1.570796)\nRX q[0],(-1.570796)\nRY q[2],(0.3)"}}, {0.8},
         {gate(RX_GATE, {0}, {}, false, 1.570796), gate(RX_GATE, {0}, {}, false, -1.570796),
          gate(RY_GATE, {2}, {}, false, 0.8)},
         ""},
        {"dagger block", 1, {{"circuit", "DAGGER\nH q[0]\nS q[0]\nENDDAGGER"}}, {},
         {gate(HADAMARD_GATE, {0}, {}, true), gate(S_GATE, {0}, {}, true)}, ""},
        {"control block", 3, {{"circuit", "CONTROL q[1],q[2]\nX q[0]\nENDCONTROL\nX q[2]"}}, {},
         {gate(PAULI_X_GATE, {0}, {1}), gate(PAULI_X_GATE, {2})}, ""},
        {"lower-case instruction", 4, {{"circuit", "cnot q[0],q[3]"}}, {}, {gate(CNOT_GATE, {0, 3})}, ""},
        {"barrier and blank lines", 2, {{"circuit", "\n  BARRIER q[0],q[1]\n\nCZ q[1],q[0]\n"}}, {},
         {gate(CZ_GATE, {1, 0})}, ""},
        {"index past the qubits", 3, {{"circuit", "cnot q[0],q[3]"}}, {}, {}, kWrong + "index 3 is bigger than the qubits number"},
        {"unknown instruction past the qubits", 2, {{"circuit", "FOO q[5]"}}, {}, {},
         kWrong + "index 5 is bigger than the qubits number"},
        {"measurement", 2, {{"circuit", "MEASURE q[0],c[0]"}}, {}, {}, kWrong + "ERROR: invalid quantum gate type MEASURE"},
        {"open dagger", 2, {{"circuit", "DAGGER\nH q[0]"}}, {}, {}, kWrong + "ERROR: DAGGER/ENDDAGGER NOT matched!!!!"},
        {"open dagger and control", 2, {{"circuit", "DAGGER\nCONTROL q[1]\nH q[0]"}}, {}, {},
         kWrong + "ERROR: CONTROL/ENDCONTROL NOT matched!!!!"},
        {"gate without operand", 2, {{"circuit", "H q[0]\nX"}}, {}, {}, kWrong + "ERROR: missing operand of X"},
        {"control without operand", 2, {{"circuit", "CONTROL\nX q[0]\nENDCONTROL"}}, {}, {},
         kWrong + "ERROR: missing operand of CONTROL"},
        {"operand naming no qubit", 2, {{"circuit", "H (0.5)"}}, {}, {}, kWrong + "ERROR: H needs 1 qubit in its operand"},
        {"CNOT on one qubit", 2, {{"circuit", "CNOT q[0]"}}, {}, {}, kWrong + "ERROR: CNOT needs 2 qubits in its operand"},
        {"parameter matrix shares one value", 2,
         {{"circuit", "RX q[0],(0.1)\nRZ q[1],(0.2)"}, {"parameter_matrix", "1 1"}}, {0.6},
         {gate(RX_GATE, {0}, {}, false, 0.6), gate(RZ_GATE, {1}, {}, false, 0.6)}, ""},
        {"parameter matrix mixes values", 2,
         {{"circuit", "RX q[0],(0.1)\nRZ q[1],(0.2)"}, {"parameter_matrix", "1 2\n0 -1\n"}}, {0.5, 0.25},
         {gate(RX_GATE, {0}, {}, false, 0.5), gate(RZ_GATE, {1}, {}, false, 0.75)}, ""},
    };
    return cases;
}

// A row ends in one of two ways: the ansatz builds and its flattened gates are compared field by
// field, or a runtime_error is caught and its text compared. Constructor and circuit() share the
// try block, so a row does not say which of them threw.
TEST(UserDefineAnsatz, CircuitTextTable)
{
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        Qubits q(c.qubits);
        gates_test::CerrCapture err;
        try {
            UserDefineAnsatz ansatz(q.vec, 2, c.options);
            // The count is checked before circuit(), which refuses a wrong number of values. A
            // failed ASSERT leaves the whole test, so later rows are not run.
            ASSERT_EQ(ansatz.getParaNum(), c.params.size());
            const auto got = flatGates(ansatz.circuit(c.params));
            // Reached when nothing was thrown, which is a failure for a row that carries an error
            // text.
            EXPECT_TRUE(c.error.empty()) << "expected " << c.error;
            // Must stay an ASSERT: the loop indexes c.gates by the length of got.
            ASSERT_EQ(got.size(), c.gates.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].type, c.gates[k].type) << k;
                EXPECT_EQ(got[k].targets, c.gates[k].targets) << k;
                EXPECT_EQ(got[k].controls, c.gates[k].controls) << k;
                EXPECT_EQ(got[k].dagger, c.gates[k].dagger) << k;
                EXPECT_DOUBLE_EQ(got[k].angle, c.gates[k].angle) << k;
            }
        } catch (const std::runtime_error& e) {
            // A row that should have built also lands here on a runtime_error and fails, since its
            // expected text is empty. An exception of another type is not caught and is reported
            // by the framework.
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

// Checks the built circuit against a product of hand-written matrices, so a wrong gate convention
// shows even where the flattened gate list looks right. RX and RZ take the two parameters; the RY
// angle 1.570796 is fixed. The two gates in the dagger block act on different qubits and commute,
// so their order inside the block is not tested here.
TEST(UserDefineAnsatz, CircuitTextUnitaryEqualsItsGates)
{
    Qubits q(3);
    UserDefineAnsatz ansatz(q.vec, 2,
                            {{"circuit", "H q[0]\nRX q[1],(0.3)\nCNOT q[0],q[1]\nDAGGER\nS q[1]\nRY q[0],(1.570796)\n"
                                         "ENDDAGGER\nCONTROL q[2]\nRZ q[0],(0.7)\nENDCONTROL"}});
    ASSERT_EQ(ansatz.getParaNum(), 2u);
    const double a = 0.45, b = -1.3;
    const Complex I(0, 1);
    const QStat h = {M_SQRT1_2, M_SQRT1_2, M_SQRT1_2, -M_SQRT1_2};
    const QStat rx = {std::cos(a / 2), -I * std::sin(a / 2), -I * std::sin(a / 2), std::cos(a / 2)};
    // Rows one after another; the last two basis states are exchanged. placedGate gets q[0] first,
    // as the circuit text does.
    const QStat cnot = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    const QStat s = {1, 0, 0, I};
    // The angle written in the text, which must reach the gate unchanged by a and b.
    const double f = 1.570796;
    const QStat ry = {std::cos(f / 2), -std::sin(f / 2), std::sin(f / 2), std::cos(f / 2)};
    const QStat rz = {std::exp(-I * (b / 2)), 0, 0, std::exp(I * (b / 2))};
    // Same order as in the text. The boolean is the dagger, set for S and RY, and RZ gets q[2] as
    // its control.
    const std::vector<Dense> gates = {
        placedGate(h, {q.vec[0]}, {}, false, 3),         placedGate(rx, {q.vec[1]}, {}, false, 3),
        placedGate(cnot, {q.vec[0], q.vec[1]}, {}, false, 3), placedGate(s, {q.vec[1]}, {}, true, 3),
        placedGate(ry, {q.vec[0]}, {}, true, 3),         placedGate(rz, {q.vec[0]}, {q.vec[2]}, false, 3),
    };
    // Each matrix is multiplied from the left, so the first gate acts first: after two rounds the
    // product is rx * h.
    Dense expected = Dense::Identity(8, 8);
    for (const Dense& g : gates)
        expected = g * expected;
    EXPECT_LT(maxDifference(circuitUnitary(ansatz.circuit(std::vector<double>{a, b}), 3), expected), 1e-12);
    // The variational overload refuses this text although the number of values is right.
    EXPECT_THROW(ansatz.circuit(std::vector<var>{var(a), var(b)}), std::runtime_error);
}

// ---------------------------------------------------------------- fermion and Pauli forms

// exp(-i t G) of a Hermitian matrix, by its eigen-decomposition.
Dense evolution(const Dense& g, double t)
{
    // The solver reads one triangle of g and does not test symmetry, so a matrix that is not
    // Hermitian would give a wrong result without an error.
    Eigen::SelfAdjointEigenSolver<Dense> solver(g);
    // One phase exp(-i t λ) per eigenvalue: λ = 1 at t = 0.5 gives exp(-0.5i).
    const Eigen::VectorXcd phases = (Complex(0, -t) * solver.eigenvalues().cast<Complex>()).array().exp();
    // The eigenvectors are orthonormal, so the adjoint serves as the inverse.
    return solver.eigenvectors() * phases.asDiagonal() * solver.eigenvectors().adjoint();
}

TEST(UserDefineAnsatz, FermionItemsEvolveTheirUnitaryGenerator)
{
    Qubits q(4);
    UserDefineAnsatz ansatz(q.vec, 2, {{"fermion", "{\n2+ 0 : 0.1\n3+ 2+ 1 0 : 0.2\n}"}, {"evolution_time", "0.5"}});
    ASSERT_EQ(ansatz.getParaNum(), 2u);
    // Each parameter alone: i(T - T^dagger) of one excitation, whose strings commute.
    const double theta = 0.7;
    // The same items in the same order as in the text, since params[k] belongs to item k.
    const std::vector<std::string> items = {"2+ 0", "3+ 2+ 1 0"};
    for (std::size_t k = 0; k < 2; ++k) {
        // With the other parameter at 0 its item contributes the identity, so one excitation is
        // compared at a time and no product formula error can enter.
        std::vector<double> params(2, 0.0);
        params[k] = theta;
        FermionOperator t;
        t.insertData(items[k], theta);
        const Dense dt = MappingTests::fermionDense(t, 4);
        // T - T^dagger is anti-Hermitian; the factor i makes it Hermitian, as evolution()
        // requires.
        const Dense generator = Complex(0, 1) * (dt - dt.adjoint());
        EXPECT_LT(maxDifference(circuitUnitary(ansatz.circuit(params), 4), evolution(generator, 0.5)), 1e-12) << k;
    }
    // The variational form, fed, is the same circuit.
    const std::vector<double> values = {0.3, -0.6};
    const std::vector<var> params = {var(0.3), var(-0.6)};
    // Both parameters are nonzero here, so the reference is the double overload, whose items were
    // checked one by one above.
    const auto circuit = ansatz.circuit(params);
    // The variables are evaluated first; feed() then gives a plain circuit that can be turned into
    // a matrix.
    for (const var& v : circuit.get_vars())
        Variational::eval(v, true);
    EXPECT_LT(maxDifference(circuitUnitary(circuit.feed(), 4), circuitUnitary(ansatz.circuit(values), 4)), 1e-12);
}

TEST(UserDefineAnsatz, PauliItemsEvolveAsWritten)
{
    Qubits q(3);
    // The repeated X0 Y1 keeps a parameter of its own, giving three. The numbers after the colons
    // do not affect the result.
    UserDefineAnsatz ansatz(q.vec, 0, {{"pauli", "X0 Y1 : 4\nZ2:9\nX0 Y1"}, {"slices", "2"}});
    ASSERT_EQ(ansatz.getParaNum(), 3u);
    const std::vector<double> values = {0.2, -0.4, 0.1};
    // The two X0 Y1 items add up to 0.2 + 0.1 = 0.3. X0 Y1 and Z2 act on different qubits and
    // commute, so two slices give the exact exponential.
    const Dense expected = evolution(MappingTests::pauliDense(PauliOperator("X0 Y1", 0.3), 3), 1.0) *
                           evolution(MappingTests::pauliDense(PauliOperator("Z2", -0.4), 3), 1.0);
    EXPECT_LT(maxDifference(circuitUnitary(ansatz.circuit(values), 3), expected), 1e-12);
    // Unmerged: six term circuits over two slices.
    std::size_t rotations = 0;
    // One RZ per item and slice: 3 * 2 = 6. Merging the equal items would leave 4.
    for (const auto& g : flatGates(ansatz.circuit(values)))
        rotations += g.type == RZ_GATE;
    EXPECT_EQ(rotations, 6u);
    const std::vector<var> params = {var(0.2), var(-0.4), var(0.1)};
    const auto circuit = ansatz.circuit(params);
    for (const var& v : circuit.get_vars())
        Variational::eval(v, true);
    EXPECT_LT(maxDifference(circuitUnitary(circuit.feed(), 3), expected), 1e-12);

    // Qubit 5 does not exist among three, yet construction succeeds: the range is checked when the
    // circuit is built.
    UserDefineAnsatz past(q.vec, 0, {{"pauli", "X0 Y5"}});
    try {
        past.circuit(std::vector<double>{0.1});
        // Without this line a call that does not throw would pass unnoticed.
        ADD_FAILURE() << "a Pauli item past the qubits";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "WRONG: the max index 5 is not less than the qubits number 3");
    }
}

// The message gives the block, the line number and the reason, with a mask in place of the text,
// and nothing may be printed either.
TEST(UserDefineAnsatz, BlockLinesThatDoNotReadAreRefusedByNumberUnseen)
{
    struct Case {
        const char* block;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"pauli", "X0 Y1 : 4\napi_token=Qk9-Secret-Line", "ERROR: line 2 of the pauli block \"********\" cannot be "
                                                           "read: an item is not X, Y or Z followed by a qubit index"},
        {"pauli", "Qk9-Secret-Line\nZ1", "ERROR: line 1 of the pauli block \"********\" cannot be read: an item is "
                                          "not X, Y or Z followed by a qubit index"},
        {"pauli", "Z0\n\nX1 Y2\nX1 X1", "ERROR: line 3 of the pauli block \"********\" cannot be read: a qubit index "
                                         "is repeated"},
        {"fermion", "1+ 0\n1+ Qk9-Secret-Line", "ERROR: line 2 of the fermion block \"********\" cannot be read: an "
                                               "item is not an orbital index, with \"+\" for a creation"},
    };
    Qubits q(4);
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string message;
        try {
            // No circuit is requested, so the lines must already be read in the constructor.
            UserDefineAnsatz(q.vec, 2, {{c.block, c.text}});
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // Fetching the output also ends both captures, which has to happen before the next row
        // starts new ones.
        EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
    // The per-line functions return an empty text for a readable line. Their wording is not
    // compared here, just whether there is a fault.
    EXPECT_EQ(userPauliLineFault("X0 Y1 : 0.5"), "");
    EXPECT_NE(userPauliLineFault("Y1 Qk9 : 0.5"), "");
    EXPECT_EQ(userFermionLineFault("3+ 1:2"), "");
    EXPECT_NE(userFermionLineFault("3+ 1 x:2"), "");
}

// Puts each line through the fault function and, where it can stand alone, through the ansatz. The
// two must agree, so a change to what the parser accepts has to be made in both.
TEST(UserDefineAnsatz, CircuitLineFaultsAgreeWithTheAnsatz)
{
    struct Case {
        const char* line;
        const char* why;
        // The line alone is a circuit text: the ansatz builds it exactly when the fault is empty.
        bool alone;
    };
    const char* const noOperand = "an instruction has no operand";
    const char* const badQubit = "a qubit is not written q[index]";
    const char* const unknown = "an instruction is not a gate of the circuit text";
    const char* const fewer = "the operand names fewer qubits than the gate acts on";
    const char* const angle = "an angle is not a number";
    // Some splits are easy to miss. Words after the operand are ignored, as in "X q[0] and more".
    // A blank before the bracketed angle cuts it off, so that row has an angle fault, and a text
    // without any blank counts as an instruction lacking its operand.
    const Case cases[] = {
        {"QINIT 4", "", true},
        {"CREG 4", "", true},
        {"RX q[0],(1.570796)", "", true},
        {"ry q[2],(0.3)", "", true},
        {"H q[0]", "", true},
        {"X q[0] and more", "", true},
        {"H q[1],c[0]", "", true},
        {"cnot q[0],q[3]", "", true},
        {"BARRIER q[0],q[1]", "", true},
        {"BARRIER", "", true},
        {"ENDDAGGER", "", true},
        {"ENDCONTROL", "", true},
        {"DAGGER", "", false},
        {"CONTROL q[1],q[2]", "", false},
        {"X", noOperand, true},
        {"CONTROL", noOperand, true},
        {"RX", noOperand, true},
        {"H q", badQubit, true},
        {"X q[-1]", badQubit, true},
        {"CZ q[0],q[1x]", badQubit, true},
        {"MEASURE q[0],c[0]", unknown, true},
        {"FOO q[1]", unknown, true},
        {"Authorization: Bearer Qk9-Secret", unknown, true},
        {"api_token=Qk9-Secret", noOperand, true},
        {"H (0.5)", fewer, true},
        {"CNOT q[0]", fewer, true},
        {"RX q[0],(x)", angle, true},
        {"RX q[1], (1.570796)", angle, true},
        {"RZ QINIT", angle, true},
    };
    // Four qubits keep q[3] in range, so an accepted line does not fail for its index.
    Qubits q(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(userCircuitLineFault(c.line), c.why);
        EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
        // DAGGER and CONTROL are readable lines, but alone they leave a block open, which the
        // ansatz refuses.
        if (!c.alone)
            continue;
        bool built = true;
        try {
            UserDefineAnsatz ansatz(q.vec, 2, {{"circuit", c.line}});
            // Building the circuit is part of the check, with 0.1 for as many parameters as the
            // line asks for.
            ansatz.circuit(std::vector<double>(ansatz.getParaNum(), 0.1));
        } catch (const std::exception&) {
            built = false;
        }
        EXPECT_EQ(built, std::string(c.why).empty());
    }
}

TEST(UserDefineAnsatz, FormsAndOptions)
{
    Qubits q(4);
    // The last of circuit, fermion and pauli decides.
    UserDefineAnsatz both(q.vec, 2, {{"circuit", "RX q[0],(0.3)\nRY q[1],(0.2)"}, {"pauli", "Z0"}});
    // One parameter from Z0; the circuit text would have given two.
    EXPECT_EQ(both.getParaNum(), 1u);
    EXPECT_EQ(flatGates(both.circuit(std::vector<double>{0.5})).size(), 1u);

    try {
        // Once the braces are gone no item is left, which counts as no form given.
        UserDefineAnsatz(q.vec, 2, {{"fermion", "{}"}});
        ADD_FAILURE() << "braces only";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "none of 'circuit' or 'fermion' or 'pauli' was found in the optional_para");
    }
    // "T" permits an ansatz without a form. "true" does not count as set, so below the missing
    // form is an error again.
    UserDefineAnsatz null(q.vec, 2, {{"null_circuit", "T"}});
    EXPECT_EQ(null.getParaNum(), 0u);
    EXPECT_TRUE(flatGates(null.circuit(std::vector<double>{})).empty());
    EXPECT_TRUE(null.circuit(std::vector<var>{}).getGates().empty());
    EXPECT_THROW(UserDefineAnsatz(q.vec, 2, {{"null_circuit", "true"}}), std::runtime_error);

    // A brace that is not at the very end becomes an item of its own, which does not read.
    EXPECT_THROW(UserDefineAnsatz(q.vec, 2, {{"fermion", "{\n2+ 0\n}\n"}}), std::runtime_error);

    // Without the UCC form a lone excitation is not Hermitian: no circuit.
    for (const char* withUcc : {"F", "t", "true"}) {
        UserDefineAnsatz plain(q.vec, 2, {{"fermion", "2+ 0"}, {"with_ucc", withUcc}});
        testing::internal::CaptureStdout();
        EXPECT_TRUE(flatGates(plain.circuit(std::vector<double>{0.3})).empty()) << withUcc;
        // The refusal is a printed line and an empty circuit, not an exception.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PauliOperator data cannot convert to Hamiltonian.\n");
    }
    // Without the option the UCC form is used, and the same item gives gates.
    UserDefineAnsatz ucc(q.vec, 2, {{"fermion", "2+ 0"}});
    EXPECT_FALSE(flatGates(ucc.circuit(std::vector<double>{0.3})).empty());

    // The mapping names of the UCC ansatz, SegmentParity included.
    const std::vector<double> one = {0.3};
    const auto jw = circuitUnitary(UserDefineAnsatz(q.vec, 2, {{"fermion", "3+ 0"}}).circuit(one), 4);
    const auto sp = circuitUnitary(
        UserDefineAnsatz(q.vec, 2, {{"fermion", "3+ 0"}, {"mapping method", "SegmentParity"}}).circuit(one), 4);
    const auto bk = circuitUnitary(
        UserDefineAnsatz(q.vec, 2, {{"fermion", "3+ 0"}, {"mapping method", "Bravyi-Kitaev"}}).circuit(one), 4);
    // If the mapping option were ignored, sp would equal jw and the comparison with bk would prove
    // little.
    EXPECT_GT(maxDifference(sp, jw), 1e-3);
    EXPECT_LT(maxDifference(sp, bk), 1e-12); // four modes: the default segments are the Fenwick tree

    // The exception types differ on purpose of the check: a bad number gives invalid_argument, a
    // missing operand runtime_error.
    EXPECT_THROW(UserDefineAnsatz(q.vec, 2, {{"pauli", "Z0"}, {"slices", "-1"}}), std::invalid_argument);
    EXPECT_THROW(UserDefineAnsatz(q.vec, 2, {{"circuit", "RX"}}), std::runtime_error);
    EXPECT_THROW(UserDefineAnsatz(q.vec, 2, {{"circuit", "RX q[0],(x)"}}), std::invalid_argument);
    UserDefineAnsatz wrong(q.vec, 2, {{"pauli", "Z0"}});
    try {
        // Z0 needs one value; the number is checked at this call, after a successful construction.
        wrong.circuit(std::vector<double>{});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Wrong number of parameters");
    }
}

TEST(UserDefineAnsatz, ParameterMatrixReader)
{
    Qubits q(2);
    // Two internal parameters; the lines are columns; missing pieces stay 0.
    testing::internal::CaptureStdout();
    // The first line has one entry too many for two internal parameters, so 7 is dropped. The
    // second gives 3 and 0. In the third, x does not read and stays 0, but the 4 after it is still
    // used.
    UserDefineAnsatz ansatz(q.vec, 0, {{"pauli", "Z0\nZ1"}, {"parameter_matrix", "1 2 7\n3\nx 4"}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid argument: invalid stod argument\n");
    // Three lines make three outer parameters, although the circuit itself has two.
    EXPECT_EQ(ansatz.getParaNum(), 3u);
    // First value: 1*1 + 3*10 + 0*100 = 31. Second: 2*1 + 0*10 + 4*100 = 402.
    EXPECT_EQ(ansatz.mapParameters(std::vector<double>{1.0, 10.0, 100.0}), (std::vector<double>{31.0, 402.0}));
}

} // namespace

} // namespace Vessan::CircuitTests
