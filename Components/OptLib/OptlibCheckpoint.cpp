/*
 * Writes a run's state as one JSON object and reads it back, testing each member that is asked
 * for. CheckpointWriter appends member after member to one growing buffer, text() adds the closing
 * brace, and optlib_write_checkpoint puts the result in place of the file. In the other direction
 * parse() lets RapidJSON call the event handlers of Impl, which gather a flat list of members and
 * one shared list of array entries, and the getters look members up there by key. The first
 * refusal is kept and makes later getters fail as well, so a caller may ask for everything and
 * test good() once.
 */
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

#include <rapidjson/reader.h>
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

// Writes x at p, without a terminator, and returns the position behind it. The caller must have
// kNumberRoom characters left there.
char* writeNumber(char* p, double x)
{
    // The bits are compared, not the value, because -0.0 == 0.0 holds and would lose the sign:
    // -0.0 goes on to dtoa and is written as "-0.0".
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    if (bits == 0) {
        std::memcpy(p, "0.0", 3);
        return p + 3;
    }
    // JSON has no spelling for NaN or the infinities. The reader turns null into NaN, so which of
    // them it was is lost.
    if (!std::isfinite(x)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    return rapidjson::internal::dtoa(x, p);
}

// Values tested together for being all zero; the text of such a group.
constexpr std::size_t kGroup = 16;
// The same text that writeNumber and the commas would give one by one. sizeof counts the
// terminator too, hence 4 * 16 + 1 = 65 in the check below.
constexpr char kZeroGroup[] = "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,";
static_assert(sizeof kZeroGroup == 4 * kGroup + 1, "one \"0.0,\" per value");

// True when every value of the group is +0.0 (not -0.0).
bool allZero(const double* values)
{
    std::uint64_t bits[kGroup];
    std::memcpy(bits, values, sizeof bits);
    // The words or-ed together are zero only if no value has a bit set; the sign bit of a single
    // -0.0 fails the group.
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

// Returns the place for the next characters, with the given number of bytes free, but leaves
// m_size alone: the caller writes there and then moves it. Growing replaces the buffer, so a
// pointer from an earlier call must not be used after this one.
char* CheckpointWriter::room(std::size_t bytes)
{
    if (m_capacity - m_size < bytes) {
        // Doubling keeps the copies few, unless one request is larger: with 10 of 4096 characters
        // used, a full block of numbers needs 131072 more and gets a buffer of 131082, not 8192.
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
    // An opening brace just before means the object's first member, since no value ends in one.
    // m_closed is not looked at here, so after text() a clear() has to come before the next
    // member.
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
    // A 64-bit integer takes at most 20 characters with its sign, so to_chars has room enough.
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
        // Room for the whole block is taken at once, at the widest spelling, so the inner loops
        // need no checks. 5000 values make blocks of 4096 and 904.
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
        // The size has to be current before the next call of room, which copies only m_size
        // characters when it grows.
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
        // The longest int, -2147483648, has 11 characters; the comma makes 12.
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
    // With entries, the last comma is overwritten, so "[1,2," becomes "[1,2]". An empty array has
    // no comma to replace and gets its bracket appended.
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

// What a member of the top-level object holds. Arrays keep their entries in
// one shared list of doubles (null as NaN), so that a file of millions of
// numbers is read without a tree of values. Named, not file-local: the
// reader's Impl holds it.
struct CheckpointMember
{
    // Null is kept apart from Number because number() takes it as NaN while integer() refuses it.
    // Other stands for strings, booleans and objects.
    enum Kind { Number, Null, Array, Other };
    std::string key;
    Kind kind = Other;
    double value = 0.0;
    std::size_t first = 0;
    std::size_t count = 0;
    bool onlyNumbers = true; // every entry of the array is a number or null
};

// The members of the file's object, gathered while RapidJSON reads the text.
struct CheckpointReader::Impl
{
    std::vector<CheckpointMember> members;
    std::vector<double> entries;
    // How many containers are open: 1 inside the top-level object, 2 inside an array or object
    // that is one of its members.
    int depth = 0;
    bool isObject = false;
    std::string key;

    const CheckpointMember* find(const char* name) const
    {
        // The first of equal keys, as a search of the object would give.
        for (const CheckpointMember& m : members)
            if (m.key == name)
                return &m;
        return nullptr;
    }

    // The member whose container is open at depth 2, or null at another depth. It is the last one
    // added, and it may be a nested object, so end() still tests the kind.
    CheckpointMember* openArray() { return depth == 2 && !members.empty() ? &members.back() : nullptr; }

    // Takes one value that is not a container: a member at depth 1, an entry at depth 2, ignored
    // further down. An entry that is neither a number nor null is not stored: [1, "a", 2] ends
    // with count 2 and onlyNumbers false, so a request for 3 entries fails on the count and one
    // for 2 on the flag.
    bool scalar(CheckpointMember::Kind kind, double x)
    {
        if (depth == 0)
            return true; // a text that is not an object
        if (depth == 1) {
            CheckpointMember m;
            m.key = key;
            m.kind = kind;
            m.value = x;
            members.push_back(std::move(m));
        } else if (CheckpointMember* array = openArray()) {
            if (kind == CheckpointMember::Other)
                array->onlyNumbers = false;
            else
                entries.push_back(x);
        }
        return true;
    }

    bool start(bool array)
    {
        if (depth == 0 && !array)
            isObject = true;
        else if (depth == 1) {
            CheckpointMember m;
            m.key = key;
            m.kind = array ? CheckpointMember::Array : CheckpointMember::Other;
            // Numbers directly inside a nested object land in the shared list too, though no
            // member counts them. Starting at the current size keeps this array's range clear of
            // them.
            m.first = entries.size();
            members.push_back(std::move(m));
        } else if (CheckpointMember* open = openArray()) {
            open->onlyNumbers = false;
        }
        ++depth;
        return true;
    }

    bool end()
    {
        // This must run before depth goes down, while openArray still finds the member being
        // closed. Containers nested deeper get null and leave the count alone.
        if (CheckpointMember* array = openArray())
            if (array->kind == CheckpointMember::Array)
                array->count = entries.size() - array->first;
        --depth;
        return true;
    }

    // RapidJSON's reader events.
    bool Null() { return scalar(CheckpointMember::Null, std::numeric_limits<double>::quiet_NaN()); }
    bool Bool(bool) { return scalar(CheckpointMember::Other, 0.0); }
    bool Int(int i) { return scalar(CheckpointMember::Number, static_cast<double>(i)); }
    bool Uint(unsigned i) { return scalar(CheckpointMember::Number, static_cast<double>(i)); }
    bool Int64(std::int64_t i) { return scalar(CheckpointMember::Number, static_cast<double>(i)); }
    bool Uint64(std::uint64_t i) { return scalar(CheckpointMember::Number, static_cast<double>(i)); }
    bool Double(double x) { return scalar(CheckpointMember::Number, x); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(CheckpointMember::Other, 0.0); }
    bool String(const char*, rapidjson::SizeType, bool) { return scalar(CheckpointMember::Other, 0.0); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        if (depth == 1)
            key.assign(text, length);
        return true;
    }
    bool StartObject() { return start(false); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool StartArray() { return start(true); }
    bool EndArray(rapidjson::SizeType) { return end(); }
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
    // One allocation for the whole text when its size is known.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0)
            text.reserve(static_cast<std::size_t>(size));
        std::rewind(file);
    }
    char buffer[16000];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool good = !std::ferror(file);
    std::fclose(file);
    return good;
}

bool readInteger(double value, long long minimum, long long maximum, long long& n)
{
    // Truncation comes before the range test: with a minimum of 0, -0.5 becomes -0.0 and passes.
    // NaN fails both comparisons, and the negated form turns that into a refusal.
    const double x = std::trunc(value);
    if (!(x >= static_cast<double>(minimum) && x <= static_cast<double>(maximum)))
        return false;
    n = static_cast<long long>(x);
    return true;
}

// The member found for key, or null once the reader holds why there is none to read.
const CheckpointMember* memberOf(CheckpointReader& reader, const CheckpointMember* member, const char* key)
{
    // After one refusal nothing more is looked up, so the reason reported is that of the first
    // mismatch.
    if (!reader.good())
        return nullptr;
    if (!member)
        reader.refuse(std::string("\"") + key + "\" is missing");
    return member;
}

// The member as an array of exactly count entries (what they should be), or null
// once the reader holds why not.
const CheckpointMember* arrayOf(CheckpointReader& reader, const CheckpointMember* member, const char* key,
                                std::size_t count, const char* what)
{
    const CheckpointMember* array = memberOf(reader, member, key);
    if (array && (array->kind != CheckpointMember::Array || array->count != count)) {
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
    Impl& impl = *m_impl;
    impl = Impl();
    // The shortest entry with its comma takes two characters.
    impl.entries.reserve(text.size() / 4);
    // Without full precision RapidJSON may miss the nearest double by the last digit, and a
    // restored state would then differ slightly from the saved one.
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, impl);
    if (result.IsError()) {
        // Events ahead of the error have already stored members; they are dropped so that no
        // getter finds them.
        impl = Impl();
        std::cout << static_cast<unsigned>(result.Code()) << std::endl;
        return refuse(std::string("JSON parse error ") + std::to_string(static_cast<unsigned>(result.Code())) +
                      " (" + rapidjson::GetParseError_En(result.Code()) + ") at offset " +
                      std::to_string(result.Offset()));
    }
    if (!impl.isObject)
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
    const CheckpointMember* member = memberOf(*this, m_impl->find(key), key);
    if (!member)
        return false;
    if (member->kind != CheckpointMember::Number && member->kind != CheckpointMember::Null)
        return refuse(std::string("\"") + key + "\" is not a number");
    value = member->value;
    return true;
}

bool CheckpointReader::integer(const char* key, long long minimum, long long maximum, long long& value)
{
    const CheckpointMember* member = memberOf(*this, m_impl->find(key), key);
    if (!member)
        return false;
    if (member->kind != CheckpointMember::Number || !readInteger(member->value, minimum, maximum, value))
        return refuse(std::string("\"") + key + "\" is not an integer from " + std::to_string(minimum) + " to " +
                      std::to_string(maximum));
    return true;
}

bool CheckpointReader::numbers(const char* key, std::size_t count, double* values)
{
    const CheckpointMember* array = arrayOf(*this, m_impl->find(key), key, count, "numbers");
    if (!array)
        return false;
    if (!array->onlyNumbers)
        return refuse(std::string("\"") + key + "\" holds something other than numbers");
    // The copy waits until the whole array has passed, so a refusal leaves the caller's values
    // untouched.
    std::copy_n(m_impl->entries.begin() + static_cast<std::ptrdiff_t>(array->first), count, values);
    return true;
}

// Null entries read as NaN, which no range holds.
bool CheckpointReader::integers(const char* key, std::size_t count, long long minimum, long long maximum,
                                int* values)
{
    const CheckpointMember* array = arrayOf(*this, m_impl->find(key), key, count, "integers");
    if (!array)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        long long n = 0;
        // Unlike in numbers(), the entries ahead of a bad one are already stored when the refusal
        // comes.
        if (!array->onlyNumbers || !readInteger(m_impl->entries[array->first + i], minimum, maximum, n))
            return refuse(std::string("\"") + key + "\" holds something other than integers from " +
                          std::to_string(minimum) + " to " + std::to_string(maximum));
        // The caller's range has to lie within int for this narrowing to keep the value.
        values[i] = static_cast<int>(n);
    }
    return true;
}

bool optlib_same_bound(double read, double run)
{
    // A lower bound of minus infinity is written as null and read as NaN, which equals nothing;
    // the second test accepts it. The sign is not compared, since null does not carry it.
    return read == run || (!std::isfinite(read) && !std::isfinite(run));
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
