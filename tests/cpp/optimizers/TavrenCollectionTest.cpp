/*
 * Checks a column-oriented JSON record that is rewritten to its file as rows are added. A list of
 * names sets the columns, each inserted row supplies one value per column, and the resulting text
 * is compared both in memory and on disk. Further tests open existing records and continue them,
 * and make names, paths, contents or value counts wrong to see what is reported and what stays
 * untouched. Directory entries are counted in several places, since a leftover temporary file
 * would otherwise go unnoticed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "Core/Utilities/Tools/TavrenCollection.h"
#include "OptimizerTestUtil.h"

using Vessan::TavrenCollection;
using optest::readFile;
using optest::writeFile;

namespace {

// One table entry: `fill` sets the columns and rows of an empty store, `text` is the exact JSON
// expected from it, and `name` labels a failure.
struct TextCase
{
    const char* name;
    std::function<void(TavrenCollection&)> fill;
    const char* text;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const TextCase kTextCases[] = {
    {"two rows",
     [](TavrenCollection& s) {
         // Assigning a list names the columns, in the order in which insertValue expects its
         // arguments.
         s = {"index", "energy"};
         s.insertValue(1, 2.5);
         s.insertValue(2, 3.0);
     },
     R"({"index":[1,2],"energy":[2.5,3.0]})"},
    {"double forms",
     [](TavrenCollection& s) {
         s = {"v"};
         // The values sit around the switch between notations: 0.000001 stays in fixed form while
         // 1e-7 gets an exponent. Whole numbers such as 100.0 keep their ".0", so a reader still
         // sees a double, and -0.0 keeps its sign.
         for (double v : {0.1, 1e-7, 1e21, 100.0, -0.0, 0.000001, 123.25, 1.5e-7, 0.0})
             s.insertValue(v);
     },
     R"({"v":[0.1,1e-7,1e21,100.0,-0.0,0.000001,123.25,1.5e-7,0.0]})"},
    {"integers",
     [](TavrenCollection& s) {
         s = {"u", "i"};
         // The largest std::size_t must not pass through a signed or floating type, which would
         // change its digits; with 64 bits it is 18446744073709551615.
         s.insertValue(std::numeric_limits<std::size_t>::max(), -3);
     },
     R"({"u":[18446744073709551615],"i":[-3]})"},
    {"progress record with floats",
     [](TavrenCollection& s) {
         s = {"cur_iters", "total_num", "progress"};
         // A float is widened to double before it is printed, so 0.05f appears as
         // 0.05000000074505806 and not as 0.05.
         s.insertValue(5, std::size_t(100), 0.05f);
         s.insertValue(6, std::size_t(100), 0.06f);
     },
     R"({"cur_iters":[5,6],"total_num":[100,100],"progress":[0.05000000074505806,0.05999999865889549]})"},
    {"vectors",
     [](TavrenCollection& s) {
         s = {"para"};
         // A vector fills a single cell, so an empty one still counts as a row and is written as
         // [].
         s.insertValue(std::vector<double>{});
         s.insertValue(std::vector<double>{1.0, -2.5});
     },
     R"({"para":[[],[1.0,-2.5]]})"},
    {"string escapes",
     [](TavrenCollection& s) {
         s = {"s"};
         s.insertValue(std::string("a\"b\nc\\d\te\b\f\r") + '\x01' + "\x1f" + "/");
         // The explicit length 8 keeps the NUL and "here" inside the string; the expected text
         // nevertheless ends at the NUL, as "cut".
         s.insertValue(std::string("cut\0here", 8));
         s.insertValue("caf\xc3\xa9");
     },
     "{\"s\":[\"a\\\"b\\nc\\\\d\\te\\b\\f\\r\\u0001\\u001F/\",\"cut\",\"caf\xc3\xa9\"]}"},
    {"bytes that are not UTF-8 become U+FFFD",
     [](TavrenCollection& s) {
         s = {"s"};
         // Each invalid byte gives one U+FFFD: the lone \xe9, then \xff and \xfe separately, then
         // the \xc3 whose second byte is absent.
         s.insertValue(std::string("caf\xe9 \xff\xfe ok \xc3"));
         // An encoded surrogate (ED A0 80) yields three replacements and an overlong form (C0 AF)
         // two, again one for each byte.
         s.insertValue(std::string("\xed\xa0\x80 \xc0\xaf"));
     },
     "{\"s\":[\"caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD\","
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\"]}"},
    {"non-finite numbers become null",
     [](TavrenCollection& s) {
         s = {"e", "g"};
         // JSON has no NaN or infinity. Writing null keeps the row count and the vector lengths as
         // they were.
         s.insertValue(kNaN, std::vector<double>{1.0, kInf, -kInf});
         s.insertValue(-kInf, std::vector<double>{kNaN});
     },
     R"({"e":[null,null],"g":[[1.0,null,null],[null]]})"},
    {"driver result record",
     [](TavrenCollection& s) {
         s = {"a", "b", "c", "d", "e", "f", "g"};
         s.insertValue(std::string("H2"), std::string("JW"), std::size_t(3), std::size_t(17), -1.137,
                       std::string("ok"), 0.5);
     },
     R"({"a":["H2"],"b":["JW"],"c":[3],"d":[17],"e":[-1.137],"f":["ok"],"g":[0.5]})"},
};

} // namespace

TEST(TavrenCollection, WritesTheExactCompactText)
{
    const auto dir = optest::scratchDir();
    for (const auto& c : kTextCases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "record.json";
        // All cases share one path, so the previous record is removed first; otherwise its text
        // could be mistaken for this case's output.
        std::filesystem::remove(path);
        TavrenCollection store(path.string());
        c.fill(store);
        EXPECT_EQ(store.toJsonString(), c.text);
        EXPECT_EQ(readFile(path), c.text);
    }
    // Only the record itself is left behind: the temporary files were renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(TavrenCollection, WrongValueCountThrowsAndKeepsTheFile)
{
    const auto path = optest::scratchDir() / "r.json";
    TavrenCollection store(path.string());
    store = {"index", "energy"};
    store.insertValue(1, 2.5);
    // The mismatch is reported twice, as a line on stderr and as an exception, and both are
    // checked.
    testing::internal::CaptureStderr();
    try {
        store.insertValue(2);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "param size count is not equal to m_number");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" Vessan::TavrenCollection::insertValue param size is not equal to m_number\n"),
              std::string::npos)
        << err;
    // The count has to be checked before a cell is stored: a half-added row would leave "index"
    // longer than "energy".
    EXPECT_EQ(readFile(path), R"({"index":[1],"energy":[2.5]})");
    EXPECT_EQ(store.toJsonString(), R"({"index":[1],"energy":[2.5]})");
}

TEST(TavrenCollection, WriteReportsFailure)
{
    const auto dir = optest::scratchDir();
    TavrenCollection unnamed;
    unnamed = {"a"};
    // Without a file name the write fails and returns false, but the row stays in the table, as
    // the text below shows.
    EXPECT_FALSE(unnamed.insertValue(1));
    EXPECT_FALSE(unnamed.write());
    EXPECT_EQ(unnamed.toJsonString(), R"({"a":[1]})");

    // A path below a regular file cannot be created.
    writeFile(dir / "plain", "x");
    TavrenCollection blocked((dir / "plain" / "r.json").string());
    blocked = {"a"};
    EXPECT_FALSE(blocked.insertValue(1));
    EXPECT_EQ(readFile(dir / "plain"), "x");
    // One entry means only "plain" is there: the failed write left no temporary file next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    TavrenCollection good((dir / "good.json").string());
    good = {"a"};
    EXPECT_TRUE(good.insertValue(1));
}

TEST(TavrenCollection, WriteTouchesNoFileItDidNotCreate)
{
    const auto dir = optest::scratchDir();
    writeFile(dir / "victim.txt", "keep me");
    std::filesystem::create_directory(dir / "folder");
    writeFile(dir / "folder" / "inside.txt", "keep me too");

    // A NUL byte would cut the name (and the temporary file's name) at the victim.
    testing::internal::CaptureStderr();
    // The explicit length 11 is needed because a plain literal would end at its first NUL. A C
    // file call would see only "victim.txt" in the joined name, so the name has to be refused
    // before it reaches one.
    TavrenCollection nul((dir / "victim.txt").string() + std::string("\0/error.log", 11));
    nul = {"status"};
    EXPECT_FALSE(nul.insertValue(-1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Vessan::TavrenCollection::write file name error"),
              std::string::npos);
    EXPECT_FALSE(nul.open((dir / "victim.txt").string() + std::string("\0", 1)));

    // A folder in the record's place stays, with what it holds.
    TavrenCollection onFolder((dir / "folder").string());
    onFolder = {"status"};
    EXPECT_FALSE(onFolder.insertValue(-1));

    EXPECT_EQ(readFile(dir / "victim.txt"), "keep me");
    EXPECT_EQ(readFile(dir / "folder" / "inside.txt"), "keep me too");
    // The two entries are victim.txt and folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2)
        << "no temporary file is left behind";

    // An existing record is replaced whole, its name still a plain file.
    TavrenCollection record((dir / "victim.txt").string());
    record = {"a"};
    EXPECT_TRUE(record.insertValue(1));
    // The second insert replaces a record this object has already written, so replacing must work
    // repeatedly and not only for the first write.
    EXPECT_TRUE(record.insertValue(2));
    EXPECT_EQ(readFile(dir / "victim.txt"), R"({"a":[1,2]})");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

TEST(TavrenCollection, InvalidUtf8NameIsABadConversion)
{
    // Built outside the try block: the constructor must accept the name, and the conversion error
    // is expected only once a row is inserted.
    TavrenCollection store(std::string("bad\xff") + ".json");
    store = {"a"};
    try {
        store.insertValue(1);
        FAIL() << "no exception";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "bad conversion");
    }
    // In order: an overlong form, a surrogate, a code point above U+10FFFF, and a three-byte
    // sequence cut after two bytes.
    for (const char* name : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        EXPECT_THROW(Vessan::utf8PathName(name), std::range_error) << name;
    // Valid sequences of two, three and four bytes pass through unchanged.
    EXPECT_EQ(Vessan::utf8PathName("d\xc3\xa9j\xe0\xa4\x85\xf0\x9f\x98\x80"), "d\xc3\xa9j\xe0\xa4\x85\xf0\x9f\x98\x80");
}

TEST(TavrenCollection, OpenReadsBackEveryKind)
{
    const auto path = optest::scratchDir() / "r.json";
    {
        // The writer goes out of scope first, so what follows can come only from the file.
        TavrenCollection store(path.string());
        store = {"index", "tag", "energy", "para", "count"};
        store.insertValue(5, std::string("x,y"), 0.25, std::vector<double>{1.0, 2.0}, std::size_t(7));
        store.insertValue(-6, std::string("q\"uote"), kNaN, std::vector<double>{}, std::size_t(8));
    }
    TavrenCollection store;
    ASSERT_TRUE(store.open(path.string()));
    EXPECT_EQ(store.getValue("index"), (std::vector<std::string>{"5", "-6"}));
    // Strings come back without quotes or escapes, while the other kinds come back as their
    // compact JSON text. A NaN therefore returns as "null" and a vector as "[1.0,2.0]".
    EXPECT_EQ(store.getValue("tag"), (std::vector<std::string>{"x,y", "q\"uote"}));
    EXPECT_EQ(store.getValue("energy"), (std::vector<std::string>{"0.25", "null"}));
    EXPECT_EQ(store.getValue("para"), (std::vector<std::string>{"[1.0,2.0]", "[]"}));
    EXPECT_EQ(store.getValue("count"), (std::vector<std::string>{"7", "8"}));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.getValue("missing").empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Vessan::TavrenCollection::getValue Object does not contain this name"),
              std::string::npos);

    // The opened file is the target of the next rows, in the file's column order.
    store.insertValue(7, std::string("z"), 1.0, std::vector<double>{3.0}, std::size_t(9));
    EXPECT_EQ(readFile(path), R"({"index":[5,-6,7],"tag":["x,y","q\"uote","z"],"energy":[0.25,null,1.0],)"
                              R"("para":[[1.0,2.0],[],[3.0]],"count":[7,8,9]})");
}

TEST(TavrenCollection, OpenFailures)
{
    const auto dir = optest::scratchDir();
    struct Case
    {
        const char* content; // nullptr: no file
        const char* message;
        // Whether the columns set before open() survive the failure. They do when nothing could be
        // parsed; a valid document that is not an object takes their place.
        bool names_kept;
    };
    const Case cases[] = {
        {nullptr, "file error", true},
        {R"({"a":[1])", "Json pase error", true},
        {"", "Json pase error", true},
        {R"({"a":[1]} x)", "Json pase error", true},
        {R"({"a":[NaN]})", "Json pase error", true},
        {"[1,2]", "Json name type error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        const auto path = dir / "in.json";
        std::filesystem::remove(path);
        if (c.content)
            writeFile(path, c.content);
        TavrenCollection store;
        store = {"keep"};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.open(path.string()));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("Vessan::TavrenCollection::open ") + c.message + "\n"), std::string::npos)
            << err;
        // The failed file's name is the target of later writes.
        store.appendValue("keep", 1);
        EXPECT_EQ(store.write(), true);
        // For "[1,2]" the column "keep" is gone, so the append has no effect and the write puts
        // the same array back.
        EXPECT_EQ(readFile(path), c.names_kept ? R"({"keep":[1]})" : "[1,2]");
    }

    TavrenCollection store;
    testing::internal::CaptureStderr();
    try {
        // An empty name throws, unlike the failures above, which return false.
        store.open("");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "file name error");
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Vessan::TavrenCollection::open file name error"),
              std::string::npos);

    writeFile(dir / "empty.json", " {}\n");
    ASSERT_TRUE(store.open((dir / "empty.json").string()));
    EXPECT_EQ(store.toJsonString(), "{}");
}

TEST(TavrenCollection, AppendingByColumn)
{
    TavrenCollection store;
    store = {"a", "b", "c"};
    store.appendValue("nope", 1);
    // Filling starts at the named column and moves right: "b" gets 2 and "c" gets "two".
    store.appendValues("b", 2, std::string("two"));
    store.appendValues("a", 1.5, 3, std::string("x"), 99); // the value past the last column is dropped
    // Members appear in the order in which they first received a value, b, c, a, not in the order
    // of the names. The unknown "nope" leaves no trace.
    EXPECT_EQ(store.toJsonString(), R"({"b":[2,3],"c":["two","x"],"a":[1.5]})");

    TavrenCollection copy(store);
    TavrenCollection assigned;
    assigned = store;
    // Changing the copy and the assigned store must leave the source as it was, so the cells may
    // not be shared.
    copy.appendValue("a", 2);
    assigned.appendValue("c", std::string("y"));
    EXPECT_EQ(store.toJsonString(), R"({"b":[2,3],"c":["two","x"],"a":[1.5]})");
    EXPECT_EQ(copy.toJsonString(), R"({"b":[2,3],"c":["two","x"],"a":[1.5,2]})");
    EXPECT_EQ(assigned.toJsonString(), R"({"b":[2,3],"c":["two","x","y"],"a":[1.5]})");
}

// Files for the Python checker (check_record_json.py), which runs this test with
// ZARNEX_RECORD_JSON_DIR set and reads them back with Python's json module.
TEST(TavrenCollectionFiles, WriteForPython)
{
    const char* target = std::getenv("ZARNEX_RECORD_JSON_DIR");
    // Without the variable the files go to a scratch folder, so the test also runs on its own.
    const std::filesystem::path dir = target ? std::filesystem::path(target) : optest::scratchDir();
    std::filesystem::create_directories(dir);

    TavrenCollection numbers((dir / "numbers.json").string());
    numbers = {"index", "iters", "energy", "para", "grad"};
    // The smallest subnormal and the largest finite double are included because they lose their
    // value first if too few digits are written.
    numbers.insertValue(1, std::size_t(2), 0.1, std::vector<double>{1.0 / 3.0, -0.0, 5e-324},
                        std::vector<double>{1.7976931348623157e308, 1e21, 1e-7});
    numbers.insertValue(-2, std::numeric_limits<std::size_t>::max(), kNaN, std::vector<double>{kInf},
                        std::vector<double>{});
    TavrenCollection progress((dir / "progress.json").string());
    progress = {"cur_iters", "total_num", "progress"};
    progress.insertValue(5, std::size_t(100), 0.05f);
    TavrenCollection texts((dir / "texts.json").string());
    texts = {"index", "status", "message"};
    texts.insertValue(0, std::string("q\"b\\s/\n\t\r\b\f\x01"), std::string("caf\xc3\xa9 \xe2\x82\xac"));
    SUCCEED();
}

// Each rewrite formats only the rows added since the last one: copies, files
// opened again and a foreign file's scalar member must still give the text of
// the whole table.
TEST(TavrenCollection, RewritesAfterCopiesAndOpensKeepTheWholeText)
{
    const auto dir = optest::scratchDir();
    const auto path = dir / "r.json";
    TavrenCollection store(path.string());
    store = {"index", "para"};
    store.insertValue(1, std::vector<double>{0.5});
    store.insertValue(2, std::vector<double>{});

    TavrenCollection copy = store;
    // The copy has the same file name, so it writes its row 3 there; the store's next insert then
    // replaces the file with its own rows 1, 2 and 4.
    copy.insertValue(3, std::vector<double>{1.0, 2.0});
    store.insertValue(4, std::vector<double>{-1.0});
    EXPECT_EQ(copy.toJsonString(), R"({"index":[1,2,3],"para":[[0.5],[],[1.0,2.0]]})");
    EXPECT_EQ(readFile(path), R"({"index":[1,2,4],"para":[[0.5],[],[-1.0]]})");

    // Assigning over a store that has already formatted rows must discard them: row 3 has to
    // vanish and row 4 appear.
    copy = store;
    copy.insertValue(5, std::vector<double>{});
    EXPECT_EQ(copy.toJsonString(), R"({"index":[1,2,4,5],"para":[[0.5],[],[-1.0],[]]})");

    // Reopened: a shorter table than the one written before.
    writeFile(path, R"({"index":[9],"para":[[]]})");
    ASSERT_TRUE(store.open(path.string()));
    // The old file held three rows and the new one holds one, so text kept from before open()
    // would show up here.
    store.insertValue(10, std::vector<double>{3.0});
    EXPECT_EQ(readFile(path), R"({"index":[9,10],"para":[[],[3.0]]})");

    writeFile(path, R"({"index":7,"para":[[]],"note":"x"})");
    ASSERT_TRUE(store.open(path.string()));
    // The scalar 7 becomes the first element of an array when a value is appended, while the
    // untouched "note" stays a scalar. The second append and write check that the converted column
    // can keep growing.
    store.appendValue("index", 8);
    ASSERT_TRUE(store.write());
    store.appendValue("index", 9);
    ASSERT_TRUE(store.write());
    EXPECT_EQ(readFile(path), R"({"index":[7,8,9],"para":[[]],"note":"x"})");
}
