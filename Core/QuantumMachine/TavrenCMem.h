#pragma once
// Classical memory: a fixed row of classical bits "c0", "c1", ... that a
// machine hands out and takes back. The memory owns its bits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Foundation/CBitInterface.h"

namespace Vessan {

class TavrenCBit : public CBit
{
public:
    // A new bit holds 0, so a condition on a bit never written reads false.
    explicit TavrenCBit(std::string name) : m_name(std::move(name)) {}

    bool getOccupancy() const override { return m_occupancy; }
    std::string getName() const override { return m_name; }
    void setOccupancy(bool occupancy) override { m_occupancy = occupancy; }
    std::int64_t getValue() const override { return m_value; }
    void setValue(std::int64_t value) override { m_value = value; }
    // The decimal number after the name's first character ("c12" gives 12).
    std::int64_t getAddress() const override;

private:
    std::string m_name;
    bool m_occupancy = false;
    std::int64_t m_value = 0;
};

class CMem
{
public:
    // The bit named "c" + address, marked allocated; null when there is none.
    virtual CBit* Allocate_CBit(std::size_t address) = 0;
    // The first free bit, marked allocated; null when every bit is allocated.
    virtual CBit* Allocate_CBit() = 0;
    virtual std::size_t getMemSize() const = 0;
    virtual std::size_t getIdleCBitNum() const = 0;
    virtual void Free_CBit(CBit* cbit) = 0;
    // Deletes every bit; the places stay, empty.
    virtual void clearAll() = 0;
    // Appends the allocated bits; returns the vector's new size.
    virtual std::size_t getAllocatedCBits(std::vector<CBit*>& out) const = 0;
    virtual ~CMem() = default;
};

// The behaviour shared by both memories: place i holds "c" + i.
class CBitRow : public CMem
{
public:
    CBitRow(const CBitRow&) = delete;
    CBitRow& operator=(const CBitRow&) = delete;

    CBit* Allocate_CBit(std::size_t address) override;
    CBit* Allocate_CBit() override;
    std::size_t getMemSize() const override { return m_cbits.size(); }
    std::size_t getIdleCBitNum() const override;
    void Free_CBit(CBit* cbit) override;
    void clearAll() override;
    std::size_t getAllocatedCBits(std::vector<CBit*>& out) const override;

protected:
    // Bits made by the configured bit class; a place stays empty when it makes none.
    explicit CBitRow(std::size_t size);

    std::vector<std::unique_ptr<CBit>> m_cbits;
};

// The memory that machines make: as many bits as asked for.
class TavrenCMemv2 : public CBitRow
{
public:
    explicit TavrenCMemv2(std::size_t size) : CBitRow(size) {}
};

// The fixed 29-bit memory behind lookups of classical bits by address.
class TavrenCMem : public CBitRow
{
public:
    TavrenCMem() : CBitRow(29) {}

    // A new bit, shared with the caller, named as this memory's bit of that
    // address; "get cbit by address error" when the memory has none.
    std::shared_ptr<CBit> get_cbit_by_addr(std::size_t address) const;

    // The process-wide memory used for lookups by address.
    static const TavrenCMem& lookupMemory();
};

} // namespace Vessan
