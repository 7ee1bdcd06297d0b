#pragma once
// Factories of a machine's resources by class name: each kind's registry maps
// a class name to a creator, and creation makes the class that the class-name
// configuration names for the kind. The classes register at start-up.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace Vessan {

class QubitPool;
class CMem;
class QResult;
class CBit;
class PhysicalQubit;
class Qubit;

template <typename Product, typename... Args>
class ResourceFactory
{
public:
    using Creator = std::function<Product*(Args...)>;

    // An existing name keeps its first creator.
    void registClass(const std::string& name, Creator creator) { m_creators.emplace(name, std::move(creator)); }

protected:
    ResourceFactory() = default;
    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;

    // A new object of the class configured under key (owned by the caller), or
    // null when the name is empty or not registered. An unknown key throws
    // "param error" from the configuration.
    Product* create(const char* key, Args... args) const;
    bool empty() const { return m_creators.empty(); }

private:
    std::map<std::string, Creator> m_creators;
};

class QubitPoolFactory : public ResourceFactory<QubitPool, std::size_t>
{
public:
    static QubitPoolFactory& getInstance();
    QubitPool* createQubitPool(std::size_t size);
};

class CMemFactory : public ResourceFactory<CMem, std::size_t>
{
public:
    static CMemFactory& getInstance();
    CMem* createCMem(std::size_t size);
};

class QResultFactory : public ResourceFactory<QResult>
{
public:
    static QResultFactory& getInstance();
    QResult* createQResult();
};

class CBitFactory : public ResourceFactory<CBit, std::string>
{
public:
    static CBitFactory& getInstance();
    CBit* createCBit(std::string name);
};

class PhysicalQubitFactory : public ResourceFactory<PhysicalQubit>
{
public:
    static PhysicalQubitFactory& getInstance();
    PhysicalQubit* createPhysicalQubit();
};

class QubitFactory : public ResourceFactory<Qubit, PhysicalQubit*>
{
public:
    static QubitFactory& getInstance();
    Qubit* createQubit(PhysicalQubit* physical);
};

} // namespace Vessan
