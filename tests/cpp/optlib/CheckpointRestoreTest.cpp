// Checkpoints of L-BFGS and COBYLA: a run interrupted (by an exception from the
// objective, or by killing its process) and restored reaches the optimum of an
// uninterrupted run; a file that is corrupt, truncated or written for another
// problem is refused and the run is exactly a fresh one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Components/OptLib/OptlibCheckpoint.h"
#include "tests/cpp/optlib/OptlibTestSupport.h"

namespace Vessan::optlibtest {

namespace {

// One optimizer with a problem and settings that suit it, so that the same test body can run over
// both algorithms.
struct Algorithm
{
    const char* name;
    optlib_algorithm algorithm;
    Problem problem;
    Settings settings;
    double xtol; // agreement of a restored run with an uninterrupted one
};

std::vector<Algorithm> algorithms()
{
    // L-BFGS is bounded by an evaluation limit and COBYLA by a relative step tolerance; the fields
    // not set here keep the defaults of Settings.
    Settings lbfgs;
    lbfgs.maxeval = 300;
    Settings cobyla;
    cobyla.xtol_rel = 1e-6;
    return {{"lbfgs", OPTLIB_ALGORITHM_LBFGS, rosenbrockProblem(2), lbfgs, 1e-6},
            {"cobyla", OPTLIB_ALGORITHM_COBYLA, hs71Problem(), cobyla, 1e-4}};
}

// Runs until the objective throws on call fail_at; returns the point x held then.
std::vector<double> interruptedRun(const Algorithm& a, const std::string& path, int fail_at)
{
    // The exception leaves runLibrary without a return value, so the point has to come out through
    // this pointer.
    std::vector<double> x;
    EXPECT_THROW(runLibrary(a.algorithm, a.problem, a.settings, path, false, fail_at, &x), std::runtime_error);
    return x;
}

// Parses a checkpoint, lets the caller change it and writes it out again. Starting from a good
// file means a variant differs only in the member under test, so a refusal can be traced to that
// member. The parse check is an EXPECT because GoogleTest's fatal assertions cannot be used in a
// function that returns a value.
std::string editJson(const std::string& text, const std::function<void(rapidjson::Document&)>& edit)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError());
    edit(document);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetString();
}

// Compares without tolerance, including every evaluated point and the counters seen at each call.
// Any trace of a refused checkpoint left in the optimizer's state would show up here.
void expectSameRun(const Outcome& a, const Outcome& b, const std::string& what)
{
    EXPECT_EQ(a.result, b.result) << what;
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.points, b.points) << what;
    EXPECT_EQ(a.counters, b.counters) << what;
}

} // namespace

TEST(CheckpointRestore, ExceptionThenRestoreReachesTheSameOptimum)
{
    for (const Algorithm& a : algorithms()) {
        Scratch scratch;
        const std::string path = scratch.file("cp.json");
        // The uninterrupted run gets its own file, so it cannot touch the checkpoint the restore
        // depends on.
        const Outcome whole = runLibrary(a.algorithm, a.problem, a.settings, scratch.file("whole.json"), false);
        const int k = 12;
        interruptedRun(a, path, k);
        // Parsed before the restore, which receives the same path, so these are the counters the
        // interrupted run left behind.
        rapidjson::Document saved;
        saved.Parse(readFile(path).c_str());
        ASSERT_FALSE(saved.HasParseError()) << a.name;
        ::testing::internal::CaptureStdout();
        const Outcome restored = runLibrary(a.algorithm, a.problem, a.settings, path, true);
        // A missing or refused file prints a notice, so silence shows that the checkpoint was
        // accepted.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << a.name;
        EXPECT_EQ(restored.result, whole.result) << a.name;
        for (std::size_t i = 0; i < whole.x.size(); ++i)
            EXPECT_NEAR(restored.x[i], whole.x[i], a.xtol) << a.name;
        EXPECT_NEAR(restored.minf, whole.minf, 1e-8) << a.name;
        ASSERT_FALSE(restored.counters.empty());
        // The counters pair is (iterations, evaluations). With k = 12 COBYLA's file holds 11
        // evaluations and 12 iterations, and the repeated call reports (13, 12). L-BFGS reports
        // the stored evaluation count itself at its first restored call, without counting that
        // call.
        if (a.algorithm == OPTLIB_ALGORITHM_COBYLA) {
            // The interrupted evaluation is made again, counted as k, one iteration ahead.
            EXPECT_EQ(saved["nevals_p"].GetInt(), k - 1);
            EXPECT_EQ(saved["niters_p"].GetInt(), k);
            EXPECT_EQ(restored.counters.front(), std::make_pair(k + 1, k));
        } else {
            // Counting goes on from the checkpoint, whose last iteration ended before call k.
            EXPECT_EQ(restored.counters.front().second, saved["nevals_p"].GetInt());
            // Strictly fewer than k: evaluations made inside the unfinished iteration are not
            // stored and are made again.
            EXPECT_LT(saved["nevals_p"].GetInt(), k);
        }
        // The evaluations counted before the restore plus those made after it.
        EXPECT_EQ(restored.numevals, saved["nevals_p"].GetInt() + static_cast<int>(restored.counters.size()))
            << a.name;
    }
}

TEST(CheckpointRestore, KilledProcessThenRestoreReachesTheSameOptimum)
{
    for (const Algorithm& a : algorithms()) {
        Scratch scratch;
        const std::string path = scratch.file("cp.json");
        const Outcome whole = runLibrary(a.algorithm, a.problem, a.settings, scratch.file("whole.json"), false);
        // The child works on a copy of this process but shares the file system, so its checkpoint
        // is all that reaches the parent.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The process dies at its 15th evaluation, with no chance to clean up.
            Problem dying = a.problem;
            int calls = 0;
            dying.f = [&](unsigned n, const double* x, double* g) {
                // SIGKILL cannot be caught, so no destructor or handler runs in the child, unlike
                // in the exception test above.
                if (++calls == 15)
                    ::raise(SIGKILL);
                return a.problem.f(n, x, g);
            };
            // Should this call return, _exit ends the child without destructors, so it neither
            // removes the shared scratch folder nor goes on with the remaining tests. The parent
            // then sees a normal exit and fails its signal check.
            runLibrary(a.algorithm, dying, a.settings, path, false);
            ::_exit(0);
        }
        int status = 0;
        // The parent has to wait here: until the child is gone, the checkpoint could still change.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << a.name;
        ::testing::internal::CaptureStdout();
        const Outcome restored = runLibrary(a.algorithm, a.problem, a.settings, path, true);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << a.name;
        for (std::size_t i = 0; i < whole.x.size(); ++i)
            EXPECT_NEAR(restored.x[i], whole.x[i], a.xtol) << a.name;
        // Only the checkpoint itself is in the folder: no temporary file was left.
        int files = 0;
        // Counted after the restored run, so a leftover from either the killed or the restored
        // process would raise the number above 1.
        for (const auto& entry : fs::directory_iterator(scratch.dir))
            files += entry.path().filename() == "whole.json" ? 0 : 1;
        EXPECT_EQ(files, 1) << a.name;
    }
}

TEST(CheckpointRestore, CobylaContinuesTheSameRunFromWhateverPointItIsGiven)
{
    // A driver continues from the last point it recorded, not from its first start.
    // COBYLA's workspace holds scaled variables, and the scales follow the start
    // point, so a continuation must keep the scales of the run it continues.
    Settings settings;
    settings.xtol_rel = 1e-6;
    const Problem problem = rosenbrockProblem(4);
    // The tolerance is 0 because it is not used: the two continuations are compared exactly.
    const Algorithm a{"cobyla", OPTLIB_ALGORITHM_COBYLA, problem, settings, 0.0};
    for (int k : {12, 40}) {
        Scratch scratch;
        const std::string fromStartPath = scratch.file("start.json");
        const std::string fromPointPath = scratch.file("point.json");
        // Returns the point held when the objective threw, which plays the part of the driver's
        // last recorded point.
        const std::vector<double> held = interruptedRun(a, fromStartPath, k);
        // If the run had not moved, both restores would start from the same point and the
        // comparison would prove nothing.
        ASSERT_NE(held, problem.x0);
        // Copied before the first restore, so both continuations start from identical files even
        // if the first one rewrites its own.
        writeFile(fromPointPath, readFile(fromStartPath));
        const Outcome fromStart = runLibrary(a.algorithm, problem, settings, fromStartPath, true);
        Problem moved = problem;
        moved.x0 = held;
        const Outcome fromPoint = runLibrary(a.algorithm, moved, settings, fromPointPath, true);
        EXPECT_EQ(fromPoint.points, fromStart.points) << k;
        EXPECT_EQ(fromPoint.x, fromStart.x) << k;
        EXPECT_EQ(fromPoint.minf, fromStart.minf) << k;
    }
}

TEST(CheckpointRestore, UnfitFilesAreRefusedAndTheRunStartsAfresh)
{
    for (const Algorithm& a : algorithms()) {
        Scratch scratch;
        const std::string path = scratch.file("cp.json");
        // The reference for every variant below: after a refusal the run must match this one
        // exactly.
        const Outcome fresh = runLibrary(a.algorithm, a.problem, a.settings, scratch.file("fresh.json"), false);
        interruptedRun(a, path, 9);
        const std::string good = readFile(path);
        const bool lbfgs = a.algorithm == OPTLIB_ALGORITHM_LBFGS;
        // The name of the numeric workspace array differs between the two formats; the short-array
        // variant drops its last element.
        const char* array = lbfgs ? "work" : "w";

        // A file of the other problem size: the same algorithm on Rosenbrock in 3 variables.
        Algorithm other = a;
        other.problem = rosenbrockProblem(3);
        // The start point needs three coordinates to match the new problem size.
        other.problem.x0 = {-1.2, 1.0, -1.2};
        interruptedRun(other, scratch.file("other.json"), 9);

        struct Variant
        {
            const char* what;
            std::string text;
        };
        // The first three texts are no valid JSON and the fourth has the wrong root type. "other
        // problem" is a genuine checkpoint of a larger problem, and the rest are valid JSON with a
        // single member damaged.
        std::vector<Variant> variants = {
            {"truncated", good.substr(0, good.size() / 2)},
            {"empty", ""},
            {"corrupt", "{\"nevals_p\":3,,\"x\":[1,2]}"},
            {"not an object", "[1,2,3]"},
            {"other problem", readFile(scratch.file("other.json"))},
            {"short array", editJson(good, [&](rapidjson::Document& d) { d[array].PopBack(); })},
            {"long point", editJson(good, [&](rapidjson::Document& d) { d["x"].PushBack(1.0, d.GetAllocator()); })},
            {"text for a number",
             editJson(good, [&](rapidjson::Document& d) { d[lbfgs ? "f" : "rho"].SetString("0.5"); })},
            {"negative counter", editJson(good, [](rapidjson::Document& d) { d["nevals_p"].SetInt(-4); })},
            {"missing member", editJson(good, [](rapidjson::Document& d) { d.RemoveMember("niters_p"); })},
        };
        // Members that say the file was written for another problem.
        using Edit = std::function<void(rapidjson::Document&)>;
        // These edits keep the JSON types and array lengths intact, so a check of the file's form
        // alone would pass them. They only stand out against the current run: for example, nf = 3
        // while the problem has two variables, or an index of 99 in iact.
        const std::vector<std::pair<const char*, Edit>> mismatches =
            lbfgs ? std::vector<std::pair<const char*, Edit>>{
                        {"other memory size", [](rapidjson::Document& d) { d["mf"].SetInt(7); }},
                        {"other n", [](rapidjson::Document& d) { d["nf"].SetInt(3); }}}
                  : std::vector<std::pair<const char*, Edit>>{
                        {"other record count", [](rapidjson::Document& d) { d["m_orig"].SetInt(2); }},
                        {"other equality count", [](rapidjson::Document& d) { d["p"].SetInt(0); }},
                        {"other bounds", [](rapidjson::Document& d) { d["lb"][0].SetDouble(0.5); }},
                        {"iact out of range", [](rapidjson::Document& d) { d["iact"][0].SetInt(99); }}};
        for (const auto& mismatch : mismatches)
            variants.push_back({mismatch.first, editJson(good, mismatch.second)});
        for (const Variant& v : variants) {
            // Written anew for each variant, so nothing the previous run left at this path can
            // influence the next one.
            writeFile(path, v.text);
            ::testing::internal::CaptureStdout();
            const Outcome run = runLibrary(a.algorithm, a.problem, a.settings, path, true);
            const std::string out = ::testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("does not fit this run"), std::string::npos) << a.name << " " << v.what << ": " << out;
            // The notice alone is not enough: values read before the fault was found must not leak
            // into the fresh run.
            expectSameRun(run, fresh, std::string(a.name) + " " + v.what);
        }

        // No file at all: the notice, then a fresh run.
        fs::remove(path);
        ::testing::internal::CaptureStdout();
        const Outcome missing = runLibrary(a.algorithm, a.problem, a.settings, path, true);
        // Compares the whole output, so a missing file must give this notice and not the one for
        // an unfit file.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot find the restore file!\n");
        expectSameRun(missing, fresh, std::string(a.name) + " missing");
    }
}

TEST(CheckpointRestore, CobylaWithoutConstraintsReadsNoTolerance)
{
    Scratch scratch;
    const std::string path = scratch.file("cp.json");
    Settings settings;
    settings.xtol_rel = 1e-4;
    settings.dx = {0.5, 0.5};
    const Algorithm a{"cobyla", OPTLIB_ALGORITHM_COBYLA, rosenbrockProblem(2), settings, 0.0};
    interruptedRun(a, path, 20);
    // Rosenbrock has no constraints here, so a file without con_tol must still be accepted.
    writeFile(path, editJson(readFile(path), [](rapidjson::Document& d) { d.RemoveMember("con_tol"); }));
    // Kept from before the restore, which gets the same path, so the first evaluated point can be
    // compared with the stored x.
    const std::string saved = readFile(path);
    rapidjson::Document document;
    document.Parse(saved.c_str());
    ::testing::internal::CaptureStdout();
    const Outcome restored = runLibrary(a.algorithm, a.problem, a.settings, path, true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(restored.points.empty());
    // Exact equality: the stored x must survive the trip through JSON text without rounding.
    EXPECT_EQ(restored.points.front()[0], document["x"][0].GetDouble());
    EXPECT_EQ(restored.points.front()[1], document["x"][1].GetDouble());
    // Interrupted at call 20, the run repeats that evaluation as number 20 in iteration 21.
    EXPECT_EQ(restored.counters.front(), std::make_pair(21, 20));
}

TEST(CheckpointRestore, RestoredLimits)
{
    Scratch scratch;
    // L-BFGS: a checkpoint at iteration 10 (the method's own count 9).
    {
        const std::string path = scratch.file("l.json");
        Settings ten;
        ten.maxiter = 10;
        ten.maxeval = 300;
        const Outcome first = runLibrary(OPTLIB_ALGORITHM_LBFGS, rosenbrockProblem(2), ten, path, false);
        ASSERT_EQ(first.result, OPTLIB_MAXITER_REACHED);
        // Each restore below gets this path, so the text is kept and written back before the next
        // case.
        const std::string saved = readFile(path);
        Settings five = ten;
        five.maxiter = 5;
        const Outcome early = runLibrary(OPTLIB_ALGORITHM_LBFGS, rosenbrockProblem(2), five, path, true);
        // The checkpoint is already past a limit of 5, so the restore fails before a single
        // evaluation.
        EXPECT_EQ(early.result, OPTLIB_FAILURE);
        EXPECT_TRUE(early.counters.empty());
        writeFile(path, saved);
        const Outcome more = runLibrary(OPTLIB_ALGORITHM_LBFGS, rosenbrockProblem(2), ten, path, true);
        EXPECT_EQ(more.result, OPTLIB_MAXITER_REACHED);
        EXPECT_FALSE(more.counters.empty());
        // With the unchanged limit of 10 the run is not refused: it evaluates again and stops at
        // iteration 11.
        EXPECT_EQ(more.numiters, 11);
    }
    // COBYLA: a run stopped on its evaluation limit K.
    {
        const std::string path = scratch.file("c.json");
        Settings limited;
        limited.maxeval = 20;
        const Outcome first = runLibrary(OPTLIB_ALGORITHM_COBYLA, hs71Problem(), limited, path, false);
        ASSERT_EQ(first.result, OPTLIB_MAXEVAL_REACHED);
        const std::string saved = readFile(path);
        const Outcome again = runLibrary(OPTLIB_ALGORITHM_COBYLA, hs71Problem(), limited, path, true);
        EXPECT_EQ(again.result, OPTLIB_MAXEVAL_REACHED);
        // The limit of 20 is already used up, so nothing is evaluated and the point and value have
        // to come from the file.
        EXPECT_TRUE(again.points.empty());
        EXPECT_EQ(again.x, first.x);
        EXPECT_EQ(again.minf, first.minf);
        writeFile(path, saved);
        Settings more = limited;
        more.maxeval = 25;
        const Outcome further = runLibrary(OPTLIB_ALGORITHM_COBYLA, hs71Problem(), more, path, true);
        // Twenty evaluations were stored, so a limit of 25 leaves exactly five.
        EXPECT_EQ(further.points.size(), 5u);
        EXPECT_EQ(further.numevals, 25);
    }
}

TEST(CheckpointRestore, WritingTouchesNoFileTheRunDidNotCreate)
{
    Scratch scratch;
    const std::string path = scratch.file("cp.json");
    // Files that merely carry names a writer might pick for its temporary file.
    const int victims = 500;
    // Each decoy joins the checkpoint path, this process's id and a running number, and its
    // content shows later whether it was overwritten or removed.
    for (int k = 0; k < victims; ++k)
        writeFile(path + "." + std::to_string(static_cast<long>(::getpid())) + "." + std::to_string(k) + ".tmp",
                  "keep me");
    ASSERT_TRUE(optlib_write_checkpoint(path, "{\"a\":1}"));
    // The second write has to replace the first completely, as an existing checkpoint is the
    // normal case during a run.
    ASSERT_TRUE(optlib_write_checkpoint(path, "{\"a\":2}"));
    EXPECT_EQ(readFile(path), "{\"a\":2}");

    // A folder in the checkpoint's place and a name holding a NUL are refused.
    fs::create_directory(scratch.dir / "folder");
    writeFile(scratch.file("folder/inside.txt"), "keep me too");
    EXPECT_FALSE(optlib_write_checkpoint(scratch.file("folder"), "{}"));
    // The explicit length keeps the NUL in the string. System calls end a name at the NUL, so
    // without the refusal this one would mean cp.json itself; the check that cp.json still holds
    // its second content covers that.
    EXPECT_FALSE(optlib_write_checkpoint(path + std::string("\0.x", 3), "{}"));
    EXPECT_EQ(readFile(scratch.file("folder/inside.txt")), "keep me too");
    EXPECT_EQ(readFile(path), "{\"a\":2}");

    int kept = 0, entries = 0;
    for (const auto& entry : fs::directory_iterator(scratch.dir)) {
        ++entries;
        // A decoy counts only if both its name and its content are unchanged.
        kept += entry.path().extension() == ".tmp" && readFile(entry.path().string()) == "keep me";
    }
    EXPECT_EQ(kept, victims);
    // The 500 decoys, cp.json and the folder make 502. The iterator does not descend, so the file
    // inside the folder is not counted.
    EXPECT_EQ(entries, victims + 2) << "no temporary file is left behind";
}

} // namespace Vessan::optlibtest
