/*
 * Wraps an expression tree as a condition, either making a bit leaf through CExprFactory or
 * holding a given tree. get_val walks the tree on each call, so assignments in it run again every
 * time.
 */
#include "Core/QuantumCircuit/ClassicalCondition.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"

namespace Vessan {

ClassicalCondition::ClassicalCondition(CBit* cbit)
{
    // A leaf on no bit would be dereferenced by every later use.
    if (cbit == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::ClassicalCondition::ClassicalCondition", "param error");
    m_expr.reset(CExprFactory::getInstance().makeFromCBit(cbit));
    if (!m_expr)
        VESSAN_THROW(std::runtime_error, "Vessan::ClassicalCondition::ClassicalCondition", "CExpr factory fails");
}

// A null expression is accepted here and reported only when get_val is called.
ClassicalCondition::ClassicalCondition(CExpr* expr) : m_expr(expr) {}

std::int64_t ClassicalCondition::get_val() const
{
    if (!m_expr)
        VESSAN_THROW(std::invalid_argument, "Vessan::ClassicalCondition::get_val", "expr is null");
    return m_expr->get_val();
}

} // namespace Vessan
