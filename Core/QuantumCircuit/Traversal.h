#pragma once
// Program walks: the visitor interface with one execute operation per node
// kind, and the walks that hand every child of a circuit or program to it.
#include <memory>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/ClassicalProgram.h"
#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QGate.h"
#include "Core/QuantumCircuit/QNoiseNode.h"
#include "Core/QuantumCircuit/QProgram.h"
#include "Core/QuantumCircuit/QReset.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "Core/VirtualQuantumProcessor/QDebugNode.h"

namespace Vessan {

// A visitor carrying the extra arguments Args (by reference) through a walk.
// Each execute takes the node, then its parent (empty at the top of a walk).
template <typename... Args>
class TraversalInterface
{
public:
    virtual void execute(std::shared_ptr<AbstractQDebugNode> node, std::shared_ptr<QNode> parent, Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractQNoiseNode> node, std::shared_ptr<QNode> parent, Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractClassicalProg> node, std::shared_ptr<QNode> parent,
                         Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractQuantumProgram> node, std::shared_ptr<QNode> parent,
                         Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractQuantumCircuit> node, std::shared_ptr<QNode> parent,
                         Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractControlFlowNode> node, std::shared_ptr<QNode> parent,
                         Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractQuantumReset> node, std::shared_ptr<QNode> parent,
                         Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractQuantumMeasure> node, std::shared_ptr<QNode> parent,
                         Args&... args) = 0;
    virtual void execute(std::shared_ptr<AbstractQGateNode> node, std::shared_ptr<QNode> parent, Args&... args) = 0;

protected:
    // Visitors are made and destroyed as their own class, never through this one.
    ~TraversalInterface() = default;
};

class Traversal
{
    // Keeps the extra arguments out of template deduction: they are taken
    // from the visitor's type.
    template <typename T>
    struct Same
    {
        using type = T;
    };

public:
    // Visits the circuit's children in order; last first when reverse_on_dagger
    // is set and the circuit is daggered.
    template <typename... Args>
    static void traversal(std::shared_ptr<AbstractQuantumCircuit> circuit, bool reverse_on_dagger,
                          TraversalInterface<Args...>& visitor, typename Same<Args>::type&... args)
    {
        if (!circuit)
            VESSAN_THROW(std::invalid_argument, "Vessan::Traversal::traversal", "pQCircuit is nullptr");
        if (circuit->getFirstNodeIter() == circuit->getEndNodeIter())
            return;
        auto parent = std::dynamic_pointer_cast<QNode>(circuit);
        if (!parent)
            VESSAN_THROW(std::runtime_error, "Vessan::Traversal::traversal", "Unknown internal error");
        if (reverse_on_dagger && circuit->isDagger())
            backward(*circuit, parent, visitor, args...);
        else
            forward(*circuit, parent, visitor, args...);
    }

    // Visits the program's children first to last.
    template <typename... Args>
    static void traversal(std::shared_ptr<AbstractQuantumProgram> prog, TraversalInterface<Args...>& visitor,
                          typename Same<Args>::type&... args)
    {
        if (!prog)
            VESSAN_THROW(std::invalid_argument, "Vessan::Traversal::traversal", "param error");
        if (prog->getFirstNodeIter() == prog->getEndNodeIter())
            return;
        auto parent = std::dynamic_pointer_cast<QNode>(prog);
        if (!parent)
            VESSAN_THROW(std::invalid_argument, "Vessan::Traversal::traversal", "pNode is nullptr");
        forward(*prog, parent, visitor, args...);
    }

    // Visits the program's children last to first.
    template <typename... Args>
    static void traversal_reverse(std::shared_ptr<AbstractQuantumProgram> prog, TraversalInterface<Args...>& visitor,
                                  typename Same<Args>::type&... args)
    {
        if (!prog)
            VESSAN_THROW(std::invalid_argument, "Vessan::Traversal::traversal_reverse", "param error");
        NodeIter it = prog->getLastNodeIter();
        const NodeIter head = prog->getHeadNodeIter();
        if (it == head)
            return;
        auto parent = std::dynamic_pointer_cast<QNode>(prog);
        if (!parent)
            VESSAN_THROW(std::invalid_argument, "Vessan::Traversal::traversal_reverse", "pNode is nullptr");
        while (it != head) {
            NodeIter previous = it.getPreIter();
            traversalByType(*it, parent, visitor, args...);
            it = previous;
        }
    }

    // Calls the visitor's execute for the node's kind.
    template <typename... Args>
    static void traversalByType(std::shared_ptr<QNode> node, std::shared_ptr<QNode> parent,
                                TraversalInterface<Args...>& visitor, typename Same<Args>::type&... args)
    {
        if (!node)
            VESSAN_THROW(std::runtime_error, "Vessan::Traversal::traversalByType", "Unknown internal error");
        switch (node->getNodeType()) {
        case GATE_NODE:
            return visitor.execute(as<AbstractQGateNode>(node), parent, args...);
        case CIRCUIT_NODE:
            return visitor.execute(as<AbstractQuantumCircuit>(node), parent, args...);
        case PROG_NODE:
            return visitor.execute(as<AbstractQuantumProgram>(node), parent, args...);
        case MEASURE_NODE:
            return visitor.execute(as<AbstractQuantumMeasure>(node), parent, args...);
        case WHILE_NODE:
        case IF_NODE:
            return visitor.execute(as<AbstractControlFlowNode>(node), parent, args...);
        case CLASSICAL_PROG_NODE:
            return visitor.execute(as<AbstractClassicalProg>(node), parent, args...);
        case RESET_NODE:
            return visitor.execute(as<AbstractQuantumReset>(node), parent, args...);
        case NOISE_NODE:
            return visitor.execute(as<AbstractQNoiseNode>(node), parent, args...);
        case DEBUG_NODE:
            return visitor.execute(as<AbstractQDebugNode>(node), parent, args...);
        case UNDEFINED_NODE:
            VESSAN_THROW(std::invalid_argument, "Vessan::Traversal::traversalByType", "param error");
        default:
            VESSAN_THROW(std::runtime_error, "Vessan::Traversal::traversalByType", "iNodeType error");
        }
    }

private:
    template <typename Interface>
    static std::shared_ptr<Interface> as(const std::shared_ptr<QNode>& node)
    {
        auto result = std::dynamic_pointer_cast<Interface>(node);
        if (!result)
            VESSAN_THROW(std::runtime_error, "Vessan::Traversal::traversalByType", "Unknown internal error");
        return result;
    }

    // The next position is taken before each visit, so a visit may remove
    // its own node and the walk still reaches the rest.
    template <typename... Args>
    static void forward(AbstractNodeManager& list, const std::shared_ptr<QNode>& parent,
                        TraversalInterface<Args...>& visitor, Args&... args)
    {
        NodeIter it = list.getFirstNodeIter();
        const NodeIter end = list.getEndNodeIter();
        while (it != end) {
            NodeIter next = it.getNextIter();
            traversalByType(*it, parent, visitor, args...);
            it = next;
        }
    }

    // The previous position is taken before each visit, as in the forward walk.
    template <typename... Args>
    static void backward(AbstractNodeManager& list, const std::shared_ptr<QNode>& parent,
                         TraversalInterface<Args...>& visitor, Args&... args)
    {
        NodeIter it = list.getLastNodeIter();
        if (!*it)
            return;
        while (it != list.getHeadNodeIter()) {
            if (it.getPCur() == nullptr)
                return;
            NodeIter previous = it.getPreIter();
            traversalByType(*it, parent, visitor, args...);
            it = previous;
        }
    }
};

} // namespace Vessan
