/*
 * Runs the Nelder-Mead, Powell and gradient optimizers against cache files they cannot use and
 * checks that they fall back to a fresh start. Each case writes a damaged or foreign cache, asks
 * for a restore, runs a few steps with both output streams captured, and compares the messages. A
 * recording loss function collects the evaluations, and the first one must be at the registered
 * initial parameters. Further tests cover an absent file and a file name that is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Components/Optimizer/TavrenGradient.h"
#include "Components/Optimizer/TavrenNelderMead.h"
#include "Components/Optimizer/TavrenPowell.h"
#include "OptimizerTestUtil.h"

using optest::Evaluation;

namespace {

enum class Kind { NelderMead, Powell, Gradient };

// The default branch serves Gradient and also gives the function a return value on every path.
std::unique_ptr<Vessan::AbstractOptimizer> make(Kind kind)
{
    switch (kind) {
    case Kind::NelderMead:
        return std::make_unique<Vessan::TavrenNelderMead>();
    case Kind::Powell:
        return std::make_unique<Vessan::TavrenPowell>();
    default:
        return std::make_unique<Vessan::TavrenGradient>();
    }
}

// A consistent cache for three parameters: a simplex has one vertex more than there are
// parameters, hence four rows in sim, four losses and four keys.
const char* const kNelderMead3 =
    R"({"index":[0],"tag":["NELDER_MEAD CACHE FILE"],"key":["a,b,c,d"],"fsim":["1,2,3,4"],)"
    R"("sim":["1,2,3;1,2,3;1,2,3;1,2,3"],"iter":[4],"fcalls":[9]})";
// The matching cache for two parameters, with three vertices. The damaged variants below each
// change one thing in it, so a refusal can be traced to that change.
const char* const kNelderMead2 =
    R"({"index":[0],"tag":["NELDER_MEAD CACHE FILE"],"key":["a,b,c"],"fsim":["1,2,3"],)"
    R"("sim":["1,2;1,2;1,2"],"iter":[4],"fcalls":[9]})";
// For two parameters Powell stores one point of two coordinates and a 2x2 set of directions, with
// rows separated by semicolons.
const char* const kPowell2 = R"({"index":[0],"tag":["POWELL CACHE FILE"],"fval":["1.000000"],)"
                             R"("x":["1.000000,2.000000"],"direc":["1,0;0,1"],"iter":[3],"fcalls":[20]})";
// Losses in fsim and rows in sim belong together, three of each, and every row has one column per
// parameter.
const char* const kGradient2 = R"({"index":[0],"tag":["GRADIENT CACHE FILE"],"fsim":["1,2,3"],)"
                               R"("sim":["1,2;1,2;1,2"],"iter":[3],"fcalls":[3]})";

// Replaces the first occurrence only. from must occur in text: otherwise find returns npos and
// replace throws std::out_of_range, which would happen while kCases is being initialised, before
// any test runs.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

struct Case
{
    const char* name;
    Kind kind;
    std::string content;
    const char* out; // expected on standard output
    const char* err; // expected on the error stream
};

// The refusals cover three stages: the text does not parse as a JSON object, the tag belongs to
// another optimizer, or the columns do not fit two parameters or each other. The cached texts are
// constant pointers, so they are ready before this table is built at start-up.
const Case kCases[] = {
    {"nm: three parameters for two", Kind::NelderMead, kNelderMead3,
     "The cache file does not match this problem! filename: ", ""},
    {"nm: truncated json", Kind::NelderMead, std::string(kNelderMead2).substr(0, 40), "Open file failed! filename: ",
     "Vessan::TavrenCollection::open Json pase error"},
    {"nm: powell file", Kind::NelderMead, kPowell2, "It is not a Nelder-Mead cache file! Tag: POWELL CACHE FILE\n", ""},
    {"nm: missing column", Kind::NelderMead, replaced(kNelderMead2, R"("sim")", R"("sin")"),
     "The cache file does not match this problem! filename: ",
     "Vessan::TavrenCollection::getValue Object does not contain this name"},
    {"nm: short row", Kind::NelderMead, replaced(kNelderMead2, "1,2;1,2;1,2", "1,2;1;1,2"),
     "The cache file does not match this problem! filename: ", ""},
    {"nm: long row", Kind::NelderMead, replaced(kNelderMead2, "1,2;1,2;1,2", "1,2;1,2,3;1,2"),
     "The cache file does not match this problem! filename: ", ""},
    {"nm: key holding a comma", Kind::NelderMead, replaced(kNelderMead2, "a,b,c", "a,b,c,"),
     "The cache file does not match this problem! filename: ", ""},
    {"nm: empty column", Kind::NelderMead, replaced(kNelderMead2, R"("fsim":["1,2,3"])", R"("fsim":[])"),
     "The cache file does not match this problem! filename: ", ""},
    {"nm: negative counter", Kind::NelderMead, replaced(kNelderMead2, R"("iter":[4])", R"("iter":[-4])"),
     "The cache file does not match this problem! filename: ", ""},
    {"powell: nelder-mead file", Kind::Powell, kNelderMead2,
     "It is not a POWELL cache file! Tag: NELDER_MEAD CACHE FILE\n", ""},
    {"powell: point longer than directions", Kind::Powell, replaced(kPowell2, "1.000000,2.000000", "1,2,3"),
     "The cache file does not match this problem! filename: ", ""},
    {"powell: three direction rows", Kind::Powell, replaced(kPowell2, "1,0;0,1", "1,0;0,1;1,1"),
     "The cache file does not match this problem! filename: ", ""},
    {"powell: not an object", Kind::Powell, "[]", "Open file failed! filename: ",
     "Vessan::TavrenCollection::open Json name type error"},
    {"gradient: nelder-mead file", Kind::Gradient, kNelderMead2, "",
     "It is not a Gradient cache file! Tag: NELDER_MEAD CACHE FILE"},
    {"gradient: two rows", Kind::Gradient, replaced(kGradient2, "1,2;1,2;1,2", "1,2;1,2"), "",
     "The cache file does not match this problem! filename: "},
    {"gradient: three columns", Kind::Gradient, replaced(kGradient2, "1,2;1,2;1,2", "1,2,3;1,2,3;1,2,3"), "",
     "The cache file does not match this problem! filename: "},
    {"gradient: two losses", Kind::Gradient, replaced(kGradient2, R"("1,2,3")", R"("1,2")"), "",
     "The cache file does not match this problem! filename: "},
    {"gradient: empty file", Kind::Gradient, "", "", "Vessan::TavrenCollection::open Json pase error"},
};

} // namespace

// A cache that is foreign, corrupt or made for another problem is refused with a
// message, and the run starts afresh from the registered initial parameters.
TEST(OptimizerCache, ForeignCorruptOrMismatchedCacheStartsFresh)
{
    const auto dir = optest::scratchDir();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // All cases use the same file name, so each write must replace the content of the case
        // before.
        const auto path = dir / "cache.json";
        optest::writeFile(path, c.content);
        auto optimizer = make(c.kind);
        std::vector<Evaluation> calls;
        // The loss records into calls, so the vector has to exist for as long as exec runs. Two
        // initial values make this a two-parameter problem, which decides which caches mismatch.
        optimizer->registerFunc(optest::recordingLoss(optest::quadratic, calls), {5.0, 6.0});
        optimizer->setCacheFile(path.string());
        optimizer->setRestoreFromCacheFile(true);
        // The limits only keep the run short, as nothing after the first evaluation is checked.
        optimizer->setMaxIter(2);
        optimizer->setMaxFCalls(2);
        // Capture begins just before exec and is ended for both streams before any check.
        // GoogleTest allows one capture per stream at a time, so a capture left open would abort
        // the next pass of the loop.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        optimizer->exec();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        // The message must open standard output, since the file name and the normal progress of
        // the run may follow it. On the error stream the text may stand anywhere.
        EXPECT_EQ(out.find(c.out), 0u) << out;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        // The gradient optimizer adds this general line to the specific reason, whatever the cause
        // of the refusal was.
        if (c.kind == Kind::Gradient)
            EXPECT_NE(err.find("Vessan::TavrenGradient::init Restore from cache file failed!\n"), std::string::npos)
                << err;
        // Stops before calls[0] is read from an empty vector.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].x, (std::vector<double>{5.0, 6.0}));
        // The cached counters are 9, 20 and 3, so a first evaluation numbered 1 shows that none of
        // them was taken over.
        EXPECT_EQ(calls[0].fcall, 1u);
    }
}

TEST(OptimizerCache, MissingCacheFile)
{
    const auto dir = optest::scratchDir();
    for (Kind kind : {Kind::NelderMead, Kind::Powell, Kind::Gradient}) {
        auto optimizer = make(kind);
        std::vector<Evaluation> calls;
        optimizer->registerFunc(optest::recordingLoss(optest::quadratic, calls), {5.0, 6.0});
        // Nothing in this test creates the file; only the path is given.
        optimizer->setCacheFile((dir / "absent.json").string());
        optimizer->setRestoreFromCacheFile(true);
        optimizer->setMaxIter(1);
        optimizer->setMaxFCalls(1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        optimizer->exec();
        const std::string err = testing::internal::GetCapturedStderr();
        // The text is not needed, but fetching it ends the capture so that the next optimizer can
        // start its own.
        testing::internal::GetCapturedStdout();
        // The wording differs from that for a refused cache, so an absent file can be told from an
        // unusable one.
        if (kind == Kind::Gradient)
            EXPECT_NE(err.find("Vessan::TavrenGradient::init Restore from cache file failed: no cache file found!\n"),
                      std::string::npos)
                << err;
        else
            EXPECT_EQ(err, "");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].x, (std::vector<double>{5.0, 6.0}));
    }
}

// The byte 0xfe cannot occur in UTF-8. setCacheFile must accept the name without complaint, as it
// stands outside EXPECT_THROW, and the error comes from exec even though no restore was requested.
TEST(OptimizerCache, InvalidUtf8CacheNameFailsBeforeEvaluating)
{
    for (Kind kind : {Kind::NelderMead, Kind::Powell}) {
        auto optimizer = make(kind);
        std::vector<Evaluation> calls;
        optimizer->registerFunc(optest::recordingLoss(optest::quadratic, calls), {5.0});
        // The escape ends at the dot because a dot is not a hex digit; a name going on with a
        // digit or a letter from a to f would be read as part of it.
        optimizer->setCacheFile("cache\xfe.json");
        EXPECT_THROW(optimizer->exec(), std::range_error);
        // The error has to come before the first call of the loss function, so no evaluation is
        // spent on a run that cannot keep its cache.
        EXPECT_TRUE(calls.empty());
    }
}
