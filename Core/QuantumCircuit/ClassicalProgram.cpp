/*
 * Wraps an expression tree as a program step behind a handle whose implementation class is chosen
 * at run time. The constructor reads a class name from the configuration, asks the factory for
 * that class and owns the result; later calls forward to it and throw when there is none. The
 * implementation is registered during static initialization, which has to happen before a handle
 * is built.
 */
#include "Core/QuantumCircuit/ClassicalProgram.h"

#include <stdexcept>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/QProgInfo/ConfigMap.h"

namespace Vessan {

namespace {

const bool kClassicalProgramRegistered = [] {
    ClassicalProgFactory::getInstance().registClass(
        "TavrenClassicalProg",
        [](ClassicalCondition& condition) -> AbstractClassicalProg* { return new TavrenClassicalProg(condition); });
    return true;
}();

} // namespace

ClassicalProg::ClassicalProg(ClassicalCondition& condition)
{
    const std::string name = ConfigMap::getInstance()["ClassicalProg"];
    // The factory returns a newly made object or null, and the shared pointer takes it over. Null
    // is not reported here but by the first call that needs the implementation.
    m_classical_prog.reset(ClassicalProgFactory::getInstance().getClassicalProgm(name, condition));
}

std::shared_ptr<CExpr> ClassicalProg::getExpr() const
{
    if (!m_classical_prog)
        VESSAN_THROW(std::runtime_error, "Vessan::ClassicalProg::getExpr", "Unknown internal error");
    return m_classical_prog->getExpr();
}

std::int64_t ClassicalProg::get_val()
{
    if (!m_classical_prog)
        VESSAN_THROW(std::runtime_error, "Vessan::ClassicalProg::get_val", "Unknown internal error");
    return m_classical_prog->get_val();
}

std::shared_ptr<AbstractClassicalProg> ClassicalProg::getImplementationPtr() const
{
    if (!m_classical_prog)
        VESSAN_THROW(std::runtime_error, "Vessan::ClassicalProg::getImplementationPtr", "Unknown internal error");
    return m_classical_prog;
}

std::int64_t TavrenClassicalProg::get_val()
{
    if (!m_expr)
        VESSAN_THROW(std::runtime_error, "Vessan::TavrenClassicalProg::get_val", "m_expr nullptr");
    return m_expr->get_val();
}

ClassicalProgFactory& ClassicalProgFactory::getInstance()
{
    static ClassicalProgFactory instance;
    return instance;
}

void ClassicalProgFactory::registClass(const std::string& name, Creator creator)
{
    if (name.empty() || creator == nullptr)
        VESSAN_THROW(std::invalid_argument, "Vessan::ClassicalProgFactory::registClass", "param error");
    // emplace keeps an existing entry, so a second registration of a name is silently ignored.
    m_creators.emplace(name, creator);
}

AbstractClassicalProg* ClassicalProgFactory::getClassicalProgm(const std::string& name, ClassicalCondition& condition)
{
    if (name.empty())
        VESSAN_THROW(std::invalid_argument, "Vessan::ClassicalProgFactory::getClassicalProgm", "param error");
    auto it = m_creators.find(name);
    return it == m_creators.end() ? nullptr : it->second(condition);
}

} // namespace Vessan
