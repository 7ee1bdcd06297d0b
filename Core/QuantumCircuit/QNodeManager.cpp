/*
 * Links child nodes into a ring of items around one sentinel, which serves as both the head and
 * the end position. An insertion first searches below the new node for the list's owner, then
 * builds the item, and takes the exclusive lock just for the linking, so a refused node leaves the
 * ring as it was. Removal and clearing take the same lock, while iterators step from item to item
 * without it.
 */
#include "Core/QuantumCircuit/QNodeManager.h"

#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCircuit/ControlFlow.h"

namespace Vessan {

// Joins the two names for the location line: "Vessan::QProg" and "clear" give
// "Vessan::QProg::clear".
void throwAtHandle(const char* handle, const char* method, const char* message)
{
    const std::string function = std::string(handle) + "::" + method;
    VESSAN_THROW(std::runtime_error, function.c_str(), message);
}

namespace {

const char* const kSelfInsertion = "Error: Cann't inserte to node-self.";

// The kinds that appendChildren can open. The two must agree, or containsNode would take a node
// with children for a leaf and miss what lies below it.
bool hasChildren(int type)
{
    return type == CIRCUIT_NODE || type == PROG_NODE || type == IF_NODE || type == WHILE_NODE;
}

// The direct children of a node: list items of circuits and programs, the
// branches of if and while nodes.
void appendChildren(const std::shared_ptr<QNode>& node, std::vector<std::shared_ptr<QNode>>& out)
{
    const int type = node->getNodeType();
    if (type == CIRCUIT_NODE || type == PROG_NODE) {
        auto* list = dynamic_cast<AbstractNodeManager*>(node.get());
        if (list == nullptr)
            return;
        for (NodeIter it = list->getFirstNodeIter(), end = list->getEndNodeIter(); it != end; ++it)
            if (auto child = *it)
                out.push_back(std::move(child));
    } else if (type == IF_NODE || type == WHILE_NODE) {
        auto* flow = dynamic_cast<AbstractControlFlowNode*>(node.get());
        if (flow == nullptr)
            return;
        if (auto branch = flow->getTrueBranch())
            out.push_back(std::move(branch));
        // A while node has its body as the true branch and no second one to ask for.
        if (type == IF_NODE)
            if (auto branch = flow->getFalseBranch())
                out.push_back(std::move(branch));
    }
}

} // namespace

bool containsNode(const std::shared_ptr<QNode>& root, const QNode* target)
{
    if (!root)
        return false;
    if (root.get() == target)
        return true;
    if (!hasChildren(root->getNodeType()))
        return false;   // a leaf: nothing below it
    // Leaves are only compared on the way; the nodes with children are queued
    // and remembered, so that a shared one is opened once.
    std::vector<std::shared_ptr<QNode>> pending{root};
    // The root counts as seen from the start, so a path that leads back to it does not open it
    // again.
    std::unordered_set<const QNode*> seen{root.get()};
    std::vector<std::shared_ptr<QNode>> children;
    while (!pending.empty()) {
        std::shared_ptr<QNode> node = std::move(pending.back());
        pending.pop_back();
        children.clear();
        appendChildren(node, children);
        for (std::shared_ptr<QNode>& child : children) {
            // The comparison comes before the seen check, so leaves are matched too. If a program
            // holds the same circuit twice, both entries are compared, but insert reports true for
            // the first one alone and the circuit is queued once.
            if (child.get() == target)
                return true;
            if (hasChildren(child->getNodeType()) && seen.insert(child.get()).second)
                pending.push_back(std::move(child));
        }
    }
    return false;
}

// ---- TavrenItem, NodeIter --------------------------------------------------

void TavrenItem::setNode(std::shared_ptr<QNode> node)
{
    if (!node)
        VESSAN_THROW(std::invalid_argument, "Vessan::TavrenItem::setNode", "pNode is nullptr");
    m_node = std::move(node);
}

std::shared_ptr<QNode> NodeIter::operator*() const
{
    return m_item ? m_item->getNode() : std::shared_ptr<QNode>();
}

// Steps wrap around the ring: from the last item to the sentinel, and from there to the first item
// again. A loop therefore has to stop at the end iterator. An empty iterator stays empty.
NodeIter& NodeIter::operator++()
{
    if (m_item)
        m_item = m_item->getNext();
    return *this;
}

NodeIter NodeIter::operator++(int)
{
    NodeIter old = *this;
    ++*this;
    return old;
}

// From the end iterator this reaches the last item, or the sentinel again when the list is empty.
NodeIter& NodeIter::operator--()
{
    if (m_item)
        m_item = m_item->getPre();
    return *this;
}

NodeIter NodeIter::getNextIter() const
{
    return NodeIter(m_item ? m_item->getNext() : nullptr);
}

NodeIter NodeIter::getPreIter() const
{
    return NodeIter(m_item ? m_item->getPre() : nullptr);
}

// ---- QNodeManager ----------------------------------------------------------

QNodeManager::QNodeManager(const QNode* owner) : m_owner(owner)
{
    // The sentinel linked to itself is the empty list: first and end position are then equal, and
    // the linking code needs no case for a missing neighbour.
    m_head = new TavrenItem();
    m_head->setNext(m_head);
    m_head->setPre(m_head);
    m_end = m_head;
}

QNodeManager::~QNodeManager()
{
    Item* item = m_head->getNext();
    while (item != m_head) {
        // The link is read before its item is deleted. The sentinel goes last because it is the
        // mark that ends the loop.
        Item* next = item->getNext();
        delete item;
        item = next;
    }
    delete m_head;
}

NodeIter QNodeManager::getFirstNodeIter()
{
    std::shared_lock<NodeListLock> guard(m_lock);
    return NodeIter(m_head->getNext());
}

NodeIter QNodeManager::getLastNodeIter()
{
    std::shared_lock<NodeListLock> guard(m_lock);
    return NodeIter(m_head->getPre());
}

void QNodeManager::checkNotCyclic(const std::shared_ptr<QNode>& node) const
{
    // The search runs downwards from the new node. If circuit A already holds circuit B, adding A
    // to B finds B below A and is refused, since shared ownership in a loop would never be
    // released.
    if (node.get() == m_owner || containsNode(node, m_owner))
        throw std::runtime_error(kSelfInsertion);
}

bool QNodeManager::holds(const Item* item) const
{
    // Starts behind the sentinel, so the sentinel itself yields false. The scan is linear in the
    // length of the list.
    for (const Item* cur = m_head->getNext(); cur != m_end; cur = cur->getNext())
        if (cur == item)
            return true;
    return false;
}

void QNodeManager::push_back_node(std::shared_ptr<QNode> node, bool ownerHeld)
{
    if (!node)
        VESSAN_THROW(std::runtime_error, "Vessan::QNodeManager::push_back_node", "node is null");
    if (ownerHeld)
        checkNotCyclic(node);
    else if (node.get() == m_owner)
        throw std::runtime_error(kSelfInsertion);
    auto item = std::make_unique<TavrenItem>();
    item->setNode(std::move(node));

    std::unique_lock<NodeListLock> guard(m_lock);
    // With sentinel S and one item A, last is A: the new item gets A before it and S after it,
    // then A and S are pointed at the new item. In an empty list last is S itself and the same
    // four steps hold.
    Item* last = m_end->getPre();
    item->setNext(m_end);
    item->setPre(last);
    last->setNext(item.get());
    m_end->setPre(item.get());
    // Ownership passes to the ring once all four links are set.
    item.release();
}

NodeIter QNodeManager::insert_QNode(const NodeIter& perIter, std::shared_ptr<QNode> node)
{
    checkNotCyclic(node);
    auto item = std::make_unique<TavrenItem>();
    item->setNode(std::move(node));

    std::unique_lock<NodeListLock> guard(m_lock);
    Item* prev = perIter.getPCur();
    // The sentinel is let through here because holds() does not count it. In a list A, B,
    // inserting at A gives A, new, B; inserting at the sentinel gives new, A, B.
    if (prev != m_head) {
        if (prev == nullptr)
            VESSAN_THROW(std::runtime_error, "Vessan::QNodeManager::insert_QNode", "Unknown internal error");
        if (!holds(prev))
            VESSAN_THROW(std::runtime_error, "Vessan::QNodeManager::insert_QNode", "The perIter is not in the qprog");
    }
    Item* next = prev->getNext();
    item->setPre(prev);
    item->setNext(next);
    next->setPre(item.get());
    prev->setNext(item.get());
    return NodeIter(item.release());
}

NodeIter QNodeManager::delete_QNode(NodeIter& target_iter)
{
    std::unique_lock<NodeListLock> guard(m_lock);
    Item* item = target_iter.getPCur();
    if (item == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::QNodeManager::delete_QNode", "Unknown internal error");
    // This also refuses the head or end iterator, so the sentinel cannot be deleted.
    if (!holds(item))
        VESSAN_THROW(std::runtime_error, "Vessan::QNodeManager::delete_QNode",
                     "The target_iter is not in the qprogget_iter");
    Item* prev = item->getPre();
    Item* next = item->getNext();
    if (prev == nullptr || next == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::QNodeManager::delete_QNode", "Unknown internal error");
    prev->setNext(next);
    next->setPre(prev);
    delete item;
    target_iter.setPCur(nullptr);
    // When the first item was removed this is the sentinel, and one step forward gives the new
    // first item. A loop that deletes while walking can go on with ++ on the result.
    return NodeIter(prev);
}

void QNodeManager::clear()
{
    std::unique_lock<NodeListLock> guard(m_lock);
    while (m_head->getNext() != m_head) {
        Item* first = m_head->getNext();
        // The first item is taken out of the ring before it is deleted, so the ring is closed
        // after each round, until the sentinel points to itself.
        m_head->setNext(first->getNext());
        first->getNext()->setPre(m_head);
        delete first;
    }
}

} // namespace Vessan
