/*
 * Makes a new optimizer, owned by the caller, from a type or a name. The name overload only
 * translates the name into an enumerator and calls the type overload, so the choice of class is
 * made in one place. Input that matches nothing ends in a std::invalid_argument, not in a null
 * pointer.
 */
#include "Components/Optimizer/OptimizerFactory.h"

#include <stdexcept>

#include "Components/Optimizer/TavrenBasicOptNL.h"
#include "Components/Optimizer/TavrenGradient.h"
#include "Components/Optimizer/TavrenNelderMead.h"
#include "Components/Optimizer/TavrenPowell.h"

namespace Vessan {
namespace {

// Text for the error message only; keep it in step with the comparisons in the name overload.
const char* const kKnownNames = "Nelder-Mead, Powell, COBYLA, L-BFGS-B, SLSQP, Gradient-Descent";

[[noreturn]] void unrecognized(const std::string& what)
{
    throw std::invalid_argument("unknown optimizer " + what + "; the optimizers are " + kKnownNames);
}

} // namespace

std::unique_ptr<AbstractOptimizer> OptimizerFactory::makeOptimizer(const OptimizerType& type)
{
    switch (type) {
    case OptimizerType::NELDER_MEAD:
        return std::make_unique<TavrenNelderMead>();
    case OptimizerType::POWELL:
        return std::make_unique<TavrenPowell>();
    case OptimizerType::COBYLA:
        // One class serves COBYLA, L-BFGS-B and SLSQP, told apart only by the number passed to its
        // constructor.
        return std::make_unique<TavrenBasicOptNL>(2);
    case OptimizerType::GRADIENT:
        return std::make_unique<TavrenGradient>();
    case OptimizerType::L_BFGS_B:
        return std::make_unique<TavrenBasicOptNL>(5);
    case OptimizerType::SLSQP:
        return std::make_unique<TavrenBasicOptNL>(6);
    }
    // Reached only by a value outside the enumerators handled above, such as a cast integer. The
    // call never returns, so no return statement follows.
    unrecognized("type " + std::to_string(static_cast<int>(type)));
}

std::unique_ptr<AbstractOptimizer> OptimizerFactory::makeOptimizer(const std::string& name)
{
    if (name == "Nelder-Mead")
        return makeOptimizer(OptimizerType::NELDER_MEAD);
    if (name == "Powell")
        return makeOptimizer(OptimizerType::POWELL);
    if (name == "COBYLA")
        return makeOptimizer(OptimizerType::COBYLA);
    if (name == "L-BFGS-B")
        return makeOptimizer(OptimizerType::L_BFGS_B);
    if (name == "SLSQP")
        return makeOptimizer(OptimizerType::SLSQP);
    if (name == "Gradient-Descent")
        return makeOptimizer(OptimizerType::GRADIENT);
    unrecognized("\"" + name + "\" (names are case-sensitive)");
}

} // namespace Vessan
