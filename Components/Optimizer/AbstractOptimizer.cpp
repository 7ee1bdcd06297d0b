/*
 * Holds the state that concrete optimizers share: the setters only store values, exec in a derived
 * class consumes them, and getResult hands back what that run left in m_result. Nothing is
 * validated here, so a bad setting shows up no earlier than exec.
 */
#include "Components/Optimizer/AbstractOptimizer.h"

#include <stdexcept>

namespace Vessan {
namespace {

// Stands for a missing loss function: the run fails at its first evaluation.
std::pair<std::string, double> missingLoss(const std::vector<double>&, std::vector<double>&, std::size_t,
                                           std::size_t)
{
    throw std::runtime_error("the optimizer has no loss function: give it one with registerFunc before exec");
}

} // namespace

// Until registerFunc is called the parameter vector is two zeros and the callback is the throwing
// placeholder.
AbstractOptimizer::AbstractOptimizer()
    : m_func(missingLoss), m_para(2, 0.0), m_disp(false), m_adaptive(false), m_xatol(1e-4), m_fatol(1e-4),
      m_max_fcalls(0), m_max_iter(0), m_restore_from_cache_file(false)
{
    // This text is what getResult reports when no run has replaced it.
    m_result.message = "No exec.";
}

AbstractOptimizer::~AbstractOptimizer() = default;

void AbstractOptimizer::registerFunc(const LossFunc& func, const std::vector<double>& para)
{
    // An empty std::function would throw a bare bad_function_call when invoked; the placeholder
    // gives a message that tells the caller what to do.
    m_func = func ? func : LossFunc(missingLoss);
    m_para = para;
}

void AbstractOptimizer::setDisp(bool disp) { m_disp = disp; }
void AbstractOptimizer::setAdaptive(bool adaptive) { m_adaptive = adaptive; }
void AbstractOptimizer::setXatol(double xatol) { m_xatol = xatol; }
void AbstractOptimizer::setFatol(double fatol) { m_fatol = fatol; }
void AbstractOptimizer::setMaxFCalls(std::size_t max_fcalls) { m_max_fcalls = max_fcalls; }
void AbstractOptimizer::setMaxIter(std::size_t max_iter) { m_max_iter = max_iter; }

void AbstractOptimizer::setOptionalPara(const std::map<std::string, std::string>& optional_para)
{
    m_optional_para = optional_para;
}

void AbstractOptimizer::setRestoreFromCacheFile(bool restore) { m_restore_from_cache_file = restore; }
void AbstractOptimizer::setCacheFile(const std::string& cache_file) { m_cache_file = cache_file; }

QOptimizationResult AbstractOptimizer::getResult()
{
    return m_result;
}

} // namespace Vessan
