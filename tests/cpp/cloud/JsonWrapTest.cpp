// The JSON wrapper: kind checks and their texts, building objects, and a hook
// through which check_jsonwrap_json.py compares it with Python's json module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "Core/QuantumCloud/JsonWrap.h"

using jsonwrap::document;
using jsonwrap::value;

namespace {

// Turns a returned text and a thrown std::exception into one string, so a single EXPECT_EQ covers
// both ends of a read. An exception of another type passes through and fails the test.
template <typename F>
std::string outcome(F read)
{
    try {
        return read();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// For text known to be valid: a parse_error is not caught here and would end the calling test.
document parsed(const std::string& text)
{
    document d;
    d.parse(text);
    return d;
}

} // namespace

TEST(JsonWrap, TypedReadsCheckTheKindFirst)
{
    struct Case {
        std::string text;
        // Takes the document non-const because operator[] appends a missing member; the loop below
        // parses a new document per case, so such a change stays within its case.
        std::function<std::string(document&)> read;
        std::string expected;
    };
    // The number in a kind error is the kind found, not the one asked for: 0 null, 2 true, 3
    // object, 4 array, 6 number. Integer and double stay apart within kind 6: 1 is refused as a
    // double and 1.5 as an int, while 1.0 reads as a double. 2147483648 is one above the largest
    // 32-bit int. str() gives a lone string without quotes, a double with six significant digits
    // (0.3333333333 becomes 0.333333) and integers in full up to 18446744073709551615.
    const Case cases[] = {
        {"1", [](document& d) { return std::to_string(d.as_double()); }, "error: value is not double (which is 6)"},
        {"1.5", [](document& d) { return std::to_string(d.as_int()); }, "error: value is not int (which is 6)"},
        {"1.0", [](document& d) { return std::to_string(d.as_double()); }, std::to_string(1.0)},
        {"-7", [](document& d) { return std::to_string(d.as_int()); }, "-7"},
        {"2147483648", [](document& d) { return std::to_string(d.as_int()); }, "error: value is not int (which is 6)"},
        {"{}", [](document& d) { return std::to_string(d["absent"].as_bool()); },
         "error: value is not bool (which is 0)"},
        {"false", [](document& d) { return std::to_string(d.as_bool()); }, "0"},
        {"[1,2]", [](document& d) { return d.at(2).str(); }, "error: index (which is 2) >= size() (which is 2)"},
        {"[1,2]", [](document& d) { return d.at(1).str(); }, "2"},
        {"{\"a\":1}", [](document& d) { return d.at(0).str(); }, "error: value is not array (which is 3)"},
        {"\"s\"", [](document& d) { return std::to_string(d.size()); },
         "error: cannot take size of non-object/array"},
        {"null", [](document& d) { return d.as_string(); }, "error: value is not string (which is 0)"},
        {"[]", [](document& d) { return std::to_string(d.has("a")); }, "error: value is not object (which is 4)"},
        {"true", [](document& d) { return d["a"].str(); }, "error: value is not object (which is 2)"},
        {"\"a\\\"b\"", [](document& d) { return d.str(); }, "a\"b"},
        {"0.1", [](document& d) { return d.str(); }, "0.1"},
        {"0.3333333333", [](document& d) { return d.str(); }, "0.333333"},
        {"1e21", [](document& d) { return d.str(); }, "1e+21"},
        {"4294967295", [](document& d) { return d.str(); }, "4294967295"},
        {"-9223372036854775808", [](document& d) { return d.str(); }, "-9223372036854775808"},
        {"18446744073709551615", [](document& d) { return d.str(); }, "18446744073709551615"},
        {"{\"a\" : [ 1 , 2.5, \"x\\n\" ] }", [](document& d) { return d.str(); }, "{\"a\":[1,2.5,\"x\\n\"]}"},
    };
    for (const Case& c : cases) {
        document d = parsed(c.text);
        EXPECT_EQ(c.expected, outcome([&] { return c.read(d); })) << c.text;
    }
}

TEST(JsonWrap, ParseErrorsCarryRapidJsonsTexts)
{
    struct Case {
        std::string text, message;
        rapidjson::ParseErrorCode code;
    };
    const Case cases[] = {
        {"", "The document is empty.", rapidjson::kParseErrorDocumentEmpty},
        {"nul", "Invalid value.", rapidjson::kParseErrorValueInvalid},
        {"{} {}", "The document root must not be followed by other values.",
         rapidjson::kParseErrorDocumentRootNotSingular},
        {"{\"a\" 1}", "Missing a colon after a name of object member.", rapidjson::kParseErrorObjectMissColon},
        {"[1", "Missing a comma or ']' after an array element.", rapidjson::kParseErrorArrayMissCommaOrSquareBracket},
    };
    for (const Case& c : cases) {
        document d;
        try {
            d.parse(c.text);
            // Reached only when parse accepts the bad text; the loop then goes on, so one run
            // reports the remaining cases too.
            ADD_FAILURE() << c.text;
        } catch (const jsonwrap::parse_error& e) {
            EXPECT_EQ(c.message, e.what()) << c.text;
            EXPECT_EQ(c.code, e.code()) << c.text;
        }
    }
    EXPECT_STREQ("Unknown error.", jsonwrap::parse_error(static_cast<rapidjson::ParseErrorCode>(99)).what());
}

TEST(JsonWrap, DeeplyNestedRepliesDoNotExhaustTheStack)
{
    // Code that used one stack frame per level would need a million of them here. Parsing, the
    // failed member read and the destruction of the tree at the end of the test all meet this
    // depth.
    const std::size_t depth = 1000000;
    document d = parsed(std::string(depth, '[') + std::string(depth, ']'));
    EXPECT_EQ(4, d.kind());
    EXPECT_EQ(1u, d.size());
    EXPECT_EQ("error: value is not object (which is 4)", outcome([&] { return d["success"].str(); }));
}

TEST(JsonWrap, BuildingObjects)
{
    // The steps below share this one object, and the expected sizes and texts depend on their
    // order.
    jsonwrap::object o;
    o.insert("count", std::uint64_t(1));
    o.insert("flag", true);
    EXPECT_EQ("{\"count\":1,\"flag\":true}", o.str());
    o.insert("count", "again");
    EXPECT_EQ("{\"count\":1,\"flag\":true,\"count\":\"again\"}", o.str()) << "insert never replaces";
    EXPECT_FALSE(o.has("new"));
    // Both members named count are counted, and the has() above added nothing: count, flag, count.
    EXPECT_EQ(3u, o.size());
    EXPECT_EQ(0, o["new"].kind());
    EXPECT_EQ(4u, o.size()) << "operator[] appends a null member";
    // The later count holds a string, so picking that one would make as_int() throw.
    EXPECT_EQ(1, o["count"].as_int()) << "the first member of the name";
    o.insert("big", std::uint64_t(18446744073709551615ull));
    EXPECT_EQ("18446744073709551615", o["big"].str());

    // A value taken over from another tree outlives that tree.
    {
        jsonwrap::array programs;
        programs.push_back("QINIT 1\nCREG 1");
        programs.push_back("x\"y");
        // The insert moves the content out of programs instead of copying it, so programs no
        // longer holds an array afterwards.
        o.insert("qprogArr", programs);
        EXPECT_EQ(0, programs.kind()) << "the source is left null";
    }
    // str() of an array writes its strings quoted and escaped; as_string() on an element gives the
    // bare text.
    EXPECT_EQ("[\"QINIT 1\\nCREG 1\",\"x\\\"y\"]", o["qprogArr"].str());
    EXPECT_EQ("x\"y", o["qprogArr"].at(1).as_string());

    std::vector<std::string> names;
    for (const auto& member : o.members())
        names.push_back(member.first);
    // Members come in insertion order with the duplicate kept; "new" is there because the earlier
    // operator[] read added it.
    EXPECT_EQ((std::vector<std::string>{"count", "flag", "count", "new", "big", "qprogArr"}), names);

    // A failed kind check leaves the tree as it was.
    const std::string before = o.str();
    // The empty return only gives the lambda its type. Should push_back not throw, outcome would
    // yield an empty string and the comparison would fail.
    EXPECT_EQ("error: value is not array (which is 3)", outcome([&] {
                  o.push_back("x");
                  return std::string();
              }));
    jsonwrap::array list;
    EXPECT_EQ("error: value is not object (which is 4)", outcome([&] {
                  list.insert("a", true);
                  return std::string();
              }));
    EXPECT_EQ(before, o.str());
    EXPECT_EQ("[]", list.str());

    jsonwrap::object moved = std::move(o);
    EXPECT_EQ(before, moved.str());
    // The moved-from object gets a new value before it is read again, so nothing here rests on
    // what the move left behind.
    o = jsonwrap::object();
    EXPECT_EQ("{}", o.str());
}

// With ZARNEX_JSONWRAP_CASES and ZARNEX_JSONWRAP_OUT set (by
// check_jsonwrap_json.py): reads one hex-encoded document per line and writes,
// per document, either "error <code> <message hex>" or "ok" followed by the
// kind, size, str() and the four typed reads, each "v:<hex>" or "e:<hex>".
TEST(JsonWrapPython, DocumentsForPythonJson)
{
    const char* in_path = std::getenv("ZARNEX_JSONWRAP_CASES");
    const char* out_path = std::getenv("ZARNEX_JSONWRAP_OUT");
    // GTEST_SKIP returns from the test, so an ordinary run without both variables opens no files.
    if (!in_path || !out_path)
        GTEST_SKIP() << "run by check_jsonwrap_json.py";
    // Two lowercase digits per byte, so no blank or line feed can upset the line format. The
    // unsigned char keeps bytes from 0x80 up from being sign-extended and printed longer. Empty
    // text becomes "-", which keeps the number of blank-separated fields constant.
    const auto hex = [](const std::string& text) {
        std::string out;
        char byte[3];
        for (unsigned char c : text) {
            std::snprintf(byte, sizeof(byte), "%02x", c);
            out += byte;
        }
        return out.empty() ? std::string("-") : out;
    };
    // Reads digit pairs, so 7b7d gives {}; a lone last digit is ignored.
    const auto unhex = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        return out;
    };
    // A read that throws becomes an "e:" field of its own, so the other reads of the same document
    // are still written.
    const auto field = [&](const std::function<std::string()>& read) {
        try {
            return "v:" + hex(read());
        } catch (const std::exception& e) {
            return "e:" + hex(e.what());
        }
    };
    std::ifstream in(in_path);
    std::ofstream out(out_path);
    for (std::string line; std::getline(in, line);) {
        document d;
        try {
            // "-" is the same mark for empty text that hex writes.
            d.parse(line == "-" ? std::string() : unhex(line));
        } catch (const jsonwrap::parse_error& e) {
            // A failed parse still writes its one line, which keeps output lines in step with
            // input lines.
            out << "error " << e.code() << " " << hex(e.what()) << "\n";
            continue;
        }
        // The typed reads come in the order bool, int, double, string. For {} the line starts "ok
        // 3 v:30 v:7b7d", then come four "e:" fields.
        out << "ok " << d.kind() << " " << field([&] { return std::to_string(d.size()); }) << " "
            << field([&] { return d.str(); }) << " " << field([&] { return std::to_string(d.as_bool()); }) << " "
            << field([&] { return std::to_string(d.as_int()); }) << " " << field([&] {
                   char text[40];
                   // Seventeen significant digits identify a double exactly, which the six of
                   // str() do not. The longest such text, with sign, point and exponent, fits well
                   // within 40 characters.
                   std::snprintf(text, sizeof(text), "%.17g", d.as_double());
                   return std::string(text);
               })
            << " " << field([&] { return d.as_string(); }) << "\n";
    }
}
