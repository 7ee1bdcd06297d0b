/*
 * Creates measurement nodes through a factory keyed by class name. Measure first reduces a
 * classical condition to its bit, then QMeasure reads the configured class name, has the factory
 * build the implementation, and forwards its getters to it. Copies of a QMeasure share that one
 * implementation through a shared pointer.
 */
#include "Core/QuantumCircuit/QuantumMeasure.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

namespace {

// Runs while this file's statics are initialised, so a QMeasure built by another file's static
// initialiser may come too early to find the name. The bool exists only to trigger the call.
const bool kQuantumMeasureRegistered = [] {
    QuantumMeasureFactory::getInstance().registClass(
        "TavrenMeasure",
        [](Qubit* qubit, CBit* cbit) -> AbstractQuantumMeasure* { return new TavrenMeasure(qubit, cbit); });
    return true;
}();

} // namespace

QMeasure::QMeasure(Qubit* qubit, CBit* cbit)
{
    const std::string name = ConfigMap::getInstance()["QMeasure"];
    m_measure.reset(QuantumMeasureFactory::getInstance().getQuantumMeasure(name, qubit, cbit));
}

Qubit* QMeasure::getQuBit() const
{
    // Construction throws on an unknown name, so this can be empty only if a registered creator
    // returned null.
    if (!m_measure)
        VESSAN_THROW(std::runtime_error, "Vessan::QMeasure::getQuBit", "Unknown internal error");
    return m_measure->getQuBit();
}

CBit* QMeasure::getCBit() const
{
    if (!m_measure)
        VESSAN_THROW(std::runtime_error, "Vessan::QMeasure::getCBit", "Unknown internal error");
    return m_measure->getCBit();
}

std::shared_ptr<AbstractQuantumMeasure> QMeasure::getImplementationPtr() const
{
    if (!m_measure)
        VESSAN_THROW(std::runtime_error, "Vessan::QMeasure::getImplementationPtr", "Unknown internal error");
    return m_measure;
}

QuantumMeasureFactory& QuantumMeasureFactory::getInstance()
{
    // Built on first call, which lets registrations from static initialisers run in any order.
    static QuantumMeasureFactory instance;
    return instance;
}

void QuantumMeasureFactory::registClass(const std::string& name, Creator creator)
{
    m_creators.emplace(name, creator);
}

AbstractQuantumMeasure* QuantumMeasureFactory::getQuantumMeasure(const std::string& name, Qubit* qubit, CBit* cbit)
{
    auto it = m_creators.find(name);
    // registClass accepts a null creator, so it is caught here and reported like an unknown name.
    if (it == m_creators.end() || it->second == nullptr)
        VESSAN_THROW(std::runtime_error, "Vessan::QuantumMeasureFactory::getQuantumMeasure",
                     "can not find targit measure class");
    // A node on no qubit or bit would be dereferenced by every walk.
    if (qubit == nullptr || cbit == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::QuantumMeasureFactory::getQuantumMeasure", "param error");
    return it->second(qubit, cbit);
}

QMeasure Measure(Qubit* qubit, ClassicalCondition cbit)
{
    auto expr = cbit.getExpr();
    CBit* bit = expr ? expr->getCBit() : nullptr;
    // Only the bit is checked at this point; a null qubit is rejected later by the factory.
    if (bit == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::Measure", "param error");
    return QMeasure(qubit, bit);
}

} // namespace Vessan
