/*
 * Pins down splitting, trimming, case change and number parsing, mostly through tables of input
 * and expected result walked in a loop. Number parsing is tested at two levels: the stringTo
 * functions report a failure through a flag and a line on std::cout, while the textTo functions
 * throw. That is why the first group runs under CoutCapture and the second inside try blocks. One
 * test changes the numeric locale of the whole process and has to put it back.
 */
#include <clocale>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/StringUtils.h"

namespace Vessan {

using Pieces = std::vector<std::string>;

// The delimiters are a set of single characters, not one separator string: "a=>b" with "=>" breaks
// at '=' and again at '>', which leaves an empty piece between them. Mode 0 keeps empty pieces and
// blanks. Mode 1 trims each piece and drops the ones that end up empty, so " x y ;  ; z " gives "x
// y" and "z". With no delimiters the whole text is one piece under the same rules.
TEST(StringUtils, SplitModes)
{
    struct Case { std::string text; std::string delims; int mode; Pieces expected; };
    const Case cases[] = {
        {"a,,b", ",", 0, {"a", "", "b"}},
        {"a,,b", ",", 1, {"a", "b"}},
        {"", ",", 0, {""}},
        {"", ",", 1, {}},
        {",a,", ",", 0, {"", "a", ""}},
        {",a,", ",", 1, {"a"}},
        {" x y ;  ; z ", ";", 1, {"x y", "z"}},
        {"a b;c", " ;", 0, {"a", "b", "c"}},
        {"a;b", "; ", 1, {"a", "b"}},
        {"a=>b", "=>", 0, {"a", "", "b"}},
        {"  whole  ", "", 0, {"  whole  "}},
        {"  whole  ", "", 1, {"whole"}},
        {"   ", "", 1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text, c.delims, c.mode), c.expected) << "'" << c.text << "' mode " << c.mode;
}

TEST(StringUtils, TrimAndCase)
{
    EXPECT_EQ(trim("\t  inner words \r\n"), "inner words");
    EXPECT_EQ(trim(" \f\v "), "");
    EXPECT_EQ(trim(""), "");
    // The bytes C3 A9 form one UTF-8 character and must pass through both conversions unchanged,
    // or the text would be corrupted.
    const std::string mixed = "aZ09!\xC3\xA9q";
    EXPECT_EQ(toUpper(mixed), "AZ09!\xC3\xA9Q");
    EXPECT_EQ(toLower(mixed), "az09!\xC3\xA9q");
}

namespace {

// Redirects std::cout for as long as the object lives; the destructor restores the old buffer
// however the scope is left. text has to be declared before old, because old's initialiser already
// uses text's buffer.
struct CoutCapture {
    std::ostringstream text;
    std::streambuf* old;
    CoutCapture() : old(std::cout.rdbuf(text.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old); }
};

} // namespace

// Leading blanks are skipped and parsing stops at the first character that does not fit, so "
// 1.5e3xyz" is 1500. Hexadecimal floats work too: 0x1p-2 is 1 times 2 to the power -2, or 0.25. A
// failure yields 0.0.
TEST(StringUtils, StringToDouble)
{
    struct Case { std::string text; double value; bool ok; std::string printed; };
    const Case cases[] = {
        {"  1.5e3xyz", 1500.0, true, ""},
        {"0x1p-2", 0.25, true, ""},
        {"-inf", -INFINITY, true, ""},
        {"abc", 0.0, false, "Invalid argument: invalid stod argument\n"},
        {"1e999", 0.0, false, "Out of Range error: stod argument out of range\n"},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        // Starts as the opposite of the expected flag, so a call that never writes it fails the
        // check.
        bool ok = !c.ok;
        double v = stringToDouble(c.text, &ok);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(out.text.str(), c.printed) << c.text;
    }
}

// Kind 0 reads base 2, kind 1 base 10 and kind 2 base 16 with or without 0x, so "1F" is 1*16+15 =
// 31. The decimal cases sit on the edge of the 32-bit range: -2147483648 is accepted, 2147483648
// is not. An unknown kind such as 7 returns 0 and reports success, even for text that is no
// number.
TEST(StringUtils, StringToInt)
{
    struct Case { std::string text; int kind; int value; bool ok; std::string printed; };
    const Case cases[] = {
        {"1010", 0, 10, true, ""},
        {" 42abc", 1, 42, true, ""},
        {"-2147483648", 1, INT32_MIN, true, ""},
        {"1F", 2, 31, true, ""},
        {"0x1F", 2, 31, true, ""},
        {"2147483648", 1, 0, false, "Out of Range error: stoi argument out of range\n"},
        {"zz", 1, 0, false, "Invalid argument: invalid stoi argument\n"},
        {"zz", 7, 0, true, ""},
    };
    for (const auto& c : cases) {
        CoutCapture out;
        bool ok = !c.ok;
        EXPECT_EQ(stringToInt(c.text, &ok, c.kind), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(out.text.str(), c.printed) << c.text;
    }
}

TEST(StringUtils, ConversionsIgnoreProcessLocale)
{
    const char* set = nullptr;
    // setlocale returns null for a locale that is not installed, and the spelling of the suffix
    // differs between systems. The first name that succeeds is left active for the checks below.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if ((set = std::setlocale(LC_NUMERIC, name)))
            break;
    if (!set)
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    // A parser that followed the locale would expect a comma, stop at the point and return 2.
    EXPECT_EQ(stringToDouble("2.5"), 2.5);
    EXPECT_EQ(textToDouble("2.5"), 2.5);
    // The locale is process-wide, so later tests would inherit it. The checks above use EXPECT, so
    // this line is reached even when they fail.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberText, ErrorsCarryReportedTexts)
{
    struct Case { std::function<void()> call; std::string text; bool range; };
    const Case cases[] = {
        {[] { textToInt("x"); }, "invalid stoi argument", false},
        {[] { textToInt("99999999999"); }, "stoi argument out of range", true},
        {[] { textToDouble(""); }, "invalid stod argument", false},
        {[] { textToDouble("1e400"); }, "stod argument out of range", true},
        {[] { textToULong("4294967296"); }, "stoul argument out of range", true},
        {[] { textToULong("-"); }, "invalid stoul argument", false},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only when the call did not throw at all.
            ADD_FAILURE() << c.text;
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.range);
            EXPECT_EQ(e.what(), c.text);
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.range);
            EXPECT_EQ(e.what(), c.text);
        }
    }
    std::size_t used = 0;
    EXPECT_EQ(textToInt(" 12ab", &used), 12);
    // The count includes the skipped blank: one blank plus two digits is 3.
    EXPECT_EQ(used, 3u);
    // A negative input wraps modulo 2^32, so -1 becomes 4294967295. The upper limit is 32 bits as
    // well, whatever the width of unsigned long; 4294967296 is refused above.
    EXPECT_EQ(textToULong("-1"), 4294967295UL);
    std::unordered_map<std::string, int> table{{"a", 1}};
    EXPECT_EQ(checkedAt(table, std::string("a")), 1);
    try {
        checkedAt(table, std::string("b"));
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

} // namespace Vessan
