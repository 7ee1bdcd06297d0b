/*
 * Collects values column by column in a JSON object and writes that object to a file. Each typed
 * append wraps its value as a JSON element and hands it to one common step, which creates the
 * column when its first value arrives. Saving formats only what was added since the last time,
 * keeps that text in a cache beside the document, and passes it on as pieces that point into the
 * cache. Opening a file replaces document and column names together and must empty the cache.
 */
#include "Core/Utilities/Tools/TavrenCollection.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Core/Utilities/Tools/FileReplace.h"
#include "Core/Utilities/Tools/Utf8Text.h"

namespace Vessan {
namespace {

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

// A string comes back bare, without quotes or escapes; anything else comes back as its JSON text.
std::string elementText(const rapidjson::Value& value)
{
    return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : compactJson(value);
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
    // A new rapidjson document is null; as an object it is written as {} even before the first
    // row.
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
    // rapidjson values live in their document's allocator, so the tree is copied deeply into this
    // object's own.
    m_doc.CopyFrom(other.m_doc, m_doc.GetAllocator());
}

TavrenCollection& TavrenCollection::operator=(const TavrenCollection& other)
{
    if (this == &other)
        return *this;
    m_file_name = other.m_file_name;
    m_names = other.m_names;
    m_texts = other.m_texts;
    // The document's pool allocator gives memory back only when it is destroyed. Filling a fresh
    // document and swapping it in lets the old tree and its pool go together at the end of this
    // function.
    rapidjson::Document copy;
    copy.CopyFrom(other.m_doc, copy.GetAllocator());
    m_doc.Swap(copy);
    return *this;
}

TavrenCollection& TavrenCollection::operator=(std::initializer_list<std::string> names)
{
    // Names add to those already there: assigning {"a"} and then {"b"} leaves two columns, and
    // insertValue then wants two values. A name given twice is still one member, so both of its
    // values land in the same array.
    m_names.insert(m_names.end(), names.begin(), names.end());
    return *this;
}

TavrenCollection::~TavrenCollection() = default;

std::size_t TavrenCollection::columnIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return i;
    // The size stands for "not found". appendFrom stops at such an index, so appendValues with an
    // unknown first name drops all its values.
    return m_names.size();
}

// Takes the element over: PushBack moves it and leaves the caller's value null. Any memory the
// element owns must come from m_doc's allocator, as it does in the appendValue overloads.
void TavrenCollection::appendElement(const std::string& name, rapidjson::Value& element)
{
    if (columnIndex(name) == m_names.size())
        return;
    auto& allocator = m_doc.GetAllocator();
    // After open has refused a root that is no object, that root is still here; the first append
    // to a named column replaces it with an empty object.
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
        // PushBack leaves the member null until the array is moved into its place. A member 5 that
        // gets 7 becomes [5,7].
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
    // The cast picks a constructor that rapidjson has, whatever type std::size_t is on the
    // platform.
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
    // The value is widened as it stands, so 0.1f is stored as 0.10000000149011612.
    appendValue(name, static_cast<double>(value));
}

void TavrenCollection::appendValue(const std::string& name, const std::string& value)
{
    appendValue(name, value.c_str());
}

void TavrenCollection::appendValue(const std::string& name, const char* value)
{
    // A text that is not UTF-8 would make the file no JSON text: such bytes become U+FFFD.
    const std::string text = toValidUtf8(value);
    // Passing the allocator makes rapidjson copy the characters, which must outlive the local
    // text.
    rapidjson::Value element(text.c_str(), m_doc.GetAllocator());
    appendElement(name, element);
}

void TavrenCollection::appendValue(const std::string& name, const std::vector<double>& value)
{
    auto& allocator = m_doc.GetAllocator();
    // The whole vector is one element of the column: {1.5, NaN} adds [1.5,null], and an empty
    // vector adds [].
    rapidjson::Value element(rapidjson::kArrayType);
    element.Reserve(static_cast<rapidjson::SizeType>(value.size()), allocator);
    for (double entry : value)
        element.PushBack(jsonNumber(entry), allocator);
    appendElement(name, element);
}

int TavrenCollection::save()
{
    // A collection without a file name lives in memory only. The values are already in m_doc by
    // now, so a failed save loses nothing and the next one includes them.
    if (m_file_name.empty())
        return EINVAL;
    const std::string path = utf8PathName(m_file_name);
    if (!isPathText(path)) {
        VESSAN_LOCATION("Vessan::TavrenCollection::write", "file name error");
        return EINVAL;
    }
    // The pieces point into m_texts, which must not change until this call returns.
    return replaceFileContent(path, textPieces(), false);
}

bool TavrenCollection::open(const std::string& file_name)
{
    if (file_name.empty()) {
        VESSAN_LOCATION("Vessan::TavrenCollection::open", "file name error");
        throw std::invalid_argument("file name error");
    }
    // Set before the file is read, so even when open returns false later saves go to this name.
    m_file_name = file_name;
    const std::string path = utf8PathName(m_file_name);
    std::ifstream in;
    if (isPathText(path))
        in.open(path, std::ios::binary);
    if (!in) {
        VESSAN_LOCATION("Vessan::TavrenCollection::open", "file error");
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();

    // Parsed apart from m_doc, so a text that is not JSON leaves the present columns untouched.
    rapidjson::Document parsed;
    parsed.Parse(text.c_str(), text.size());
    if (parsed.HasParseError()) {
        VESSAN_LOCATION("Vessan::TavrenCollection::open", "Json pase error");
        return false;
    }
    m_doc.Swap(parsed);
    // refreshTexts compares names, kinds and counts but not contents, so old text for a column of
    // the same name and length would pass as current.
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
    // Looks in the document and not in m_names: a column that has a name but no value yet counts
    // as missing.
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
    // The first element decides for the whole column: ["a",1] gives a and 1, while [1,"a"] gives 1
    // and "a" with its quotes.
    const bool strings = column[0].IsString();
    for (const auto& element : column.GetArray())
        values.push_back(strings ? elementText(element) : compactJson(element));
    return values;
}

void TavrenCollection::refreshTexts()
{
    // Members only ever gain elements at the end: each element is formatted once.
    m_texts.resize(m_doc.MemberCount());
    std::size_t i = 0;
    for (auto member = m_doc.MemberBegin(); member != m_doc.MemberEnd(); ++member, ++i) {
        ElementsText& cached = m_texts[i];
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        const bool array = member->value.IsArray();
        // Starts the entry afresh when another member stands at this position, when a scalar has
        // become an array, or when the array is shorter than what was formatted. Scalars are
        // formatted anew each time.
        if (cached.name != name || cached.array != array || !array || cached.count > member->value.Size()) {
            cached = ElementsText{name, compactJson(member->name) + (array ? ":[" : ":"), array, 0, std::string()};
            if (!array)
                cached.text = compactJson(member->value);
        }
        if (!array)
            continue;
        // The cached text has no closing bracket, so it can grow: with "1,2" cached and count 2, a
        // third element 3 only adds ",3".
        for (std::size_t k = cached.count; k < member->value.Size(); ++k) {
            if (k > 0)
                cached.text += ',';
            cached.text += compactJson(member->value[static_cast<rapidjson::SizeType>(k)]);
        }
        cached.count = member->value.Size();
    }
}

std::vector<TextPiece> TavrenCollection::textPieces()
{
    static const char kOpen[] = "{", kClose[] = "}", kComma[] = ",", kEnd[] = "]";
    std::vector<TextPiece> pieces;
    if (!m_doc.IsObject()) {
        // Kept in m_texts because the piece returned must point to text that outlives this call.
        m_texts.assign(1, ElementsText{std::string(), std::string(), false, 0, compactJson(m_doc)});
        pieces.push_back({m_texts[0].text.data(), m_texts[0].text.size()});
        return pieces;
    }
    refreshTexts();
    // A member gives at most four pieces (comma, key, elements, bracket), and the braces are the
    // other two. A column a holding 1 and 2 becomes {, "a":[, 1,2, ] and }.
    pieces.reserve(4 * m_texts.size() + 2);
    pieces.push_back({kOpen, 1});
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        if (i > 0)
            pieces.push_back({kComma, 1});
        pieces.push_back({m_texts[i].key.data(), m_texts[i].key.size()});
        pieces.push_back({m_texts[i].text.data(), m_texts[i].text.size()});
        if (m_texts[i].array)
            pieces.push_back({kEnd, 1});
    }
    pieces.push_back({kClose, 1});
    return pieces;
}

std::string TavrenCollection::toJsonString()
{
    std::string text;
    for (const TextPiece& piece : textPieces())
        text.append(piece.data, piece.size);
    return text;
}

} // namespace Vessan
