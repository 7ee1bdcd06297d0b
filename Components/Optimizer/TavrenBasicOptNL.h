#pragma once
// The algorithms of the checkpointing optimisation library (limited-memory BFGS,
// COBYLA, SLSQP) behind the optimizer interface.
#include <cstddef>
#include <memory>

#include "Components/OptLib/OptlibOptions.h"
#include "Components/Optimizer/AbstractOptimizer.h"

namespace Vessan {

class TavrenBasicOptNL : public AbstractOptimizer
{
public:
    // 2 COBYLA, 5 limited-memory BFGS with bounds, 6 SLSQP (the OptimizerType values).
    explicit TavrenBasicOptNL(int selector);

    void registerFunc(const LossFunc& func, const std::vector<double>& para) override;
    void exec() override;

private:
    struct RecordDeleter
    {
        void operator()(optlib_opt* opt) const { optlib_destroy(opt); }
    };

    void setUp();
    void fillResult(int code);

    int m_selector;
    std::size_t m_dimension = 0;
    std::size_t m_evaluations = 0;
    std::size_t m_iterations = 0;
    double m_minimum = 0.0;
    double m_xtol_rel = 0.0;
    double m_ftol_rel = 0.0;
    optlib_func m_objective;
    std::unique_ptr<optlib_opt, RecordDeleter> m_opt;
};

} // namespace Vessan
