#pragma once
// A question asked of every node of a program tree below its circuits and programs.
#include <memory>

#include "Core/QuantumCircuit/QNode.h"
#include "Core/QuantumCircuit/QNodeManager.h"

namespace Vessan {

// True when accept(type) holds for the type of every node that is not a circuit or
// program, those being walked into; a null node, or a list that cannot be walked, is false.
template <class Accept>
bool everyLeaf(const std::shared_ptr<QNode>& node, Accept accept)
{
    if (!node)
        return false;
    const int type = node->getNodeType();
    if (type != CIRCUIT_NODE && type != PROG_NODE)
        return accept(type);
    auto* list = dynamic_cast<AbstractNodeManager*>(node.get());
    if (!list)
        return false;
    for (NodeIter it = list->getFirstNodeIter(); it != list->getEndNodeIter(); ++it)
        if (!everyLeaf(*it, accept))
            return false;
    return true;
}

} // namespace Vessan
