// The machine's resources: qubit pools, classical memory and bits, result
// map, status, the factories that make them, the progress registry and the
// debug node.
#include "Core/QuantumMachine/QProgProgress.h"
#include "Core/QuantumMachine/ResourceFactories.h"
#include "Core/QuantumMachine/TavrenDebug.h"
#include "Core/VirtualQuantumProcessor/SavedQState.h"
#include "tests/cpp/machines/MachineTestSupport.h"

namespace Vessan::machinetest {
namespace {

// Both pool classes must pass the same checks, so the pool type is a template parameter. One pool
// is emptied to see the order of addresses and the end of supply; a second one takes the requests
// by address and the lookup of an unknown handle.
template <typename Pool>
void expectFreshPool()
{
    Pool pool(4);
    EXPECT_EQ(4u, pool.getPoolSize());
    EXPECT_EQ(4u, pool.getIdleQubitNum());
    EXPECT_EQ(0u, pool.getMaxUsedQubitAddr());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(i, pool.allocateQubit()->getQubitAddr());
    // The loop has taken addresses 0 to 3 in ascending order, so the fifth request finds nothing
    // idle. It yields null and does not throw, which callers have to check.
    EXPECT_EQ(nullptr, pool.allocateQubit());
    EXPECT_EQ(3u, pool.getMaxUsedQubitAddr());
    Pool other(4);
    // Four places have the addresses 0 to 3, so 4 is the first one past the end and 7 lies further
    // out. Either kind of request answers null.
    EXPECT_EQ(nullptr, other.allocateQubitThroughPhyAddress(7));
    EXPECT_EQ(nullptr, other.allocateQubitThroughVirAddress(4));
    // With only address 0 in use the maximum is 0, the same value as in the untouched pool above,
    // so a 0 does not tell an unused pool from one whose first qubit is out.
    other.allocateQubitThroughVirAddress(0);
    EXPECT_EQ(0u, other.getMaxUsedQubitAddr());
    TavrenPhysicalQubit stranger;
    TavrenQubit foreign(&stranger);
    expectRefusal<std::invalid_argument>({"foreign", [&] { other.getVirtualQubitAddress(&foreign); },
                                          "qubit argument error",
                                          {"Vessan::QubitPool::getVirtualQubitAddress qubit argument error"}});
}

TEST(QubitPool, FreshPools)
{
    expectFreshPool<TavrenQubitPoolv1>();
    expectFreshPool<TavrenQubitPoolv2>();
}

TEST(QubitPool, TheSecondPoolCountsHandOuts)
{
    TavrenQubitPoolv2 pool(4);
    Qubit* first = pool.allocateQubitThroughVirAddress(2);
    Qubit* second = pool.allocateQubitThroughVirAddress(2);
    // A repeated request for place 2 returns the same handle, while the place leaves the idle
    // number only once: 4 - 1 = 3. The list of allocated qubits likewise has one entry.
    EXPECT_EQ(first, second);
    EXPECT_EQ(3u, pool.getIdleQubitNum());
    std::vector<Qubit*> listed;
    EXPECT_EQ(1u, pool.getAllocatedQubits(listed));
    // Two hand-outs need two frees: the first leaves the place in use, the second makes it idle.
    // Code that shares a handle must free it as often as it was handed out.
    pool.Free_Qubit(first);
    EXPECT_EQ(3u, pool.getIdleQubitNum()) << "one hand-out left";
    pool.Free_Qubit(first);
    EXPECT_EQ(4u, pool.getIdleQubitNum());
    expectRefusal<std::runtime_error>({"third free", [&] { pool.Free_Qubit(first); }, "QubitPool duplicate free",
                                       {"Vessan::TavrenQubitPoolv2::Free_Qubit QubitPool duplicate free"}});
    expectRefusal<std::runtime_error>({"null", [&] { pool.Free_Qubit(nullptr); }, "qubit ptr is null",
                                       {"Vessan::TavrenQubitPoolv2::Free_Qubit qubit ptr is null"}});
    // The address lookup refuses null with std::invalid_argument, the free above with
    // std::runtime_error; a handler for one type does not catch the other.
    expectRefusal<std::invalid_argument>({"null address", [&] { pool.getPhysicalQubitAddr(nullptr); },
                                          "qubit is nullptr",
                                          {"Vessan::TavrenQubitPoolv2::getPhysicalQubitAddr qubit is nullptr"}});
}

TEST(QubitPool, TheFirstPoolMakesAHandlePerAllocation)
{
    TavrenQubitPoolv1 pool(4);
    Qubit* first = pool.allocateQubitThroughVirAddress(2);
    Qubit* second = pool.allocateQubitThroughVirAddress(2);
    EXPECT_NE(first, second);
    // Here a single free makes the place idle again, although second was handed out for the same
    // place.
    pool.Free_Qubit(first);
    EXPECT_EQ(4u, pool.getIdleQubitNum());
    pool.Free_Qubit(second);
    EXPECT_EQ(2u, pool.getPhysicalQubitAddr(second)) << "its handles stay usable until the pool goes";
}

// The answer depends on the exact handle and on whether it is still out. Both classes are tried
// because they treat a freed handle differently: the first keeps the object, the second deletes
// it.
TEST(QubitPool, HoldsOnlyWhatItHandedOutAndDidNotTakeBack)
{
    TavrenQubitPoolv1 first(3);
    Qubit* a = first.allocateQubit();
    EXPECT_TRUE(first.holds(a));
    first.Free_Qubit(a);
    EXPECT_FALSE(first.holds(a)) << "freed, though the handle lives on";
    TavrenQubitPoolv2 second(3);
    Qubit* b = second.allocateQubit();
    EXPECT_TRUE(second.holds(b));
    EXPECT_FALSE(first.holds(b)) << "another pool's handle";
    second.Free_Qubit(b);
    EXPECT_FALSE(second.holds(b)) << "freed and deleted: compared, never read";
    EXPECT_FALSE(second.holds(nullptr));
}

TEST(QubitPool, ExchangedAddresses)
{
    CPUQVM machine;
    machine.init();
    QVec q = machine.allocateQubits(2);
    machine.swapQubitPhysicalAddress(q[0], q[1]);
    EXPECT_EQ(1u, q[0]->getQubitAddr());
    EXPECT_EQ(0u, machine.getVirtualQubitAddress(q[0]));
    // After the exchange q[1] has physical address 0 but still virtual place 1. Freeing it makes
    // that physical address available for the request below; the new handle reports place 1, and 1
    // - 1 gives the expected 0.
    machine.Free_Qubit(q[1]);
    EXPECT_EQ(0u, machine.getVirtualQubitAddress(machine.allocateQubitThroughPhyAddress(0)) - 1)
        << "physical address 0 is now the qubit at place 1";
}

TEST(ClassicalMemory, BitsAndTheirMemories)
{
    TavrenCMemv2 memory(256);
    EXPECT_EQ(256u, memory.getMemSize());
    EXPECT_EQ(256u, memory.getIdleCBitNum());
    TavrenCMemv2 small(3);
    for (const char* name : {"c0", "c1", "c2"})
        EXPECT_EQ(name, small.Allocate_CBit()->getName());
    EXPECT_EQ(nullptr, small.Allocate_CBit());
    CBit* five = memory.Allocate_CBit(5);
    EXPECT_EQ(five, memory.Allocate_CBit(5));
    EXPECT_EQ(255u, memory.getIdleCBitNum());
    EXPECT_EQ(nullptr, memory.Allocate_CBit(300));
    // The two null entries are already in the vector, and bits 5, 0 and 9 are allocated by then,
    // so the returned number is 2 + 3 = 5: it counts the whole vector, not just the bits added.
    std::vector<CBit*> listed(2, nullptr);
    memory.Allocate_CBit(0);
    memory.Allocate_CBit(9);
    EXPECT_EQ(5u, memory.getAllocatedCBits(listed));
    // One free is enough although address 5 was requested twice, unlike in the counting qubit
    // pool.
    memory.Free_CBit(five);
    expectRefusal<std::runtime_error>({"twice", [&] { memory.Free_CBit(five); }, "CMem duplicate free",
                                       {"Vessan::TavrenCMem::Free_CBit CMem duplicate free"}});
    // A fitting name does not make a bit part of the memory, and the refusal has another exception
    // type than a duplicate free.
    TavrenCBit stray("c1");
    expectRefusal<std::invalid_argument>({"other memory", [&] { memory.Free_CBit(&stray); },
                                          "Cbit argument error", {"Vessan::TavrenCMem::Free_CBit Cbit argument error"}});

    TavrenCBit c12("c12");
    EXPECT_EQ(0, c12.getValue());
    EXPECT_EQ(12, c12.getAddress());
    c12.setValue(1);
    EXPECT_EQ(1, c12.getValue());
    EXPECT_EQ(12, c12.getAddress());
}

TEST(ClassicalMemory, LookupByAddress)
{
    const TavrenCMem& lookup = TavrenCMem::lookupMemory();
    // With 29 places the valid addresses are 0 to 28. An address outside them throws here, whereas
    // Allocate_CBit answers null.
    EXPECT_EQ(29u, lookup.getMemSize());
    std::shared_ptr<CBit> c3 = lookup.get_cbit_by_addr(3);
    EXPECT_EQ("c3", c3->getName());
    // c3 is still held, so the second bit cannot reuse its storage and comparing the pointers is
    // meaningful.
    EXPECT_NE(c3, lookup.get_cbit_by_addr(3)) << "a new bit per lookup";
    expectRefusal<std::invalid_argument>({"29", [&] { lookup.get_cbit_by_addr(29); }, "get cbit by address error",
                                          {"Vessan::TavrenCMem::get_cbit_by_addr get cbit by address error"}});
}

TEST(ClassicalMemory, ResultMapAndStatus)
{
    TavrenQResult result;
    result.append({"c0", true});
    // A later value for the same name replaces the earlier one, as a repeated measurement into one
    // bit needs.
    result.append({"c0", false});
    EXPECT_EQ((std::map<std::string, bool>{{"c0", false}}), result.getResultMap());
    TavrenQMachineStatus status;
    EXPECT_EQ(-1, status.getStatus());
    status.setStatus(2);
    EXPECT_EQ(2, status.getStatus());
}

TEST(ResourceFactories, MakeTheConfiguredClasses)
{
    // The factories return raw pointers that the caller owns, hence the unique_ptr around each
    // result.
    std::unique_ptr<QubitPool> pool(QubitPoolFactory::getInstance().createQubitPool(3));
    EXPECT_NE(nullptr, dynamic_cast<TavrenQubitPoolv2*>(pool.get()));
    std::unique_ptr<CBit> c5(CBitFactory::getInstance().createCBit("c5"));
    EXPECT_EQ("c5", c5->getName());
    EXPECT_NE(nullptr, dynamic_cast<TavrenCBit*>(c5.get()));
    TavrenPhysicalQubit physical;
    std::unique_ptr<Qubit> a(QubitFactory::getInstance().createQubit(&physical));
    std::unique_ptr<Qubit> b(QubitFactory::getInstance().createQubit(&physical));
    EXPECT_NE(a, b);
    EXPECT_EQ(&physical, a->getPhysicalQubitPtr());
    // This creator would return null if it took over the registered name, so the non-null pool
    // below shows that it was ignored. The factory is a shared instance, so a replacement would
    // outlast this test.
    QubitPoolFactory::getInstance().registClass("TavrenQubitPoolv2", [](std::size_t) { return nullptr; });
    std::unique_ptr<QubitPool> again(QubitPoolFactory::getInstance().createQubitPool(1));
    EXPECT_NE(nullptr, again) << "the first creator stays";
    // Construction with null is accepted; the refusal comes only when the physical qubit is asked
    // for.
    expectRefusal<std::runtime_error>({"no physical qubit", [] { TavrenQubit(nullptr).getPhysicalQubitPtr(); },
                                       "ptPhysicalQubit is nullptr",
                                       {"Vessan::TavrenQubit::getPhysicalQubitPtr ptPhysicalQubit is nullptr"}});
}

TEST(Progress, RegistryEntries)
{
    QProgProgress& registry = QProgProgress::getInstance();
    // The registry is shared, so the test works on an id of its own and ends it before leaving.
    const std::uint64_t id = 0xABCDEF;
    EXPECT_EQ(0u, registry.get_processed_gate_num(id));
    EXPECT_EQ(0u, registry.update_processed_gate_num(id, 3));
    EXPECT_EQ(0u, registry.get_processed_gate_num(id)) << "an update adds no entry";
    registry.prog_start(id);
    EXPECT_EQ(2u, registry.update_processed_gate_num(id, 2));
    registry.prog_start(id);
    EXPECT_EQ(0u, registry.get_processed_gate_num(id)) << "a new start resets";
    registry.prog_end(id);
    // Ending an id that has no entry any more is allowed and changes nothing.
    registry.prog_end(id);
    EXPECT_EQ(0u, registry.get_processed_gate_num(id));
}

TEST(DebugNode, SavesAReferenceToTheRunningState)
{
    EXPECT_EQ(DEBUG_NODE, sharedDebugNode()->getNodeType());
    EXPECT_EQ(sharedDebugNode(), sharedDebugNode());
    auto machine = readyMachine();
    QVec q = machine->allocateQubits(2);
    QProg prog;
    prog << H(q[0]);
    // The node stands between the two gates on purpose: a copy taken here would lack the X on
    // q[1], while a reference also shows that gate once the run is over.
    prog.pushBackNode(sharedDebugNode());
    prog << X(q[1]);
    machine->runAndGetResultMap(prog, NoiseModel());
    SavedQState& saved = SavedQState::instance().check();
    ASSERT_NE(nullptr, saved.doubleState);
    EXPECT_EQ(nullptr, saved.floatState);
    EXPECT_EQ(machine->getQState(), *saved.doubleState) << "later gates show through the reference";

    // The first machine is still alive, so this shows that the latest run with a debug node takes
    // over the single saved reference. Its program prepares a different state, so a stale
    // reference would fail the comparison.
    auto second = readyMachine();
    QVec r = second->allocateQubits(2);
    QProg other;
    other << X(r[0]);
    other.pushBackNode(sharedDebugNode());
    second->runAndGetResultMap(other, NoiseModel());
    EXPECT_EQ(second->getQState(), *SavedQState::instance().check().doubleState);
    second->releaseResources();
    EXPECT_THROW(SavedQState::instance().check(), std::runtime_error) << "a released back end leaves no reference";

    // The single-threaded machine does not support the node and ends the run with run_fail.
    auto single = readyMachine<CPUSingleThreadQVM>();
    QVec s = single->allocateQubits(1);
    QProg debug;
    debug.pushBackNode(sharedDebugNode());
    CerrCapture quiet;
    try {
        single->runAndGetResultMap(debug, NoiseModel());
        ADD_FAILURE() << "accepted";
    } catch (const run_fail& e) {
        EXPECT_STREQ("Not implemented yet run error", e.what());
    }
}

} // namespace
} // namespace Vessan::machinetest
