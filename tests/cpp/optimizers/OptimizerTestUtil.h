#pragma once
// Shared pieces of the optimizer tests: scratch folders, fixture files and the
// loss functions that the SciPy fixture script evaluates with the same operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Components/Optimizer/AbstractOptimizer.h"

#include "../fixtures/TestFiles.h"

namespace optest {

namespace fs = std::filesystem;
using testfiles::FixtureLines;
using testfiles::readFile;
using testfiles::readFixture;
using testfiles::writeFile;

// An empty folder of the running test's own.
inline fs::path scratchDir()
{
    return testfiles::scratchDir("zarnex_opt_");
}

inline double rosenbrock(const std::vector<double>& x)
{
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double t = x[i + 1] - x[i] * x[i];
        const double u = 1.0 - x[i];
        s += 100.0 * t * t + u * u;
    }
    return s;
}

inline double quadratic(const std::vector<double>& x)
{
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = x[i] - static_cast<double>(i + 1) / 4.0;
        s += static_cast<double>(i + 1) * t * t;
    }
    return s;
}

inline double plateau(const std::vector<double>& x)
{
    double s = 0.0;
    for (double v : x)
        s += v * v;
    return std::floor(4.0 * s);
}

struct Evaluation
{
    std::vector<double> x;
    std::size_t iter;
    std::size_t fcall;
};

// A loss that records every call; it throws when it reaches call number `fail_at`
// (counted over this loss object's own calls, from 1), to stand for an interrupted run.
inline Vessan::LossFunc recordingLoss(double (*f)(const std::vector<double>&), std::vector<Evaluation>& calls,
                                      std::size_t fail_at = 0)
{
    return [f, &calls, fail_at](const std::vector<double>& x, std::vector<double>&, std::size_t iter,
                                std::size_t fcall) {
        if (fail_at != 0 && calls.size() + 1 == fail_at)
            throw std::runtime_error("interrupted");
        calls.push_back({x, iter, fcall});
        return std::make_pair(std::to_string(fcall), f(x));
    };
}

} // namespace optest
