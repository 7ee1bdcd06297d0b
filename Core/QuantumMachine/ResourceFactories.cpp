/*
 * Each factory is a process-wide registry that makes an object whose class is chosen at run time.
 * A create method passes its fixed key to the shared template, which asks the configuration for a
 * class name and calls the creator registered under it. The object at the end fills the registries
 * during static initialisation, so a creation attempted before that finds no creator.
 */
#include "Core/QuantumMachine/ResourceFactories.h"

#include "Core/QuantumMachine/TavrenCMem.h"
#include "Core/QuantumMachine/TavrenQResult.h"
#include "Core/QuantumMachine/TavrenQubitPool.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

// Defined here and not in the header, so only this source file can instantiate it; the create call
// of a new factory belongs here too.
template <typename Product, typename... Args>
Product* ResourceFactory<Product, Args...>::create(const char* key, Args... args) const
{
    const std::string name = ConfigMap::getInstance()[key];
    if (name.empty())
        return nullptr;
    // If "CMem" is configured as "TavrenCMemv2", the creator of that name runs; a name that
    // differs in a single letter gives null.
    auto found = m_creators.find(name);
    if (found == m_creators.end())
        return nullptr;
    return found->second(std::move(args)...);
}

QubitPoolFactory& QubitPoolFactory::getInstance()
{
    // Built on the first call, so registering works whatever order the source files initialise in.
    static QubitPoolFactory instance;
    return instance;
}

QubitPool* QubitPoolFactory::createQubitPool(std::size_t size)
{
    // With nothing registered, null is returned before the configuration is consulted.
    return empty() ? nullptr : create("QubitPool", size);
}

CMemFactory& CMemFactory::getInstance()
{
    static CMemFactory instance;
    return instance;
}

CMem* CMemFactory::createCMem(std::size_t size)
{
    return empty() ? nullptr : create("CMem", size);
}

QResultFactory& QResultFactory::getInstance()
{
    static QResultFactory instance;
    return instance;
}

QResult* QResultFactory::createQResult()
{
    return empty() ? nullptr : create("QResult");
}

CBitFactory& CBitFactory::getInstance()
{
    static CBitFactory instance;
    return instance;
}

CBit* CBitFactory::createCBit(std::string name)
{
    return empty() ? nullptr : create("CBit", std::move(name));
}

PhysicalQubitFactory& PhysicalQubitFactory::getInstance()
{
    static PhysicalQubitFactory instance;
    return instance;
}

PhysicalQubit* PhysicalQubitFactory::createPhysicalQubit()
{
    // No test for an empty registry here: the key is looked up first, and the missing creator then
    // gives null.
    return create("PhysicalQubit");
}

QubitFactory& QubitFactory::getInstance()
{
    static QubitFactory instance;
    return instance;
}

Qubit* QubitFactory::createQubit(PhysicalQubit* physical)
{
    return create("Qubit", physical);
}

namespace {

// The built-in classes, registered while the library loads.
const struct ResourceRegistrations
{
    ResourceRegistrations()
    {
        // These strings are the names the configuration must use. Two pools are registered, and
        // the configured name decides between them.
        QubitPoolFactory::getInstance().registClass(
            "TavrenQubitPoolv1", [](std::size_t size) -> QubitPool* { return new TavrenQubitPoolv1(size); });
        QubitPoolFactory::getInstance().registClass(
            "TavrenQubitPoolv2", [](std::size_t size) -> QubitPool* { return new TavrenQubitPoolv2(size); });
        CMemFactory::getInstance().registClass("TavrenCMemv2",
                                               [](std::size_t size) -> CMem* { return new TavrenCMemv2(size); });
        QResultFactory::getInstance().registClass("TavrenQResult", []() -> QResult* { return new TavrenQResult(); });
        CBitFactory::getInstance().registClass("TavrenCBit",
                                               [](std::string name) -> CBit* { return new TavrenCBit(name); });
        PhysicalQubitFactory::getInstance().registClass("TavrenPhysicalQubit",
                                                        []() -> PhysicalQubit* { return new TavrenPhysicalQubit(); });
        QubitFactory::getInstance().registClass(
            "TavrenQubit", [](PhysicalQubit* physical) -> Qubit* { return new TavrenQubit(physical); });
    }
} registrations;

} // namespace

} // namespace Vessan
