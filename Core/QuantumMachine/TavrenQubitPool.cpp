/*
 * Keeps a fixed set of physical qubits and lends them out through handles. An allocation marks a
 * physical qubit as occupied and then wraps it in a handle; freeing finds its place again and
 * clears the mark. The base class does the searching and marking, while the two pools differ in
 * their handles. The first makes a new handle per request and keeps it after a free; the second
 * shares one counted handle per physical qubit and deletes it with the last free. A place is an
 * index in the pool, an address is a value stored in the qubit, and the two are looked up
 * separately.
 */
#include "Core/QuantumMachine/TavrenQubitPool.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumMachine/ResourceFactories.h"

namespace Vessan {

namespace {

// Also reported when a handle's physical qubit does not belong to the pool.
const char* const kDuplicateFree = "QubitPool duplicate free";

// A failed creation throws, so a null result from the allocate methods means that no matching
// physical qubit was found.
Qubit* newQubitHandle(PhysicalQubit* physical)
{
    Qubit* handle = QubitFactory::getInstance().createQubit(physical);
    if (handle == nullptr)
        throw std::runtime_error("alloc Qubit fail");
    return handle;
}

} // namespace

PhysicalQubit* TavrenQubit::getPhysicalQubitPtr() const
{
    if (m_physical == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::TavrenQubit::getPhysicalQubitPtr", "ptPhysicalQubit is nullptr");
    return m_physical;
}

bool TavrenQubit::getOccupancy() const
{
    return getPhysicalQubitPtr()->getOccupancy();
}

// ---- QubitPool --------------------------------------------------------------

QubitPool::QubitPool(std::size_t size)
{
    // With the room reserved, the push_back below cannot fail and lose a qubit just created.
    m_physical_qubits.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        PhysicalQubit* physical = PhysicalQubitFactory::getInstance().createPhysicalQubit();
        if (physical == nullptr) {
            // The destructor does not run for an object whose constructor throws, so the qubits
            // made so far are deleted here.
            deletePhysicalQubits();
            throw std::runtime_error("alloc PhysicalQubit fail");
        }
        m_physical_qubits.push_back(physical);
        // Each address starts out equal to the place.
        physical->setQubitAddr(i);
    }
}

// Returns the pool size when the qubit is not found, which callers must test before using the
// result as an index. Only pointers are compared.
std::size_t QubitPool::placeOf(const PhysicalQubit* physical) const
{
    for (std::size_t i = 0; i < m_physical_qubits.size(); ++i)
        if (m_physical_qubits[i] == physical)
            return i;
    return m_physical_qubits.size();
}

// The lowest free place wins: with places 0 and 2 occupied, place 1 is next. Null means the pool
// is full.
PhysicalQubit* QubitPool::occupyFirstFree()
{
    for (PhysicalQubit* physical : m_physical_qubits) {
        if (!physical->getOccupancy()) {
            physical->setOccupancy(true);
            return physical;
        }
    }
    return nullptr;
}

// A qubit already occupied is returned as well, so several requests can end up on the same
// physical qubit.
PhysicalQubit* QubitPool::occupyByAddress(std::size_t address)
{
    for (PhysicalQubit* physical : m_physical_qubits) {
        if (physical->getQubitAddr() == address) {
            physical->setOccupancy(true);
            return physical;
        }
    }
    return nullptr;
}

// Takes the index in the pool, whatever address the qubit there has, and like the search by
// address accepts an occupied one.
PhysicalQubit* QubitPool::occupyAt(std::size_t place)
{
    if (place >= m_physical_qubits.size())
        return nullptr;
    m_physical_qubits[place]->setOccupancy(true);
    return m_physical_qubits[place];
}

void QubitPool::deletePhysicalQubits()
{
    for (PhysicalQubit* physical : m_physical_qubits)
        delete physical;
    // Emptying the list lets clearAll be followed by the destructor without deleting twice.
    m_physical_qubits.clear();
}

// The result is 0 both when nothing is occupied and when only address 0 is, so it cannot tell the
// two apart.
std::size_t QubitPool::getMaxUsedQubitAddr() const
{
    std::size_t largest = 0;
    for (const PhysicalQubit* physical : m_physical_qubits)
        if (physical->getOccupancy() && physical->getQubitAddr() > largest)
            largest = physical->getQubitAddr();
    return largest;
}

std::size_t QubitPool::getVirtualQubitAddress(Qubit* qubit) const
{
    const char* function = "Vessan::QubitPool::getVirtualQubitAddress";
    if (qubit == nullptr)
        VESSAN_THROW(std::invalid_argument, function, "qubit is nullptr");
    // The virtual address is the qubit's place in the pool, not its stored address. A qubit from
    // another pool has no place here and is refused.
    const std::size_t place = placeOf(qubit->getPhysicalQubitPtr());
    if (place == m_physical_qubits.size())
        VESSAN_THROW(std::invalid_argument, function, "qubit argument error");
    return place;
}

// ---- TavrenQubitPoolv1 --------------------------------------------------------

TavrenQubitPoolv1::~TavrenQubitPoolv1()
{
    deletePhysicalQubits();
}

Qubit* TavrenQubitPoolv1::newHandle(PhysicalQubit* physical) const
{
    // The pool owns the handle and the caller gets a plain pointer, which stays valid when the
    // list grows because the handle is a separate object.
    m_handles.emplace_back(newQubitHandle(physical));
    return m_handles.back().get();
}

std::size_t TavrenQubitPoolv1::getIdleQubitNum() const
{
    // Counted from the marks, not the handles, because several handles can refer to one qubit.
    std::size_t idle = 0;
    for (const PhysicalQubit* physical : m_physical_qubits)
        idle += physical->getOccupancy() ? 0 : 1;
    return idle;
}

Qubit* TavrenQubitPoolv1::allocateQubit()
{
    PhysicalQubit* physical = occupyFirstFree();
    return physical == nullptr ? nullptr : newHandle(physical);
}

Qubit* TavrenQubitPoolv1::allocateQubitThroughPhyAddress(std::size_t address)
{
    PhysicalQubit* physical = occupyByAddress(address);
    return physical == nullptr ? nullptr : newHandle(physical);
}

Qubit* TavrenQubitPoolv1::allocateQubitThroughVirAddress(std::size_t address)
{
    PhysicalQubit* physical = occupyAt(address);
    return physical == nullptr ? nullptr : newHandle(physical);
}

void TavrenQubitPoolv1::Free_Qubit(Qubit* qubit)
{
    const char* function = "Vessan::TavrenQubitPoolv1::Free_Qubit";
    if (qubit == nullptr)
        VESSAN_THROW(std::runtime_error, function, "qubit ptr is null");
    const std::size_t place = placeOf(qubit->getPhysicalQubitPtr());
    if (place == m_physical_qubits.size())
        VESSAN_THROW(std::runtime_error, function, kDuplicateFree);
    // The mark is a flag, not a count: one free releases the physical qubit even if it was handed
    // out more than once. The handle object stays in the pool's list.
    m_physical_qubits[place]->setOccupancy(false);
}

void TavrenQubitPoolv1::clearAll()
{
    deletePhysicalQubits();
}

std::size_t TavrenQubitPoolv1::getPhysicalQubitAddr(Qubit* qubit) const
{
    const char* function = "Vessan::TavrenQubitPoolv1::getPhysicalQubitAddr";
    if (qubit == nullptr)
        VESSAN_THROW(std::invalid_argument, function, "qubit is nullptr");
    // Any handle on one of this pool's physical qubits is accepted, whether that qubit is occupied
    // or not.
    const std::size_t place = placeOf(qubit->getPhysicalQubitPtr());
    if (place == m_physical_qubits.size())
        VESSAN_THROW(std::invalid_argument, function, "qubit argument error");
    return m_physical_qubits[place]->getQubitAddr();
}

std::size_t TavrenQubitPoolv1::getAllocatedQubits(std::vector<Qubit*>& out) const
{
    std::size_t appended = 0;
    for (PhysicalQubit* physical : m_physical_qubits) {
        if (physical->getOccupancy()) {
            // Makes a fresh handle per occupied qubit, so each call lengthens the pool's handle
            // list. The handles are added behind what out already holds, and the return value
            // counts only the new ones.
            out.push_back(newHandle(physical));
            ++appended;
        }
    }
    return appended;
}

// A freed handle stays with the pool but its physical qubit is free (or taken
// again through another handle, which makes it readable all the same).
bool TavrenQubitPoolv1::holds(const Qubit* qubit) const
{
    // The given pointer is only compared; the mark is read through the pool's own handle.
    for (const auto& handle : m_handles)
        if (handle.get() == qubit)
            return handle->getOccupancy();
    return false;
}

// ---- TavrenQubitPoolv2 --------------------------------------------------------

TavrenQubitPoolv2::~TavrenQubitPoolv2()
{
    deletePhysicalQubits();
    deleteHandles();
}

void TavrenQubitPoolv2::deleteHandles()
{
    // The map's keys are owned pointers, so they are deleted before the entries are dropped.
    for (auto& entry : m_handles)
        delete entry.first;
    m_handles.clear();
}

// Keeps one handle per physical qubit and counts its users. Two requests for the same qubit return
// the same pointer with a count of 2; the first free lowers it to 1 and only the second releases
// the qubit.
Qubit* TavrenQubitPoolv2::handOut(PhysicalQubit* physical)
{
    for (auto& entry : m_handles) {
        if (entry.first->getPhysicalQubitPtr() == physical) {
            ++entry.second;
            return entry.first;
        }
    }
    Qubit* handle = newQubitHandle(physical);
    m_handles.emplace(handle, 1);
    return handle;
}

std::size_t TavrenQubitPoolv2::getIdleQubitNum() const
{
    // Works because each occupied qubit has exactly one entry in the map.
    return m_physical_qubits.size() - m_handles.size();
}

Qubit* TavrenQubitPoolv2::allocateQubit()
{
    PhysicalQubit* physical = occupyFirstFree();
    return physical == nullptr ? nullptr : handOut(physical);
}

Qubit* TavrenQubitPoolv2::allocateQubitThroughPhyAddress(std::size_t address)
{
    // handOut finds an existing handle on the qubit first.
    PhysicalQubit* physical = occupyByAddress(address);
    return physical == nullptr ? nullptr : handOut(physical);
}

Qubit* TavrenQubitPoolv2::allocateQubitThroughVirAddress(std::size_t address)
{
    PhysicalQubit* physical = occupyAt(address);
    return physical == nullptr ? nullptr : handOut(physical);
}

void TavrenQubitPoolv2::Free_Qubit(Qubit* qubit)
{
    const char* function = "Vessan::TavrenQubitPoolv2::Free_Qubit";
    if (qubit == nullptr)
        VESSAN_THROW(std::runtime_error, function, "qubit ptr is null");
    // Searching by pointer does not read the handle, so one already deleted by its last free is
    // refused here.
    auto found = m_handles.find(qubit);
    if (found == m_handles.end() || found->second == 0)
        VESSAN_THROW(std::runtime_error, function, kDuplicateFree);
    // Other users remain, so the qubit stays occupied and the handle stays valid for them.
    if (--found->second > 0)
        return;
    // The place is looked up while the handle still exists, since the handle leads to the physical
    // qubit.
    const std::size_t place = placeOf(qubit->getPhysicalQubitPtr());
    if (place == m_physical_qubits.size())
        VESSAN_THROW(std::runtime_error, function, kDuplicateFree);
    m_physical_qubits[place]->setOccupancy(false);
    m_handles.erase(found);
    delete qubit;
}

void TavrenQubitPoolv2::clearAll()
{
    deletePhysicalQubits();
    deleteHandles();
}

std::size_t TavrenQubitPoolv2::getPhysicalQubitAddr(Qubit* qubit) const
{
    const char* function = "Vessan::TavrenQubitPoolv2::getPhysicalQubitAddr";
    if (qubit == nullptr)
        VESSAN_THROW(std::invalid_argument, function, "qubit is nullptr");
    // The handle must be known to this pool before it is read below.
    if (m_handles.find(qubit) == m_handles.end())
        VESSAN_THROW(std::invalid_argument, function, "qubit argument error");
    return qubit->getQubitAddr();
}

std::size_t TavrenQubitPoolv2::getAllocatedQubits(std::vector<Qubit*>& out) const
{
    // Hands out the existing handles without raising their counts, so these pointers do not
    // entitle the caller to an extra free. They follow the map's order, not the addresses.
    for (const auto& entry : m_handles)
        out.push_back(entry.first);
    return m_handles.size();
}

bool TavrenQubitPoolv2::holds(const Qubit* qubit) const
{
    // The map's keys are compared only: a freed handle was deleted.
    auto found = m_handles.find(const_cast<Qubit*>(qubit));
    return found != m_handles.end() && found->second > 0;
}

} // namespace Vessan
