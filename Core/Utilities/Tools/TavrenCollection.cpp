#include "Core/Utilities/Tools/TavrenCollection.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Vessan {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned long code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string compactJson(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// JSON has no NaN or infinity: those are stored as null so the file stays valid JSON.
rapidjson::Value jsonNumber(double value)
{
    return std::isfinite(value) ? rapidjson::Value(value) : rapidjson::Value();
}

std::string elementText(const rapidjson::Value& value)
{
    return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : compactJson(value);
}

// Writes the whole text to path; false on any failure.
bool writeWholeFile(const std::string& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char* data = text.data();
    std::size_t left = text.size();
    bool good = true;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            good = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0)
        good = false;
    return good;
}

std::string temporaryName(const std::string& path)
{
    static std::atomic<unsigned long> counter{0};
    return path + "." + std::to_string(static_cast<long>(::getpid())) + "." + std::to_string(counter++) + ".tmp";
}

} // namespace

std::string utf8PathName(const std::string& file_name)
{
    for (std::size_t i = 0; i < file_name.size();) {
        std::size_t length = utf8SequenceLength(file_name, i);
        if (length == 0)
            throw std::range_error("bad conversion");
        i += length;
    }
    return file_name;
}

TavrenCollection::TavrenCollection()
{
    m_doc.SetObject();
}

TavrenCollection::TavrenCollection(const std::string& file_name)
    : m_file_name(file_name)
{
    m_doc.SetObject();
}

TavrenCollection::TavrenCollection(const TavrenCollection& other)
    : m_names(other.m_names), m_file_name(other.m_file_name), m_texts(other.m_texts)
{
    m_doc.CopyFrom(other.m_doc, m_doc.GetAllocator());
}

TavrenCollection& TavrenCollection::operator=(const TavrenCollection& other)
{
    if (this == &other)
        return *this;
    m_file_name = other.m_file_name;
    m_names = other.m_names;
    m_texts = other.m_texts;
    rapidjson::Document copy;
    copy.CopyFrom(other.m_doc, copy.GetAllocator());
    m_doc.Swap(copy);
    return *this;
}

TavrenCollection& TavrenCollection::operator=(std::initializer_list<std::string> names)
{
    m_names.insert(m_names.end(), names.begin(), names.end());
    return *this;
}

TavrenCollection::~TavrenCollection() = default;

std::size_t TavrenCollection::columnIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return i;
    return m_names.size();
}

void TavrenCollection::appendElement(const std::string& name, rapidjson::Value& element)
{
    if (columnIndex(name) == m_names.size())
        return;
    auto& allocator = m_doc.GetAllocator();
    if (!m_doc.IsObject())
        m_doc.SetObject();
    auto member = m_doc.FindMember(name.c_str());
    if (member == m_doc.MemberEnd()) {
        rapidjson::Value column(rapidjson::kArrayType);
        column.PushBack(element, allocator);
        m_doc.AddMember(rapidjson::Value(name.c_str(), allocator), column, allocator);
        return;
    }
    if (!member->value.IsArray()) {
        // A foreign file's scalar member: keep its value as the column's first element.
        rapidjson::Value column(rapidjson::kArrayType);
        column.PushBack(member->value, allocator);
        member->value = column;
    }
    member->value.PushBack(element, allocator);
}

void TavrenCollection::appendValue(const std::string& name, int value)
{
    rapidjson::Value element(value);
    appendElement(name, element);
}

void TavrenCollection::appendValue(const std::string& name, std::size_t value)
{
    rapidjson::Value element(static_cast<uint64_t>(value));
    appendElement(name, element);
}

void TavrenCollection::appendValue(const std::string& name, double value)
{
    rapidjson::Value element = jsonNumber(value);
    appendElement(name, element);
}

void TavrenCollection::appendValue(const std::string& name, float value)
{
    appendValue(name, static_cast<double>(value));
}

void TavrenCollection::appendValue(const std::string& name, const std::string& value)
{
    appendValue(name, value.c_str());
}

void TavrenCollection::appendValue(const std::string& name, const char* value)
{
    rapidjson::Value element(value, m_doc.GetAllocator());
    appendElement(name, element);
}

void TavrenCollection::appendValue(const std::string& name, const std::vector<double>& value)
{
    auto& allocator = m_doc.GetAllocator();
    rapidjson::Value element(rapidjson::kArrayType);
    element.Reserve(static_cast<rapidjson::SizeType>(value.size()), allocator);
    for (double entry : value)
        element.PushBack(jsonNumber(entry), allocator);
    appendElement(name, element);
}

bool TavrenCollection::write()
{
    if (m_file_name.empty())
        return false;
    const std::string path = utf8PathName(m_file_name);
    const std::string temporary = temporaryName(path);
    if (!writeWholeFile(temporary, toJsonString()) || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool TavrenCollection::open(const std::string& file_name)
{
    if (file_name.empty()) {
        VESSAN_LOCATION("Vessan::TavrenCollection::open", "file name error");
        throw std::invalid_argument("file name error");
    }
    m_file_name = file_name;
    std::ifstream in(utf8PathName(m_file_name), std::ios::binary);
    if (!in) {
        VESSAN_LOCATION("Vessan::TavrenCollection::open", "file error");
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();

    rapidjson::Document parsed;
    parsed.Parse(text.c_str(), text.size());
    if (parsed.HasParseError()) {
        VESSAN_LOCATION("Vessan::TavrenCollection::open", "Json pase error");
        return false;
    }
    m_doc.Swap(parsed);
    m_texts.clear();
    m_names.clear();
    if (!m_doc.IsObject()) {
        VESSAN_LOCATION("Vessan::TavrenCollection::open", "Json name type error");
        return false;
    }
    for (auto member = m_doc.MemberBegin(); member != m_doc.MemberEnd(); ++member)
        m_names.emplace_back(member->name.GetString(), member->name.GetStringLength());
    return true;
}

std::vector<std::string> TavrenCollection::getValue(const std::string& name)
{
    std::vector<std::string> values;
    const rapidjson::Value* found = nullptr;
    if (m_doc.IsObject()) {
        auto member = m_doc.FindMember(name.c_str());
        if (member != m_doc.MemberEnd())
            found = &member->value;
    }
    if (!found) {
        VESSAN_LOCATION("Vessan::TavrenCollection::getValue", "Object does not contain this name");
        return values;
    }
    const rapidjson::Value& column = *found;
    if (!column.IsArray()) {
        values.push_back(elementText(column));
        return values;
    }
    if (column.Empty())
        return values;
    const bool strings = column[0].IsString();
    for (const auto& element : column.GetArray())
        values.push_back(strings ? elementText(element) : compactJson(element));
    return values;
}

std::string TavrenCollection::toJsonString()
{
    if (!m_doc.IsObject())
        return compactJson(m_doc);
    // The text compactJson(m_doc) gives, with the elements of each array member
    // formatted once and kept: members only ever gain elements at the end.
    m_texts.resize(m_doc.MemberCount());
    std::size_t size = 2;
    std::size_t i = 0;
    for (auto member = m_doc.MemberBegin(); member != m_doc.MemberEnd(); ++member, ++i) {
        if (!member->value.IsArray())
            continue;
        ElementsText& cached = m_texts[i];
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        if (cached.name != name || cached.count > member->value.Size())
            cached = ElementsText{name, 0, std::string()};
        for (std::size_t k = cached.count; k < member->value.Size(); ++k) {
            if (k > 0)
                cached.text += ',';
            cached.text += compactJson(member->value[static_cast<rapidjson::SizeType>(k)]);
        }
        cached.count = member->value.Size();
        size += cached.text.size() + name.size() + 8;
    }
    std::string text;
    text.reserve(size);
    text += '{';
    i = 0;
    for (auto member = m_doc.MemberBegin(); member != m_doc.MemberEnd(); ++member, ++i) {
        if (i > 0)
            text += ',';
        text += compactJson(member->name);
        text += ':';
        if (member->value.IsArray()) {
            text += '[';
            text += m_texts[i].text;
            text += ']';
        } else {
            text += compactJson(member->value);
        }
    }
    text += '}';
    return text;
}

} // namespace Vessan
