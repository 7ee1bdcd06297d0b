/*
 * Checks the text a quantum program is written as, comparing whole strings so that line order,
 * separators and the missing newline at the end count too. Small helpers build gates and
 * expression trees; textOf runs the transform against a machine with fixed counts, and bodyOf cuts
 * off the two header lines so that the tables need to hold only the program's own lines.
 * Expressions are tested inside programs and also directly through classicalExpressionText. The
 * last test covers what the writer refuses.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/ClassicalProgram.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Utilities/Compiler/QProgToTavrenIR.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

CExpr* bit(CBit* b)
{
    return CExprFactory::getInstance().makeFromCBit(b);
}

CExpr* value(std::int64_t v)
{
    return CExprFactory::getInstance().makeFromValue(v);
}

// A null right operand builds a unary expression, as the OP_NOT cases do.
CExpr* op(CExpr* l, CExpr* r, int id)
{
    return CExprFactory::getInstance().makeFromOperation(l, r, id);
}

// The counts fill the QINIT and CREG lines. The defaults need not cover the addresses in use:
// other tests write q[7] and c[12] with 4 qubits and 2 bits reported.
std::string textOf(QProg prog, std::size_t qubits = 4, std::size_t cbits = 2)
{
    FakeMachine machine(qubits, cbits);
    return transformQProgToTavrenIR(prog, &machine);
}

std::string bodyOf(QProg prog)
{
    const std::string text = textOf(prog);
    // The inner find locates the end of the QINIT line, the outer one the end of the CREG line,
    // and the last +1 steps over that newline. For "QINIT 4\nCREG 2\nH q[0]" these are positions 7
    // and 14, so the body starts at 15. The program must produce at least one line: without one
    // the outer find returns npos, npos + 1 wraps to 0 and the header comes back whole.
    return text.substr(text.find('\n', text.find('\n') + 1) + 1);
}

// The factory's name for a gate need not be the printed one: CPHASE is written as CR, and
// ISWAPTheta as ISWAPTHETA.
QGate byName(const std::string& name, QVec qubits)
{
    return QGateNodeFactory::getInstance()->getGateNode(name, qubits);
}

QGate byName(const std::string& name, QVec qubits, double angle)
{
    return QGateNodeFactory::getInstance()->getGateNode(name, qubits, angle);
}

} // namespace

TEST(TavrenIR, ExamplePrograms)
{
    FakePool q({0, 1});
    FakeCMem c(1);
    QProg prog;
    prog << H(q[0]) << CNOT(q[0], q[1]) << Measure(q[0], c.condition(0));
    EXPECT_EQ(textOf(prog, 2, 2), "QINIT 2\nCREG 2\nH q[0]\nCNOT q[0],q[1]\nMEASURE q[0],c[0]");
    // The same program is written a second time, so the transform has to leave it intact. Only the
    // CREG line may differ.
    EXPECT_EQ(textOf(prog, 2, 1), "QINIT 2\nCREG 1\nH q[0]\nCNOT q[0],q[1]\nMEASURE q[0],c[0]");
    EXPECT_EQ(textOf(QProg(), 3, 4), "QINIT 3\nCREG 4");   // the machine's counts, not the program's
}

// Operands come first and angles follow in parentheses. Numbers carry up to 15 significant digits
// without trailing zeros: pi/2 rounds to 1.57079632679490 and prints as 1.5707963267949, while
// 1234567890123456 needs 16 digits and switches to exponent form.
TEST(TavrenIR, GateLines)
{
    FakePool q({0, 1, 2, 7});
    // These are gate objects rather than QGate handles; copy_qgate takes their address and places
    // them on qubits. Declared ahead of the table, they outlive the gates made from them.
    QGATE_SPACE::RPhi rphi(0.1, 0.2);
    QGATE_SPACE::U2 u2(0.3, 0.4);
    QGATE_SPACE::U3 u3(0.5, 0.6, 0.7);
    QGATE_SPACE::U4 u4(1.0, 2.0, 3.0, 4.0);
    QGATE_SPACE::CU cu(0.25, 0.5, 0.75, 1.0);
    struct Case
    {
        QGate gate;
        std::string line;
    };
    // Qubits are picked by position but printed by address, so q[3] of this pool appears as q[7].
    // The comparison is exact, down to the blank that ends the U4 line.
    const Case cases[] = {
        {byName("I", {q[3]}), "I q[7]"},
        {X(q[0]), "X q[0]"},
        {Y(q[0]), "Y q[0]"},
        {Z(q[0]), "Z q[0]"},
        {X1(q[0]), "X1 q[0]"},
        {Y1(q[0]), "Y1 q[0]"},
        {Z1(q[0]), "Z1 q[0]"},
        {H(q[0]), "H q[0]"},
        {T(q[0]), "T q[0]"},
        {S(q[0]), "S q[0]"},
        {byName("ECHO", {q[0]}), "ECHO q[0]"},
        {RX(q[0], 0.5), "RX q[0],(0.5)"},
        {RY(q[0], M_PI / 2), "RY q[0],(1.5707963267949)"},
        {RZ(q[0], 100.0), "RZ q[0],(100)"},
        {byName("U1", {q[0]}, 1e-5), "U1 q[0],(1e-05)"},
        {RX(q[0], 1234567890123456.0), "RX q[0],(1.23456789012346e+15)"},
        {copy_qgate(&rphi, {q[1]}), "RPhi q[1],(0.1,0.2)"},
        {copy_qgate(&u2, {q[1]}), "U2 q[1],(0.3,0.4)"},
        {copy_qgate(&u3, {q[1]}), "U3 q[1],(0.5,0.6,0.7)"},
        {copy_qgate(&u4, {q[1]}), "U4 q[1],(1,2,3,4) "},
        {copy_qgate(&cu, {q[0], q[1]}), "CU q[0],q[1],(0.25,0.5,0.75,1)"},
        {CNOT(q[1], q[0]), "CNOT q[1],q[0]"},
        {CZ(q[0], q[1]), "CZ q[0],q[1]"},
        {byName("MS", {q[0], q[1]}), "MS q[0],q[1]"},
        {byName("ISWAP", {q[0], q[1]}), "ISWAP q[0],q[1]"},
        {byName("SQISWAP", {q[0], q[1]}), "SQISWAP q[0],q[1]"},
        {byName("SWAP", {q[0], q[1]}), "SWAP q[0],q[1]"},
        {byName("RYY", {q[0], q[1]}, 0.5), "RYY q[0],q[1],(0.5)"},
        {byName("RXX", {q[0], q[1]}, 0.5), "RXX q[0],q[1],(0.5)"},
        {byName("RZZ", {q[0], q[1]}, 0.5), "RZZ q[0],q[1],(0.5)"},
        {byName("RZX", {q[0], q[1]}, 0.5), "RZX q[0],q[1],(0.5)"},
        {byName("CPHASE", {q[0], q[1]}, 0.5), "CR q[0],q[1],(0.5)"},
        {byName("ISWAPTheta", {q[0], q[1]}, 0.5), "ISWAPTHETA q[0],q[1],(0.5)"},
        {BARRIER({q[0], q[1], q[2]}), "BARRIER q[0],q[1],q[2]"},
        {BARRIER({q[2]}), "BARRIER q[2]"},
    };
    for (const auto& c : cases) {
        QProg prog;
        prog << c.gate;
        EXPECT_EQ(bodyOf(prog), c.line);
    }
}

// X with exactly two controls is written as TOFFOLI, controls first and target last. With one or
// three controls it gets a CONTROL block, and so does a CNOT with one extra control, although it
// has the same effect as a TOFFOLI. DAGGER goes outside the control, so the closing lines come in
// reverse order.
TEST(TavrenIR, ControlAndDaggerLines)
{
    FakePool q({0, 1, 2, 3});
    auto controlled = [&](QGate gate, QVec controls, bool dagger = false) {
        gate.setControl(controls);
        gate.setDagger(dagger);
        return gate;
    };
    struct Case
    {
        QGate gate;
        std::string text;
    };
    const Case cases[] = {
        {controlled(X(q[2]), {q[0], q[1]}), "TOFFOLI q[0],q[1],q[2]"},
        {controlled(X(q[2]), {q[0]}), "CONTROL q[0]\nX q[2]\nENDCONTROL"},
        {controlled(X(q[3]), {q[0], q[1], q[2]}), "CONTROL q[0],q[1],q[2]\nX q[3]\nENDCONTROL"},
        {controlled(CNOT(q[0], q[1]), {q[2]}), "CONTROL q[2]\nCNOT q[0],q[1]\nENDCONTROL"},
        {controlled(RZ(q[0], 0.5), {q[1]}, true), "DAGGER\nCONTROL q[1]\nRZ q[0],(0.5)\nENDCONTROL\nENDDAGGER"},
        {controlled(X(q[2]), {q[0], q[1]}, true), "DAGGER\nTOFFOLI q[0],q[1],q[2]\nENDDAGGER"},
    };
    for (const auto& c : cases) {
        QProg prog;
        prog << c.gate;
        EXPECT_EQ(bodyOf(prog), c.text);
    }

    QGate inner_dagger = S(q[1]);
    inner_dagger.setDagger(true);
    QCircuit circuit;
    circuit << H(q[0]) << inner_dagger << T(q[2]);
    // The circuit's dagger becomes an outer block. The gates inside keep their order and their own
    // flags: the writer neither reverses them nor cancels the inner DAGGER around S against the
    // outer one.
    circuit.setDagger(true);
    QProg prog;
    prog << circuit;
    EXPECT_EQ(bodyOf(prog), "DAGGER\nH q[0]\nDAGGER\nS q[1]\nENDDAGGER\nT q[2]\nENDDAGGER");
    // The circuit is already in the program. The list shares its implementation, so the new
    // control shows up in the next output without pushing it again.
    circuit.setControl({q[3]});
    EXPECT_EQ(bodyOf(prog),
              "DAGGER\nCONTROL q[3]\nH q[0]\nDAGGER\nS q[1]\nENDDAGGER\nT q[2]\nENDCONTROL\nENDDAGGER");
}

TEST(TavrenIR, ClassicalLines)
{
    FakePool q({0, 3});
    FakeCMem c(13);
    QProg t, f, nested;
    t << H(q[0]);
    f << X(q[0]);
    nested << Y(q[1]) << Measure(q[1], c.condition(12));
    ClassicalCondition equal(op(bit(c[0]), value(1), OP_EQUAL));
    // The assignment is the root of the tree and the sum its right side, so the statement comes
    // out as c[12]=c[1]+1 with no parentheses.
    ClassicalCondition assign(op(bit(c[12]), op(bit(c[1]), value(1), OP_PLUS), OP_ASSIGN));

    QProg prog;
    // The QIfProg handle is a temporary. Its implementation survives the statement because the
    // program's list shares ownership of it.
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QIfProg(equal, t).getImplementationPtr()));
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QIfProg(equal, t, f).getImplementationPtr()));
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QWhileProg(c.condition(12), nested).getImplementationPtr()));
    // A program pushed into another leaves no markers: its lines appear in place. The same program
    // as a loop body stands between QWHILE and ENDQWHILE.
    prog << nested;
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(ClassicalProg(assign).getImplementationPtr()));
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QReset(q[1]).getImplementationPtr()));
    // The first QIF has no false branch and therefore no ELSE line.
    EXPECT_EQ(bodyOf(prog),
              "QIF c[0]==1\nH q[0]\nENDQIF\n"
              "QIF c[0]==1\nH q[0]\nELSE\nX q[0]\nENDQIF\n"
              "QWHILE c[12]\nY q[3]\nMEASURE q[3],c[12]\nENDQWHILE\n"
              "Y q[3]\nMEASURE q[3],c[12]\n"
              "c[12]=c[1]+1\n"
              "RESET q[3]");
}

// Parentheses appear where the bare text would be read as another tree. For operators of equal
// rank the side decides: c[0]-c[1]-c[2] already groups to the left, while c[0]-(c[1]-c[2]) needs
// its parentheses; with 5, 3 and 1 the results are 1 and 3. Assignment groups to the right, so
// c[0]=c[1]=2 stays bare. NOT is written after its operand.
TEST(TavrenIR, ExpressionGroupingFollowsTheTree)
{
    FakeCMem c(3);
    struct Case
    {
        CExpr* tree;
        std::string text;
    };
    const Case cases[] = {
        {op(bit(c[0]), value(1), OP_EQUAL), "c[0]==1"},
        {op(op(bit(c[0]), value(1), OP_PLUS), value(2), OP_MULTIPLY), "(c[0]+1)*2"},
        {op(bit(c[0]), op(value(1), value(2), OP_MULTIPLY), OP_PLUS), "c[0]+1*2"},
        {op(op(bit(c[0]), bit(c[1]), OP_MINUS), bit(c[2]), OP_MINUS), "c[0]-c[1]-c[2]"},
        {op(bit(c[0]), op(bit(c[1]), bit(c[2]), OP_MINUS), OP_MINUS), "c[0]-(c[1]-c[2])"},
        {op(op(bit(c[0]), value(1), OP_EQUAL), op(bit(c[1]), value(0), OP_NOT_EQUAL), OP_AND), "c[0]==1&&c[1]!=0"},
        {op(op(bit(c[0]), bit(c[1]), OP_OR), bit(c[2]), OP_AND), "(c[0]||c[1])&&c[2]"},
        {op(op(bit(c[0]), value(1), OP_EQUAL), nullptr, OP_NOT), "(c[0]==1)!"},
        {op(bit(c[0]), nullptr, OP_NOT), "c[0]!"},
        {op(bit(c[0]), op(bit(c[1]), value(2), OP_ASSIGN), OP_ASSIGN), "c[0]=c[1]=2"},
        {op(op(bit(c[0]), value(-3), OP_LESS), op(bit(c[1]), value(4), OP_DIVIDE), OP_GREATER_EQUAL),
         "c[0]<-3>=c[1]/4"},
    };
    for (const auto& k : cases) {
        // Wraps the raw tree for the length of the comparison; the pointer is not used after the
        // wrapper is gone.
        ClassicalCondition owner(k.tree);
        EXPECT_EQ(classicalExpressionText(k.tree), k.text);
    }
}

// A gate the format has no line for ends in std::runtime_error, an unusable argument or node in
// std::invalid_argument. Each case gives the exception text and the same text prefixed with the
// function that refused.
TEST(TavrenIR, Refusals)
{
    FakePool q({0, 1});
    FakeCMem c(1);
    QProg prog;
    const std::string gate_at = "Vessan::QProgToTavrenIR::transformQGate ";
    auto single = [](QGate gate) {
        QProg p;
        p << gate;
        return p;
    };
    QStat swap_matrix(16);
    // Taken as a 4 by 4 matrix in row order, the ones sit at (0,0), (1,2), (2,1) and (3,3), which
    // exchanges the two middle states. It is unitary, so the gates themselves are valid and the
    // refusal comes from the writer.
    swap_matrix[0] = swap_matrix[6] = swap_matrix[9] = swap_matrix[15] = 1.0;
    QGATE_SPACE::P p_gate(0.3);
    QGATE_SPACE::CP cp_gate(0.3);
    const Refusal runtime[] = {
        {"P", [&] { textOf(single(copy_qgate(&p_gate, {q[0]}))); }, "unknown error", {gate_at + "unknown error"}},
        {"CP", [&] { textOf(single(copy_qgate(&cp_gate, {q[0], q[1]}))); }, "unknown error",
         {gate_at + "unknown error"}},
        {"two-qubit matrix", [&] { textOf(single(QDouble(q[0], q[1], swap_matrix))); },
         "TWO_QUBIT_GATE unable to convert tavrenir", {gate_at + "TWO_QUBIT_GATE unable to convert tavrenir"}},
        {"oracle", [&] { textOf(single(QOracle({q[0], q[1]}, swap_matrix, 1e-10))); },
         "QOracle_GATE unable to convert tavrenir", {gate_at + "QOracle_GATE unable to convert tavrenir"}},
    };
    for (const auto& r : runtime)
        expectRefusal<std::runtime_error>(r);

    QProg debug, noise, empty_condition;
    debug.pushBackNode(std::make_shared<TestDebugNode>());
    noise.pushBackNode(std::make_shared<TestNoiseNode>());
    auto bare_if = std::make_shared<BareIf>();
    // An empty program as true branch leaves the null condition as the thing to be refused.
    bare_if->true_branch = nodeOf(QProg());
    empty_condition.pushBackNode(bare_if);
    const std::string exec_at = "Vessan::QProgToTavrenIR::execute ";
    const Refusal invalid[] = {
        {"no machine", [&] { transformQProgToTavrenIR(prog, nullptr); }, "Quantum machine is nullptr",
         {"Vessan::transformQProgToTavrenIR Quantum machine is nullptr"}},
        {"debug", [&] { textOf(debug); }, "QProgToTavrenIR should not convert debug node",
         {exec_at + "QProgToTavrenIR should not convert debug node"}},
        {"noise", [&] { textOf(noise); }, "QProgToTavrenIR should not convert virtual noise node",
         {exec_at + "QProgToTavrenIR should not convert virtual noise node"}},
        {"empty condition", [&] { textOf(empty_condition); }, "expression is null!",
         {exec_at + "expression is null!"}},
    };
    for (const auto& r : invalid)
        expectRefusal<std::invalid_argument>(r);

    FakeMachine machine(1, 1);
    QProgToTavrenIR writer(&machine);
    // Nothing has been transformed yet, so there is no instruction to return. The writer throws
    // instead of handing back an empty text.
    EXPECT_THROW(writer.getInstructions(), std::out_of_range);
}

} // namespace Vessan::program_test
