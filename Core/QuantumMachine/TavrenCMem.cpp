/*
 * Classical bits are handed out, counted and taken back by scanning the row and testing each bit's
 * occupancy flag. The places are filled through the bit factory and can be empty, so the scans
 * check for null before using a bit.
 */
#include "Core/QuantumMachine/TavrenCMem.h"

#include <cstdlib>
#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumMachine/ResourceFactories.h"

namespace Vessan {

namespace {

std::string cbitName(std::size_t address)
{
    return "c" + std::to_string(address);
}

} // namespace

std::int64_t TavrenCBit::getAddress() const
{
    // A name shorter than two characters has no digits to read and gives 0.
    return m_name.size() > 1 ? std::atoll(m_name.c_str() + 1) : 0;
}

CBitRow::CBitRow(std::size_t size)
{
    m_cbits.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        m_cbits.emplace_back(CBitFactory::getInstance().createCBit(cbitName(i)));
}

CBit* CBitRow::Allocate_CBit(std::size_t address)
{
    const std::string name = cbitName(address);
    for (auto& cbit : m_cbits) {
        // Occupancy is not tested, so asking twice for address 3 returns the same bit twice.
        if (cbit && cbit->getName() == name) {
            cbit->setOccupancy(true);
            return cbit.get();
        }
    }
    return nullptr;
}

CBit* CBitRow::Allocate_CBit()
{
    for (auto& cbit : m_cbits) {
        if (cbit && !cbit->getOccupancy()) {
            cbit->setOccupancy(true);
            return cbit.get();
        }
    }
    return nullptr;
}

std::size_t CBitRow::getIdleCBitNum() const
{
    std::size_t idle = 0;
    for (const auto& cbit : m_cbits)
        idle += (cbit && !cbit->getOccupancy()) ? 1 : 0;
    return idle;
}

void CBitRow::Free_CBit(CBit* cbit)
{
    const char* function = "Vessan::TavrenCMem::Free_CBit";
    for (auto& held : m_cbits) {
        // Only pointers are compared, so a foreign bit is never dereferenced. The null test keeps
        // a null argument from matching an emptied place.
        if (held.get() != cbit || cbit == nullptr)
            continue;
        if (!cbit->getOccupancy())
            VESSAN_THROW(std::runtime_error, function, "CMem duplicate free");
        cbit->setOccupancy(false);
        return;
    }
    VESSAN_THROW(std::invalid_argument, function, "Cbit argument error");
}

void CBitRow::clearAll()
{
    // Pointers handed out earlier dangle after this.
    for (auto& cbit : m_cbits)
        cbit.reset();
}

std::size_t CBitRow::getAllocatedCBits(std::vector<CBit*>& out) const
{
    for (const auto& cbit : m_cbits)
        if (cbit && cbit->getOccupancy())
            out.push_back(cbit.get());
    return out.size();
}

std::shared_ptr<CBit> TavrenCMem::get_cbit_by_addr(std::size_t address) const
{
    const std::string name = cbitName(address);
    for (const auto& cbit : m_cbits) {
        // The row only decides whether the address exists: with 29 places, 28 succeeds and 29
        // throws.
        if (cbit && cbit->getName() == name)
            return std::shared_ptr<CBit>(CBitFactory::getInstance().createCBit(name));
    }
    VESSAN_THROW(std::invalid_argument, "Vessan::TavrenCMem::get_cbit_by_addr", "get cbit by address error");
}

const TavrenCMem& TavrenCMem::lookupMemory()
{
    // Built once, on the first call, which must follow the registration of the bit classes or its
    // places stay empty.
    static const TavrenCMem memory;
    return memory;
}

} // namespace Vessan
