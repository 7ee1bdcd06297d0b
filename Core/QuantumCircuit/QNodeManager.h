#pragma once
// The ordered child list of a circuit or program: a circular doubly linked
// list of items around one sentinel, each item sharing ownership of a node.
#include <memory>

#include "Core/QuantumCircuit/NodeListLock.h"
#include "Core/QuantumCircuit/QNode.h"

namespace Vessan {

class Item
{
public:
    virtual Item* getNext() const = 0;
    virtual Item* getPre() const = 0;
    virtual std::shared_ptr<QNode> getNode() const = 0;
    virtual void setNext(Item* item) = 0;
    virtual void setPre(Item* item) = 0;
    virtual void setNode(std::shared_ptr<QNode> node) = 0;
    virtual ~Item() = default;
};

class TavrenItem : public Item
{
public:
    TavrenItem() = default;
    TavrenItem(const TavrenItem&) = delete;
    TavrenItem& operator=(const TavrenItem&) = delete;

    Item* getNext() const override { return m_next; }
    Item* getPre() const override { return m_pre; }
    std::shared_ptr<QNode> getNode() const override { return m_node; }
    void setNext(Item* item) override { m_next = item; }
    void setPre(Item* item) override { m_pre = item; }
    // An empty node throws "pNode is nullptr".
    void setNode(std::shared_ptr<QNode> node) override;

private:
    Item* m_next = nullptr;
    Item* m_pre = nullptr;
    std::shared_ptr<QNode> m_node;
};

// A position in a node list. Owns nothing: it dangles once its item is deleted.
class NodeIter
{
public:
    NodeIter() = default;
    explicit NodeIter(Item* item) : m_item(item) {}

    bool operator==(const NodeIter& other) const { return m_item == other.m_item; }
    bool operator!=(const NodeIter& other) const { return m_item != other.m_item; }
    // The node at the position; empty for an empty iterator or the sentinel.
    std::shared_ptr<QNode> operator*() const;
    NodeIter& operator++();
    NodeIter operator++(int);
    NodeIter& operator--();
    NodeIter getNextIter() const;
    NodeIter getPreIter() const;

    Item* getPCur() const { return m_item; }
    void setPCur(Item* item) { m_item = item; }

private:
    Item* m_item = nullptr;
};

// The node-list part shared by the circuit and program interfaces.
class AbstractNodeManager
{
public:
    virtual ~AbstractNodeManager() = default;
    virtual NodeIter getFirstNodeIter() = 0;
    virtual NodeIter getLastNodeIter() = 0;
    virtual NodeIter getEndNodeIter() = 0;
    virtual NodeIter getHeadNodeIter() = 0;
    virtual NodeIter insertQNode(const NodeIter& perIter, std::shared_ptr<QNode> node) = 0;
    virtual NodeIter deleteQNode(NodeIter& target_iter) = 0;
    virtual void pushBackNode(std::shared_ptr<QNode> node) = 0;
    // pushBackNode for a list that no other list or branch holds (only the
    // caller's handle does): it cannot lie below the node, so the search for a
    // cycle is left out.
    virtual void pushBackNodeUnshared(std::shared_ptr<QNode> node) { pushBackNode(std::move(node)); }
};

// Throws std::runtime_error(message), its location line naming "<handle>::<method>".
[[noreturn]] void throwAtHandle(const char* handle, const char* method, const char* message);

// The node-list calls of a circuit or program handle, passed on to the list the
// handle holds. Interface is the handle's abstract class, Name the handle's name
// in error messages ("Vessan::QProg"); heldList() is the held list or null.
template <class Interface, const char* Name>
class NodeListHandle : public Interface
{
public:
    NodeIter getFirstNodeIter() override { return held("getFirstNodeIter").getFirstNodeIter(); }
    NodeIter getLastNodeIter() override { return held("getLastNodeIter").getLastNodeIter(); }
    NodeIter getEndNodeIter() override { return held("getEndNodeIter").getEndNodeIter(); }
    NodeIter getHeadNodeIter() override { return held("getHeadNodeIter").getHeadNodeIter(); }
    NodeIter insertQNode(const NodeIter& perIter, std::shared_ptr<QNode> node) override
    {
        if (!node)
            throwAtHandle(Name, "insertQNode", "node is nullptr");
        return held("insertQNode").insertQNode(perIter, std::move(node));
    }
    NodeIter deleteQNode(NodeIter& target_iter) override { return held("deleteQNode").deleteQNode(target_iter); }
    void pushBackNode(std::shared_ptr<QNode> node) override
    {
        if (!node)
            throwAtHandle(Name, "pushBackNode", "node is null");
        held("pushBackNode").pushBackNode(std::move(node));
    }

protected:
    virtual Interface* heldList() const = 0;

    // The held list; a handle without one throws "Unknown internal error".
    Interface& held(const char* method) const
    {
        Interface* list = heldList();
        if (list == nullptr)
            throwAtHandle(Name, method, "Unknown internal error");
        return *list;
    }
};

// Appends through the handle that holds the list: when that handle is its only
// holder, the list lies in no other list or branch and the cycle search is left out.
template <class List>
void pushBackThroughHandle(const std::shared_ptr<List>& list, std::shared_ptr<QNode> node)
{
    if (list.use_count() == 1)
        list->pushBackNodeUnshared(std::move(node));
    else
        list->pushBackNode(std::move(node));
}

class QNodeManager
{
public:
    // The owner is the circuit or program holding the list (not owned).
    explicit QNodeManager(const QNode* owner);
    QNodeManager(const QNodeManager&) = delete;
    QNodeManager& operator=(const QNodeManager&) = delete;
    ~QNodeManager();

    NodeIter getFirstNodeIter();
    NodeIter getLastNodeIter();
    NodeIter getEndNodeIter() { return NodeIter(m_end); }
    NodeIter getHeadNodeIter() { return NodeIter(m_head); }

    // ownerHeld false: nothing holds the owner, so only the node itself is
    // compared with it (see pushBackNodeUnshared).
    void push_back_node(std::shared_ptr<QNode> node, bool ownerHeld = true);
    // Inserts after perIter; the head (= end) iterator puts the node first.
    NodeIter insert_QNode(const NodeIter& perIter, std::shared_ptr<QNode> node);
    // Removes the item; returns the position before it and empties target_iter.
    NodeIter delete_QNode(NodeIter& target_iter);
    void clear();

private:
    // Refuses the owner itself and any node that holds the owner somewhere
    // below it: either would make the node graph cyclic.
    void checkNotCyclic(const std::shared_ptr<QNode>& node) const;
    // True when the item is linked in this list (read under the caller's lock).
    bool holds(const Item* item) const;

    const QNode* m_owner;
    Item* m_head;
    Item* m_end;
    NodeListLock m_lock;
};

// True when target is root or is reached from root through node lists and
// control-flow branches. Each shared node is looked at once.
bool containsNode(const std::shared_ptr<QNode>& root, const QNode* target);

} // namespace Vessan
