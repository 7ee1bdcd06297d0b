// Machine life cycle, allocation and freeing with their limits and messages,
// the factory and the kinds.
#include <new>
#include <stdexcept>

#include "tests/cpp/machines/MachineTestSupport.h"
#include "Core/QuantumMachine/NoiseQVM.h"

namespace Vessan::machinetest {
namespace {

// Shared by the tests for the exception text and, behind the function's name, for the reported
// line.
const char* const kNotInitialised = "Must initialize the system first";
const char* const kNoPool = "_Qubit_Pool is nullptr ,you must init global_quantum_machine at first";

// The braces given to expectRefusal hold a label, the call, the expected exception text and the
// expected report lines. Configuration is answered without init, while each part asked for is
// refused under its own message.
TEST(MachineLifecycle, ANewMachineHasNoPartsButAnswersConfiguration)
{
    CPUQVM machine;
    expectRefusal<qvm_attributes_error>({"allocateQubits", [&] { machine.allocateQubits(1); }, kNotInitialised,
                                         {std::string("Vessan::QVM::allocateQubits ") + kNotInitialised}});
    expectRefusal<qvm_attributes_error>({"allocateCBit", [&] { machine.allocateCBit(); }, kNotInitialised,
                                         {std::string("Vessan::QVM::allocateCBit ") + kNotInitialised}});
    expectRefusal<qvm_attributes_error>({"getAllocateQubit", [&] { machine.getAllocateQubit(); }, kNoPool,
                                         {std::string("Vessan::QVM::getAllocateQubit ") + kNoPool}});
    expectRefusal<qvm_attributes_error>({"getAllocateCMem", [&] { machine.getAllocateCMem(); }, "_CMem is nullptr",
                                         {"Vessan::QVM::getAllocateCMem _CMem is nullptr"}});
    expectRefusal<qvm_attributes_error>({"getStatus", [&] { machine.getStatus(); }, "_QMachineStatus is null",
                                         {"Vessan::QVM::getStatus _QMachineStatus is null"}});
    expectRefusal<qvm_attributes_error>({"getQState", [&] { machine.getQState(); }, "pgates is nullptr",
                                         {"Vessan::QVM::getQState pgates is nullptr"}});
    const auto gates = machine.getGateConfig();
    EXPECT_EQ(1u, gates.at(RX_GATE));
    EXPECT_EQ(2u, gates.at(CNOT_GATE));
}

TEST(MachineLifecycle, PartsMissingBeforeInitAreReportedNotDereferenced)
{
    CPUQVM machine;
    QProg prog;
    std::vector<ClassicalCondition> none;
    expectRefusal<qvm_attributes_error>(
        {"run", [&] { machine.runAndGetResultMap(prog, NoiseModel()); }, "_pGates is null",
         {"Vessan::CPUQVM::run _pGates is null"}});
    // The report names getAllocateQubit and not initState: the refusal comes from the qubit count
    // that initState asks for.
    expectRefusal<qvm_attributes_error>({"initState", [&] { machine.initState({}, {}); }, kNoPool,
                                         {std::string("Vessan::QVM::getAllocateQubit ") + kNoPool}});
    expectRefusal<qvm_attributes_error>({"set_parallel_threads", [&] { machine.set_parallel_threads(2); },
                                         "_pGates is null", {"Vessan::CPUQVM::set_parallel_threads _pGates is null"}});
    // Takes the error stream for the rest of the test, so it must be declared before the calls
    // that report to it.
    CerrCapture quiet;
    EXPECT_THROW(machine.qFreeAllocated(), qvm_attributes_error);
    EXPECT_THROW(machine.cFreeAllocated(), qvm_attributes_error);
    EXPECT_THROW(machine.getHamiltonianExpectation(prog, {{{}, 1.0}}, {}), qvm_attributes_error);
    // The empty qubit list is refused as an argument even though the machine has no back end yet,
    // so the list is tested first.
    EXPECT_THROW(machine.getProbList({}, -1), std::invalid_argument);
}

// With the default configuration 29 qubits fit, at addresses 0 to 28, and the next one is refused.
TEST(MachineLifecycle, QubitsComeInAddressOrderUpToTheLimit)
{
    auto machine = readyMachine();
    EXPECT_EQ(0u, machine->getAllocateCMem());
    const QVec qubits = machine->allocateQubits(29);
    for (std::size_t i = 0; i < qubits.size(); ++i)
        EXPECT_EQ(i, qubits[i]->getQubitAddr());
    // A refused single allocation reports the same line twice, where allocateQubits reports once.
    // The list has to match both lines.
    expectRefusal<qalloc_fail>({"allocateQubit", [&] { machine->allocateQubit(); }, "allocateQubit error",
                                {"Vessan::QVM::allocateQubit allocateQubit error",
                                 "Vessan::QVM::allocateQubit allocateQubit error"}});

    auto fresh = readyMachine();
    expectRefusal<qalloc_fail>({"allocateQubits(30)", [&] { fresh->allocateQubits(30); }, "qubitNumber > maxQubit",
                                {"Vessan::QVM::allocateQubits qubitNumber > maxQubit"}});
    EXPECT_EQ(0u, fresh->getAllocateQubit()) << "the count is tested before any qubit is taken";
}

TEST(MachineLifecycle, AFreedPlaceIsTakenAgain)
{
    // Freeing the middle one of three qubits leaves address 1 open, and the next allocation must
    // fill that gap before using address 3.
    auto machine = readyMachine();
    QVec qubits = machine->allocateQubits(3);
    machine->Free_Qubit(qubits[1]);
    EXPECT_EQ(1u, machine->allocateQubit()->getQubitAddr());
    EXPECT_EQ(3u, machine->getAllocateQubit());

    // qubits[0] is freed before the null entry ends the walk, and qubits[2] is never reached. Of
    // the three qubits in use, addresses 1 and 2 remain.
    QVec partial{qubits[0], nullptr, qubits[2]};
    machine->Free_Qubits(partial);
    EXPECT_EQ(2u, machine->getAllocateQubit()) << "freeing stops at the null entry";
}

TEST(MachineLifecycle, ClassicalBitsUpToTheLimit)
{
    auto machine = readyMachine();
    EXPECT_EQ(256u, machine->allocateCBits(256).size());
    expectRefusal<calloc_fail>({"allocateCBit", [&] { machine->allocateCBit(); }, "cbitNumber > maxCMem",
                                {"Vessan::QVM::allocateCBit cbitNumber > maxCMem",
                                 "Vessan::QVM::allocateCBit cbitNumber > maxCMem"}});
    auto fresh = readyMachine();
    expectRefusal<calloc_fail>({"allocateCBits(257)", [&] { fresh->allocateCBits(257); }, "cbitNumber > maxCMem",
                                {"Vessan::QVM::allocateCBits cbitNumber > maxCMem"}});
    // Here the argument is an address and not a count, so a single bit is refused because 300 lies
    // beyond the limit, though the pool is empty.
    expectRefusal<calloc_fail>({"allocateCBit(300)", [&] { fresh->allocateCBit(300); }, "stCBitaddr > maxCMem",
                                {"Vessan::QVM::allocateCBit stCBitaddr > maxCMem",
                                 "Vessan::QVM::allocateCBit stCBitaddr > maxCMem"}});
}

TEST(MachineLifecycle, ANewClassicalBitHoldsZero)
{
    auto machine = readyMachine();
    // The name is built from the requested address, which is also the key under which results are
    // reported.
    ClassicalCondition c12 = machine->cAllocAt(12);
    EXPECT_EQ("c12", c12.getExpr()->getCBit()->getName());
    EXPECT_EQ(0, c12.get_val()) << "a condition on a bit never measured is false";
}

TEST(MachineLifecycle, ClassicalBitListsAndFreeing)
{
    auto machine = readyMachine();
    std::vector<ClassicalCondition> cbits = machine->allocateCBits(3);
    // Freeing these two bits leaves their entries in the vector, which the next call then extends.
    std::vector<ClassicalCondition> listed = machine->allocateCBits(2);
    machine->Free_CBits(listed);
    // The three bits still allocated are appended to the two old entries: the call returns 3 while
    // the list grows to 5.
    EXPECT_EQ(3u, machine->get_allocate_cbits(listed)) << "entries held before are not counted";
    EXPECT_EQ(5u, listed.size());

    // The middle entry is a constant expression with no classical bit behind it. Freeing goes in
    // order, so cbits[0] is freed, the constant is refused and cbits[2] is not reached, which
    // leaves 2 of 3 bits.
    std::vector<ClassicalCondition> with_constant{cbits[0], ClassicalCondition(new TavrenCExpr(std::int64_t(1))),
                                                  cbits[2]};
    expectRefusal<std::invalid_argument>({"Free_CBits", [&] { machine->Free_CBits(with_constant); }, "cbit is null",
                                          {"Vessan::QVM::Free_CBit cbit is null"}});
    EXPECT_EQ(2u, machine->getAllocateCMem()) << "bits before the refused entry are freed";
    CerrCapture quiet;
    // cbits[0] was freed by the refused call above, so this is its second release.
    EXPECT_THROW(machine->Free_CBit(cbits[0]), std::runtime_error) << "CMem duplicate free";
}

TEST(MachineLifecycle, SwappedQubitsKeepTheirPlaces)
{
    CPUQVM uninitialised;
    // Null qubits on a machine without parts give false and no exception.
    EXPECT_FALSE(uninitialised.swapQubitPhysicalAddress(nullptr, nullptr));
    auto machine = readyMachine();
    QVec qubits = machine->allocateQubits(2);
    EXPECT_FALSE(machine->swapQubitPhysicalAddress(qubits[0], nullptr));
    // The swap exchanges the physical addresses held by the two handles. The virtual address stays
    // tied to the handle's place in the pool, so qubits[0] is at physical 1 and still at virtual
    // 0.
    EXPECT_TRUE(machine->swapQubitPhysicalAddress(qubits[0], qubits[1]));
    EXPECT_EQ(1u, qubits[0]->getQubitAddr());
    EXPECT_EQ(0u, qubits[1]->getQubitAddr());
    EXPECT_EQ(0u, machine->getVirtualQubitAddress(qubits[0]));
    EXPECT_EQ(1u, machine->getVirtualQubitAddress(qubits[1]));
    expectRefusal<std::invalid_argument>({"null", [&] { machine->getVirtualQubitAddress(nullptr); },
                                          "qubit is nullptr", {"Vessan::QVM::getVirtualQubitAddress qubit is nullptr"}});
}

TEST(MachineLifecycle, ConfiguredLimits)
{
    CPUQVM machine;
    // The first number limits the qubits and the second the classical bits: a request for 5 qubits
    // is refused, and the ninth bit is too.
    machine.initWithConfig({4, 8});
    CerrCapture quiet;
    EXPECT_THROW(machine.allocateQubits(5), qalloc_fail);
    EXPECT_EQ(0u, machine.getAllocatedCMemNum());
    EXPECT_EQ(8u, machine.allocateCBits(8).size());
    EXPECT_THROW(machine.allocateCBit(), calloc_fail);
}

// Two rounds on one machine show that a release leaves nothing behind that disturbs the next init,
// allocation or run.
TEST(MachineLifecycle, InitAllocateRunReleaseInitAgain)
{
    CPUQVM machine;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        machine.init();
        // The value after init and before any run.
        EXPECT_EQ(-1, machine.getStatus()->getStatus());
        QVec q = machine.allocateQubits(2);
        std::vector<ClassicalCondition> c = machine.allocateCBits(2);
        QProg prog;
        prog << X(q[0]) << Measure(q[0], c[0]) << Measure(q[1], c[1]);
        const auto results = machine.runAndGetResultMap(prog, NoiseModel());
        // Keys are the names of the classical bits. The X makes q0 read 1, while q1 is untouched
        // and reads 0.
        EXPECT_EQ((std::map<std::string, bool>{{"c0", true}, {"c1", false}}), results);
        // The qubits are handed back while the pool still exists, since releaseResources takes the
        // pool away.
        machine.Free_Qubits(q);
        machine.releaseResources();
        // A second release finds no parts left and must do nothing.
        machine.releaseResources();
        CerrCapture quiet;
        EXPECT_THROW(machine.getStatus(), qvm_attributes_error);
        EXPECT_THROW(machine.getResultMap(), qvm_attributes_error);
    }
    machine.init();
    machine.allocateQubits(3);
    // This init follows another with no release in between, so it has to replace the parts in use
    // and not add to them.
    machine.init();
    EXPECT_EQ(0u, machine.getAllocateQubit()) << "init rebuilds the pool";
    EXPECT_TRUE(machine.getResultMap().empty());
}

TEST(MachineLifecycle, ProgramsOnFreedOrReleasedQubitsAreRefused)
{
    // Their handles may be gone: the machine refuses them before reading one.
    CPUQVM machine;
    machine.init();
    QVec q = machine.allocateQubits(2);
    QProg prog;
    prog << H(q[0]) << CNOT(q[0], q[1]);
    machine.Free_Qubits(q);
    // One term: Z on qubit 0 with coefficient 1.
    const PauliHamiltonian z0{{{{0, 'Z'}}, 1.0}};
    CerrCapture quiet;
    EXPECT_THROW(machine.runAndGetResultMap(prog, NoiseModel()), std::runtime_error);
    EXPECT_THROW(machine.runAndGetProbList(prog, q, -1), std::runtime_error);
    EXPECT_THROW(machine.getHamiltonianExpectation(prog, z0, q), std::runtime_error);
    EXPECT_THROW(machine.getProbList(q, -1), std::runtime_error);

    // The second half frees nothing by hand. Releasing the machine ends the life of r, and the
    // pool made by the next init must not accept those old handles, although new qubits take the
    // same addresses.
    QVec r = machine.allocateQubits(2);
    QProg kept;
    kept << X(r[1]);
    machine.releaseResources();
    machine.init();
    EXPECT_THROW(machine.runAndGetResultMap(kept, NoiseModel()), std::runtime_error);
    EXPECT_THROW(machine.getHamiltonianExpectation(kept, z0, r), std::runtime_error);

    QVec fresh = machine.allocateQubits(2);
    QProg again;
    again << X(fresh[1]);
    // fresh[1] is the second listed qubit and so bit 1 of the index: flipping it puts the whole
    // probability at index 2. The run also shows that the refusals above left the machine usable.
    EXPECT_EQ((prob_vec{0.0, 0.0, 1.0, 0.0}), machine.runAndGetProbList(again, fresh, -1));
}

// The factory hands out a raw pointer that the caller owns. Names from typeid are compared because
// they give the dynamic type, which a cast would blur if one kind derived from another.
TEST(MachineFactory, MakesTheKindsByNumber)
{
    auto& factory = QuantumMachineFactory::getInstance();
    struct Case
    {
        int type;
        const char* kind;
    };
    for (const Case& c : {Case{CPU, typeid(CPUQVM).name()}, Case{GPU, typeid(GPUQVM).name()},
                          Case{CPU_SINGLE_THREAD, typeid(CPUSingleThreadQVM).name()},
                          Case{NOISE, typeid(NoiseQVM).name()}}) {
        std::unique_ptr<QuantumMachine> machine(factory.makeMachine(c.type));
        ASSERT_NE(nullptr, machine);
        EXPECT_STREQ(c.kind, typeid(*machine).name());
        // The cast to a reference throws if the object is not a QVM, so a wrong kind fails the
        // test and is not read through a null pointer.
        EXPECT_EQ(c.type, dynamic_cast<QVM&>(*machine).getMachineType());
        CerrCapture quiet;
        EXPECT_THROW(machine->getAllocateCMem(), qvm_attributes_error) << "only constructed";
    }
    // Numbers without a kind, above or below the known ones, give null and no exception.
    EXPECT_EQ(nullptr, factory.makeMachine(5));
    EXPECT_EQ(nullptr, factory.makeMachine(-1));
}

TEST(MachineFactory, ASecondRegistrationWarnsAndKeepsTheFirst)
{
    CerrCapture capture;
    // The second creator returns null. The factory is one shared object, so if it took this
    // creator, later requests in the same process for the class would get null.
    QuantumMachineFactory::getInstance().registClass("CPUQVM", [] { return nullptr; });
    EXPECT_EQ("QuantumMachineFactory Warning:\nre-register the class CPUQVM\n", capture.text());
}

// init is refused, yet the classical and qubit pools are in place afterwards, so allocation works
// while anything that needs the back end is refused.
TEST(MachineFactory, TheGPUKindNeverInitialises)
{
    std::unique_ptr<QuantumMachine> machine(QuantumMachineFactory::getInstance().makeMachine(GPU));
    // The text of bad_alloc depends on the standard library, so it is read from an instance and
    // not written out.
    const std::string bad_alloc_text = std::bad_alloc().what();
    expectRefusal<init_fail>({"init", [&] { machine->init(); }, bad_alloc_text,
                              {"_ptrIsNull alloc GPUImplQPU fail", "Vessan::GPUQVM::init " + bad_alloc_text}});
    EXPECT_EQ(2u, machine->allocateQubits(2).size()) << "the other parts exist";
    CerrCapture quiet;
    EXPECT_THROW(machine->getQState(), qvm_attributes_error);
}

TEST(MachineFactory, TheSingleThreadKindDrawsFromItsEngine)
{
    // An engine that always draws just below 1 measures every |+> as 1.
    struct High : RandomEngine
    {
        // Each outcome of |+> has probability 1/2, far below 0.999, so the draw falls on the side
        // of 1 each time.
        double randomDouble() override { return 0.999; }
    } high;
    // The machine is given a pointer to the engine, which is declared first and so outlives it.
    CPUSingleThreadQVM machine;
    machine.setRandomEngine(&high);
    machine.init();
    QVec q = machine.allocateQubits(1);
    std::vector<ClassicalCondition> c = machine.allocateCBits(1);
    QProg prog;
    prog << H(q[0]) << Measure(q[0], c[0]);
    // With fair draws ten ones in a row would occur once in 1024 attempts, so passing by chance is
    // unlikely.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(machine.runAndGetResultMap(prog, NoiseModel()).at("c0"));
}

} // namespace
} // namespace Vessan::machinetest
