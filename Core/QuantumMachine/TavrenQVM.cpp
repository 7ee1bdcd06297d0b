/*
 * Holds a machine's qubit pool, classical memory, result map, status and back end, and checks that
 * a part exists before using it. Resources are created from the configured sizes and released
 * together, after any asynchronous run has ended. Small accessors turn a missing part into
 * qvm_attributes_error, while most allocations run inside a guard that turns other failures into
 * an allocation error. Qubits and bits handed out belong to the pool and the memory, so they are
 * valid only while those parts live.
 */
#include "Core/QuantumMachine/TavrenQVM.h"

#include <new>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumMachine/ResourceFactories.h"
#include "Core/Utilities/Tools/JsonConfigParam.h"

namespace Vessan {

namespace {

const char* const kNotInitialised = "Must initialize the system first";
const char* const kNoPool = "_Qubit_Pool is nullptr ,you must init global_quantum_machine at first";
const char* const kNoCMem = "_CMem is nullptr";

// Runs take, in a guard that reports any failure and throws it again as Failure.
template <typename Failure, typename Take>
auto guarded(const char* function, Take take) -> decltype(take())
{
    // Whatever std::exception type take throws, the caller sees Failure, built from the same
    // message; the original type is lost.
    try {
        return take();
    } catch (const std::exception& e) {
        VESSAN_LOCATION(function, e.what());
        throw Failure(e.what());
    }
}

CBit* conditionBit(const ClassicalCondition& condition)
{
    auto expr = condition.getExpr();
    // Null covers both a condition without an expression and an expression that yields no bit, so
    // callers need a single test.
    return expr ? expr->getCBit() : nullptr;
}

} // namespace

// The task object is made here and not with the other resources, because releasing waits on it
// even when the machine was never initialised.
QVM::QVM() : _AsyncTask(new RunTask(&QVM::run, &QProgProgress::get_processed_gate_num)) {}

QVM::~QVM()
{
    // In a destructor the derived parts are already gone, so only this class's own release can
    // run; the qualified name makes that plain.
    QVM::releaseResources();
}

// ---- parts ------------------------------------------------------------------

void QVM::_ptrIsNull(const void* part, const std::string& name)
{
    // The factories return null for a class name that is empty or not registered, and this turns
    // that null into an exception. For "_CMem" the reported text is "alloc _CMem fail".
    if (part == nullptr) {
        VESSAN_LOCATION("_ptrIsNull", "alloc " + name + " fail");
        throw std::bad_alloc();
    }
}

void QVM::_createResources()
{
    // Each part is checked before the next is made, so a failure names the first part that could
    // not be created. Parts made before it stay until they are released or replaced.
    _Qubit_Pool.reset(QubitPoolFactory::getInstance().createQubitPool(_Config.maxQubit));
    _ptrIsNull(_Qubit_Pool.get(), "_Qubit_Pool");
    _CMem.reset(CMemFactory::getInstance().createCMem(_Config.maxCMem));
    _ptrIsNull(_CMem.get(), "_CMem");
    _QResult.reset(QResultFactory::getInstance().createQResult());
    _ptrIsNull(_QResult.get(), "_QResult");
    _QMachineStatus.reset(new TavrenQMachineStatus());
    _ptrIsNull(_QMachineStatus.get(), "_QMachineStatus");
}

void QVM::releaseResources()
{
    // The wait must come first: an asynchronous run may still be using the pool, the memory and
    // the back end destroyed below.
    _AsyncTask->wait();
    _Qubit_Pool.reset();
    _CMem.reset();
    _QResult.reset();
    _QMachineStatus.reset();
    _pGates.reset();
    _ExecId = 0;
}

QPUImpl& QVM::backEnd(const char* function) const
{
    if (!_pGates)
        VESSAN_THROW(qvm_attributes_error, function, "_pGates is null");
    // The reference is valid until the resources are released, so it should not be kept across a
    // new initialisation.
    return *_pGates;
}

QubitPool& QVM::qubitPool(const char* function, const char* message) const
{
    if (!_Qubit_Pool)
        VESSAN_THROW(qvm_attributes_error, function, message);
    return *_Qubit_Pool;
}

CMem& QVM::cmem(const char* function, const char* message) const
{
    if (!_CMem)
        VESSAN_THROW(qvm_attributes_error, function, message);
    return *_CMem;
}

void QVM::requireLiveQubits(const QVec& qubits, const char* function) const
{
    // The pool is fetched before the loop, so even an empty list throws on a machine without one.
    // Null entries are skipped, and the others must be held by the current pool, not by one
    // released earlier.
    const QubitPool& pool = qubitPool(function, kNoPool);
    for (const Qubit* qubit : qubits)
        if (qubit != nullptr && !pool.holds(qubit))
            VESSAN_THROW(std::runtime_error, function,
                         "a qubit was freed or belongs to released machine resources");
}

void QVM::requireLiveQubits(const QProg& prog, const char* function) const
{
    QVec used;
    // A program without an implementation is treated as using no qubits, but the check below still
    // demands a pool.
    if (prog.getImplementationPtr())
        prog.get_used_qubits(used);
    requireLiveQubits(used, function);
}

// ---- configuration --------------------------------------------------------------

void QVM::initWithConfig(const QVMConfig& config)
{
    // Releasing first means no asynchronous run is under way when the configuration changes, and
    // init comes last so that it works with the new sizes.
    releaseResources();
    _Config = config;
    init();
}

std::map<GateType, std::size_t> QVM::getGateConfig()
{
    std::map<GateType, std::int64_t> gates;
    JsonConfigParam("VessanConfig.json").gateConfigOrDefault(gates);
    std::map<GateType, std::size_t> result;
    for (const auto& entry : gates)
        result.emplace(entry.first, static_cast<std::size_t>(entry.second));
    return result;
}

bool QVM::swapQubitPhysicalAddress(Qubit* first, Qubit* second)
{
    if (first == nullptr || second == nullptr)
        return false;
    PhysicalQubit* a = first->getPhysicalQubitPtr();
    PhysicalQubit* b = second->getPhysicalQubitPtr();
    // Both addresses are read before either is written, or both qubits would end up with the same
    // one. With addresses 0 and 3, the first qubit gets 3 and the second 0; passing the same qubit
    // twice changes nothing.
    const std::size_t address_a = a->getQubitAddr();
    const std::size_t address_b = b->getQubitAddr();
    a->setQubitAddr(address_b);
    b->setQubitAddr(address_a);
    return true;
}

// ---- qubits -----------------------------------------------------------------------

Qubit* QVM::allocateQubit()
{
    const char* function = "Vessan::QVM::allocateQubit";
    // Fetched outside the guard, so a machine that is not initialised reports qvm_attributes_error
    // and not qalloc_fail.
    QubitPool& pool = qubitPool(function, kNotInitialised);
    return guarded<qalloc_fail>(function, [&] {
        Qubit* qubit = pool.allocateQubit();
        if (qubit == nullptr)
            VESSAN_THROW(qalloc_fail, function, "allocateQubit error");
        return qubit;
    });
}

QVec QVM::allocateQubits(std::size_t count)
{
    const char* function = "Vessan::QVM::allocateQubits";
    QubitPool& pool = qubitPool(function, kNotInitialised);
    // The whole request is tested before any qubit is taken. With a maximum of 25 and 20
    // allocated, asking for 5 passes and asking for 6 throws with nothing allocated.
    if (count + getAllocatedQubitNum() > _Config.maxQubit)
        VESSAN_THROW(qalloc_fail, function, "qubitNumber > maxQubit");
    return guarded<qalloc_fail>(function, [&] {
        QVec qubits;
        for (std::size_t i = 0; i < count; ++i)
            qubits.push_back(pool.allocateQubit());
        return qubits;
    });
}

Qubit* QVM::allocateQubitThroughPhyAddress(std::size_t address)
{
    const char* function = "Vessan::QVM::allocateQubitThroughPhyAddress";
    QubitPool& pool = qubitPool(function, kNotInitialised);
    return guarded<qalloc_fail>(function, [&] {
        Qubit* qubit = pool.allocateQubitThroughPhyAddress(address);
        if (qubit == nullptr)
            VESSAN_THROW(qalloc_fail, function, "qubits addr > _Config.maxQubit");
        return qubit;
    });
}

Qubit* QVM::allocateQubitThroughVirAddress(std::size_t address)
{
    // There is no guard here: whatever the pool returns or throws reaches the caller unchanged.
    return qubitPool("Vessan::QVM::allocateQubitThroughVirAddress", kNoPool).allocateQubitThroughVirAddress(address);
}

void QVM::Free_Qubit(Qubit* qubit)
{
    // Null is ignored before the pool is looked up, so it does not throw even on a machine without
    // one.
    if (qubit != nullptr)
        qubitPool("Vessan::QVM::Free_Qubit", kNoPool).Free_Qubit(qubit);
}

void QVM::Free_Qubits(QVec& qubits)
{
    for (Qubit* qubit : qubits) {
        // A null entry ends the loop, so the entries after it are not freed. The vector is left as
        // it was and still holds the freed pointers.
        if (qubit == nullptr)
            return;
        qubitPool("Vessan::QVM::Free_Qubits", kNoPool).Free_Qubit(qubit);
    }
}

void QVM::qFree(Qubit* qubit)
{
    if (qubit != nullptr)
        qubitPool("Vessan::QVM::qFree", kNoPool).Free_Qubit(qubit);
}

void QVM::qFreeAll(QVec& qubits)
{
    for (Qubit* qubit : qubits) {
        if (qubit == nullptr)
            return;
        qubitPool("Vessan::QVM::qFreeAll", kNoPool).Free_Qubit(qubit);
    }
}

void QVM::qFreeAllocated()
{
    // The allocated qubits are gathered into a separate list first, so freeing does not disturb
    // the list being walked.
    QVec qubits;
    get_allocate_qubits(qubits);
    qFreeAll(qubits);
}

std::size_t QVM::getAllocateQubit()
{
    QubitPool& pool = qubitPool("Vessan::QVM::getAllocateQubit", kNoPool);
    // A pool of 10 with 7 idle qubits gives 3.
    return pool.getPoolSize() - pool.getIdleQubitNum();
}

std::size_t QVM::get_allocate_qubits(QVec& out)
{
    return qubitPool("Vessan::QVM::get_allocate_qubits", kNoPool).getAllocatedQubits(out);
}

std::size_t QVM::getVirtualQubitAddress(Qubit* qubit)
{
    const char* function = "Vessan::QVM::getVirtualQubitAddress";
    // Tested before the pool, so a null qubit gives invalid_argument whether or not the machine is
    // initialised.
    if (qubit == nullptr)
        VESSAN_THROW(std::invalid_argument, function, "qubit is nullptr");
    return qubitPool(function, "_Qubit_Pool is nullptr,you must init global_quantum_machine")
        .getVirtualQubitAddress(qubit);
}

// ---- classical bits ----------------------------------------------------------------

ClassicalCondition QVM::allocateCBit()
{
    const char* function = "Vessan::QVM::allocateCBit";
    CMem& memory = cmem(function, kNotInitialised);
    return guarded<calloc_fail>(function, [&] {
        CBit* cbit = memory.Allocate_CBit();
        if (cbit == nullptr)
            VESSAN_THROW(calloc_fail, function, "cbitNumber > maxCMem");
        // The condition refers to a bit that the memory still owns, and freeing it later relies on
        // getting that same bit back from the condition.
        return ClassicalCondition(cbit);
    });
}

ClassicalCondition QVM::allocateCBit(std::size_t address)
{
    const char* function = "Vessan::QVM::allocateCBit";
    CMem& memory = cmem(function, kNotInitialised);
    return guarded<calloc_fail>(function, [&] {
        CBit* cbit = memory.Allocate_CBit(address);
        if (cbit == nullptr)
            VESSAN_THROW(calloc_fail, function, "stCBitaddr > maxCMem");
        return ClassicalCondition(cbit);
    });
}

std::vector<ClassicalCondition> QVM::allocateCBits(std::size_t count)
{
    const char* function = "Vessan::QVM::allocateCBits";
    CMem& memory = cmem(function, kNotInitialised);
    // As with qubits, a request that is too large is refused before any bit is taken.
    if (count + getAllocatedCMemNum() > _Config.maxCMem)
        VESSAN_THROW(calloc_fail, function, "cbitNumber > maxCMem");
    return guarded<calloc_fail>(function, [&] {
        std::vector<ClassicalCondition> cbits;
        for (std::size_t i = 0; i < count; ++i)
            cbits.emplace_back(memory.Allocate_CBit());
        return cbits;
    });
}

void QVM::Free_CBit(ClassicalCondition& condition)
{
    const char* function = "Vessan::QVM::Free_CBit";
    CBit* cbit = conditionBit(condition);
    if (cbit == nullptr)
        VESSAN_THROW(std::invalid_argument, function, "cbit is null");
    // Not guarded, so the memory's own exceptions, such as the one CBitRow throws for a duplicate
    // free, are not turned into calloc_fail.
    cmem(function, kNoCMem).Free_CBit(cbit);
}

void QVM::Free_CBits(std::vector<ClassicalCondition>& conditions)
{
    // An exception stops the loop: the conditions before the failing one are already freed, the
    // later ones are not.
    for (ClassicalCondition& condition : conditions)
        Free_CBit(condition);
}

void QVM::cFree(ClassicalCondition& condition)
{
    // Same steps as Free_CBit, but errors found here carry this method's name.
    const char* function = "Vessan::QVM::cFree";
    CBit* cbit = conditionBit(condition);
    if (cbit == nullptr)
        VESSAN_THROW(std::invalid_argument, function, "cbit is null");
    cmem(function, kNoCMem).Free_CBit(cbit);
}

void QVM::cFreeAll(std::vector<ClassicalCondition>& conditions)
{
    for (ClassicalCondition& condition : conditions)
        cFree(condition);
}

void QVM::cFreeAllocated()
{
    std::vector<ClassicalCondition> cbits;
    // The bits are wrapped in temporary conditions so that they pass through the same checks as
    // bits freed by a caller.
    get_allocate_cbits(cbits);
    cFreeAll(cbits);
}

std::size_t QVM::getAllocateCMem()
{
    CMem& memory = cmem("Vessan::QVM::getAllocateCMem", kNoCMem);
    return memory.getMemSize() - memory.getIdleCBitNum();
}

std::size_t QVM::get_allocate_cbits(std::vector<ClassicalCondition>& out)
{
    // A fresh list makes the returned number count only the bits added by this call. If out
    // already holds 2 entries and 3 bits are allocated, it ends with 5 and the result is 3.
    std::vector<CBit*> cbits;
    cmem("Vessan::QVM::get_allocate_cbits", kNoCMem).getAllocatedCBits(cbits);
    for (CBit* cbit : cbits)
        out.emplace_back(cbit);
    return cbits.size();
}

// ---- accessors ------------------------------------------------------------------------

QMachineStatus* QVM::getStatus()
{
    if (!_QMachineStatus)
        VESSAN_THROW(qvm_attributes_error, "Vessan::QVM::getStatus", "_QMachineStatus is null");
    // The machine keeps ownership, so the pointer must not be deleted or used after a release.
    return _QMachineStatus.get();
}

QStat QVM::getQState()
{
    if (!_pGates)
        VESSAN_THROW(qvm_attributes_error, "Vessan::QVM::getQState", "pgates is nullptr");
    return _pGates->getQState();
}

QResult* QVM::getResult()
{
    if (!_QResult)
        VESSAN_THROW(qvm_attributes_error, "Vessan::QVM::getResult", "_QResult is nullptr");
    return _QResult.get();
}

std::map<std::string, bool> QVM::getResultMap()
{
    if (!_QResult)
        VESSAN_THROW(qvm_attributes_error, "Vessan::QVM::getResultMap", "QResult is null");
    return _QResult->getResultMap();
}

std::string QVM::_ResultToBinaryString(std::vector<ClassicalCondition>& cbits)
{
    const char* function = "Vessan::QVM::_ResultToBinaryString";
    if (!_QResult)
        VESSAN_THROW(qvm_attributes_error, function, "_QResult is null");
    // The map is returned by value, so it is fetched once for the whole loop.
    const std::map<std::string, bool> results = _QResult->getResultMap();
    std::string text;
    for (const ClassicalCondition& condition : cbits) {
        CBit* cbit = conditionBit(condition);
        if (cbit == nullptr)
            VESSAN_THROW(std::runtime_error, function, "vcbit is error");
        auto found = results.find(cbit->getName());
        // The first condition gives the leftmost character, and a bit without a result counts as
        // 0. With c0 true, c1 never measured and c2 false, the order c0, c1, c2 gives "100".
        text += (found != results.end() && found->second) ? '1' : '0';
    }
    return text;
}

} // namespace Vessan
