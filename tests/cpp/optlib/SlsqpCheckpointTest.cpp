// The SLSQP checkpoint file: a run interrupted after k evaluations (an exception
// from the objective, a killed process) and restored evaluates exactly the points
// the uninterrupted run evaluates from there on; files that do not fit the running
// problem are refused and the run starts afresh.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "SlsqpTestSupport.h"

namespace Vessan::slsqptest {

namespace {

struct Interrupted : std::runtime_error
{
    Interrupted()
        : std::runtime_error("interrupted")
    {
    }
};

RunOptions tightOptions(const fs::path& path)
{
    RunOptions options;
    options.path = path.string();
    options.ftol_rel = 1e-14;
    options.maxeval = 2000;
    return options;
}

// The restored run's evaluations are the uninterrupted run's from the pending one
// on: same points bit for bit, same counters, same gradient requests, same end.
void expectSameContinuation(const RunResult& full, const RunResult& restored, int firstEvaluation)
{
    ASSERT_FALSE(restored.evaluations.empty());
    EXPECT_EQ(restored.evaluations.front().evaluation, firstEvaluation);
    ASSERT_EQ(firstEvaluation + restored.evaluations.size(), full.evaluations.size());
    for (std::size_t k = 0; k < restored.evaluations.size(); ++k) {
        const Evaluation& a = full.evaluations[firstEvaluation + k];
        const Evaluation& b = restored.evaluations[k];
        ASSERT_EQ(a.x, b.x) << "evaluation " << a.evaluation;
        EXPECT_EQ(a.evaluation, b.evaluation);
        EXPECT_EQ(a.iteration, b.iteration);
        EXPECT_EQ(a.gradient, b.gradient);
    }
    EXPECT_EQ(restored.code, full.code);
    EXPECT_EQ(restored.numevals, full.numevals);
    EXPECT_EQ(restored.numiters, full.numiters);
    // The best point of a restored run is chosen among the points evaluated after
    // the restore only; near the end it may be a neighbour of the uninterrupted one.
    EXPECT_NEAR(restored.minf, full.minf, 1e-7 * std::max(1.0, std::fabs(full.minf)));
    for (std::size_t i = 0; i < full.x.size(); ++i)
        EXPECT_NEAR(restored.x[i], full.x[i], 1e-6);
}

// The pending evaluation of a checkpoint is the one after the counted ones.
int pendingEvaluation(const fs::path& path)
{
    rapidjson::Document doc;
    doc.Parse(readFile(path).c_str());
    return doc["nevals_p"].GetInt();
}

TEST(SlsqpCheckpoint, ARunStoppedByAnExceptionResumesWithTheSamePoints)
{
    const fs::path dir = scratchDir();
    struct Case
    {
        Problem problem;
        std::vector<double> x0;
        std::vector<int> stops; // evaluation numbers that throw, besides the last one
    };
    const std::vector<Case> cases = {
        {rosenbrockProblem(2), {-1.2, 1.0}, {0, 1, 2, 9, 30}},
        {hs71Problem(), {1.0, 5.0, 5.0, 1.0}, {1, 3}},
        {vectorProblem(), {0.0, 0.0}, {3}},
    };
    for (const Case& cs : cases) {
        const fs::path path = dir / (cs.problem.name + ".json");
        const RunResult full = runSlsqp(cs.problem, cs.x0, tightOptions(dir / "full.json"));
        std::vector<int> stops = cs.stops;
        stops.push_back(full.numevals - 1);
        for (int stop : stops) {
            SCOPED_TRACE(cs.problem.name + " stopped at evaluation " + std::to_string(stop));
            ASSERT_LT(stop, full.numevals);
            fs::remove(path);
            RunOptions first = tightOptions(path);
            first.before = [stop](int evaluation, optlib_opt*) {
                if (evaluation == stop)
                    throw Interrupted();
            };
            EXPECT_THROW(runSlsqp(cs.problem, cs.x0, first), Interrupted);

            RunOptions second = tightOptions(path);
            second.restore = true;
            testing::internal::CaptureStdout();
            const RunResult restored = runSlsqp(cs.problem, cs.x0, second);
            const std::string out = testing::internal::GetCapturedStdout();
            if (stop == 0) {
                // Nothing was written before the first SQP call: a fresh run.
                EXPECT_EQ(out, "Cannot find the restore file!\n");
                expectSameContinuation(full, restored, 0);
            } else {
                EXPECT_EQ(out, "");
                expectSameContinuation(full, restored, stop);
            }
        }
    }
}

// A child process runs the problem and is killed while it runs; the parent
// restores from whatever checkpoint the child left.
TEST(SlsqpCheckpoint, AKilledProcessResumesWithTheSamePoints)
{
    const fs::path dir = scratchDir();
    const fs::path path = dir / "killed.json";
    const Problem problem = rosenbrockProblem(10);
    const std::vector<double> x0{-1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2, 1.0};
    const RunResult full = runSlsqp(problem, x0, tightOptions(dir / "full.json"));
    for (int killAfter : {5, 40}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " evaluations");
        ASSERT_LT(killAfter + 10, full.numevals);
        fs::remove(path);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            RunOptions options = tightOptions(path);
            options.before = [fd = pipeFds[1], killAfter](int evaluation, optlib_opt*) {
                const char tick = 'e';
                if (::write(fd, &tick, 1) != 1)
                    ::_exit(3);
                if (evaluation >= killAfter)
                    ::usleep(2000); // the kill lands while the run goes on
            };
            runSlsqp(problem, x0, options);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        char tick = 0;
        int seen = 0;
        while (seen < killAfter && ::read(pipeFds[0], &tick, 1) == 1)
            ++seen;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(fs::exists(path));
        const int pending = pendingEvaluation(path);
        EXPECT_GE(pending, killAfter - 1);

        RunOptions options = tightOptions(path);
        options.restore = true;
        const RunResult restored = runSlsqp(problem, x0, options);
        expectSameContinuation(full, restored, pending);
    }
}

// A valid checkpoint of the Rosenbrock run after a few SQP calls.
std::string validCheckpoint(const fs::path& dir)
{
    RunOptions options = tightOptions(dir / "valid.json");
    options.maxeval = 6;
    runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
    return readFile(dir / "valid.json");
}

std::string replaceMember(const std::string& text, const std::string& key, const std::string& value)
{
    const std::string open = "\"" + key + "\":";
    const std::size_t at = text.find(open);
    if (at == std::string::npos)
        throw std::runtime_error("no member " + key);
    std::size_t end = at + open.size();
    int depth = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
        else if ((c == ',' || c == '}') && depth == 0)
            break;
    }
    return text.substr(0, at + open.size()) + value + text.substr(end);
}

std::string renameMember(std::string text, const std::string& key, const std::string& name)
{
    const std::size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos)
        throw std::runtime_error("no member " + key);
    return text.replace(at + 1, key.size(), name);
}

TEST(SlsqpCheckpoint, FilesThatDoNotFitAreRefusedAndTheRunStartsAfresh)
{
    const fs::path dir = scratchDir();
    const std::string valid = validCheckpoint(dir);
    // A checkpoint of another problem: three variables instead of two.
    RunOptions other = tightOptions(dir / "other.json");
    other.maxeval = 6;
    runSlsqp(rosenbrockProblem(3), {-1.2, 1.0, 1.0}, other);

    rapidjson::Document doc;
    doc.Parse(valid.c_str());
    const unsigned lenW = doc["w"].Size();
    std::string shortW = "[";
    for (unsigned i = 0; i + 1 < lenW; ++i)
        shortW += std::string(i ? "," : "") + "0.5";
    shortW += "]";

    struct Case
    {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"not JSON", "checkpoint"},
        {"an array", "[1,2,3]"},
        {"w one short", replaceMember(valid, "w", shortW)},
        {"mode null", replaceMember(valid, "mode", "null")},
        {"mode missing", renameMember(valid, "mode", "mood")},
        {"want_grad out of range", replaceMember(valid, "want_grad", "7")},
        {"n1 of another problem", replaceMember(valid, "n1", "4.0")},
        {"jw holding text", replaceMember(valid, "jw", "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"]")},
        {"another problem", readFile(dir / "other.json")},
    };
    const RunResult fresh = runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, tightOptions(dir / "fresh.json"));
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const fs::path path = dir / "bad.json";
        writeFile(path, cs.text);
        RunOptions options = tightOptions(path);
        options.restore = true;
        testing::internal::CaptureStdout();
        const RunResult run = runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("does not fit this run"), std::string::npos) << out;
        expectSameContinuation(fresh, run, 0);
    }
}

// Non-finite numbers are written as null, so the file is one valid JSON text, and
// they read back so that the run goes on as before.
TEST(SlsqpCheckpoint, NonFiniteValuesAreWrittenAsNull)
{
    const fs::path dir = scratchDir();
    RunOptions options = tightOptions(dir / "first.json");
    options.maxiter = 1;
    runSlsqp(rosenbrockProblem(2), {-1.2, 1.0}, options);
    const std::string text = readFile(dir / "first.json");
    rapidjson::Document doc;
    doc.Parse(text.c_str()); // strict JSON: no NaN or Infinity tokens
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_TRUE(doc["fprev"].IsNull());
    EXPECT_EQ(text.find("Infinity"), std::string::npos);
    EXPECT_EQ(text.find("NaN"), std::string::npos);
    // Members in their order, and no white space.
    const std::vector<std::string> keys = {"nevals_p", "niters_p", "work", "w", "jw", "t", "f0", "h1", "h2",
                                           "h3", "h4", "n1", "n2", "n3", "t0", "gs", "tol", "line", "alpha",
                                           "iexact", "incons", "ireset", "itermx", "x0", "iter", "want_grad",
                                           "mode", "prev_mode", "fcur", "fprev"};
    auto member = doc.MemberBegin();
    for (const std::string& key : keys) {
        ASSERT_NE(member, doc.MemberEnd());
        EXPECT_EQ(std::string(member->name.GetString()), key);
        ++member;
    }
    EXPECT_EQ(member, doc.MemberEnd());
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(doc["n1"].GetDouble(), 3.0);
    EXPECT_EQ(doc["mode"].GetInt(), -2);
    EXPECT_EQ(doc["work"].Size(), 1u * 3 + 0 + 3 + 2 + 2 + 0);
}

} // namespace

} // namespace Vessan::slsqptest
