/*
 * Derives a run's closing message from its counters and prints results to standard output.
 * stoppedAtLimit recognises a limit only by comparing the message text, so its two literals must
 * stay identical to those endMessage assigns.
 */
#include "Components/Optimizer/OptimizerReport.h"

#include <iostream>

namespace Vessan {
namespace OptimizerReport {

bool endMessage(std::string& message, std::size_t fcalls, std::size_t max_fcalls, std::size_t iters,
                std::size_t max_iters)
{
    // Both counters must be strictly below their limits: a run that used 200 of 200 evaluations
    // counts as stopped, even if it converged on the last one.
    if (fcalls < max_fcalls && iters < max_iters) {
        message = "Optimization terminated successfully.";
        return true;
    }
    // With both limits reached, the evaluation message wins.
    message = fcalls >= max_fcalls ? "Maximum number of function evaluations has been exceeded."
                                   : "Maximum number of iterations has been exceeded.";
    std::cout << "Warning: " << message << std::endl;
    return false;
}

bool stoppedAtLimit(const std::string& message)
{
    return message == "Maximum number of function evaluations has been exceeded." ||
           message == "Maximum number of iterations has been exceeded.";
}

void printParameters(const std::vector<double>& para)
{
    for (double value : para)
        std::cout << "             " << value << std::endl;
}

void printProgress(const std::string& message, double value, const std::string& key, std::size_t iters,
                   std::size_t fcalls, const std::vector<double>& para)
{
    std::cout << message << std::endl;
    std::cout << "         Current function value: " << value << std::endl;
    std::cout << "         Key: " << key << std::endl;
    std::cout << "         Iterations: " << iters << std::endl;
    std::cout << "         Function evaluations: " << fcalls << std::endl;
    std::cout << "         Optimized para: " << std::endl;
    // With no parameters the heading above stands alone.
    printParameters(para);
}

} // namespace OptimizerReport
} // namespace Vessan
