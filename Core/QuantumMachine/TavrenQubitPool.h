#pragma once
// A machine's qubits: physical qubits (address and occupancy), the handles
// handed out for them, and the pools that own both. The virtual address is a
// physical qubit's place in the pool; the physical address is the number it
// carries, which the back ends use.
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "Core/Foundation/QVec.h"
#include "Core/Foundation/QubitInterface.h"

namespace Vessan {

class TavrenPhysicalQubit : public PhysicalQubit
{
public:
    std::size_t getQubitAddr() const override { return m_address; }
    void setQubitAddr(std::size_t address) override { m_address = address; }
    bool getOccupancy() const override { return m_occupancy; }
    void setOccupancy(bool occupancy) override { m_occupancy = occupancy; }

private:
    std::size_t m_address = 0;
    bool m_occupancy = false;
};

class TavrenQubit : public Qubit
{
public:
    explicit TavrenQubit(PhysicalQubit* physical) : m_physical(physical) {}
    // A handle without physical qubit throws "ptPhysicalQubit is nullptr".
    PhysicalQubit* getPhysicalQubitPtr() const override;
    bool getOccupancy() const override;

private:
    PhysicalQubit* m_physical;
};

class QubitPool
{
public:
    virtual std::size_t getPoolSize() const { return m_physical_qubits.size(); }
    // The largest physical address among occupied qubits; 0 when none is.
    virtual std::size_t getMaxUsedQubitAddr() const;
    virtual std::size_t getIdleQubitNum() const = 0;
    // The first free physical qubit, marked occupied; null when none is free.
    virtual Qubit* allocateQubit() = 0;
    virtual Qubit* allocateQubitThroughPhyAddress(std::size_t address) = 0;
    // Null for an address past the end.
    virtual Qubit* allocateQubitThroughVirAddress(std::size_t address) = 0;
    virtual void Free_Qubit(Qubit* qubit) = 0;
    virtual void clearAll() = 0;
    virtual ~QubitPool() = default;
    virtual std::size_t getPhysicalQubitAddr(Qubit* qubit) const = 0;
    // The place in the pool of the handle's physical qubit.
    virtual std::size_t getVirtualQubitAddress(Qubit* qubit) const;
    // Appends the allocated qubits; returns how many were appended.
    virtual std::size_t getAllocatedQubits(std::vector<Qubit*>& out) const = 0;
    // Whether the handle is one this pool handed out and has not taken back.
    // The handle is compared, never read, so a freed one is safe to ask about.
    virtual bool holds(const Qubit* qubit) const = 0;

protected:
    // Physical qubits of addresses 0 .. size - 1, all free.
    explicit QubitPool(std::size_t size);
    // The place holding this physical qubit; size() when none does.
    std::size_t placeOf(const PhysicalQubit* physical) const;
    // The physical qubit asked for, marked occupied; null when there is none: the
    // first free one, the one of a physical address, the one at a place.
    PhysicalQubit* occupyFirstFree();
    PhysicalQubit* occupyByAddress(std::size_t address);
    PhysicalQubit* occupyAt(std::size_t place);
    void deletePhysicalQubits();

    std::vector<PhysicalQubit*> m_physical_qubits;
};

// Every allocation makes a new handle; freeing releases the physical qubit
// whatever number of handles were made for it. The pool keeps every handle it
// made and deletes them with itself.
class TavrenQubitPoolv1 : public QubitPool
{
public:
    explicit TavrenQubitPoolv1(std::size_t size) : QubitPool(size) {}
    TavrenQubitPoolv1(const TavrenQubitPoolv1&) = delete;
    TavrenQubitPoolv1& operator=(const TavrenQubitPoolv1&) = delete;
    ~TavrenQubitPoolv1() override;

    std::size_t getIdleQubitNum() const override;
    Qubit* allocateQubit() override;
    Qubit* allocateQubitThroughPhyAddress(std::size_t address) override;
    Qubit* allocateQubitThroughVirAddress(std::size_t address) override;
    void Free_Qubit(Qubit* qubit) override;
    void clearAll() override;
    std::size_t getPhysicalQubitAddr(Qubit* qubit) const override;
    // Appends new handles, one per occupied physical qubit.
    std::size_t getAllocatedQubits(std::vector<Qubit*>& out) const override;
    bool holds(const Qubit* qubit) const override;

private:
    Qubit* newHandle(PhysicalQubit* physical) const;

    mutable std::vector<std::unique_ptr<Qubit>> m_handles;
};

// One handle per physical qubit, counted by hand-outs: the qubit is released
// when the last hand-out is freed, and the handle is deleted then.
class TavrenQubitPoolv2 : public QubitPool
{
public:
    explicit TavrenQubitPoolv2(std::size_t size) : QubitPool(size) {}
    TavrenQubitPoolv2(const TavrenQubitPoolv2&) = delete;
    TavrenQubitPoolv2& operator=(const TavrenQubitPoolv2&) = delete;
    ~TavrenQubitPoolv2() override;

    std::size_t getIdleQubitNum() const override;
    Qubit* allocateQubit() override;
    Qubit* allocateQubitThroughPhyAddress(std::size_t address) override;
    Qubit* allocateQubitThroughVirAddress(std::size_t address) override;
    void Free_Qubit(Qubit* qubit) override;
    void clearAll() override;
    std::size_t getPhysicalQubitAddr(Qubit* qubit) const override;
    // Appends every handle once, in handle order.
    std::size_t getAllocatedQubits(std::vector<Qubit*>& out) const override;
    bool holds(const Qubit* qubit) const override;

private:
    // The handle on this physical qubit, counted once more, or a new one.
    Qubit* handOut(PhysicalQubit* physical);
    void deleteHandles();

    std::map<Qubit*, std::size_t> m_handles;
};

} // namespace Vessan
