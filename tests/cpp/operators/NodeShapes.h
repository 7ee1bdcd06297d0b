#pragma once
// Shapes of the coefficient nodes that operator code builds.
#include "Core/Variational/Expression/var.h"

namespace OperatorTests {

// node is multiply(part, leaf -1.0): one part's sign flipped on its own.
inline bool isPartTimesMinusOne(const Vessan::Variational::var& node, const Vessan::Variational::var& part)
{
    const auto& operands = node.children();
    return node.pimpl->m_op == Vessan::Variational::op_type::multiply && operands.size() == 2 &&
           operands[0] == part && operands[1].child_count() == 0 && operands[1].scalar() == -1.0;
}

} // namespace OperatorTests
