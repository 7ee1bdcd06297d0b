/*
 * Checks how configuration is read from JSON, by ConfigMap for class names and by JsonConfigParam
 * for gate sets. With no file to load, both fall back to built-in tables; once a section is
 * present it replaces the built-in content instead of merging with it. The fixture writes small
 * files to a directory of its own, and gatesOf turns one configuration into a gate set. Malformed
 * input has to raise run_fail from either class.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Core/Utilities/QProgInfo/ConfigMap.h"
#include "Core/Utilities/Tools/JsonConfigParam.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

using GateSet = std::map<GateType, std::int64_t>;

namespace {

const char* const kParseFailure = "Error: failed to parse the config file.";

class ConfigFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Including the test's name keeps the tests of this fixture from sharing files.
        m_dir = std::filesystem::temp_directory_path() /
                ("zarnex_config_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& text)
    {
        const auto path = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path) << text;
        return path.string();
    }

    std::filesystem::path m_dir;
};

// The argument goes to the JsonConfigParam constructor, which takes a file path here and raw JSON
// text in the malformed cases. The success flag is passed out separately because an empty set
// alone does not tell why it is empty.
GateSet gatesOf(const std::string& config, bool* result = nullptr)
{
    JsonConfigParam param(config);
    GateSet gates;
    bool ok = param.gateConfigOrDefault(gates);
    if (result)
        *result = ok;
    return gates;
}

TEST(ConfigMap, BuiltInTableWithoutFile)
{
    EXPECT_EQ(ConfigMap::getInstance()["QCircuit"], "TavrenCircuit");
    ConfigMap missing("no_such_dir/VessanConfig.json");
    const std::pair<const char*, const char*> expected[] = {
        {"QProg", "TavrenProgram"},    {"QIfProg", "TavrenQIf"},      {"QWhileProg", "TavrenQWhile"},
        {"QMeasure", "TavrenMeasure"}, {"QReset", "TavrenReset"},     {"QuantumMachine", "CPUQVM"},
        {"QubitPool", "TavrenQubitPoolv2"}, {"Qubit", "TavrenQubit"}, {"PhysicalQubit", "TavrenPhysicalQubit"},
        {"CBit", "TavrenCBit"},        {"CMem", "TavrenCMemv2"},      {"QResult", "TavrenQResult"},
        {"CExpr", "TavrenCExpr"},      {"ClassicalProg", "TavrenClassicalProg"}};
    for (const auto& e : expected)
        EXPECT_EQ(missing[e.first], e.second) << e.first;
    // Unlike std::map, operator [] does not insert a missing key; it throws.
    expectRefusal<std::invalid_argument>({"missing key", [&] { missing["Nothing"]; }, "param error",
                                          {"Vessan::ConfigMap::operator [] param error"}});
}

TEST(JsonConfigParam, BuiltInGateSetWhenNothingLoaded)
{
    bool ok = false;
    GateSet gates = gatesOf("absent_file.json", &ok);
    EXPECT_TRUE(ok);
    const GateSet expected = {{RX_GATE, 1}, {RY_GATE, 1}, {RZ_GATE, 1}, {X_HALF_PI, 1}, {HADAMARD_GATE, 1},
                              {S_GATE, 1},  {U3_GATE, 1}, {CNOT_GATE, 2}, {CZ_GATE, 2},  {ISWAP_GATE, 2}};
    EXPECT_EQ(gates, expected);
    JsonConfigParam unloaded;
    // An entry already in the caller's map survives: RX keeps 9 although the built-in value is 1.
    GateSet kept = {{RX_GATE, 9}};
    unloaded.gateConfigOrDefault(kept);
    EXPECT_EQ(kept[RX_GATE], 9);
    EXPECT_FALSE(unloaded.load_config("{}"));   // shorter than 6 characters
}

TEST_F(ConfigFiles, ClassNameTables)
{
    // Without a ClassNameConfig section the built-in names stay in force.
    ConfigMap empty_object(write("a.json", "{}"));
    EXPECT_EQ(empty_object["QProg"], "TavrenProgram");

    // The section exists but is empty, so it replaces the table and even a built-in key is no
    // longer found.
    ConfigMap no_names(write("b.json", R"({"ClassNameConfig": {}})"));
    expectRefusal<std::invalid_argument>({"lookup", [&] { no_names["QCircuit"]; }, "param error",
                                          {"Vessan::ConfigMap::operator [] param error"}});

    // The upper-case extension is still read as a file. Of two equal keys the first wins, and the
    // built-in QProg entry is gone because the section replaced the table.
    ConfigMap own(write("c.JSON", R"({"ClassNameConfig": {"QCircuit": "Mine", "QCircuit": "Later"}})"));
    EXPECT_EQ(own["QCircuit"], "Mine");
    EXPECT_THROW(own["QProg"], std::invalid_argument);
}

TEST_F(ConfigFiles, GateSets)
{
    struct Case
    {
        const char* json;
        GateSet expected;
        bool ok;
    };
    // A loaded file without a usable SingleGate section gives no gates and false, not the
    // defaults. The first of repeated gates wins, so RX is 3 and not 5, and a gate without members
    // is left out. A value is taken whatever its key is called, and an RX under DoubleGate does
    // not replace the 4 from SingleGate.
    const Case cases[] = {
        {"{}", {}, false},
        {R"({"QGate": {"DoubleGate": {"CNOT": {"t": 2}}}})", {}, false},
        {R"({"QGate": {"SingleGate": {"RX": {"t": 3}, "RX": {"t": 5}, "H": {}}}})", {{RX_GATE, 3}}, true},
        {R"({"QGate": {"SingleGate": {"RX": {"a": 4, "b": "ignored"}},
             "DoubleGate": {"RX": {"t": 7}, "CZ": {"t": 2}}}})",
         {{RX_GATE, 4}, {CZ_GATE, 2}}, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so the check passes only if gatesOf writes
        // it.
        bool ok = !c.ok;
        GateSet gates = gatesOf(write("g" + std::to_string(i++) + ".json", c.json), &ok);
        EXPECT_EQ(gates, c.expected) << c.json;
        EXPECT_EQ(ok, c.ok) << c.json;
    }
    // The JSON is well formed, so an unknown gate name is an invalid_argument and not a parse
    // failure.
    EXPECT_THROW(gatesOf(write("unknown.json", R"({"QGate": {"SingleGate": {"NOPE": {"t": 1}}}})")),
                 std::invalid_argument);
}

TEST_F(ConfigFiles, MalformedTextsAreParseErrors)
{
    // Beyond broken syntax, this covers roots that are not objects, sections of the wrong type,
    // and gate values that are not integers or, like the last one, exceed the signed 64-bit range.
    const std::string malformed[] = {
        "not json at all",
        R"({"a": 1,})",
        "[1, 2, 3]",
        R"("a string")",
        R"({"ClassNameConfig": ["QProg"]})",
        R"({"ClassNameConfig": {"QProg": 3}})",
        R"({"QGate": 5})",
        R"({"QGate": {"SingleGate": [1]}})",
        R"({"QGate": {"SingleGate": {"RX": 1}}})",
        R"({"QGate": {"SingleGate": {"RX": {"t": "1"}}}})",
        R"({"QGate": {"SingleGate": {"RX": {"t": 1.5}}}})",
        R"({"QGate": {"DoubleGate": {"CZ": {"t": 18446744073709551615}}}})",
    };
    for (const auto& text : malformed) {
        expectRefusal<run_fail>({text.c_str(), [&] { JsonConfigParam p(text); },
                                 std::string(kParseFailure) + " run error",
                                 {std::string("Vessan::JsonConfigParam::load_config ") + kParseFailure}});
        // The same text also goes through a file. ConfigMap reads class names, yet it must refuse
        // a faulty QGate section too.
        const std::string file = write("bad.json", text);
        EXPECT_THROW(ConfigMap{file}, run_fail) << text;
    }
    // The text counts up to its first NUL.
    JsonConfigParam cut(std::string("{\"QGate\":{}}\0 trailing", 23));
    // The explicit length 23 carries the NUL into the string: 12 characters of JSON, the NUL, 9
    // characters of trailing text and the literal's own terminator. Parsing past the first NUL
    // would fail; stopping there leaves an empty QGate, hence false.
    GateSet gates;
    EXPECT_FALSE(cut.gateConfigOrDefault(gates));
}

} // namespace

} // namespace Vessan::program_test
