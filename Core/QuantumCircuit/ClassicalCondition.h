#pragma once
// The value type passed around for classical bits and conditions: a shared
// owner of one classical expression tree.
#include <cstdint>
#include <memory>

#include "Core/QuantumCircuit/CExpr.h"

namespace Vessan {

class ClassicalCondition
{
public:
    // A classical-bit leaf of the configured expression class.
    ClassicalCondition(CBit* cbit);
    // Takes ownership of the tree.
    ClassicalCondition(CExpr* expr);

    std::int64_t get_val() const;
    std::shared_ptr<CExpr> getExpr() const { return m_expr; }

private:
    std::shared_ptr<CExpr> m_expr;
};

} // namespace Vessan
