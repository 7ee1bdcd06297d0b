#pragma once
// Classical program nodes: an expression evaluated as a program step, so that
// the assignments inside it write classical bits.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "Core/QuantumCircuit/QNode.h"

namespace Vessan {

class AbstractClassicalProg
{
public:
    virtual ~AbstractClassicalProg() = default;
    virtual std::shared_ptr<CExpr> getExpr() const = 0;
    virtual std::int64_t get_val() = 0;
};

class ClassicalProg : public AbstractClassicalProg
{
public:
    // An implementation of the class configured for "ClassicalProg"; the
    // handle stays empty when that class is not registered.
    ClassicalProg(ClassicalCondition& condition);

    std::shared_ptr<CExpr> getExpr() const override;
    std::int64_t get_val() override;
    std::shared_ptr<AbstractClassicalProg> getImplementationPtr() const;

private:
    std::shared_ptr<AbstractClassicalProg> m_classical_prog;
};

class TavrenClassicalProg : public QNode, public AbstractClassicalProg
{
public:
    // Shares the condition's expression.
    explicit TavrenClassicalProg(ClassicalCondition& condition) : m_expr(condition.getExpr()) {}

    int getNodeType() const override { return m_node_type; }
    std::shared_ptr<CExpr> getExpr() const override { return m_expr; }
    std::int64_t get_val() override;

private:
    std::shared_ptr<CExpr> m_expr;
    int m_node_type = CLASSICAL_PROG_NODE;
};

class ClassicalProgFactory
{
public:
    using Creator = AbstractClassicalProg* (*)(ClassicalCondition&);

    static ClassicalProgFactory& getInstance();

    void registClass(const std::string& name, Creator creator);
    // Null when the name is not registered; an empty name throws "param error".
    AbstractClassicalProg* getClassicalProgm(const std::string& name, ClassicalCondition& condition);

private:
    ClassicalProgFactory() = default;

    std::map<std::string, Creator> m_creators;
};

} // namespace Vessan
