/*
 * Lets a test build quantum programs and look at them without a real machine or simulator. A test
 * takes bits from FakeCMem, wraps them in conditions, gives FakeMachine to code that asks for
 * allocation counts, and reads results back through nodeOf, children or RecordingVisitor. Nodes
 * are compared by address, so nodeOf and RecordingVisitor both reduce a handle or interface
 * pointer to the QNode behind it first. FakeCMem owns its bits and hands out raw pointers, so it
 * has to live as long as the conditions and programs built on them are in use.
 */
#pragma once
// Test doubles for classical bits, machines, debug and noise nodes, and a
// visitor that records what a walk hands it. Qubit doubles and the stderr
// capture come from the gate tests.
#include <memory>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "Core/QuantumCircuit/QNoiseNode.h"
#include "Core/QuantumCircuit/Traversal.h"
#include "Core/QuantumMachine/TavrenQVM.h"
#include "Core/VirtualQuantumProcessor/QDebugNode.h"
#include "tests/cpp/gates/GateTestSupport.h"

namespace Vessan::program_test {

using gates_test::CerrCapture;
using gates_test::FakePool;
using gates_test::Refusal;
using gates_test::expectRefusal;

// Starts out occupied and with value 0, like a bit that has just been allocated. The name is
// derived from the address, so address 12 gives "c12".
class FakeCBit : public Vessan::CBit
{
public:
    explicit FakeCBit(std::int64_t address) : m_address(address) {}
    bool getOccupancy() const override { return m_occupied; }
    std::string getName() const override { return "c" + std::to_string(m_address); }
    void setOccupancy(bool occupied) override { m_occupied = occupied; }
    std::int64_t getValue() const override { return m_value; }
    void setValue(std::int64_t value) override { m_value = value; }
    std::int64_t getAddress() const override { return m_address; }

private:
    std::int64_t m_address;
    std::int64_t m_value = 0;
    bool m_occupied = true;
};

// Classical bits c0, c1, ... owned by the test.
class FakeCMem
{
public:
    explicit FakeCMem(std::size_t count)
    {
        // Index and address are the same number, so a test can tell from c[12] which address will
        // turn up in the output.
        for (std::size_t i = 0; i < count; ++i)
            m_bits.push_back(std::make_unique<FakeCBit>(static_cast<std::int64_t>(i)));
    }
    // at() throws std::out_of_range for an index beyond the count, so a test that created too few
    // bits stops here instead of reading past the end.
    FakeCBit* operator[](std::size_t i) const { return m_bits.at(i).get(); }
    Vessan::ClassicalCondition condition(std::size_t i) const { return Vessan::ClassicalCondition(m_bits.at(i).get()); }

private:
    // Each bit has its own heap allocation, so pointers to it do not depend on where the vector
    // keeps its elements.
    std::vector<std::unique_ptr<FakeCBit>> m_bits;
};

// A machine without parts that reports fixed allocation counts.
class FakeMachine : public Vessan::QVM
{
public:
    // The counts are independent of the qubits and bits a program really uses; nothing here checks
    // one against the other.
    FakeMachine(std::size_t qubits, std::size_t cbits) : m_qubits(qubits), m_cbits(cbits) {}
    std::size_t getAllocateQubit() override { return m_qubits; }
    std::size_t getAllocateCMem() override { return m_cbits; }

private:
    std::size_t m_qubits;
    std::size_t m_cbits;
};

// Needs both bases: QNode lets it be pushed into a program, and the debug interface is what a walk
// hands to the visitor once the kind number says DEBUG_NODE. The save overrides leave their
// argument untouched.
class TestDebugNode : public Vessan::QNode, public Vessan::AbstractQDebugNode
{
public:
    int getNodeType() const override { return Vessan::DEBUG_NODE; }
    void saveStateVector(std::vector<std::complex<float>>&) override {}
    void saveStateVector(Vessan::QStat&) override {}
};

// Acts on no qubits and lists no operators. That is enough for code that looks at the node's kind
// and interface alone.
class TestNoiseNode : public Vessan::QNode, public Vessan::AbstractQNoiseNode
{
public:
    int getNodeType() const override { return Vessan::NOISE_NODE; }
    Vessan::QVec getQuBitVector() const override { return {}; }
    Vessan::QStat getOps() override { return {}; }
};

// A node reporting any kind number, implementing no kind's interface.
class OddNode : public Vessan::QNode
{
public:
    explicit OddNode(int type) : m_type(type) {}
    int getNodeType() const override { return m_type; }

private:
    int m_type;
};

// An if node with any branches, to reach code with branch kinds no QIfProg
// can hold.
struct BareIf : Vessan::QNode, Vessan::AbstractControlFlowNode
{
    // Null until a test assigns them. The setters below ignore their argument, so assigning these
    // members directly is what gives the node a branch.
    std::shared_ptr<Vessan::QNode> true_branch, false_branch;
    int getNodeType() const override { return Vessan::IF_NODE; }
    std::shared_ptr<Vessan::QNode> getTrueBranch() const override { return true_branch; }
    std::shared_ptr<Vessan::QNode> getFalseBranch() const override { return false_branch; }
    void setTrueBranch(Vessan::QProg) override {}
    void setFalseBranch(Vessan::QProg) override {}
    Vessan::ClassicalCondition getCExpr() const override
    {
        // The cast selects the constructor taking an expression; a plain nullptr could also match
        // the one taking a bit. The result is a condition whose expression is null, which the
        // Tavren writer refuses.
        return Vessan::ClassicalCondition(static_cast<Vessan::CExpr*>(nullptr));
    }
};

// Casts across from the gate interface to QNode, giving the same object that a list stores and a
// visitor records, so the two can be compared by address. The result is null if the implementation
// is not a QNode.
inline std::shared_ptr<Vessan::QNode> nodeOf(const Vessan::QGate& gate)
{
    return std::dynamic_pointer_cast<Vessan::QNode>(gate.getImplementationPtr());
}

// Goes through the implementation because the handle is not itself a node: Traversal refuses a
// filled QCircuit that is passed in its place.
inline std::shared_ptr<Vessan::QNode> nodeOf(const Vessan::QCircuit& circuit)
{
    return std::dynamic_pointer_cast<Vessan::QNode>(circuit.getImplementationPtr());
}

// The returned pointer shares ownership, so nodeOf(QProg()) stays valid after the temporary handle
// is gone.
inline std::shared_ptr<Vessan::QNode> nodeOf(const Vessan::QProg& prog)
{
    return std::dynamic_pointer_cast<Vessan::QNode>(prog.getImplementationPtr());
}

// The nodes of a list, first to last.
inline std::vector<std::shared_ptr<Vessan::QNode>> children(Vessan::AbstractNodeManager& list)
{
    // Holds shared pointers, so the nodes stay alive even if they are removed from the list
    // afterwards.
    std::vector<std::shared_ptr<Vessan::QNode>> nodes;
    for (auto it = list.getFirstNodeIter(); it != list.getEndNodeIter(); ++it)
        nodes.push_back(*it);
    return nodes;
}

// Keeps order and duplicates: qubits with addresses 7, 0, 7 give {7, 0, 7}.
inline std::vector<std::size_t> addresses(const Vessan::QVec& qubits)
{
    std::vector<std::size_t> result;
    for (auto* qubit : qubits)
        result.push_back(qubit->getQubitAddr());
    return result;
}

// Records each visit as (node, parent); descends into nothing by itself.
class RecordingVisitor : public Vessan::TraversalInterface<int>
{
public:
    // The pointers serve for identity and do not keep anything alive. Compare them while the
    // walked nodes still exist.
    struct Visit
    {
        const void* node;
        Vessan::QNode* parent;
        std::string kind;
    };
    std::vector<Visit> visits;

    // Adds one to the caller's counter, which is never reset here, so one counter can run on over
    // several walks.
    template <typename T>
    void record(const std::shared_ptr<T>& node, const std::shared_ptr<Vessan::QNode>& parent, const char* kind,
                int& calls)
    {
        ++calls;
        // The interface pointer and the QNode pointer of one object may differ in address when a
        // class has several bases. Casting to QNode first makes the stored address comparable with
        // what nodeOf returns.
        visits.push_back({std::dynamic_pointer_cast<Vessan::QNode>(node).get(), parent.get(), kind});
    }

    // The kind text names the overload that was called, which is how a test notices a node sent to
    // the wrong one.
    void execute(std::shared_ptr<Vessan::AbstractQDebugNode> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "debug", c);
    }
    void execute(std::shared_ptr<Vessan::AbstractQNoiseNode> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "noise", c);
    }
    void execute(std::shared_ptr<Vessan::AbstractClassicalProg> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "classical", c);
    }
    void execute(std::shared_ptr<Vessan::AbstractQuantumProgram> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "program", c);
    }
    void execute(std::shared_ptr<Vessan::AbstractQuantumCircuit> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "circuit", c);
    }
    // If and while nodes share this interface, so both are recorded as "flow" and the kind alone
    // does not tell them apart.
    void execute(std::shared_ptr<Vessan::AbstractControlFlowNode> n, std::shared_ptr<Vessan::QNode> p,
                 int& c) override
    {
        record(n, p, "flow", c);
    }
    void execute(std::shared_ptr<Vessan::AbstractQuantumReset> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "reset", c);
    }
    void execute(std::shared_ptr<Vessan::AbstractQuantumMeasure> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "measure", c);
    }
    void execute(std::shared_ptr<Vessan::AbstractQGateNode> n, std::shared_ptr<Vessan::QNode> p, int& c) override
    {
        record(n, p, "gate", c);
    }
};

} // namespace Vessan::program_test
