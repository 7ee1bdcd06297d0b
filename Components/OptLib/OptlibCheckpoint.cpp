#include "Components/OptLib/OptlibCheckpoint.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Core/Utilities/Tools/FileReplace.h"

namespace Vessan {

// ---------------------------------------------------------------- writer

struct CheckpointWriter::Impl
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};

    void value(double x)
    {
        if (std::isfinite(x))
            writer.Double(x);
        else
            writer.Null();
    }
};

CheckpointWriter::CheckpointWriter()
    : m_impl(new Impl)
{
    m_impl->writer.StartObject();
}

CheckpointWriter::~CheckpointWriter() = default;

void CheckpointWriter::integer(const char* key, long long value)
{
    m_impl->writer.Key(key);
    m_impl->writer.Int64(value);
}

void CheckpointWriter::unsignedInteger(const char* key, unsigned long long value)
{
    m_impl->writer.Key(key);
    m_impl->writer.Uint64(value);
}

void CheckpointWriter::number(const char* key, double value)
{
    m_impl->writer.Key(key);
    m_impl->value(value);
}

void CheckpointWriter::numbers(const char* key, const double* values, std::size_t count)
{
    m_impl->writer.Key(key);
    m_impl->writer.StartArray();
    for (std::size_t i = 0; i < count; ++i)
        m_impl->value(values[i]);
    m_impl->writer.EndArray();
}

void CheckpointWriter::integers(const char* key, const int* values, std::size_t count)
{
    m_impl->writer.Key(key);
    m_impl->writer.StartArray();
    for (std::size_t i = 0; i < count; ++i)
        m_impl->writer.Int(values[i]);
    m_impl->writer.EndArray();
}

std::string CheckpointWriter::text()
{
    m_impl->writer.EndObject();
    return std::string(m_impl->buffer.GetString(), m_impl->buffer.GetSize());
}

bool optlib_write_checkpoint(const std::string& path, const std::string& text)
{
    // A fresh temporary name beside the file, never an existing file or a link.
    return replaceFileContent(path, text, false) == 0;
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
