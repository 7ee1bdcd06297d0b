// The losses are computed as the reference script computes them: no fused
// multiply-adds (-ffp-contract=off, set in tests/cpp/CMakeLists.txt).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Components/Optimizer/GAQPSO.h"
#include "Components/Optimizer/PolarNormal.h"
#include "OptimizerTestUtil.h"

using Vessan::GAQPSO;
using optest::Evaluation;

namespace {

using Options = std::map<std::string, std::string>;

// The loss functions of make_gaqpso_reference.py, centred off the origin: a point
// pushed out of the box is reset to 0 and must not land on the minimum by chance.
double centre(std::size_t i)
{
    // Gives 1.25, 0.75, 0.25, -0.25 and so on. The value would be 0 for i = 2.5, so no whole index
    // puts the minimum on a coordinate that a reset to 0 can produce.
    return 1.25 - 0.5 * static_cast<double>(i);
}

// Squared distance from the centre: the minimum is 0, reached at x[i] = centre(i), and an empty x
// gives 0. The starting point {2.0, -1.0, 0.5} of the reference cases gives 0.5625 + 3.0625 +
// 0.0625 = 3.6875.
double sphere(const std::vector<double>& x)
{
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = x[i] - centre(i);
        // The terms are added in index order. Floating-point addition is not associative, so
        // another order could change the last bits, and the reference test compares the loss value
        // exactly.
        s += t * t;
    }
    return s;
}

// The offset of 10 per coordinate cancels the cosine terms at the centre, where each coordinate
// adds 0 - 10 * cos(0) = -10, so the minimum is 0. With one coordinate at t = 0.5 the cosine is -1
// and the loss is 10 + 0.25 + 10 = 20.25.
double rastrigin(const std::vector<double>& x)
{
    double s = 10.0 * static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = x[i] - centre(i);
        s += t * t - 10.0 * std::cos(2.0 * M_PI * t);
    }
    return s;
}

// The options shared by the reference cases (BASE in the fixture script).
Options baseOptions(const std::string& prefix)
{
    // Values are passed as text and parsed by the optimizer during exec. The two runs
    // (pso_repeatn) matter to SeededRunsRepeat, which compares the halves of one exec; changing
    // any number here also breaks the match with the stored reference results.
    return {{"learning_rate", "0.05"}, {"pso_canzhao", "0"},      {"pso_canzhaoeps", "0.5"}, {"pso_wi", "0.9"},
            {"pso_we", "0.4"},         {"pso_c1", "2"},           {"pso_c2", "2"},           {"pso_glr", "0.05"},
            {"pso_deltap", "1e-3"},    {"pso_thres", "1e-2"},     {"pso_thresf", "1e-2"},    {"pso_nearenough", "1"},
            {"pso_alpha", "1"},        {"pso_alphae", "0.5"},     {"pso_repeatn", "2"},      {"pso_seed", "1000"},
            {"pso_n", "5"},            {"pso_cmax", "2"},         {"pso_prefix", prefix},    {"pso_type", "GAQPSO"}};
}

// Takes the base by value, so the caller's map is untouched. An override replaces an existing key
// and adds a new one: with {"pso_n", "3"} over the base options, pso_n changes from 5 to 3 and the
// other entries stay.
Options with(Options options, const Options& overrides)
{
    for (const auto& kv : overrides)
        options[kv.first] = kv.second;
    return options;
}

// Runs the optimizer with its console output captured.
std::string runQuietly(GAQPSO& optimizer)
{
    // Googletest allows one stdout capture at a time, so each capture has to be ended before the
    // next starts, on the error path as well as the normal one.
    testing::internal::CaptureStdout();
    try {
        optimizer.exec();
    } catch (...) {
        // Ends the capture and drops the text. Without this a refused option would leave stdout
        // captured, and the next call of this function would abort the test program.
        testing::internal::GetCapturedStdout();
        // The option tests inspect the message of the exception, so it has to reach them
        // unchanged.
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Reads one number per line. A final newline adds no entry, while a blank line or one that does
// not start with a number makes std::stod throw, which fails the calling test.
std::vector<double> numbersOf(const std::string& text)
{
    std::vector<double> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        values.push_back(std::stod(line));
    return values;
}

// The tolerance is absolute near zero and relative for large values: tol = 1e-9 allows 4e-9 around
// an expected 3. With tol = 0 the entries must be equal, which is how the iteration and evaluation
// counts are compared.
void expectClose(const std::vector<double>& got, const std::vector<double>& want, double tol, const std::string& what)
{
    // Stops the loop from indexing past the shorter vector. A fatal assertion in a helper leaves
    // the helper alone, so the calling test goes on with its next check.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol * (1.0 + std::abs(want[i]))) << what << " entry " << i;
}

} // namespace

// ---------------------------------------------------------------- deviates

TEST(GAQPSODeviates, MatchTheReferenceGenerator)
{
    const auto fixture = optest::readFixture("gaqpso_deviates.txt");
    // 5489 is the default seed of std::mt19937. After 9999 discarded outputs the next is the
    // 10000th, the one for which the C++ standard prescribes a value.
    std::mt19937 check(5489);
    check.discard(9999);
    EXPECT_EQ(static_cast<double>(check()), fixture.at("raw10000")[0][0]);

    // The raw integers and the uniforms come from this one generator in sequence, so the uniforms
    // of the fixture continue where its raw outputs end. Swapping the loops or adding a draw
    // between them shifts everything that follows.
    std::mt19937 generator(1000);
    // The 32-bit outputs fit a double exactly, so comparing them as doubles loses nothing.
    for (double raw : fixture.at("raw")[0])
        EXPECT_EQ(static_cast<double>(generator()), raw);
    // Sums of two integers scaled by powers of two: exact on both sides.
    for (double u : fixture.at("uniform")[0])
        EXPECT_EQ(Vessan::canonicalUniform(generator), u);

    // The first component of every pair comes first; an odd count leaves one kept.
    std::mt19937 fresh(1000);
    // One object has to serve the whole loop, because it carries the second deviate of a pair over
    // to the next call. A new object per draw would discard it and consume the generator at a
    // different rate.
    Vessan::PolarNormal normal;
    for (double z : fixture.at("normal")[0])
        EXPECT_EQ(normal(fresh), z);
}

// ---------------------------------------------------------------- reference runs

struct ReferenceCase
{
    // Serves as both the fixture's file name, without .txt, and the name of the test instance, so
    // it has to be unique and made of letters, digits and underscores.
    const char* name;
    double (*loss)(const std::vector<double>&);
    // The starting point; its length is also the number of parameters.
    std::vector<double> x0;
    std::size_t iterations;
    // Laid over baseOptions; an empty map runs the base options unchanged.
    Options overrides;
};

// Has no state of its own. It exists to give the TEST_P below its parameter type and the suite its
// name.
class GAQPSOReference : public testing::TestWithParam<ReferenceCase>
{
};

// A Python re-implementation over NumPy's MT19937 evaluates the same points, bit for
// bit, with the same iteration and evaluation numbers, and finds the same statistics.
TEST_P(GAQPSOReference, EvaluatesTheSamePointsAndStatistics)
{
    const ReferenceCase& c = GetParam();
    const auto fixture = optest::readFixture(std::string(c.name) + ".txt");
    const auto dir = optest::scratchDir();

    // The optimizer is run once and then checked from three sides: the recorded evaluations, the
    // result object and the files it wrote.
    GAQPSO optimizer;
    std::vector<Evaluation> calls;
    optimizer.registerFunc(optest::recordingLoss(c.loss, calls), c.x0);
    optimizer.setMaxIter(c.iterations);
    optimizer.setOptionalPara(with(baseOptions((dir / "out").string()), c.overrides));
    // The folder has to exist before exec, since the optimizer writes nothing into a missing one
    // and the file checks below would have nothing to read.
    std::filesystem::create_directories(dir / "out");
    runQuietly(optimizer);

    // A row holds the iteration number, the evaluation number and then the coordinates, so a case
    // with two parameters has rows of four numbers and coordinate i sits in column i + 2.
    const auto& evals = fixture.at("eval");
    // Fatal, because the loop indexes both lists with k. The checks inside are fatal too: after
    // the first differing point the later ones would differ as a consequence and bury the useful
    // message.
    ASSERT_EQ(calls.size(), evals.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        ASSERT_EQ(static_cast<double>(calls[k].iter), evals[k][0]) << "evaluation " << k;
        ASSERT_EQ(static_cast<double>(calls[k].fcall), evals[k][1]) << "evaluation " << k;
        ASSERT_EQ(calls[k].x.size() + 2, evals[k].size());
        for (std::size_t i = 0; i < calls[k].x.size(); ++i)
            ASSERT_EQ(calls[k].x[i], evals[k][i + 2]) << "evaluation " << k << " component " << i;
    }
    const auto result = optimizer.getResult();
    EXPECT_EQ(result.fun_val, fixture.at("fun")[0][0]);
    EXPECT_EQ(static_cast<double>(result.fcalls), fixture.at("fcalls")[0][0]);
    EXPECT_EQ(static_cast<double>(result.iters), fixture.at("iters")[0][0]);
    EXPECT_EQ(result.para, fixture.at("para")[0]);

    // The summary and averages: the numbers in static.txt and the three average files.
    const std::string summary = optest::readFile(dir / "out" / "static.txt");
    // Collects the numbers of static.txt in file order: the final values, the success iterations
    // and the success evaluations, one per run, then six labelled statistics starting with the
    // best value and the mean.
    std::vector<double> numbers;
    {
        std::istringstream in(summary);
        std::string line;
        // The full-width colon takes several bytes in UTF-8, so the number after a label starts
        // colon.size() bytes on, not one.
        const std::string colon = "：";
        // A line without a colon is a bare number. A line that ends with the colon is a heading
        // and is skipped, although it contains digits such as the run count. Otherwise the number
        // follows the last colon.
        while (std::getline(in, line)) {
            const auto label = line.rfind(colon);
            if (label == std::string::npos)
                numbers.push_back(std::stod(line));
            else if (label + colon.size() < line.size())
                numbers.push_back(std::stod(line.substr(label + colon.size())));
        }
    }
    const std::size_t runs = fixture.at("finals")[0].size();
    // Three lists of one entry per run plus six statistics: two runs give 12 numbers. The check
    // also guards the iterator ranges and the index below.
    ASSERT_EQ(numbers.size(), 3 * runs + 6);
    // The final values are written with twelve decimals, so they agree with the fixture up to
    // rounding and get a small tolerance. The two lists after them hold whole numbers and have to
    // match exactly.
    expectClose({numbers.begin(), numbers.begin() + runs}, fixture.at("finals")[0], 1e-9, "finals");
    expectClose({numbers.begin() + runs, numbers.begin() + 2 * runs}, fixture.at("success_iter")[0], 0, "iterations");
    expectClose({numbers.begin() + 2 * runs, numbers.begin() + 3 * runs}, fixture.at("success_fe")[0], 0, "evaluations");
    // The mean is the second statistic, after the best value: with two runs it is numbers[7].
    EXPECT_NEAR(numbers[3 * runs + 1], fixture.at("mean")[0][0], 1e-9);
    expectClose(numbersOf(optest::readFile(dir / "out" / "avefunc.txt")), fixture.at("ave_best")[0], 1e-9, "avefunc");
    expectClose(numbersOf(optest::readFile(dir / "out" / "avefe.txt")), fixture.at("ave_fe")[0], 0, "avefe");
    expectClose(numbersOf(optest::readFile(dir / "out" / "avesml.txt")), fixture.at("ave_sml")[0], 1e-5, "avesml");
    std::filesystem::remove_all(dir);
}

// Besides the base case, the rows vary the seed, the swarm size, pso_cmax and pso_thres, and run
// the variants "PSO" and "qpso". A new row needs a fixture of the same name.
INSTANTIATE_TEST_SUITE_P(
    Cases, GAQPSOReference,
    testing::Values(ReferenceCase{"gaqpso_rastrigin2", rastrigin, {1.2, -0.7}, 12, {}},
                    ReferenceCase{"gaqpso_sphere3",
                                  sphere,
                                  {2.0, -1.0, 0.5},
                                  10,
                                  {{"pso_seed", "7"}, {"pso_n", "4"}, {"pso_cmax", "1"}, {"pso_thres", "0.05"}}},
                    ReferenceCase{"pso_rastrigin2", rastrigin, {1.2, -0.7}, 8, {{"pso_type", "PSO"}}},
                    ReferenceCase{"qpso_sphere3",
                                  sphere,
                                  {2.0, -1.0, 0.5},
                                  8,
                                  {{"pso_type", "qpso"}, {"pso_seed", "42"}, {"pso_n", "4"}}}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

// Only the gradient steps of the mode "GAQPSO" draw from the optimizer's generator,
// so in the other variants every run repeats the first. Every exec seeds the
// generator afresh and forgets a kept normal deviate, so a second exec (of the same
// object or of a new one) repeats the first.
TEST(GAQPSORuns, SeededRunsRepeat)
{
    for (const char* type : {"PSO", "qpso", "GAQPSO"}) {
        // One list per exec: 0 and 1 come from the same object, 2 from a new one.
        std::vector<std::vector<Evaluation>> calls(3);
        GAQPSO reused;
        for (std::size_t k = 0; k < calls.size(); ++k) {
            GAQPSO fresh;
            GAQPSO& optimizer = k == 2 ? fresh : reused;
            optimizer.registerFunc(optest::recordingLoss(sphere, calls[k]), {0.3, -0.2, 0.1});
            optimizer.setMaxIter(5);
            // The folder does not exist, so no files are written. pso_repeatn stays at 2, so each
            // list holds two runs one after the other.
            optimizer.setOptionalPara(with(baseOptions("no-such-folder"), {{"pso_type", type}, {"pso_n", "3"}}));
            runQuietly(optimizer);
        }
        // Equal lengths are needed before the lists can be indexed together.
        ASSERT_EQ(calls[0].size(), calls[1].size()) << type;
        ASSERT_EQ(calls[0].size(), calls[2].size()) << type;
        for (std::size_t k = 0; k < calls[0].size(); ++k) {
            ASSERT_EQ(calls[0][k].x, calls[1][k].x) << type << " evaluation " << k;
            ASSERT_EQ(calls[0][k].x, calls[2][k].x) << type << " evaluation " << k;
        }
        for (std::size_t k = 0; k < calls[0].size(); ++k)
            ASSERT_EQ(calls[0][k].x, calls[1][k].x) << type << " evaluation " << k;
        // Compares the first run with the second inside one exec. For "PSO", three particles and
        // five iterations make 3 + 5 * 3 = 18 evaluations per run, so evaluation k is compared
        // with evaluation 18 + k.
        const std::size_t half = calls[0].size() / 2;
        // An odd total cannot consist of two equal runs, so it counts as not repeated.
        bool repeated = calls[0].size() % 2 == 0;
        for (std::size_t k = 0; repeated && k < half; ++k)
            repeated = calls[0][k].x == calls[0][half + k].x;
        // Checks both directions: the runs of "PSO" and "qpso" have to coincide, and those of
        // "GAQPSO" have to differ, which shows that its second run goes on with the generator
        // instead of seeding it again.
        EXPECT_EQ(repeated, std::string(type) != "GAQPSO") << type;
    }
}

// ---------------------------------------------------------------- finding minima

struct MinimumCase
{
    const char* type;
    double (*loss)(const std::vector<double>&);
    std::size_t dim;
    std::size_t iterations;
    // Kept as text, like the learning rate, because it goes straight into the option map.
    const char* particles;
    const char* learning_rate; // of both gradient steps
    // An upper bound for the loss itself, as both losses have the minimum 0.
    double tolerance;
};

class GAQPSOMinimum : public testing::TestWithParam<MinimumCase>
{
};

// From a start far from the minimum, for three seeds. Rastrigin's nearest local minima
// lie about 1 above the global one (0), so its tolerance tells them apart; its
// curvature (up to 2 + 40 pi^2) needs short gradient steps.
TEST_P(GAQPSOMinimum, FindsTheMinimum)
{
    const MinimumCase& c = GetParam();
    std::vector<double> start(c.dim);
    // Repeats -4, -2.5, -1 over the coordinates. The first coordinate starts 5.25 away from its
    // centre 1.25, which puts several local minima of rastrigin in between.
    for (std::size_t i = 0; i < c.dim; ++i)
        start[i] = -4.0 + 1.5 * static_cast<double>(i % 3);
    for (const char* seed : {"1", "2", "3"}) {
        GAQPSO optimizer;
        std::vector<Evaluation> calls;
        optimizer.registerFunc(optest::recordingLoss(c.loss, calls), start);
        optimizer.setMaxIter(c.iterations);
        // One run per exec, so the recorded calls belong to the run that the result describes and
        // the two can be compared below.
        optimizer.setOptionalPara(with(baseOptions("no-such-folder"), {{"pso_type", c.type},
                                                                       {"pso_n", c.particles},
                                                                       {"pso_repeatn", "1"},
                                                                       {"pso_seed", seed},
                                                                       {"learning_rate", c.learning_rate},
                                                                       {"pso_glr", c.learning_rate}}));
        runQuietly(optimizer);
        const auto result = optimizer.getResult();
        EXPECT_LT(result.fun_val, c.tolerance) << "seed " << seed;
        // The best value is worked out again from the recorded points, independently of the
        // optimizer's own bookkeeping.
        double best = std::numeric_limits<double>::infinity();
        for (const auto& call : calls)
            best = std::min(best, c.loss(call.x));
        // The variants keep the best point they evaluate; the gradient steps of "GAQPSO"
        // also evaluate difference points that never become a best.
        if (std::string(c.type) == "GAQPSO")
            EXPECT_GE(result.fun_val, best) << "seed " << seed;
        else
            EXPECT_EQ(result.fun_val, best) << "the result is the best point evaluated, seed " << seed;
        // The parameters and the value of the result have to belong together: evaluating the loss
        // again at the returned point gives the identical double.
        EXPECT_EQ(c.loss(result.para), result.fun_val) << "seed " << seed;
    }
}

// Gradient descent on a curvature L settles for steps below 2 / L. Rastrigin's bound of about 397
// gives 0.005, so its "GAQPSO" rows use 0.002, while sphere, with curvature 2, takes 0.1.
INSTANTIATE_TEST_SUITE_P(Cases, GAQPSOMinimum,
                         testing::Values(MinimumCase{"GAQPSO", sphere, 2, 100, "10", "0.1", 1e-6},
                                         MinimumCase{"GAQPSO", sphere, 6, 200, "40", "0.1", 1e-6},
                                         MinimumCase{"GAQPSO", rastrigin, 2, 100, "20", "0.002", 1e-3},
                                         MinimumCase{"GAQPSO", rastrigin, 3, 100, "80", "0.002", 1e-3},
                                         MinimumCase{"PSO", sphere, 2, 200, "10", "0.1", 1e-6},
                                         MinimumCase{"PSO", sphere, 6, 200, "40", "0.1", 1e-6},
                                         MinimumCase{"PSO", rastrigin, 2, 100, "40", "0.1", 1e-3},
                                         MinimumCase{"qpso", sphere, 2, 100, "20", "0.1", 1e-6},
                                         MinimumCase{"qpso", sphere, 6, 200, "40", "0.1", 1e-6},
                                         MinimumCase{"qpso", rastrigin, 2, 200, "80", "0.1", 1e-3}),
                         [](const testing::TestParamInfo<MinimumCase>& info) {
                             const MinimumCase& c = info.param;
                             // Builds names such as GAQPSO_sphere2. Any loss other than sphere is
                             // labelled rastrigin, and two rows with the same type, loss and
                             // dimension would get the same name, which googletest rejects.
                             return std::string(c.type) + (c.loss == sphere ? "_sphere" : "_rastrigin") +
                                    std::to_string(c.dim);
                         });

// ---------------------------------------------------------------- files and console

namespace {

// A loss over no parameters that returns the listed values in turn, so that every
// number of the files can be worked out by hand.
Vessan::LossFunc scripted(std::vector<double> values, std::size_t& calls)
{
    // The list is copied into the function, but the counter is held by reference and has to
    // outlive the optimizer's calls. It doubles as the index, so after exec it equals the number
    // of evaluations. One evaluation more than listed makes at() throw instead of reading past the
    // end.
    return [values, &calls](const std::vector<double>&, std::vector<double>&, std::size_t, std::size_t) {
        return std::make_pair(std::string(), values.at(calls++));
    };
}

// Returns an empty string for a count of zero or less.
std::string times(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// The block printed once per iteration when the count it reports is 0; the expected consoles below
// repeat it for the number of iterations.
const char* const kSml0 = "######################\nG.sml:0\n######################\n";

} // namespace

// Three runs of two particles over two iterations of the variant "PSO" (two
// evaluations per iteration). Run 1 finds 2.5 then 1 (success at iteration 2 after 6
// evaluations), run 2 finds 1.25 at once (success at 1, 4 evaluations), run 3 stays at 6.
TEST(GAQPSOFiles, ThreeRunsWorkedByHand)
{
    const auto dir = optest::scratchDir();
    std::filesystem::create_directories(dir / "out");
    GAQPSO optimizer;
    std::size_t calls = 0;
    // 18 values = 3 runs * (2 initial + 2 iterations * 2). Run 1 takes 5, 3 | 4, 2.5 | 1, 7, so
    // its best goes 3, 2.5, 1. Run 2 takes 2, 9 | 1.25, 8 | 8, 8 and run 3 takes six times 6.
    optimizer.registerFunc(scripted({5, 3, 4, 2.5, 1, 7, 2, 9, 1.25, 8, 8, 8, 6, 6, 6, 6, 6, 6}, calls), {});
    optimizer.setMaxIter(2);
    // With pso_canzhao 1 and pso_canzhaoeps 0.5 from the base, the values 1 and 1.25 count as
    // successes, while 2.5 and 6 do not.
    optimizer.setOptionalPara(with(baseOptions((dir / "out").string()), {{"pso_type", "PSO"},
                                                                         {"pso_n", "2"},
                                                                         {"pso_repeatn", "3"},
                                                                         {"pso_canzhao", "1"},
                                                                         {"pso_alpha", "0.9"}}));
    // The expected text depends on the precision at the start: with six digits the first
    // 2147483647 appears as 2.14748e+09. It also gives the check after the run a known value to
    // find again.
    std::cout.precision(6);
    const std::string console = runQuietly(optimizer);
    EXPECT_EQ(std::cout.precision(), 6) << "the caller's precision is restored";
    EXPECT_EQ(calls, 18u);

    // The final values are printed with 12 digits, and so is everything after them.
    const std::string tail = std::string("最优参数：\n\nThe final result: ");
    // Each run prints the best value before any evaluation, then the best of the two initial ones
    // (3, 2 and 6), one block per iteration, the empty parameter list and the final value.
    EXPECT_EQ(console, std::string("alpha=0.9\nG.gbest=2.14748e+09\nG.gbest=3\n") + times(kSml0, 2) + tail + "1\n" +
                           "alpha=0.9\nG.gbest=2147483647\nG.gbest=2\n" + times(kSml0, 2) + tail + "1.25\n" +
                           "alpha=0.9\nG.gbest=2147483647\nG.gbest=6\n" + times(kSml0, 2) + tail + "6\n");

    const auto file = [&](const std::string& name) { return optest::readFile(dir / "out" / name); };
    // Best value so far after each iteration. Run 2 repeats 1.25 because the later 8s do not
    // improve it.
    const char* const funcval[] = {"2.500000000000\n1.000000000000\n", "1.250000000000\n1.250000000000\n",
                                   "6.000000000000\n6.000000000000\n"};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(file(std::to_string(k) + "funcval.txt"), funcval[k - 1]) << k;
        // The counts are cumulative and include the two initial evaluations: 2 + 2 = 4, then 6.
        EXPECT_EQ(file(std::to_string(k) + "funceval.txt"), "4\n6\n") << k;
        EXPECT_EQ(file(std::to_string(k) + "psosml.txt"), "0\n0\n") << k;
    }
    // Averages over the runs per iteration: (2.5 + 1.25 + 6) / 3 = 3.25 and (1 + 1.25 + 6) / 3 =
    // 2.75.
    EXPECT_EQ(file("avefunc.txt"), "3.250000000000\n2.750000000000\n");
    // Each run adds 4 / 3 = 1 and 6 / 3 = 2, truncated.
    EXPECT_EQ(file("avefe.txt"), "3\n6\n");
    EXPECT_EQ(file("avesml.txt"), "0\n0\n");
    // Variance (1.75^2 + 1.5^2 + 3.25^2) / 2 = 7.9375 around the mean 2.75.
    EXPECT_EQ(file("static.txt"), "3次结果为：\n1.000000000000\n1.250000000000\n6.000000000000\n"
                                  "3次中，每次达到成功所需迭代次数（0表示失败）：\n2\n1\n0\n"
                                  "3次中，每次达到成功所需函数评估次数（0表示失败）：\n6\n4\n0\n"
                                  "最优值为：1.000000000000\n结果平均值为：2.750000000000\n"
                                  "方差为：7.937500000000\n标准差为：2.817356917396\n"
                                  "成功次数为：2\n成功率为：0.666666666667\n");
    // The result describes the last run, not the best one: 6 rather than the 1 of run 1, and 6
    // evaluations rather than the 18 of the whole exec.
    const auto result = optimizer.getResult();
    EXPECT_EQ(result.fun_val, 6.0);
    EXPECT_EQ(result.fcalls, 6u);
    EXPECT_EQ(result.iters, 2u);
    std::filesystem::remove_all(dir);
}

// One particle of the variant "PSO" under a constant loss never moves: it stays at
// the initial parameters, which the hundredth iteration dumps and the end prints.
// One run: the sample variance is not defined and is written as nan.
TEST(GAQPSOFiles, OneRunDumpsAndPrintsTheParameters)
{
    const auto dir = optest::scratchDir();
    std::filesystem::create_directories(dir / "out");
    GAQPSO optimizer;
    std::size_t calls = 0;
    // One initial evaluation and one per iteration make 101. The six parameters are one more than
    // the final print puts on a line.
    optimizer.registerFunc(scripted(std::vector<double>(101, 7.0), calls), {0.5, 1, 1.5, 2, 2.5, 3});
    optimizer.setMaxIter(100);
    optimizer.setOptionalPara(with(baseOptions((dir / "out").string()),
                                   {{"pso_type", "PSO"}, {"pso_n", "1"}, {"pso_repeatn", "1"}}));
    const std::string console = runQuietly(optimizer);
    // The position dump comes before the block of iteration 100, so 99 blocks stand ahead of it.
    // The dump keeps the six values on one line, while the final print breaks after the fifth.
    EXPECT_EQ(console, "alpha=1\nG.gbest=2.14748e+09\nG.gbest=7\n" + times(kSml0, 99) +
                           "0号粒子position\n0.5\t1\t1.5\t2\t2.5\t3\t----------------------\n" + kSml0 +
                           "最优参数：\n0.5\t1\t1.5\t2\t2.5\n3\t\nThe final result: 7\n");
    EXPECT_EQ(optest::readFile(dir / "out" / "static.txt"),
              "1次结果为：\n7.000000000000\n1次中，每次达到成功所需迭代次数（0表示失败）：\n0\n"
              "1次中，每次达到成功所需函数评估次数（0表示失败）：\n0\n最优值为：7.000000000000\n"
              "结果平均值为：7.000000000000\n方差为：nan\n标准差为：nan\n成功次数为：0\n成功率为：0.000000000000\n");
    EXPECT_EQ(optimizer.getResult().para, (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3}));
    std::filesystem::remove_all(dir);
}

// No run: no evaluation, no value, and statistics without a division by zero.
TEST(GAQPSOFiles, ZeroRuns)
{
    const auto dir = optest::scratchDir();
    std::filesystem::create_directories(dir / "out");
    GAQPSO optimizer;
    std::size_t calls = 0;
    // The list is empty, so a single evaluation would already throw.
    optimizer.registerFunc(scripted({}, calls), {1.0});
    optimizer.setMaxIter(2);
    optimizer.setOptionalPara(with(baseOptions((dir / "out").string()), {{"pso_repeatn", "0"}}));
    EXPECT_EQ(runQuietly(optimizer), "");
    EXPECT_EQ(calls, 0u);
    const auto result = optimizer.getResult();
    // NaN is unequal to itself, so EXPECT_EQ could not check this value.
    EXPECT_TRUE(std::isnan(result.fun_val));
    EXPECT_EQ(result.fcalls, 0u);
    // The iteration count reports the configured maximum even though no iteration was run.
    EXPECT_EQ(result.iters, 2u);
    // The best value keeps its starting value 2147483647, here in the default six-digit format,
    // and the lists under the three headings are empty.
    EXPECT_EQ(optest::readFile(dir / "out" / "static.txt"),
              "0次结果为：\n0次中，每次达到成功所需迭代次数（0表示失败）：\n"
              "0次中，每次达到成功所需函数评估次数（0表示失败）：\n最优值为：2.14748e+09\n"
              "结果平均值为：0\n方差为：0\n标准差为：0\n成功次数为：0\n成功率为：0\n");
    // The average files still get one line per iteration, two here, filled with zeros.
    EXPECT_EQ(optest::readFile(dir / "out" / "avefunc.txt"), "0.000000000000\n0.000000000000\n");
    EXPECT_EQ(optest::readFile(dir / "out" / "avefe.txt"), "0\n0\n");
    std::filesystem::remove_all(dir);
}

// The default prefix is the folder func0 of the working directory; a prefix whose
// folder does not exist writes nothing and the optimisation goes on.
TEST(GAQPSOFiles, WhereTheFilesGo)
{
    const auto dir = optest::scratchDir();
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the folder is listed and removed; later tests would otherwise start in a deleted directory.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::filesystem::create_directories("func0");
    for (const char* prefix : {"", "missing"}) {
        GAQPSO optimizer;
        std::vector<Evaluation> calls;
        optimizer.registerFunc(optest::recordingLoss(sphere, calls), {0.0});
        optimizer.setMaxIter(1);
        optimizer.setOptionalPara(with(baseOptions(prefix), {{"pso_n", "2"}, {"pso_repeatn", "1"}}));
        runQuietly(optimizer);
        // Shows that the optimisation ran, whether or not its files could be written.
        EXPECT_FALSE(calls.empty());
    }
    std::filesystem::current_path(before);
    std::vector<std::string> names;
    // The listing includes directories, so func0 itself is expected, and a folder created for the
    // prefix "missing" would show up as an extra name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(entry.path(), dir).string());
    // Directory iteration has no specified order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"func0", "func0/1funceval.txt", "func0/1funcval.txt",
                                               "func0/1psosml.txt", "func0/avefe.txt", "func0/avefunc.txt",
                                               "func0/avesml.txt", "func0/static.txt"}));
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- options

TEST(GAQPSOOptions, EveryRealOptionIsRequired)
{
    // The base options outside this list are pso_repeatn, pso_seed, pso_n, pso_cmax, pso_prefix
    // and pso_type.
    const char* const keys[] = {"learning_rate", "pso_canzhao", "pso_canzhaoeps", "pso_wi",     "pso_we",
                                "pso_c1",        "pso_c2",      "pso_glr",        "pso_deltap", "pso_thres",
                                "pso_thresf",    "pso_nearenough", "pso_alpha",   "pso_alphae"};
    for (const char* key : keys) {
        // An absent key and a key with an empty value have to be refused with the same message.
        for (const bool present : {false, true}) {
            Options options = baseOptions("no-such-folder");
            if (present)
                options[key] = "";
            else
                options.erase(key);
            GAQPSO optimizer;
            std::vector<Evaluation> calls;
            optimizer.registerFunc(optest::recordingLoss(sphere, calls), {0.0});
            optimizer.setMaxIter(1);
            // Setting the options stands outside the try block: the refusal is expected from exec,
            // not from the setter.
            optimizer.setOptionalPara(options);
            testing::internal::CaptureStderr();
            try {
                runQuietly(optimizer);
                // Reached when exec returns normally. An exception of another type is not caught
                // here and fails the test as well.
                ADD_FAILURE() << key << " accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("GAQPSO option \"") + key + "\" is missing or empty: it has no default");
            }
            testing::internal::GetCapturedStderr();
            // The options are checked before the loss is evaluated for the first time.
            EXPECT_TRUE(calls.empty()) << key;
        }
    }
}

TEST(GAQPSOOptions, BadValuesAreRefused)
{
    struct Case
    {
        const char* key;
        const char* value;
        const char* message;
    };
    // The first four values fail to parse: two are not numbers, 1e999 exceeds the range of double
    // and 99999999999 that of a 32-bit int. The last two parse but are out of bounds. Zero runs
    // are allowed, as ZeroRuns shows, whereas zero particles are not.
    const Case cases[] = {
        {"learning_rate", "fast", "invalid stod argument"},
        {"pso_alpha", "1e999", "stod argument out of range"},
        {"pso_n", "many", "invalid stoi argument"},
        {"pso_seed", "99999999999", "stoi argument out of range"},
        {"pso_repeatn", "-1", "GAQPSO option \"pso_repeatn\" must not be negative"},
        {"pso_n", "0", "GAQPSO option \"pso_n\" must be at least 1"},
    };
    for (const Case& c : cases) {
        GAQPSO optimizer;
        std::vector<Evaluation> calls;
        optimizer.registerFunc(optest::recordingLoss(sphere, calls), {0.0});
        optimizer.setMaxIter(1);
        optimizer.setOptionalPara(with(baseOptions("no-such-folder"), {{c.key, c.value}}));
        testing::internal::CaptureStderr();
        try {
            runQuietly(optimizer);
            ADD_FAILURE() << c.key << " = " << c.value << " accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(calls.empty()) << c.key;
    }
}
