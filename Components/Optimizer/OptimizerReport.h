#pragma once
// The end-of-run messages and the progress report shared by the optimizers.
#include <cstddef>
#include <string>
#include <vector>

namespace Vessan {
namespace OptimizerReport {

// Sets message from the counters: a reached evaluation limit first, then the
// iteration limit (each also printed as a "Warning: " line), else success.
// Returns true for success.
bool endMessage(std::string& message, std::size_t fcalls, std::size_t max_fcalls, std::size_t iters,
                std::size_t max_iters);

// True for the messages endMessage gives a run that ended on one of its limits.
bool stoppedAtLimit(const std::string& message);

// One line per parameter: 13 blanks and the value.
void printParameters(const std::vector<double>& para);

void printProgress(const std::string& message, double value, const std::string& key, std::size_t iters,
                   std::size_t fcalls, const std::vector<double>& para);

} // namespace OptimizerReport
} // namespace Vessan
