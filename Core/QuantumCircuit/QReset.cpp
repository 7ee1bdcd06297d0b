/*
 * Builds reset nodes through a factory keyed by class name. A QReset handle reads the class name
 * from ConfigMap, asks the factory for an object of that class and holds it in a shared pointer,
 * so copies of a handle share one node. The name must be registered before a handle is built.
 */
#include "Core/QuantumCircuit/QReset.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

namespace {

// Runs with this file's static data; the factory is a function-local static, so it exists whenever
// this line runs.
const bool kQResetRegistered = [] {
    QResetFactory::getInstance().registClass(
        "TavrenReset", [](Qubit* qubit) -> AbstractQuantumReset* { return new TavrenReset(qubit); });
    return true;
}();

} // namespace

QReset::QReset(Qubit* qubit)
{
    const std::string name = ConfigMap::getInstance()["QReset"];
    m_reset.reset(QResetFactory::getInstance().getQuantumReset(name, qubit));
}

Qubit* QReset::getQuBit() const
{
    if (!m_reset)
        VESSAN_THROW(std::runtime_error, "Vessan::QReset::getQuBit", "Unknown internal error");
    return m_reset->getQuBit();
}

std::shared_ptr<AbstractQuantumReset> QReset::getImplementationPtr() const
{
    if (!m_reset)
        VESSAN_THROW(std::runtime_error, "Vessan::QReset::getImplementationPtr", "Unknown internal error");
    return m_reset;
}

QResetFactory& QResetFactory::getInstance()
{
    static QResetFactory instance;
    return instance;
}

void QResetFactory::registClass(const std::string& name, Creator creator)
{
    m_creators.emplace(name, creator);
}

AbstractQuantumReset* QResetFactory::getQuantumReset(const std::string& name, Qubit* qubit)
{
    auto it = m_creators.find(name);
    if (it == m_creators.end() || it->second == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::QResetFactory::getQuantumReset", "can not find targit reset class");
    // A node on no qubit would be dereferenced by every walk.
    if (qubit == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QResetFactory::getQuantumReset", "param error");
    // The new object belongs to the caller; QReset hands it to its shared pointer at once.
    return it->second(qubit);
}

} // namespace Vessan
