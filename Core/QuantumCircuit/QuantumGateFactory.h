#pragma once
// Gate factories: one process-wide table per constructor signature, from gate
// class name to creator, filled by the gate classes' static registrations.
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace Vessan {
namespace QGATE_SPACE {

class QuantumGate;

template <typename... Args>
class QuantumGateFactory
{
public:
    using CreateGate = std::function<QuantumGate*(Args...)>;

    static QuantumGateFactory& getInstance()
    {
        // Never destroyed, so gates can still be made while other statics are torn down.
        static auto* instance = new QuantumGateFactory();
        return *instance;
    }

    // The first creator registered under a name stays; an empty creator is refused.
    bool registClass(std::string name, CreateGate creator)
    {
        if (!creator)
            return false;
        return m_creators.emplace(std::move(name), std::move(creator)).second;
    }

    // A new gate owned by the caller, or null when no creator has that name.
    QuantumGate* createGate(const std::string& name, Args... args) const
    {
        auto found = m_creators.find(name);
        if (found == m_creators.end())
            return nullptr;
        return found->second(std::forward<Args>(args)...);
    }

private:
    QuantumGateFactory() = default;

    std::unordered_map<std::string, CreateGate> m_creators;
};

// A gate class derives from DynamicCreator<Class, Signature...> once per
// signature it registers; T::className() is the key.
template <typename T, typename... Args>
class DynamicCreator
{
public:
    struct Register
    {
        Register()
        {
            QuantumGateFactory<Args...>::getInstance().registClass(T::className(), &DynamicCreator::CreateObject);
        }
        void touch() const {}
    };

    static QuantumGate* CreateObject(Args... args) { return new T(std::forward<Args>(args)...); }

    // Using the registration object here makes the compiler instantiate it, and
    // so run it at start-up, for every class whose constructors are compiled.
    DynamicCreator() { registerObject.touch(); }
    DynamicCreator(const DynamicCreator&) : DynamicCreator() {}
    DynamicCreator& operator=(const DynamicCreator&) { return *this; }
    virtual ~DynamicCreator() {}

    static Register registerObject;
};

template <typename T, typename... Args>
typename DynamicCreator<T, Args...>::Register DynamicCreator<T, Args...>::registerObject;

} // namespace QGATE_SPACE
} // namespace Vessan
