/*
 * Checks the order in which Traversal hands out the nodes of a circuit or program, which visitor
 * overload each kind reaches, that a visitor may delete the node it is given, and which inputs are
 * refused. RecordingVisitor collects the visits, and the tests compare them by node address or
 * kind text, while an int passed through the walk counts the calls. The recorder does not descend,
 * so each walk here covers one level.
 */
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/ClassicalProgram.h"
#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QReset.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

// Drops parent and kind, leaving the order of addresses to compare with a hand-written list.
std::vector<const void*> visitedNodes(const RecordingVisitor& v)
{
    std::vector<const void*> nodes;
    for (const auto& visit : v.visits)
        nodes.push_back(visit.node);
    return nodes;
}

// Removes every node it visits from the list being walked.
class DeletingVisitor : public RecordingVisitor
{
public:
    // Handles gates; other kinds go to the inherited overloads and are recorded without being
    // removed. The parent passed in must be a node list, such as a circuit or program.
    void execute(std::shared_ptr<AbstractQGateNode> n, std::shared_ptr<QNode> p, int& c) override
    {
        RecordingVisitor::execute(n, p, c);
        auto* list = dynamic_cast<AbstractNodeManager*>(p.get());
        auto self = std::dynamic_pointer_cast<QNode>(n);
        // The visitor receives no iterator, so it searches the parent for the entry holding the
        // same object.
        for (NodeIter it = list->getFirstNodeIter(); it != list->getEndNodeIter(); ++it)
            if ((*it) == self) {
                // Deleting invalidates the position, so the function returns at once and never
                // advances it. The node itself lives on until the caller's shared pointers are
                // released.
                list->deleteQNode(it);
                return;
            }
    }
    using RecordingVisitor::execute;
};

} // namespace

// The order is reversed when the circuit is daggered and the flag is set; a dagger alone leaves it
// forward. The parent handed to the visitor is the circuit in either direction.
TEST(Traversal, CircuitOrderFollowsDaggerOnlyWithFlag)
{
    FakePool q({0, 1});
    QCircuit circuit;
    QGate a = H(q[0]), b = X(q[1]), c = Z(q[0]);
    circuit << a << b << c;
    // A handle and the circuit's list refer to the same node, so these addresses can be matched
    // against the visits.
    const std::vector<const void*> forward = {nodeOf(a).get(), nodeOf(b).get(), nodeOf(c).get()};
    const std::vector<const void*> backward = {nodeOf(c).get(), nodeOf(b).get(), nodeOf(a).get()};
    struct Case
    {
        bool dagger;
        bool flag;
        bool reversed;
    };
    for (const Case k : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        // Setting the dagger changes no list order, so the three cases can share one circuit and
        // two expected sequences.
        circuit.setDagger(k.dagger);
        RecordingVisitor v;
        int calls = 0;
        Traversal::traversal(circuit.getImplementationPtr(), k.flag, v, calls);
        EXPECT_EQ(visitedNodes(v), k.reversed ? backward : forward);
        EXPECT_EQ(calls, 3);
        for (const auto& visit : v.visits)
            EXPECT_EQ(visit.parent, nodeOf(circuit).get());
    }
}

// Puts the node kinds side by side in one program, so a single list of kind texts checks both the
// order and the overload chosen. The nested circuit and program are empty and still get one visit
// each.
TEST(Traversal, ProgramWalksAndDispatch)
{
    FakePool q({0});
    FakeCMem c(1);
    auto condition = c.condition(0);
    QProg inner, prog;
    QCircuit circuit;
    prog << H(q[0]) << circuit << inner << Measure(q[0], condition);
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QReset(q[0]).getImplementationPtr()));
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QIfProg(condition, inner).getImplementationPtr()));
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(QWhileProg(condition, inner).getImplementationPtr()));
    prog.pushBackNode(std::dynamic_pointer_cast<QNode>(ClassicalProg(condition).getImplementationPtr()));
    prog.pushBackNode(std::make_shared<TestNoiseNode>());
    prog.pushBackNode(std::make_shared<TestDebugNode>());

    RecordingVisitor forward;
    int calls = 0;
    Traversal::traversal(prog.getImplementationPtr(), forward, calls);
    std::vector<std::string> kinds;
    for (const auto& visit : forward.visits) {
        kinds.push_back(visit.kind);
        EXPECT_EQ(visit.parent, nodeOf(prog).get());   // the walked program, not its parent
    }
    // The two "flow" entries are the if node and the while node.
    const std::vector<std::string> expected = {"gate", "circuit", "program", "measure", "reset",
                                               "flow", "flow",    "classical", "noise", "debug"};
    EXPECT_EQ(kinds, expected);

    // The counter runs on from the forward walk and is not checked again; the recorded order is
    // what matters here.
    RecordingVisitor backward;
    Traversal::traversal_reverse(prog.getImplementationPtr(), backward, calls);
    kinds.clear();
    for (const auto& visit : backward.visits)
        kinds.push_back(visit.kind);
    EXPECT_EQ(kinds, std::vector<std::string>(expected.rbegin(), expected.rend()));

    // Walking something empty is not an error: it ends without calling the visitor.
    RecordingVisitor none;
    Traversal::traversal(QProg().getImplementationPtr(), none, calls);
    Traversal::traversal_reverse(QProg().getImplementationPtr(), none, calls);
    Traversal::traversal(QCircuit().getImplementationPtr(), true, none, calls);
    // An empty circuit is accepted even when it is no node.
    Traversal::traversal(std::make_shared<QCircuit>(), true, none, calls);
    EXPECT_TRUE(none.visits.empty());
}

// A walk must not depend on the node it has just handed out, since the visitor may have removed
// it. Four calls show that no gate was skipped, and the empty list shows that each was deleted.
// The daggered case covers the same rule while walking backwards.
TEST(Traversal, VisitsThatRemoveTheirNodeReachEveryNode)
{
    FakePool q({0});
    for (bool dagger : {false, true}) {
        QCircuit circuit;
        circuit << H(q[0]) << X(q[0]) << Y(q[0]) << Z(q[0]);
        circuit.setDagger(dagger);
        DeletingVisitor v;
        int calls = 0;
        Traversal::traversal(circuit.getImplementationPtr(), true, v, calls);
        EXPECT_EQ(calls, 4) << "dagger " << dagger;
        EXPECT_TRUE(children(circuit).empty());
    }
    QProg prog;
    prog << H(q[0]) << X(q[0]) << Y(q[0]);
    DeletingVisitor v;
    int calls = 0;
    Traversal::traversal(prog.getImplementationPtr(), v, calls);
    EXPECT_EQ(calls, 3);
    // The forward walk has emptied the program, so the reverse walk meets just these two gates and
    // the count goes from 3 to 5.
    prog << H(q[0]) << X(q[0]);
    Traversal::traversal_reverse(prog.getImplementationPtr(), v, calls);
    EXPECT_EQ(calls, 5);
}

TEST(Traversal, Refusals)
{
    RecordingVisitor v;
    int calls = 0;
    FakePool q({0});
    // Needs a gate inside, because an empty circuit handle is accepted without being a node and
    // would never reach the refusal.
    QCircuit full;
    full << H(q[0]);
    QProg full_prog;
    full_prog << H(q[0]);
    const std::string by_type = "Vessan::Traversal::traversalByType ";
    // 7 and 11 are rejected as kinds. The GATE_NODE case has a valid kind but no gate interface
    // behind it, so it fails later, when the node is cast.
    const Refusal runtime[] = {
        {"kind 7", [&] { Traversal::traversalByType(std::make_shared<OddNode>(7), nullptr, v, calls); },
         "iNodeType error", {by_type + "iNodeType error"}},
        {"kind 11", [&] { Traversal::traversalByType(std::make_shared<OddNode>(11), nullptr, v, calls); },
         "iNodeType error", {by_type + "iNodeType error"}},
        {"no interface", [&] { Traversal::traversalByType(std::make_shared<OddNode>(GATE_NODE), nullptr, v, calls); },
         "Unknown internal error", {by_type + "Unknown internal error"}},
        {"circuit handle is no node",
         [&] { Traversal::traversal(std::make_shared<QCircuit>(full), false, v, calls); }, "Unknown internal error",
         {"Vessan::Traversal::traversal Unknown internal error"}},
    };
    for (const auto& r : runtime)
        expectRefusal<std::runtime_error>(r);
    // These are unusable arguments: a negative kind, a null pointer, or a QProg handle, which has
    // the program interface but is no QNode, so the cast to a node gives null.
    const Refusal invalid[] = {
        {"kind -1", [&] { Traversal::traversalByType(std::make_shared<OddNode>(-1), nullptr, v, calls); },
         "param error", {by_type + "param error"}},
        {"null circuit",
         [&] { Traversal::traversal(std::shared_ptr<AbstractQuantumCircuit>(), false, v, calls); },
         "pQCircuit is nullptr", {"Vessan::Traversal::traversal pQCircuit is nullptr"}},
        {"null program", [&] { Traversal::traversal(std::shared_ptr<AbstractQuantumProgram>(), v, calls); },
         "param error", {"Vessan::Traversal::traversal param error"}},
        {"program handle is no node", [&] { Traversal::traversal(std::make_shared<QProg>(full_prog), v, calls); },
         "pNode is nullptr", {"Vessan::Traversal::traversal pNode is nullptr"}},
        {"reverse null", [&] { Traversal::traversal_reverse(std::shared_ptr<AbstractQuantumProgram>(), v, calls); },
         "param error", {"Vessan::Traversal::traversal_reverse param error"}},
        {"reverse handle", [&] { Traversal::traversal_reverse(std::make_shared<QProg>(full_prog), v, calls); },
         "pNode is nullptr", {"Vessan::Traversal::traversal_reverse pNode is nullptr"}},
    };
    for (const auto& r : invalid)
        expectRefusal<std::invalid_argument>(r);
    // One visitor served all the cases, so this shows that each refusal came before any visit.
    EXPECT_TRUE(v.visits.empty());
}

} // namespace Vessan::program_test
