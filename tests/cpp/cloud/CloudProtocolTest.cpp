// The task protocol's operations that build requests and read replies, the
// result texts and the conversion of outcome keys.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCloud/OstrelMachineImp.h"
#include "Core/QuantumCloud/QJsonWrap.h"
#include "tests/cpp/fixtures/ErrorText.h"

namespace Vessan {

namespace {

// Wraps obj in the envelope the parsers expect. Both arguments are inserted as raw JSON, so a
// string value must bring its own quotes. The fixed message reappears in the error texts when
// success is false.
std::string reply(const std::string& obj, const std::string& success = "true")
{
    return "{\"success\":" + success + ",\"message\":\"refused here\",\"obj\":" + obj + "}";
}

} // namespace

// A slash in the key selects the ravo paths for submit and detail; a key without one, the empty
// key included, selects the taskApi paths. The base is joined as given, so its trailing slash
// leads to a double one.
TEST(CloudProtocol, EndpointsFollowTheBaseAndTheKey)
{
    struct Case {
        std::string key, base, submit, detail;
    };
    const Case cases[] = {
        {"a/b", "https://s.example", "https://s.example/ravo/task/submitTask.json",
         "https://s.example/ravo/task/getTaskDetailForVessan.json"},
        {"ab", "https://s.example", "https://s.example/api/taskApi/submitTask.json",
         "https://s.example/api/taskApi/getTaskDetail.json"},
        {"", "https://s.example/", "https://s.example//api/taskApi/submitTask.json",
         "https://s.example//api/taskApi/getTaskDetail.json"},
    };
    for (const Case& c : cases) {
        OstrelMachineImp imp;
        // The key has to be set before set_url, which builds the addresses from it.
        imp.api_key = c.key;
        imp.set_url(c.base);
        EXPECT_EQ(c.submit, imp.task_submit_url) << c.key;
        EXPECT_EQ(c.detail, imp.task_detail_url) << c.key;
    }
    OstrelMachineImp imp;
    imp.set_url("B");
    // These addresses lie under ravo with no key set here. The table points at the members, so a
    // mismatch shows the value set_url stored.
    const std::pair<const std::string*, const char*> table[] = {
        {&imp.batch_submit_url, "B/ravo/batch/submitTask.json"},
        {&imp.batch_da_submit_url, "B/ravo/batch/submitDaTask.json"},
        {&imp.batch_info_url, "B/ravo/batch/taskInfo.json"},
        {&imp.estimate_url, "B/ravo/task/estimate.json"},
        {&imp.encrypted_task_submit_url, "B/ravo/task/decrySubmitTaskVessan.json"},
        {&imp.encrypted_task_detail_url, "B/ravo/task/encryTaskDetailVessan.json"},
        {&imp.encrypted_batch_submit_url, "B/ravo/batch/decrySubmitTaskVessna.json"},
        {&imp.encrypted_batch_info_url, "B/ravo/batch/encryTaskInfoVessna.json"},
        {&imp.public_key_url, "B/ravo/task/getPublicKeyVessan.json"},
        {&imp.generate_key_url, "B/ravo/task/generateKeyVessan.json"},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.second, *row.first);
}

// Compares the whole text, which fixes the order of the members as well as their values.
TEST(CloudProtocol, TaskDescriptionMembersInOrder)
{
    OstrelMachineImp imp;
    // The quote must come out escaped, or the description would not be valid JSON.
    imp.api_key = "k\"ey";
    // The first description is thrown away by the second init_task_json; leftovers would show as a
    // second set of members.
    imp.init_task_json("old");
    imp.set_chip_config(1, false, false, false);
    imp.init_task_json("Zarnex-H2 2024-01-02 03:04:05");
    // The largest 32-bit unsigned value, which a signed conversion would write as -1. The flags
    // differ from the first call and map in order to isAmend, mappingFlag and circuitOptimization.
    imp.set_chip_config(4294967295u, true, false, true);
    EXPECT_EQ("{\"apiKey\":\"k\\\"ey\",\"taskFrom\":4,\"taskName\":\"Zarnex-H2 2024-01-02 03:04:05\","
              "\"chipId\":4294967295,\"isAmend\":true,\"mappingFlag\":false,\"circuitOptimization\":true}",
              imp.task_json.str());
}

TEST(CloudProtocol, SubmitReplies)
{
    struct Case {
        // Either the task id or the full error text, depending on the row.
        std::string text, result;
    };
    // The number after "which is" tells the kind of value found: 0 for a missing member, 4 for an
    // array, 5 for a string, 6 for a number. A parser failure and a refusal by the service carry
    // the same prefix.
    const Case cases[] = {
        {reply("{\"taskId\":\"T-9\"}"), "T-9"},
        {reply("{\"taskId\":\"T-9\"}", "false"), "json parse failed : refused here"},
        {"<html>", "json parse failed : Invalid value."},
        {"", "json parse failed : The document is empty."},
        {"{\"success\":true}", "json parse failed : value is not object (which is 0)"},
        {reply("{\"taskId\":9}"), "json parse failed : value is not string (which is 6)"},
        {"[1]", "json parse failed : value is not object (which is 4)"},
        {"{\"success\":\"true\"}", "json parse failed : value is not bool (which is 5)"},
    };
    for (const Case& c : cases) {
        OstrelMachineImp imp;
        std::string got;
        const std::string error = testerrors::errorOf([&] { got = imp.parse_submit_response(c.text); });
        // errorOf gives "no error" when nothing was thrown, and then the returned id is compared.
        EXPECT_EQ(c.result, error == "no error" ? got : error) << c.text;
    }
    // The kind is an OstrelException.
    OstrelMachineImp imp;
    EXPECT_THROW(imp.parse_submit_response("x"), OstrelException);
    // Code 5 yields an empty text and drops the message, while code 0 puts its own prefix before
    // it.
    EXPECT_STREQ("", OstrelException(5, "m").what());
    EXPECT_STREQ("curl performed failed : m", OstrelException(0, "m").what());
}

TEST(CloudProtocol, StatusReplies)
{
    // Spliced in behind taskStatus, to make a finished reply with two results.
    const std::string sizes = "\"measureQubitSize\":[2,1],\"taskResult\":[\"r0\",\"r1\"]";
    struct Case {
        std::string text;
        std::string error;  // empty: no error
        bool running;
        std::size_t results;
    };
    // The status is a string read by its leading number, so " +3x" counts as 3, finished. "queued"
    // has no number and counts as still running, like 2. A JSON number is refused. Status 4
    // reports errorDetail if present and a general text otherwise.
    const Case cases[] = {
        {reply("{\"taskStatus\":\"3\"," + sizes + "}"), "", false, 2},
        {reply("{\"taskStatus\":\" +3x\"," + sizes + "}"), "", false, 2},
        {reply("{\"taskStatus\":\"2\"}"), "", true, 0},
        {reply("{\"taskStatus\":\"queued\"}"), "", true, 0},
        {reply("{\"taskStatus\":3}"), "value is not string (which is 6)", false, 0},
        {reply("{\"taskStatus\":\"3\",\"taskResult\":[]}"), "measureQubitSize not found run error", false, 0},
        {reply("{\"taskStatus\":\"3\",\"measureQubitSize\":[-1],\"taskResult\":[\"r\"]}"),
         "measureQubitSize holds a negative count", false, 0},
        {reply("{\"taskStatus\":\"4\",\"errorDetail\":\"chip offline\"}"), "chip offline run error", false, 0},
        {reply("{\"taskStatus\":\"4\"}"), "task failed run error", false, 0},
        {reply("{\"taskStatus\":\"7\"}"), "build system error run error", false, 0},
        {reply("{\"taskStatus\":\"8\"}"), "exceeding maximum timing sequence run error", false, 0},
        {reply("{}", "false"), "Task execution failed : refused here", false, 0},
        {"{\"obj\":{}}", "value is not bool (which is 0)", false, 0},
        {"{\"success\":true,\"obj\":[]}", "value is not object (which is 4)", false, 0},
        {"{\"success\":tru", "Invalid value.", false, 0},
    };
    for (const Case& c : cases) {
        OstrelMachineImp imp;
        // A leftover from an earlier query, which a finished reply must replace rather than
        // extend.
        imp.measure_qubit_sizes = {7};
        // Starts as the opposite of the expected value, so a query that never writes the flag
        // fails.
        bool running = !c.running;
        std::vector<std::string> results;
        const std::string error = testerrors::errorOf([&] { imp.cyclic_query(c.text, running, results); });
        EXPECT_EQ(c.error.empty() ? "no error" : c.error, error) << c.text;
        EXPECT_EQ(c.results, results.size()) << c.text;
        // After an error the flag has no defined value to compare.
        if (c.error.empty()) {
            EXPECT_EQ(c.running, running) << c.text;
        }
        if (c.results) {
            EXPECT_EQ((std::vector<std::size_t>{2, 1}), imp.measure_qubit_sizes);
        }
    }
    OstrelMachineImp imp;
    bool running = false;
    std::vector<std::string> results;
    imp.measure_qubit_sizes = {7};
    // A finished reply without sizes fails, but the old sizes are already gone by then, so they
    // cannot be matched with later results.
    EXPECT_THROW(imp.cyclic_query(reply("{\"taskStatus\":\"3\"}"), running, results), run_fail);
    EXPECT_TRUE(imp.measure_qubit_sizes.empty());
    // Three exception types keep the causes apart: run_fail for a failed task, OstrelException for
    // a refusal, parse_error for text that is not JSON. The last one is not wrapped here, unlike
    // in parse_submit_response.
    EXPECT_THROW(imp.cyclic_query(reply("{}", "false"), running, results), OstrelException);
    EXPECT_THROW(imp.cyclic_query("", running, results), jsonwrap::parse_error);
}

TEST(CloudProtocol, ResultTexts)
{
    struct Case {
        std::string text;
        std::map<std::string, double> map;
        std::string error;
    };
    // Of an array just the first element is read, so the 5 behind it does no harm. Member names
    // match in any letter case. For a repeated key the first value stays: a gives 0.5, not 0.2 or
    // the sum 0.7. Key and value lists must have the same length, and 4294967296 is refused
    // because it does not fit an int.
    const Case cases[] = {
        {"{\"key\":[\"0x1\",\"0x2\"],\"value\":[0.25,0.75]}", {{"0x1", 0.25}, {"0x2", 0.75}}, ""},
        {"[{\"key\":[\"0x1\",\"0x2\"],\"value\":[0.25,0.75]},5]", {{"0x1", 0.25}, {"0x2", 0.75}}, ""},
        {"{\"vAlUe\":[1,1e0],\"KeY\":[\"a\",\"b\"]}", {{"a", 1.0}, {"b", 1.0}}, ""},
        {"{\"key\":[\"a\",\"a\",\"b\"],\"value\":[0.5,0.2,0.3]}", {{"a", 0.5}, {"b", 0.3}}, ""},
        {"{\"key\":[\"a\",\"b\"],\"value\":[0.5,0.2,0.3]}", {}, "reasult json size incorrect"},
        {"{\"key\":[\"a\"],\"value\":[true]}", {}, "value is not int (which is 2)"},
        {"{\"key\":[\"a\"],\"value\":[4294967296]}", {}, "value is not int (which is 6)"},
        {"{\"key\":[1],\"value\":[1]}", {}, "value is not string (which is 6)"},
        {"{\"key\":{},\"value\":[]}", {}, "value is not array (which is 3)"},
        {"{\"keys\":[],\"value\":[]}", {}, "result json incorrect,no key or value found"},
        {"[]", {}, "index (which is 0) >= size() (which is 0)"},
        {"5", {}, "value is not object (which is 6)"},
        {"{\"key\":[],", {}, "Missing a name for object member."},
    };
    for (const Case& c : cases) {
        std::map<std::string, double> got;
        const std::string error = testerrors::errorOf([&] { got = parseResultMap(c.text); });
        EXPECT_EQ(c.error.empty() ? "no error" : c.error, error) << c.text;
        // After an exception got is still empty, which is what the error rows list.
        EXPECT_EQ(c.map, got) << c.text;
    }
}

// With key_conversion set, hexadecimal keys become binary digits padded to the digit count; with
// it off, binary keys become hexadecimal.
TEST(CloudProtocol, OutcomeKeysAreConverted)
{
    OstrelMachineImp imp;
    imp.key_conversion = true;
    // Captures imp by reference, so the later change of key_conversion applies to the same lambda.
    const auto convert = [&](const std::map<std::string, double>& in, std::size_t digits) {
        return imp.convert_result_keys(in, digits);
    };
    // 0x1a is 26, or 11010 in binary. The prefix may be in either case or absent.
    EXPECT_EQ((OutcomeProbabilities{{"11010", 0.5}}), convert({{"0x1a", 0.5}}, 5));
    EXPECT_EQ((OutcomeProbabilities{{"11010", 0.5}}), convert({{"0X1A", 0.5}}, 5));
    EXPECT_EQ((OutcomeProbabilities{{"11010", 0.5}}), convert({{"1A", 0.5}}, 5));
    // Bits beyond the measured ones are kept: the outcome is not one of the measurement's.
    EXPECT_EQ((OutcomeProbabilities{{"11010", 0.5}}), convert({{"0x1a", 0.5}}, 3));
    // 2 is 10 in binary, filled from the left to three digits.
    EXPECT_EQ((OutcomeProbabilities{{"010", 0.5}}), convert({{"0x2", 0.5}}, 3));
    EXPECT_EQ((OutcomeProbabilities{{"0000", 1.0}}), convert({{"0", 1.0}}, 4));
    // Keys that are not hexadecimal numbers come back in upper case, without padding.
    EXPECT_EQ((OutcomeProbabilities{{"0G1", 0.1}, {"0X", 0.2}}), convert({{"0g1", 0.1}, {"0x", 0.2}}, 4));
    // Digit count 0: zero becomes empty, every other key keeps its bits.
    EXPECT_EQ((OutcomeProbabilities{{"", 0.4}, {"1", 0.1}, {"10", 0.2}, {"11", 0.3}}),
              convert({{"0x0", 0.4}, {"0x1", 0.1}, {"0x2", 0.2}, {"0x3", 0.3}}, 0));
    imp.key_conversion = false;
    // 101 is 5, giving 0X5. The digit count adds no zeros in this direction.
    EXPECT_EQ((OutcomeProbabilities{{"0X5", 0.5}, {"0X0", 0.5}}), convert({{"101", 0.5}, {"0", 0.5}}, 5));
    // Nine ones are 511, or 1ff, with lower-case digits behind the upper-case prefix. x1 is not
    // binary and passes through unchanged.
    EXPECT_EQ((OutcomeProbabilities{{"0X1ff", 1.0}, {"x1", 2.0}}), convert({{"111111111", 1.0}, {"x1", 2.0}}, 5));
    // An empty key is an error here, not an empty outcome.
    EXPECT_EQ("invalid stoi argument", testerrors::errorOf([&] { convert({{"", 1.0}}, 3); }));
}

TEST(CloudProtocol, HexKeysAgainstPythonIntegers)
{
    // Made by tests/cpp/fixtures/make_cloud_keys.py: text, digit count, Python's binary form.
    std::ifstream in(std::string(ZARNEX_TEST_FIXTURES_DIR) + "cloud_keys.txt");
    ASSERT_TRUE(in.good());
    std::size_t rows = 0;
    std::string text, expected;
    std::size_t digits = 0;
    // The loop also ends at a row whose digit count does not read, so a damaged file would just
    // look shorter.
    while (in >> text >> digits >> expected) {
        // Extraction by >> cannot return an empty field, so the file writes "-" for one.
        if (text == "-")
            text.clear();
        if (expected == "-")
            expected.clear();
        EXPECT_EQ(expected, hexToBinaryString(text, digits)) << text << " " << digits;
        ++rows;
    }
    // Without a minimum, a file with no readable row would pass.
    EXPECT_GT(rows, 20u);
}

TEST(CloudProtocol, RandomTextForTheConnection)
{
    // The argument counts bytes, and each byte gives two digits: 96 * 2 = 192.
    const std::string a = randomHexString(96), b = randomHexString(96);
    EXPECT_EQ(192u, a.size());
    EXPECT_EQ(std::string::npos, a.find_first_not_of("0123456789abcdef"));
    EXPECT_NE(a, b);
    EXPECT_EQ("", randomHexString(0));
    // Every byte value turns up over many draws: a uniform source.
    std::set<std::string> bytes;
    // 4096 bytes give 16 of each value on average. Even a uniform source misses some value in
    // about 3 of 100,000 runs, and a smaller sample would make such failures far more frequent.
    const std::string many = randomHexString(4096);
    // Steps by two to stay on byte borders; overlapping pairs would count values that were never
    // drawn.
    for (std::size_t i = 0; i < many.size(); i += 2)
        bytes.insert(many.substr(i, 2));
    EXPECT_EQ(256u, bytes.size());

    // Short text is filled with zeros on the left to 192 digits, here 189 + 3, and keeps its
    // letter case.
    EXPECT_EQ(std::string(189, '0') + "aB9", normalizeRandomHex("aB9"));
    const std::string long_text = std::string(192, 'f') + "12345678";
    // Longer text loses its end, not its beginning.
    EXPECT_EQ(std::string(192, 'f'), normalizeRandomHex(long_text));
    EXPECT_EQ(a, normalizeRandomHex(a));
    EXPECT_EQ("Provided string is not a valid hexadecimal string", testerrors::errorOf([] { normalizeRandomHex("12g4"); }));
}

TEST(CloudProtocol, Bz2Compression)
{
    OstrelMachineImp imp;
    // One repeated letter packs extremely well, so the size limit below has a wide margin.
    const std::string text(200000, 'a');
    const std::string packed = imp.bz2_compress(text);
    // rfind from position 0 can match at the very start and nowhere else, which makes it a prefix
    // test.
    EXPECT_EQ(0u, packed.rfind("BZh9", 0)) << "a bzip2 stream with 900 kB blocks";
    EXPECT_LT(packed.size(), 1000u);
}

} // namespace Vessan
