#pragma once
// Classical control flow: if nodes (a condition, a true branch and an optional
// false branch) and while nodes (a condition and a body). The handles share
// one implementation made by class name.
#include <map>
#include <memory>
#include <string>

#include "Core/QuantumCircuit/ClassicalCondition.h"
#include "Core/QuantumCircuit/QNode.h"
#include "Core/QuantumCircuit/QNodeManager.h"
#include "Core/QuantumCircuit/QProgram.h"

namespace Vessan {

class AbstractControlFlowNode
{
public:
    // The true branch of an if node or the body of a while node; empty when absent.
    virtual std::shared_ptr<QNode> getTrueBranch() const = 0;
    virtual std::shared_ptr<QNode> getFalseBranch() const = 0;
    virtual void setTrueBranch(QProg branch) = 0;
    virtual void setFalseBranch(QProg branch) = 0;
    virtual ClassicalCondition getCExpr() const = 0;
    virtual ~AbstractControlFlowNode() = default;
};

// Shared by the if and while handles.
class ControlFlowHandle : public AbstractControlFlowNode
{
public:
    std::shared_ptr<QNode> getTrueBranch() const override;
    std::shared_ptr<QNode> getFalseBranch() const override;
    void setTrueBranch(QProg branch) override;
    void setFalseBranch(QProg branch) override;
    ClassicalCondition getCExpr() const override;
    int getNodeType() const;
    ClassicalCondition getCondition() const { return getCExpr(); }
    std::shared_ptr<AbstractControlFlowNode> getImplementationPtr() const;

protected:
    explicit ControlFlowHandle(const char* handle_name) : m_handle_name(handle_name) {}
    AbstractControlFlowNode& impl(const char* operation) const;

    std::shared_ptr<AbstractControlFlowNode> m_control_flow;

private:
    const char* m_handle_name;
};

class QIfProg : public ControlFlowHandle
{
public:
    // Implementations of the class configured for "QIfProg".
    QIfProg(ClassicalCondition condition, QProg true_branch, QProg false_branch);
    QIfProg(ClassicalCondition condition, QProg true_branch);
};

class QWhileProg : public ControlFlowHandle
{
public:
    // An implementation of the class configured for "QWhileProg".
    QWhileProg(ClassicalCondition condition, QProg body);
};

class TavrenQIf : public QNode, public AbstractControlFlowNode
{
public:
    TavrenQIf(ClassicalCondition condition, QProg true_branch, QProg false_branch);
    TavrenQIf(ClassicalCondition condition, QProg true_branch);
    ~TavrenQIf() override;

    int getNodeType() const override { return m_node_type; }
    std::shared_ptr<QNode> getTrueBranch() const override;
    std::shared_ptr<QNode> getFalseBranch() const override;
    // Replace an existing branch; a node made without a false branch never gets one.
    void setTrueBranch(QProg branch) override;
    void setFalseBranch(QProg branch) override;
    ClassicalCondition getCExpr() const override { return m_condition; }

private:
    ClassicalCondition m_condition;
    std::unique_ptr<Item> m_true_item;
    std::unique_ptr<Item> m_false_item;
    int m_node_type = IF_NODE;
};

class TavrenQWhile : public QNode, public AbstractControlFlowNode
{
public:
    TavrenQWhile(ClassicalCondition condition, QProg body);
    ~TavrenQWhile() override;

    int getNodeType() const override { return m_node_type; }
    std::shared_ptr<QNode> getTrueBranch() const override;
    // A while node has no false branch: always throws "error".
    std::shared_ptr<QNode> getFalseBranch() const override;
    void setTrueBranch(QProg branch) override;
    void setFalseBranch(QProg) override {}
    ClassicalCondition getCExpr() const override { return m_condition; }

private:
    int m_node_type = WHILE_NODE;
    ClassicalCondition m_condition;
    std::unique_ptr<Item> m_body_item;
};

class QIfFactory
{
public:
    using TrueCreator = AbstractControlFlowNode* (*)(ClassicalCondition&, QProg);
    using TrueFalseCreator = AbstractControlFlowNode* (*)(ClassicalCondition&, QProg, QProg);

    static QIfFactory& getInstance();

    void registClass(const std::string& name, TrueCreator creator);
    void registClass(const std::string& name, TrueFalseCreator creator);
    // An unregistered name throws "param error".
    AbstractControlFlowNode* getQIf(const std::string& name, ClassicalCondition& condition, QProg true_branch);
    AbstractControlFlowNode* getQIf(const std::string& name, ClassicalCondition& condition, QProg true_branch,
                                    QProg false_branch);

private:
    QIfFactory() = default;

    std::map<std::string, TrueCreator> m_true_creators;
    std::map<std::string, TrueFalseCreator> m_true_false_creators;
};

class QWhileFactory
{
public:
    using Creator = AbstractControlFlowNode* (*)(ClassicalCondition&, QProg);

    static QWhileFactory& getInstance();

    void registClass(const std::string& name, Creator creator);
    AbstractControlFlowNode* getQWhile(const std::string& name, ClassicalCondition& condition, QProg body);

private:
    QWhileFactory() = default;

    std::map<std::string, Creator> m_creators;
};

QIfProg createIfProg(ClassicalCondition condition, QProg true_branch, QProg false_branch);
QIfProg createIfProg(ClassicalCondition condition, QProg true_branch);
QWhileProg createWhileProg(ClassicalCondition condition, QProg body);

} // namespace Vessan
