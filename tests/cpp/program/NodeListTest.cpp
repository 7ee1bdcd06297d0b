/*
 * Checks the linked node list behind programs and circuits: positions, insertion, deletion,
 * refusals, release of nodes and behaviour under several threads. The list is a ring closed by a
 * head item without a node, so the head also serves as the end position, and several expectations
 * follow from that. Most tests edit a list and then walk its links to confirm that it is still
 * whole. One test works on whole programs to show that insertions creating a cycle are refused,
 * and the last two exercise the lock alone and concurrent edits.
 */
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/ControlFlow.h"
#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QNodeManager.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

// Each call makes a distinct node, so tests can tell entries apart by pointer.
std::shared_ptr<QNode> leaf()
{
    return std::make_shared<OddNode>(CLASSICAL_PROG_NODE);
}

// Collects raw pointers in list order, which allows one comparison against an expected sequence
// without adding owners to the nodes.
std::vector<QNode*> listed(QNodeManager& list)
{
    std::vector<QNode*> nodes;
    for (NodeIter it = list.getFirstNodeIter(); it != list.getEndNodeIter(); ++it)
        nodes.push_back((*it).get());
    return nodes;
}

// The links agree in both directions and the sentinel closes the ring.
bool linksConsistent(QNodeManager& list, std::size_t expected_items)
{
    std::size_t count = 0;
    Item* head = list.getHeadNodeIter().getPCur();
    for (Item* item = head->getNext(); item != head; item = item->getNext()) {
        // Each item must be the predecessor of its successor and must hold a node. Only the head,
        // which the loop does not visit, may be without one.
        if (item->getNext()->getPre() != item || !item->getNode())
            return false;
        ++count;
    }
    // For an empty list the loop body does not run, and the head must then be its own neighbour on
    // both sides.
    return count == expected_items && head->getNext()->getPre() == head;
}

} // namespace

TEST(NodeList, EmptyListPositionsCoincide)
{
    OddNode owner(PROG_NODE);
    QNodeManager list(&owner);
    // With no items the head is its own successor and predecessor, so first, last, head and end
    // are all the same position.
    EXPECT_EQ(list.getFirstNodeIter(), list.getHeadNodeIter());
    EXPECT_EQ(list.getLastNodeIter(), list.getEndNodeIter());
    EXPECT_EQ(list.getHeadNodeIter(), list.getEndNodeIter());
    EXPECT_FALSE(*list.getFirstNodeIter());
    NodeIter empty;
    EXPECT_FALSE(*empty);
    // An iterator that refers to no item stays empty when advanced, so stepping it does not
    // dereference a null item.
    EXPECT_EQ(++empty, NodeIter());
    EXPECT_EQ(empty.getNextIter(), NodeIter());
}

TEST(NodeList, InsertPositions)
{
    OddNode owner(PROG_NODE);
    QNodeManager list(&owner);
    auto a = leaf(), b = leaf(), c = leaf(), d = leaf();
    NodeIter at_a = list.insert_QNode(list.getHeadNodeIter(), a);
    EXPECT_EQ((*at_a).get(), a.get());
    list.insert_QNode(list.getLastNodeIter(), b);   // appends
    list.insert_QNode(list.getEndNodeIter(), c);    // end is the head: goes first
    list.insert_QNode(at_a, d);                     // after a, before b
    // The list grows as [a], [a, b], [c, a, b] and finally [c, a, d, b]. Insertion places the node
    // after the given position, and at_a stays usable although other items were inserted in
    // between.
    EXPECT_EQ(listed(list), (std::vector<QNode*>{c.get(), a.get(), d.get(), b.get()}));
    EXPECT_TRUE(linksConsistent(list, 4));
}

TEST(NodeList, DeleteReturnsPreviousAndEmptiesIterator)
{
    OddNode owner(PROG_NODE);
    QNodeManager list(&owner);
    auto a = leaf(), b = leaf();
    list.push_back_node(a);
    list.push_back_node(b);
    NodeIter second = list.getLastNodeIter();
    // The iterator is passed as a named variable because delete_QNode resets it, so it cannot be
    // used afterwards to reach the removed item. The returned position is the one to continue
    // from.
    NodeIter before = list.delete_QNode(second);
    EXPECT_EQ((*before).get(), a.get());
    EXPECT_EQ(second, NodeIter());
    NodeIter only = list.getFirstNodeIter();
    // The item before the only entry is the head, so that is the position returned.
    EXPECT_EQ(list.delete_QNode(only), list.getHeadNodeIter());
    EXPECT_EQ(list.getFirstNodeIter(), list.getEndNodeIter());
    EXPECT_TRUE(linksConsistent(list, 0));
}

TEST(NodeList, RefusalsLeaveListUsable)
{
    OddNode owner(PROG_NODE), other_owner(PROG_NODE);
    QNodeManager list(&owner), other(&other_owner);
    list.push_back_node(leaf());
    other.push_back_node(leaf());
    // The owner lives on the stack, so the shared pointer gets a deleter that does nothing. A
    // default one would try to free it.
    std::shared_ptr<QNode> self(&owner, [](QNode*) {});
    const std::string del = "Vessan::QNodeManager::delete_QNode ";
    const std::string ins = "Vessan::QNodeManager::insert_QNode ";
    // Each edit must throw before changing any links. An iterator from another list is refused
    // just like the head, while an empty iterator gives a different message.
    const Refusal runtime_cases[] = {
        {"delete head", [&] { NodeIter it = list.getHeadNodeIter(); list.delete_QNode(it); },
         "The target_iter is not in the qprogget_iter", {del + "The target_iter is not in the qprogget_iter"}},
        {"delete foreign", [&] { NodeIter it = other.getFirstNodeIter(); list.delete_QNode(it); },
         "The target_iter is not in the qprogget_iter", {del + "The target_iter is not in the qprogget_iter"}},
        {"delete empty", [&] { NodeIter it; list.delete_QNode(it); }, "Unknown internal error",
         {del + "Unknown internal error"}},
        {"insert foreign", [&] { list.insert_QNode(other.getFirstNodeIter(), leaf()); },
         "The perIter is not in the qprog", {ins + "The perIter is not in the qprog"}},
        {"insert empty iterator", [&] { list.insert_QNode(NodeIter(), leaf()); }, "Unknown internal error",
         {ins + "Unknown internal error"}},
        {"push null", [&] { list.push_back_node(nullptr); }, "node is null",
         {"Vessan::QNodeManager::push_back_node node is null"}},
        {"push owner", [&] { list.push_back_node(self); }, "Error: Cann't inserte to node-self.", {}},
        {"insert owner", [&] { list.insert_QNode(list.getHeadNodeIter(), self); },
         "Error: Cann't inserte to node-self.", {}},
    };
    for (const auto& c : runtime_cases)
        expectRefusal<std::runtime_error>(c);
    // A null node given to insert is caught when the new item receives its node, so the type is
    // invalid_argument here and not runtime_error as with push_back_node.
    expectRefusal<std::invalid_argument>({"insert null", [&] { list.insert_QNode(list.getHeadNodeIter(), nullptr); },
                                          "pNode is nullptr", {"Vessan::TavrenItem::setNode pNode is nullptr"}});
    // Both lists still hold the one item they started with, including the list whose iterators
    // were passed to the wrong owner.
    EXPECT_TRUE(linksConsistent(list, 1));
    EXPECT_TRUE(linksConsistent(other, 1));
    list.push_back_node(leaf());
    EXPECT_TRUE(linksConsistent(list, 2));
}

TEST(NodeList, ClearReleasesNodes)
{
    OddNode owner(PROG_NODE);
    QNodeManager list(&owner);
    // Clearing a list that is already empty must leave it usable for the pushes that follow.
    list.clear();
    auto node = leaf();
    std::weak_ptr<QNode> watch = node;
    // Moving the pointer leaves the list as the only owner, so the weak pointer can expire only if
    // clear really lets go of the node.
    list.push_back_node(std::move(node));
    list.push_back_node(leaf());
    list.clear();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(linksConsistent(list, 0));
    list.push_back_node(leaf());
    EXPECT_TRUE(linksConsistent(list, 1));
}

TEST(NodeList, InsertionsMakingCyclesAreRefused)
{
    FakePool q({0, 1});
    FakeCMem c(1);
    QProg outer, inner, branch;
    outer << inner;
    QCircuit big, small;
    small << H(q[0]);
    big << small << X(q[1]);
    auto ifnode = QIfProg(c.condition(0), branch);
    // outer now reaches branch through the if node, so the cycle search has to look into branches
    // as well as direct children.
    outer.pushBackNode(std::dynamic_pointer_cast<QNode>(ifnode.getImplementationPtr()));

    // The count is 2 before the refused edits: the H inside small and the X. It is compared again
    // afterwards to show that no gates were added.
    const std::size_t count = big.get_qgate_num();
    const Refusal cases[] = {
        {"program into its own child", [&] { inner << outer; }, "Error: Cann't inserte to node-self.", {}},
        {"program into an if branch below it", [&] { branch << outer; }, "Error: Cann't inserte to node-self.", {}},
        {"circuit into its child", [&] { small << big; }, "Error: Cann't inserte to node-self.", {}},
        {"circuit into itself", [&] { big << big; }, "Error: Cann't inserte to node-self.", {}},
        {"branch replaced by an ancestor", [&] { ifnode.setTrueBranch(outer); },
         "Error: Cann't inserte to node-self.", {}},
    };
    for (const auto& r : cases)
        expectRefusal<std::runtime_error>(r);
    EXPECT_EQ(big.get_qgate_num(), count);
    EXPECT_EQ(small.get_qgate_num(), 1u);
    EXPECT_EQ(children(inner).size(), 0u);
    // Sharing without a cycle stays allowed.
    QProg other;
    // The same program may appear twice under one parent, because no path leads from inner back to
    // other.
    other << inner << inner;
    EXPECT_EQ(children(other).size(), 2u);
}

// Readers and writers on one lock: a writer is alone, readers may overlap.
TEST(NodeListLockThreads, WritersExcludeEveryoneReadersShare)
{
    NodeListLock lock;
    std::atomic<int> readers{0}, writers{0}, max_readers{0};
    std::atomic<bool> violation{false};
    // Threads record a conflict in an atomic flag, which is asserted once after all of them have
    // been joined.
    auto reader = [&] {
        for (int i = 0; i < 2000; ++i) {
            std::shared_lock<NodeListLock> guard(lock);
            int now = ++readers;
            if (writers.load() != 0)
                violation = true;
            int seen = max_readers.load();
            while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {}
            // Yielding while the lock is held gives other threads a chance to run at that moment,
            // which makes a faulty overlap more likely to be seen.
            std::this_thread::yield();
            --readers;
        }
    };
    auto writer = [&] {
        for (int i = 0; i < 500; ++i) {
            std::unique_lock<NodeListLock> guard(lock);
            // The counter must go from 0 to exactly 1, and no reader may be counted, since readers
            // add and remove themselves while holding the shared side.
            if (++writers != 1 || readers.load() != 0)
                violation = true;
            std::this_thread::yield();
            --writers;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(reader);
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(writer);
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(violation.load());

    // A held shared side lets another reader in at once.
    lock.lock_shared();
    std::thread second([&] { lock.lock_shared(); lock.unlock_shared(); });
    // The join happens while this thread still holds the shared side, so a lock that kept the
    // second reader waiting would hang here.
    second.join();
    lock.unlock_shared();
}

TEST(NodeListLockThreads, ConcurrentEditsKeepTheListWhole)
{
    OddNode owner(PROG_NODE);
    QNodeManager list(&owner);
    constexpr int kWriters = 4, kPushes = 500;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < kPushes; ++i) {
                list.push_back_node(leaf());
                // On every fifth push the writer also inserts a node at the front and removes it
                // again through the returned iterator. This adds edits at the other end of the
                // list without changing the final count.
                if (i % 5 == 4) {
                    NodeIter it = list.insert_QNode(list.getHeadNodeIter(), leaf());
                    list.delete_QNode(it);
                }
            }
        });
    std::thread reader([&] {
        // The reader fetches both end positions while items come and go, but does not follow them,
        // so it tests the lookups and not a traversal.
        while (!stop.load()) {
            NodeIter first = list.getFirstNodeIter();
            NodeIter last = list.getLastNodeIter();
            (void)first;
            (void)last;
        }
    });
    for (auto& t : threads)
        t.join();
    // The flag is set only after all writers are done, so the reader overlaps with their edits for
    // as long as they run.
    stop = true;
    reader.join();
    // Four writers with 500 lasting pushes each leave 2000 items, and any lost update would break
    // the count or the links.
    EXPECT_TRUE(linksConsistent(list, kWriters * kPushes));
}

} // namespace Vessan::program_test
