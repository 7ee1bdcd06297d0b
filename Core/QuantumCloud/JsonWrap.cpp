/*
 * Wraps rapidjson trees in small handles that throw on a wrong type. A value is a pair of
 * pointers, to a node and to the allocator of its tree, so copying it copies no JSON. The classes
 * object, array and document own a pool and a root and bind their value part to them. Handles from
 * at, operator[] and members point into that tree: they die with its owner, and adding members or
 * elements can move the nodes they refer to.
 */
#include "Core/QuantumCloud/JsonWrap.h"

#include <locale>
#include <sstream>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace jsonwrap {

namespace {

const std::size_t kChunkSize = 64 * 1024;
// Initial capacity in bytes of the document's parse stack, which rapidjson enlarges when needed.
const std::size_t kParseStack = 1024;

rapidjson::Value::StringRefType nameRef(const std::string& name)
{
    return rapidjson::Value::StringRefType(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

// The classic locale keeps digit grouping and decimal commas out, so 1234567 stays "1234567" under
// any global locale. Doubles get the stream's default six significant digits: 0.123456789 becomes
// "0.123457".
template <typename T>
std::string streamed(T number)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << number;
    return out.str();
}

// Integer forms are tried before double so that large ones keep all their digits. For example,
// 3000000000 fails IsInt, passes IsUint and prints in full.
std::string numberText(const rapidjson::Value& node)
{
    if (node.IsInt())
        return streamed(node.GetInt());
    if (node.IsUint())
        return streamed(node.GetUint());
    if (node.IsInt64())
        return streamed(node.GetInt64());
    if (node.IsUint64())
        return streamed(node.GetUint64());
    return streamed(node.GetDouble());
}

} // namespace

parse_error::parse_error(rapidjson::ParseErrorCode code)
    : std::runtime_error(rapidjson::GetParseError_En(code)), m_code(code)
{
}

// Compares one exact rapidjson type. True and false are two distinct types there, which is why
// as_bool does its own test instead of calling this.
void value::expect(rapidjson::Type kind, const char* expected) const
{
    if (m_node->GetType() != kind)
        throw type_mismatch(std::string("value is not ") + expected + " (which is " + std::to_string(this->kind()) +
                            ")");
}

int value::kind() const
{
    return static_cast<int>(m_node->GetType());
}

bool value::as_bool() const
{
    if (!m_node->IsBool())
        throw type_mismatch("value is not bool (which is " + std::to_string(kind()) + ")");
    return m_node->GetBool();
}

// Accepts only integers that fit an int: both 3000000000 and 1.0 throw.
int value::as_int() const
{
    if (!m_node->IsInt())
        throw type_mismatch("value is not int (which is " + std::to_string(kind()) + ")");
    return m_node->GetInt();
}

// Strict about how the number is stored: 1.0 is accepted, while 1 is held as an integer and
// throws.
double value::as_double() const
{
    if (!m_node->IsDouble())
        throw type_mismatch("value is not double (which is " + std::to_string(kind()) + ")");
    return m_node->GetDouble();
}

std::string value::as_string() const
{
    expect(rapidjson::kStringType, "string");
    // The explicit length preserves zero characters inside the string.
    return std::string(m_node->GetString(), m_node->GetStringLength());
}

std::size_t value::size() const
{
    if (m_node->IsObject())
        return m_node->MemberCount();
    if (m_node->IsArray())
        return m_node->Size();
    throw type_mismatch("cannot take size of non-object/array");
}

value value::at(std::uint64_t index) const
{
    expect(rapidjson::kArrayType, "array");
    // Tested at full 64-bit width before the cast below. With rapidjson's default 32-bit SizeType,
    // an index of 4294967296 would otherwise turn into 0 and pass.
    if (index >= m_node->Size())
        throw std::out_of_range("index (which is " + std::to_string(index) + ") >= size() (which is " +
                                std::to_string(m_node->Size()) + ")");
    return value(&(*m_node)[static_cast<rapidjson::SizeType>(index)], m_allocator);
}

// Linear search that returns the first match, or null. The node must already be known to be an
// object; comparing lengths first avoids building a string for most mismatches.
rapidjson::Value* value::findMember(const std::string& name) const
{
    for (auto it = m_node->MemberBegin(); it != m_node->MemberEnd(); ++it)
        if (it->name.GetStringLength() == name.size() &&
            std::string(it->name.GetString(), it->name.GetStringLength()) == name)
            return &it->value;
    return nullptr;
}

// A missing name is added as a null member, so even a read can change the tree. Use has to test
// for presence.
value value::operator[](const std::string& name)
{
    expect(rapidjson::kObjectType, "object");
    if (rapidjson::Value* found = findMember(name))
        return value(found, m_allocator);
    m_node->AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), *m_allocator),
                      rapidjson::Value(rapidjson::kNullType), *m_allocator);
    // AddMember appends, so the new member is the last one.
    return value(&(m_node->MemberEnd() - 1)->value, m_allocator);
}

bool value::has(const std::string& name) const
{
    expect(rapidjson::kObjectType, "object");
    return findMember(name) != nullptr;
}

std::vector<std::pair<std::string, value>> value::members() const
{
    expect(rapidjson::kObjectType, "object");
    std::vector<std::pair<std::string, value>> out;
    out.reserve(m_node->MemberCount());
    for (auto it = m_node->MemberBegin(); it != m_node->MemberEnd(); ++it)
        out.emplace_back(std::string(it->name.GetString(), it->name.GetStringLength()),
                         value(&it->value, m_allocator));
    return out;
}

// Appends without looking for an existing member. After inserting "a" twice, operator[] finds the
// first value while members lists both.
void value::insert(const std::string& name, const std::string& text)
{
    expect(rapidjson::kObjectType, "object");
    m_node->AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), *m_allocator),
                      rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), *m_allocator),
                      *m_allocator);
}

void value::insert(const std::string& name, std::uint64_t count)
{
    expect(rapidjson::kObjectType, "object");
    m_node->AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), *m_allocator),
                      rapidjson::Value(static_cast<uint64_t>(count)), *m_allocator);
}

void value::insert(const std::string& name, bool flag)
{
    expect(rapidjson::kObjectType, "object");
    m_node->AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), *m_allocator),
                      rapidjson::Value(flag), *m_allocator);
}

void value::insert(const std::string& name, value source)
{
    expect(rapidjson::kObjectType, "object");
    // Copied into this tree, so the member outlives the source's pool.
    rapidjson::Value copy(*source.m_node, *m_allocator);
    m_node->AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), *m_allocator),
                      copy, *m_allocator);
    // The parameter is a copy of the handle, not of the node, so a source in another tree is left
    // null and the insertion acts as a move.
    source.m_node->SetNull();
}

void value::push_back(const std::string& text)
{
    expect(rapidjson::kArrayType, "array");
    m_node->PushBack(rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), *m_allocator),
                     *m_allocator);
}

// A string at the top comes back without quotes or escapes, but inside a container it is written
// as JSON: the string a gives a, an array holding it gives ["a"].
std::string value::str() const
{
    switch (m_node->GetType()) {
    case rapidjson::kNullType:
        return "null";
    case rapidjson::kFalseType:
        return "false";
    case rapidjson::kTrueType:
        return "true";
    case rapidjson::kStringType:
        return std::string(m_node->GetString(), m_node->GetStringLength());
    case rapidjson::kNumberType:
        return numberText(*m_node);
    default: {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        m_node->Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }
    }
}

object::object()
    : m_pool(std::make_unique<Allocator>(kChunkSize)),
      m_root(std::make_unique<rapidjson::Value>(rapidjson::kObjectType))
{
    // The base part can be bound only now, once the members exist. The root sits on the heap, so
    // its address survives a move of the owner.
    rebind(m_root.get(), m_pool.get());
}

// Copying the handle is enough because the tree itself does not move. Afterwards other still
// points at a tree it no longer owns.
object::object(object&& other) noexcept : value(other), m_pool(std::move(other.m_pool)), m_root(std::move(other.m_root))
{
}

object& object::operator=(object&& other) noexcept
{
    if (this != &other) {
        // The old tree's values are released before the pool that holds them.
        m_root = std::move(other.m_root);
        m_pool = std::move(other.m_pool);
        value::operator=(other);
    }
    return *this;
}

array::array()
    : m_pool(std::make_unique<Allocator>(kChunkSize)),
      m_root(std::make_unique<rapidjson::Value>(rapidjson::kArrayType))
{
    rebind(m_root.get(), m_pool.get());
}

// The document allocates from m_pool, whose pointer is read in the initialiser, so m_pool must be
// declared before m_document.
document::document()
    : m_pool(std::make_unique<Allocator>(kChunkSize)),
      m_document(std::make_unique<rapidjson::Document>(m_pool.get(), kParseStack))
{
    rebind(m_document.get(), m_pool.get());
}

// Replaces the root in place: the handle bound in the constructor stays valid, but handles into an
// earlier parse do not. Reading stops at the first zero character, because only c_str() is passed.
void document::parse(const std::string& text)
{
    // The iterative parser accepts the same texts without recursion, so a deeply
    // nested reply cannot exhaust the stack.
    m_document->Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    if (m_document->HasParseError())
        throw parse_error(m_document->GetParseError());
}

} // namespace jsonwrap
