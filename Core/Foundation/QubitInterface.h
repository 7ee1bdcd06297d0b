#pragma once
// Qubit interfaces: the physical qubit (the bit position a back end uses) and
// the handle that gates, lists and nodes hold. A machine's pool owns both.
#include <cstddef>

namespace Vessan {

class PhysicalQubit
{
public:
    virtual std::size_t getQubitAddr() const = 0;
    virtual void setQubitAddr(std::size_t address) = 0;
    virtual bool getOccupancy() const = 0;
    virtual void setOccupancy(bool occupancy) = 0;
    virtual ~PhysicalQubit() = default;
};

class Qubit
{
public:
    virtual PhysicalQubit* getPhysicalQubitPtr() const = 0;
    // Fails as getPhysicalQubitPtr does for a handle without a physical qubit.
    virtual std::size_t getQubitAddr() const { return getPhysicalQubitPtr()->getQubitAddr(); }
    virtual bool getOccupancy() const = 0;
    virtual ~Qubit() = default;
};

} // namespace Vessan
