#include "Components/Optimizer/OptimizerFactory.h"

#include <stdexcept>

#include "Components/Optimizer/TavrenBasicOptNL.h"
#include "Components/Optimizer/TavrenGradient.h"
#include "Components/Optimizer/TavrenNelderMead.h"
#include "Components/Optimizer/TavrenPowell.h"
#include "Core/Utilities/Tools/VessanException.h"

namespace Vessan {
namespace {

const char* const kWhere = "Vessan::OptimizerFactory::makeOptimizer";

[[noreturn]] void unrecognized()
{
    VESSAN_LOCATION(kWhere, "Unrecognized optimizer type");
    throw std::runtime_error("\"Unrecognized optimizer type\"");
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
        return std::make_unique<TavrenBasicOptNL>(2);
    case OptimizerType::GRADIENT:
        return std::make_unique<TavrenGradient>();
    case OptimizerType::L_BFGS_B:
        return std::make_unique<TavrenBasicOptNL>(5);
    case OptimizerType::SLSQP:
        return std::make_unique<TavrenBasicOptNL>(6);
    }
    unrecognized();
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
    unrecognized();
}

} // namespace Vessan
