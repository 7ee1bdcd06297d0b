#pragma once
// Makes an optimizer by kind or by its exact name.
#include <memory>
#include <string>

#include "Components/Optimizer/AbstractOptimizer.h"

namespace Vessan {

class OptimizerFactory
{
public:
    static std::unique_ptr<AbstractOptimizer> makeOptimizer(const OptimizerType& type);
    static std::unique_ptr<AbstractOptimizer> makeOptimizer(const std::string& name);
};

} // namespace Vessan
