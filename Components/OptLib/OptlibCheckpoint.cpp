#include "Components/OptLib/OptlibCheckpoint.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/internal/dtoa.h>

#include "Core/Utilities/Tools/FileReplace.h"

namespace Vessan {

// ---------------------------------------------------------------- writer

namespace {

// Room for the longest spelling of one double ("-0.0000012345678901234567",
// "-1.2345678901234567e-308") and the comma after it.
constexpr std::size_t kNumberRoom = 32;
// Values written between two checks of the buffer's size.
constexpr std::size_t kBlock = 4096;

char* writeNumber(char* p, double x)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    if (bits == 0) {
        std::memcpy(p, "0.0", 3);
        return p + 3;
    }
    if (!std::isfinite(x)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    return rapidjson::internal::dtoa(x, p);
}

// Values tested together for being all zero; the text of such a group.
constexpr std::size_t kGroup = 16;
constexpr char kZeroGroup[] = "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,";
static_assert(sizeof kZeroGroup == 4 * kGroup + 1, "one \"0.0,\" per value");

// True when every value of the group is +0.0 (not -0.0).
bool allZero(const double* values)
{
    std::uint64_t bits[kGroup];
    std::memcpy(bits, values, sizeof bits);
    std::uint64_t any = 0;
    for (std::uint64_t b : bits)
        any |= b;
    return any == 0;
}

} // namespace

CheckpointWriter::CheckpointWriter()
{
    clear();
}

void CheckpointWriter::clear()
{
    m_size = 0;
    m_closed = false;
    *room(1) = '{';
    m_size = 1;
}

char* CheckpointWriter::room(std::size_t bytes)
{
    if (m_capacity - m_size < bytes) {
        const std::size_t capacity = std::max({m_size + bytes, 2 * m_capacity, std::size_t(4096)});
        std::unique_ptr<char[]> larger(new char[capacity]);
        if (m_size > 0)
            std::memcpy(larger.get(), m_data.get(), m_size);
        m_data = std::move(larger);
        m_capacity = capacity;
    }
    return m_data.get() + m_size;
}

void CheckpointWriter::startMember(const char* name)
{
    const std::size_t length = std::strlen(name);
    char* p = room(length + 4);
    if (m_data[m_size - 1] != '{')
        *p++ = ',';
    *p++ = '"';
    std::memcpy(p, name, length);
    p += length;
    *p++ = '"';
    *p++ = ':';
    m_size = static_cast<std::size_t>(p - m_data.get());
}

void CheckpointWriter::integer(const char* key, long long value)
{
    startMember(key);
    char* p = room(24);
    m_size = static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - m_data.get());
}

void CheckpointWriter::unsignedInteger(const char* key, unsigned long long value)
{
    startMember(key);
    char* p = room(24);
    m_size = static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - m_data.get());
}

void CheckpointWriter::number(const char* key, double value)
{
    startMember(key);
    m_size = static_cast<std::size_t>(writeNumber(room(kNumberRoom), value) - m_data.get());
}

// Each value is followed by a comma; the last comma becomes the closing bracket.
// Runs of zeros, most of an unfilled history, are found a group at a time and
// written as one copy of their text.
void CheckpointWriter::numbers(const char* key, const double* values, std::size_t count)
{
    startMember(key);
    *room(1) = '[';
    ++m_size;
    for (std::size_t first = 0; first < count; first += kBlock) {
        const std::size_t last = std::min(count, first + kBlock);
        char* p = room((last - first) * kNumberRoom);
        std::size_t i = first;
        while (i < last) {
            if (last - i >= kGroup && allZero(values + i)) {
                std::memcpy(p, kZeroGroup, 4 * kGroup);
                p += 4 * kGroup;
                i += kGroup;
                continue;
            }
            for (const std::size_t end = std::min(last, i + kGroup); i < end; ++i) {
                p = writeNumber(p, values[i]);
                *p++ = ',';
            }
        }
        m_size = static_cast<std::size_t>(p - m_data.get());
    }
    closeArray(count);
}

void CheckpointWriter::integers(const char* key, const int* values, std::size_t count)
{
    startMember(key);
    *room(1) = '[';
    ++m_size;
    for (std::size_t first = 0; first < count; first += kBlock) {
        const std::size_t last = std::min(count, first + kBlock);
        char* p = room((last - first) * 12);
        for (std::size_t i = first; i < last; ++i) {
            p = std::to_chars(p, p + 11, values[i]).ptr;
            *p++ = ',';
        }
        m_size = static_cast<std::size_t>(p - m_data.get());
    }
    closeArray(count);
}

void CheckpointWriter::closeArray(std::size_t count)
{
    if (count > 0) {
        m_data[m_size - 1] = ']';
        return;
    }
    *room(1) = ']';
    ++m_size;
}

std::string_view CheckpointWriter::text()
{
    if (!m_closed) {
        *room(1) = '}';
        ++m_size;
        m_closed = true;
    }
    return std::string_view(m_data.get(), m_size);
}

bool optlib_write_checkpoint(const std::string& path, std::string_view text)
{
    // A fresh temporary name beside the file, never an existing file or a link.
    return replaceFileContent(path, std::vector<TextPiece>{{text.data(), text.size()}}, false) == 0;
}

// ---------------------------------------------------------------- reader

struct CheckpointReader::Impl
{
    rapidjson::Document document;
};

CheckpointReader::CheckpointReader()
    : m_impl(new Impl)
{
}

CheckpointReader::~CheckpointReader() = default;

namespace {

bool readWholeFile(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char buffer[16000];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool good = !std::ferror(file);
    std::fclose(file);
    return good;
}

// A JSON number, or null for a value that was not finite when written.
bool readNumber(const rapidjson::Value& value, double& x)
{
    if (value.IsNull()) {
        x = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (!value.IsNumber())
        return false;
    x = value.GetDouble();
    return true;
}

bool readInteger(const rapidjson::Value& value, long long minimum, long long maximum, long long& n)
{
    if (!value.IsNumber())
        return false;
    const double x = std::trunc(value.GetDouble());
    if (!(x >= static_cast<double>(minimum) && x <= static_cast<double>(maximum)))
        return false;
    n = static_cast<long long>(x);
    return true;
}

// The member named key, or null once the reader holds why there is none to read.
const rapidjson::Value* memberOf(CheckpointReader& reader, const rapidjson::Document& document, const char* key)
{
    if (!reader.good())
        return nullptr;
    auto member = document.FindMember(key);
    if (member == document.MemberEnd()) {
        reader.refuse(std::string("\"") + key + "\" is missing");
        return nullptr;
    }
    return &member->value;
}

// The member as an array of exactly count entries (what they should be), or null
// once the reader holds why not.
const rapidjson::Value* arrayOf(CheckpointReader& reader, const rapidjson::Document& document, const char* key,
                                std::size_t count, const char* what)
{
    const rapidjson::Value* array = memberOf(reader, document, key);
    if (array && (!array->IsArray() || array->Size() != count)) {
        reader.refuse(std::string("\"") + key + "\" is not an array of " + std::to_string(count) + " " + what);
        return nullptr;
    }
    return array;
}

} // namespace

bool CheckpointReader::parse(const std::string& path)
{
    std::string text;
    if (!readWholeFile(path, text))
        return refuse("the file cannot be read");
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;
    m_impl->document.Parse<flags>(text.c_str(), text.size());
    if (m_impl->document.HasParseError()) {
        std::cout << static_cast<unsigned>(m_impl->document.GetParseError()) << std::endl;
        return refuse(std::string("JSON parse error ") +
                      std::to_string(static_cast<unsigned>(m_impl->document.GetParseError())) + " (" +
                      rapidjson::GetParseError_En(m_impl->document.GetParseError()) + ") at offset " +
                      std::to_string(m_impl->document.GetErrorOffset()));
    }
    if (!m_impl->document.IsObject())
        return refuse("the file does not hold a JSON object");
    return true;
}

bool CheckpointReader::refuse(const std::string& reason)
{
    if (m_reason.empty())
        m_reason = reason;
    return false;
}

bool CheckpointReader::number(const char* key, double& value)
{
    const rapidjson::Value* member = memberOf(*this, m_impl->document, key);
    if (!member)
        return false;
    if (!readNumber(*member, value))
        return refuse(std::string("\"") + key + "\" is not a number");
    return true;
}

bool CheckpointReader::integer(const char* key, long long minimum, long long maximum, long long& value)
{
    const rapidjson::Value* member = memberOf(*this, m_impl->document, key);
    if (!member)
        return false;
    if (!readInteger(*member, minimum, maximum, value))
        return refuse(std::string("\"") + key + "\" is not an integer from " + std::to_string(minimum) + " to " +
                      std::to_string(maximum));
    return true;
}

bool CheckpointReader::numbers(const char* key, std::size_t count, double* values)
{
    const rapidjson::Value* array = arrayOf(*this, m_impl->document, key, count, "numbers");
    if (!array)
        return false;
    for (rapidjson::SizeType i = 0; i < array->Size(); ++i)
        if (!readNumber((*array)[i], values[i]))
            return refuse(std::string("\"") + key + "\" holds something other than numbers");
    return true;
}

bool CheckpointReader::integers(const char* key, std::size_t count, long long minimum, long long maximum,
                                int* values)
{
    const rapidjson::Value* array = arrayOf(*this, m_impl->document, key, count, "integers");
    if (!array)
        return false;
    for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
        long long n = 0;
        if (!readInteger((*array)[i], minimum, maximum, n))
            return refuse(std::string("\"") + key + "\" holds something other than integers from " +
                          std::to_string(minimum) + " to " + std::to_string(maximum));
        values[i] = static_cast<int>(n);
    }
    return true;
}

bool optlib_checkpoint_readable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

void optlib_report_missing_restore()
{
    std::cout << "Cannot find the restore file!" << std::endl;
}

void optlib_report_refused_restore(const std::string& path, const std::string& reason)
{
    std::cout << "The restore file " << path << " does not fit this run (" << reason << "): starting afresh!"
              << std::endl;
}

} // namespace Vessan
