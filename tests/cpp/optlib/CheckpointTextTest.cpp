// The text of the checkpoint files: spelled byte for byte as RapidJSON's own
// writer spells the same object (non-finite numbers as null), over hand-picked
// and random doubles; read back to the same bits; a real L-BFGS checkpoint
// unchanged by a parse and rewrite; and files for the Python reader
// (check_checkpoint_json.py).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Components/OptLib/OptlibCheckpoint.h"
#include "tests/cpp/optlib/OptlibTestSupport.h"

namespace Vessan::optlibtest {

namespace {

// Values whose spelling takes each branch of the number format.
std::vector<double> pickedValues()
{
    return {0.0, -0.0, 1.0, -3.0, 0.25, 0.1, 1.0 / 3.0, -2.0 / 3.0, 0.30000000000000004, 123456.789,
            1e-7, 1e-6, 1.5e-6, 9.999999999999999e-7, 1e15, 1e16, 1e20, 1e21, 1e22, 1.2345678901234567e21,
            123456789012345680.0, 1e120, -1e120, 1e300, 1.7976931348623157e308, -1.7976931348623157e308,
            2.2250738585072014e-308, 2.2250738585072009e-308, 4.9406564584124654e-324, -4.9406564584124654e-324,
            1.2345e-320, 5e-324 * 3, 0.1 + 0.2, std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0),
            9007199254740993.0, 4503599627370497.5, kInf, -kInf, kNaN, -kNaN};
}

// Random bit patterns over every exponent, and values of the sizes an optimiser stores.
std::vector<double> randomValues(std::size_t count)
{
    std::mt19937_64 random(20261217);
    std::normal_distribution<double> normal;
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            const std::uint64_t bits = random();
            std::memcpy(&values[i], &bits, sizeof bits);
        } else {
            values[i] = normal(random) * std::pow(10.0, static_cast<int>(random() % 17) - 8);
        }
    }
    return values;
}

// The same object through RapidJSON's writer, the file format's rule for
// numbers that are not finite included.
std::string referenceText(const std::vector<double>& values, const std::vector<int>& ints)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto number = [&](double x) { return std::isfinite(x) ? writer.Double(x) : writer.Null(); };
    writer.StartObject();
    writer.Key("nf");
    writer.Int64(-7);
    writer.Key("big");
    writer.Uint64(std::numeric_limits<unsigned long long>::max());
    writer.Key("values");
    writer.StartArray();
    for (double x : values)
        number(x);
    writer.EndArray();
    writer.Key("none");
    writer.StartArray();
    writer.EndArray();
    writer.Key("ints");
    writer.StartArray();
    for (int k : ints)
        writer.Int(k);
    writer.EndArray();
    for (std::size_t i = 0; i < 3 && i < values.size(); ++i) {
        writer.Key(("v" + std::to_string(i)).c_str());
        number(values[i]);
    }
    writer.EndObject();
    return buffer.GetString();
}

void writeObject(CheckpointWriter& out, const std::vector<double>& values, const std::vector<int>& ints)
{
    out.integer("nf", -7);
    out.unsignedInteger("big", std::numeric_limits<unsigned long long>::max());
    out.numbers("values", values.data(), values.size());
    out.numbers("none", nullptr, 0);
    out.integers("ints", ints.data(), ints.size());
    for (std::size_t i = 0; i < 3 && i < values.size(); ++i)
        out.number(("v" + std::to_string(i)).c_str(), values[i]);
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(CheckpointText, SpelledAsRapidJsonSpellsIt)
{
    const std::vector<int> ints = {0, -1, 2147483647, -2147483647 - 1, 42};
    std::vector<double> many = randomValues(200000);
    // Long runs of zeros between the values, as in an unfilled history.
    many.insert(many.begin() + 1000, 9000, 0.0);
    // A zero with its sign bit set, and the smallest subnormal, inside such runs.
    many[5500] = -0.0;
    many[8001] = 4.9406564584124654e-324;
    CheckpointWriter reused;
    for (const std::vector<double>& values : {pickedValues(), many, std::vector<double>{}, pickedValues()}) {
        // A writer kept from one text to the next gives each text as a fresh one would.
        reused.clear();
        writeObject(reused, values, ints);
        const std::string want = referenceText(values, ints);
        EXPECT_EQ(std::string(reused.text()), want) << values.size();
        CheckpointWriter fresh;
        writeObject(fresh, values, ints);
        EXPECT_EQ(std::string(fresh.text()), want) << values.size();
    }
}

TEST(CheckpointText, NumbersReadBackToTheSameBits)
{
    std::vector<double> values = pickedValues();
    const std::vector<double> random = randomValues(50000);
    values.insert(values.end(), random.begin(), random.end());
    CheckpointWriter out;
    writeObject(out, values, {});
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(out.text().data(), out.text().size());
    ASSERT_FALSE(document.HasParseError()); // strict JSON: no NaN or Infinity words
    const rapidjson::Value& read = document["values"];
    ASSERT_EQ(read.Size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i]))
            EXPECT_TRUE(read[i].IsNull()) << i;
        else
            EXPECT_TRUE(sameBits(read[i].GetDouble(), values[i])) << i << " " << values[i];
    }

    // The library's own reader takes null as NaN and the words as what they name.
    Scratch scratch;
    const std::string path = scratch.file("v.json");
    ASSERT_TRUE(optlib_write_checkpoint(path, out.text()));
    CheckpointReader in;
    ASSERT_TRUE(in.parse(path));
    std::vector<double> back(values.size());
    ASSERT_TRUE(in.numbers("values", back.size(), back.data()));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(std::isfinite(values[i]) ? sameBits(back[i], values[i]) : std::isnan(back[i])) << i;
    writeFile(path, "{\"values\":[Infinity,-Infinity,NaN,-0.0,1e-7,4.9406564584124654e-324,0.1]}");
    ASSERT_TRUE(in.parse(path));
    const double want[] = {kInf, -kInf, kNaN, -0.0, 1e-7, 4.9406564584124654e-324, 0.1};
    double got[7];
    ASSERT_TRUE(in.numbers("values", 7, got));
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(std::isnan(want[i]) ? std::isnan(got[i]) : sameBits(got[i], want[i])) << i;
}

// A real checkpoint, with unbounded variables and several stored pairs, is the text
// RapidJSON writes again for what it reads from it.
TEST(CheckpointText, LbfgsCheckpointIsUnchangedByAParseAndRewrite)
{
    Scratch scratch;
    Problem problem = rosenbrockProblem(5);
    problem.lb = {-kInf, -2.0, -kInf, -kInf, 0.5};
    problem.ub = {kInf, 2.0, kInf, 1.5, 1.5};
    problem.x0[4] = 1.0;
    Settings settings;
    settings.maxeval = 40;
    settings.maxiter = 12;
    const std::string path = scratch.file("lbfgsb_break_point.json");
    EXPECT_EQ(runLibrary(OPTLIB_ALGORITHM_LBFGS, problem, settings, path, false).result, OPTLIB_MAXITER_REACHED);
    const std::string text = readFile(path);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    ASSERT_FALSE(document.HasParseError());
    EXPECT_EQ(document["mf"].GetInt(), 40);
    EXPECT_TRUE(document["work"][0].IsNull());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    EXPECT_EQ(std::string(buffer.GetString()), text);
}

// Files for check_checkpoint_json.py, which runs this test with
// ZARNEX_CHECKPOINT_JSON_DIR set and reads them with Python's json module:
// values.json with the raw doubles in values.bin, and a real L-BFGS checkpoint
// with its point and value in lbfgs.bin.
TEST(CheckpointTextFiles, WriteForPython)
{
    const char* target = std::getenv("ZARNEX_CHECKPOINT_JSON_DIR");
    if (!target)
        GTEST_SKIP() << "run by check_checkpoint_json.py";
    const fs::path dir(target);
    std::vector<double> values = pickedValues();
    const std::vector<double> random = randomValues(20000);
    values.insert(values.end(), random.begin(), random.end());
    CheckpointWriter out;
    out.numbers("values", values.data(), values.size());
    ASSERT_TRUE(optlib_write_checkpoint((dir / "values.json").string(), out.text()));
    writeFile(dir / "values.bin",
              std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double)));

    Problem problem = rosenbrockProblem(4);
    problem.lb = {-kInf, -kInf, -2.0, -2.0};
    problem.ub = {kInf, kInf, 2.0, 2.0};
    Settings settings;
    settings.maxeval = 30;
    settings.maxiter = 8;
    const Outcome run = runLibrary(OPTLIB_ALGORITHM_LBFGS, problem, settings, (dir / "lbfgs.json").string(), false);
    std::vector<double> raw = run.x;
    raw.push_back(run.minf);
    writeFile(dir / "lbfgs.bin", std::string(reinterpret_cast<const char*>(raw.data()), raw.size() * sizeof(double)));
}

// The reader on small texts of every shape: only the top-level object's own
// members count, arrays must hold numbers or null only, the first of equal keys
// is read, and integers are truncated toward zero.
TEST(CheckpointText, ReaderTakesOnlyWhatFitsTheAskedForm)
{
    struct Case
    {
        const char* text;
        bool parses;
        bool arrayRead; // "a" as two numbers
        double a0, a1;
        bool integerRead; // "n" as an integer from 0 to 10
        long long n;
    };
    const Case cases[] = {
        {R"({"a":[1,null],"n":3})", true, true, 1.0, kNaN, true, 3},
        {R"({"n":2.9,"a":[Infinity,-Infinity]})", true, true, kInf, -kInf, true, 2},
        {R"({"a":[1,"x"],"n":10})", true, false, 0, 0, true, 10},
        {R"({"a":[1,[2]],"n":-0.5})", true, false, 0, 0, true, 0},
        {R"({"a":[1,{"b":2}],"n":null})", true, false, 0, 0, false, 0},
        {R"({"a":[1,true],"n":true})", true, false, 0, 0, false, 0},
        {R"({"a":{"b":[1,2]},"n":"3"})", true, false, 0, 0, false, 0},
        {R"({"a":[1,2,3],"n":11})", true, false, 0, 0, false, 0},
        {R"({"a":[5,6],"a":[1,2],"n":1e300})", true, true, 5.0, 6.0, false, 0},
        {R"({"x":{"a":[7,8],"n":4},"b":[[1],2,{"n":5}],"a":[-0.0,0.1],"n":[1]})", true, true, -0.0, 0.1, false, 0},
        {R"({"x":[1,2]})", true, false, 0, 0, false, 0},
        {R"([1,2])", false, false, 0, 0, false, 0},
        {R"(3)", false, false, 0, 0, false, 0},
        {R"({"a":[1,2],)", false, false, 0, 0, false, 0},
    };
    Scratch scratch;
    const std::string path = scratch.file("c.json");
    for (const Case& c : cases) {
        writeFile(path, c.text);
        CheckpointReader in, array, integer;
        ::testing::internal::CaptureStdout(); // the parse error's code
        EXPECT_EQ(in.parse(path), c.parses) << c.text;
        array.parse(path);
        integer.parse(path);
        ::testing::internal::GetCapturedStdout();
        double a[2] = {99.0, 99.0};
        long long n = 99;
        EXPECT_EQ(array.numbers("a", 2, a), c.arrayRead) << c.text;
        EXPECT_EQ(integer.integer("n", 0, 10, n), c.integerRead) << c.text;
        if (c.arrayRead) {
            EXPECT_TRUE(std::isnan(c.a0) ? std::isnan(a[0]) : sameBits(a[0], c.a0)) << c.text;
            EXPECT_TRUE(std::isnan(c.a1) ? std::isnan(a[1]) : sameBits(a[1], c.a1)) << c.text;
        }
        if (c.integerRead) {
            EXPECT_EQ(n, c.n) << c.text;
        }
    }
}

} // namespace Vessan::optlibtest
