#pragma once
// A classical bit allocated by a machine, named "c" followed by its address.
#include <cstdint>
#include <string>

namespace Vessan {

class CBit
{
public:
    virtual bool getOccupancy() const = 0;
    virtual std::string getName() const = 0;
    virtual void setOccupancy(bool occupancy) = 0;
    virtual std::int64_t getValue() const = 0;
    virtual void setValue(std::int64_t value) = 0;
    virtual std::int64_t getAddress() const = 0;
    virtual ~CBit() = default;
};

} // namespace Vessan
