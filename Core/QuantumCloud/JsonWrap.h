#pragma once
// A thin typed layer over RapidJSON for the cloud machine's request bodies and
// the service's replies: every read checks the value's kind first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

namespace jsonwrap {

using Allocator = rapidjson::MemoryPoolAllocator<>;

// "value is not <expected> (which is <kind>)", or the size text.
class type_mismatch : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// RapidJSON's English text of the parse error, with its code.
class parse_error : public std::runtime_error
{
public:
    explicit parse_error(rapidjson::ParseErrorCode code);
    rapidjson::ParseErrorCode code() const { return m_code; }

private:
    rapidjson::ParseErrorCode m_code;
};

// Kind numbers are RapidJSON's type codes: null 0, false 1, true 2, object 3,
// array 4, string 5, number 6.
class value
{
public:
    value(rapidjson::Value* node, Allocator* allocator) : m_node(node), m_allocator(allocator) {}

    int kind() const;
    bool as_bool() const;
    int as_int() const;
    double as_double() const;
    std::string as_string() const;
    std::size_t size() const;
    value at(std::uint64_t index) const;
    // An absent member is appended with the value null first.
    value operator[](const std::string& name);
    bool has(const std::string& name) const;
    // Names and values in stored order.
    std::vector<std::pair<std::string, value>> members() const;
    // insert never replaces: a repeated name appends a second member.
    void insert(const std::string& name, const std::string& text);
    void insert(const std::string& name, const char* text) { insert(name, std::string(text)); }
    void insert(const std::string& name, std::uint64_t count);
    void insert(const std::string& name, bool flag);
    // Takes the source's value over (copied into this tree); the source becomes null.
    void insert(const std::string& name, value source);
    void push_back(const std::string& text);
    // Strings without quotes, numbers as a default output stream writes them,
    // objects and arrays as compact JSON.
    std::string str() const;

protected:
    value() = default;
    void rebind(rapidjson::Value* node, Allocator* allocator)
    {
        m_node = node;
        m_allocator = allocator;
    }

private:
    // Throws type_mismatch unless the value has the kind.
    void expect(rapidjson::Type kind, const char* expected) const;
    rapidjson::Value* findMember(const std::string& name) const;

    rapidjson::Value* m_node = nullptr;
    Allocator* m_allocator = nullptr;
};

// Owns one new, empty object with its own memory pool.
class object : public value
{
public:
    object();
    object(object&& other) noexcept;
    object& operator=(object&& other) noexcept;

private:
    std::unique_ptr<Allocator> m_pool;
    std::unique_ptr<rapidjson::Value> m_root;
};

// Owns one new, empty array with its own memory pool.
class array : public value
{
public:
    array();

private:
    std::unique_ptr<Allocator> m_pool;
    std::unique_ptr<rapidjson::Value> m_root;
};

// Owns a parsed document; the handle is its root.
class document : public value
{
public:
    document();
    // Strict JSON up to the first NUL character; failure throws parse_error.
    void parse(const std::string& text);

private:
    std::unique_ptr<Allocator> m_pool;
    std::unique_ptr<rapidjson::Document> m_document;
};

} // namespace jsonwrap
