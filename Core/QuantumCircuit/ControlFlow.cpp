/*
 * Builds if and while nodes and lets programs use them through handles. A handle reads the
 * configured class name, has the matching factory create the node and then forwards calls to it
 * through impl, which throws when the handle is empty. A node keeps its condition and holds each
 * branch in an item of its own, so a branch can later be swapped for another. The creators are
 * registered during static initialization and must be in place before the first handle is built.
 */
#include "Core/QuantumCircuit/ControlFlow.h"

#include <stdexcept>
#include <utility>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

namespace {

// Both if creators share one name but go into separate maps: the parameter list of the lambda
// selects the registClass overload through its conversion to a function pointer. The lambdas must
// therefore capture nothing.
const bool kControlFlowRegistered = [] {
    auto& ifs = QIfFactory::getInstance();
    ifs.registClass("TavrenQIf", [](ClassicalCondition& c, QProg t) -> AbstractControlFlowNode* {
        return new TavrenQIf(c, std::move(t));
    });
    ifs.registClass("TavrenQIf", [](ClassicalCondition& c, QProg t, QProg f) -> AbstractControlFlowNode* {
        return new TavrenQIf(c, std::move(t), std::move(f));
    });
    QWhileFactory::getInstance().registClass("TavrenQWhile", [](ClassicalCondition& c, QProg b) -> AbstractControlFlowNode* {
        return new TavrenQWhile(c, std::move(b));
    });
    return true;
}();

// A new item holding the program's node; an empty program handle is refused
// by the item ("pNode is nullptr").
std::unique_ptr<Item> branchItem(const QProg& branch)
{
    auto item = std::make_unique<TavrenItem>();
    item->setNode(std::dynamic_pointer_cast<QNode>(branch.getImplementationPtr()));
    return item;
}

// Refuses a branch that holds the node itself: walks would never end.
std::unique_ptr<Item> branchItemFor(const QNode* owner, const QProg& branch)
{
    // The throw below comes before the caller assigns, so the old branch stays in place and the
    // new item is freed by its unique_ptr. Constructors use branchItem directly, since a node
    // still being built cannot be inside its own branch.
    std::unique_ptr<Item> item = branchItem(branch);
    if (containsNode(item->getNode(), owner))
        throw std::runtime_error("Error: Cann't inserte to node-self.");
    return item;
}

// A missing item reads as an empty pointer; this is how an if node made without a false branch
// answers getFalseBranch.
std::shared_ptr<QNode> nodeOf(const std::unique_ptr<Item>& item)
{
    return item ? item->getNode() : std::shared_ptr<QNode>();
}

} // namespace

// ---- handles ---------------------------------------------------------------

AbstractControlFlowNode& ControlFlowHandle::impl(const char* operation) const
{
    // The operation is passed in so that the error names the handle class and the public call, for
    // example Vessan::QIfProg::setTrueBranch, although the check sits in one shared place.
    if (!m_control_flow) {
        const std::string function = std::string("Vessan::") + m_handle_name + "::" + operation;
        VESSAN_THROW(std::runtime_error, function.c_str(), "Unknown internal error");
    }
    return *m_control_flow;
}

std::shared_ptr<QNode> ControlFlowHandle::getTrueBranch() const
{
    return impl("getTrueBranch").getTrueBranch();
}

std::shared_ptr<QNode> ControlFlowHandle::getFalseBranch() const
{
    return impl("getFalseBranch").getFalseBranch();
}

void ControlFlowHandle::setTrueBranch(QProg branch)
{
    impl("setTrueBranch").setTrueBranch(std::move(branch));
}

void ControlFlowHandle::setFalseBranch(QProg branch)
{
    impl("setFalseBranch").setFalseBranch(std::move(branch));
}

ClassicalCondition ControlFlowHandle::getCExpr() const
{
    return impl("getCExpr").getCExpr();
}

int ControlFlowHandle::getNodeType() const
{
    // AbstractControlFlowNode does not derive from QNode, so the type is reached by a cross-cast
    // on the implementation object. It works for TavrenQIf and TavrenQWhile because they inherit
    // both; an implementation that is not a QNode throws.
    auto* node = dynamic_cast<QNode*>(&impl("getNodeType"));
    if (node == nullptr) {
        const std::string function = std::string("Vessan::") + m_handle_name + "::getNodeType";
        VESSAN_THROW(std::runtime_error, function.c_str(), "Unknown internal error");
    }
    return node->getNodeType();
}

std::shared_ptr<AbstractControlFlowNode> ControlFlowHandle::getImplementationPtr() const
{
    // Called only for its check: an empty handle throws here instead of handing out a null
    // pointer.
    impl("getImplementationPtr");
    return m_control_flow;
}

QIfProg::QIfProg(ClassicalCondition condition, QProg true_branch, QProg false_branch) : ControlFlowHandle("QIfProg")
{
    const std::string name = ConfigMap::getInstance()["QIfProg"];
    // An unknown name throws inside the factory, so construction fails instead of leaving an empty
    // handle.
    m_control_flow.reset(
        QIfFactory::getInstance().getQIf(name, condition, std::move(true_branch), std::move(false_branch)));
}

QIfProg::QIfProg(ClassicalCondition condition, QProg true_branch) : ControlFlowHandle("QIfProg")
{
    const std::string name = ConfigMap::getInstance()["QIfProg"];
    m_control_flow.reset(QIfFactory::getInstance().getQIf(name, condition, std::move(true_branch)));
}

QWhileProg::QWhileProg(ClassicalCondition condition, QProg body) : ControlFlowHandle("QWhileProg")
{
    const std::string name = ConfigMap::getInstance()["QWhileProg"];
    m_control_flow.reset(QWhileFactory::getInstance().getQWhile(name, condition, std::move(body)));
}

QIfProg createIfProg(ClassicalCondition condition, QProg true_branch, QProg false_branch)
{
    return QIfProg(std::move(condition), std::move(true_branch), std::move(false_branch));
}

QIfProg createIfProg(ClassicalCondition condition, QProg true_branch)
{
    return QIfProg(std::move(condition), std::move(true_branch));
}

QWhileProg createWhileProg(ClassicalCondition condition, QProg body)
{
    return QWhileProg(std::move(condition), std::move(body));
}

// ---- TavrenQIf, TavrenQWhile -----------------------------------------------

TavrenQIf::TavrenQIf(ClassicalCondition condition, QProg true_branch, QProg false_branch)
    : m_condition(std::move(condition)), m_true_item(branchItem(true_branch)), m_false_item(branchItem(false_branch))
{
}

// m_false_item stays null for the life of such a node, since setFalseBranch replaces only an
// existing item.
TavrenQIf::TavrenQIf(ClassicalCondition condition, QProg true_branch)
    : m_condition(std::move(condition)), m_true_item(branchItem(true_branch))
{
}

// Releases the true branch before the false one; implicit member destruction would go in the
// reverse order of declaration.
TavrenQIf::~TavrenQIf()
{
    m_true_item.reset();
    m_false_item.reset();
}

std::shared_ptr<QNode> TavrenQIf::getTrueBranch() const
{
    return nodeOf(m_true_item);
}

std::shared_ptr<QNode> TavrenQIf::getFalseBranch() const
{
    return nodeOf(m_false_item);
}

void TavrenQIf::setTrueBranch(QProg branch)
{
    if (m_true_item)
        m_true_item = branchItemFor(this, branch);
}

void TavrenQIf::setFalseBranch(QProg branch)
{
    // Without a false item the call returns silently before the branch is examined, so an empty
    // program raises no error either.
    if (m_false_item)
        m_false_item = branchItemFor(this, branch);
}

TavrenQWhile::TavrenQWhile(ClassicalCondition condition, QProg body)
    : m_condition(std::move(condition)), m_body_item(branchItem(body))
{
}

TavrenQWhile::~TavrenQWhile()
{
    m_body_item.reset();
}

std::shared_ptr<QNode> TavrenQWhile::getTrueBranch() const
{
    return nodeOf(m_body_item);
}

std::shared_ptr<QNode> TavrenQWhile::getFalseBranch() const
{
    VESSAN_THROW(std::runtime_error, "Vessan::TavrenQWhile::getFalseBranch", "error");
}

void TavrenQWhile::setTrueBranch(QProg branch)
{
    if (m_body_item)
        m_body_item = branchItemFor(this, branch);
}

// ---- factories -------------------------------------------------------------

QIfFactory& QIfFactory::getInstance()
{
    static QIfFactory instance;
    return instance;
}

void QIfFactory::registClass(const std::string& name, TrueCreator creator)
{
    if (name.empty() || creator == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QIfFactory::registClass", "param error");
    // The two maps are independent and emplace ignores a repeated name. A class registered with
    // this creator alone cannot be made with a false branch, because that lookup uses the other
    // map.
    m_true_creators.emplace(name, creator);
}

void QIfFactory::registClass(const std::string& name, TrueFalseCreator creator)
{
    if (name.empty() || creator == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QIfFactory::registClass", "param error");
    m_true_false_creators.emplace(name, creator);
}

AbstractControlFlowNode* QIfFactory::getQIf(const std::string& name, ClassicalCondition& condition,
                                            QProg true_branch)
{
    // An empty name needs no test of its own: registClass refuses it, so the lookup fails and
    // throws.
    auto it = m_true_creators.find(name);
    if (it == m_true_creators.end())
        VESSAN_THROW(std::invalid_argument, "Vessan::QIfFactory::getQIf", "param error");
    return it->second(condition, std::move(true_branch));
}

AbstractControlFlowNode* QIfFactory::getQIf(const std::string& name, ClassicalCondition& condition,
                                            QProg true_branch, QProg false_branch)
{
    auto it = m_true_false_creators.find(name);
    if (it == m_true_false_creators.end())
        VESSAN_THROW(std::invalid_argument, "Vessan::QIfFactory::getQIf", "param error");
    return it->second(condition, std::move(true_branch), std::move(false_branch));
}

QWhileFactory& QWhileFactory::getInstance()
{
    static QWhileFactory instance;
    return instance;
}

void QWhileFactory::registClass(const std::string& name, Creator creator)
{
    if (name.empty())
        VESSAN_THROW(std::invalid_argument, "Vessan::QWhileFactory::registClass", "name is empty string");
    if (creator == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QWhileFactory::registClass", "method is a nullptr");
    m_creators.emplace(name, creator);
}

AbstractControlFlowNode* QWhileFactory::getQWhile(const std::string& name, ClassicalCondition& condition, QProg body)
{
    if (name.empty())
        VESSAN_THROW(std::invalid_argument, "Vessan::QWhileFactory::getQWhile", "class_name is empty string");
    auto it = m_creators.find(name);
    // An unregistered name is raised as runtime_error here, while the if factory uses
    // invalid_argument for the same case, so callers that catch by type have to handle both.
    if (it == m_creators.end())
        VESSAN_THROW(std::runtime_error, "Vessan::QWhileFactory::getQWhile", "Unknown internal error");
    return it->second(condition, std::move(body));
}

} // namespace Vessan
