/*
 * Runs one of three library algorithms on the registered loss. registerFunc wraps the loss in the
 * library's callback shape and notes the parameter count; exec then builds a new record from the
 * current tolerances and limits, starts from m_para, and fillResult turns the counters, return
 * code and final point into m_result. registerFunc has to come before exec, since the record's
 * dimension is taken from it.
 */
#include "Components/Optimizer/TavrenBasicOptNL.h"

#include <algorithm>
#include <climits>
#include <iostream>

#include "Components/OptLib/OptlibOptimize.h"
#include "Components/Optimizer/OptimizerReport.h"

namespace Vessan {
namespace {

// A selector outside 2, 5 and 6 falls back to LBFGS, so 0 gives the same algorithm as 5.
optlib_algorithm algorithmOf(int selector)
{
    switch (selector) {
    case 2: return OPTLIB_ALGORITHM_COBYLA;
    case 5: return OPTLIB_ALGORITHM_LBFGS;
    case 6: return OPTLIB_ALGORITHM_SLSQP;
    default: return OPTLIB_ALGORITHM_LBFGS;
    }
}

// The library's objective around a loss function: an empty gradient vector tells
// the loss that no gradient is wanted.
optlib_func objectiveAdapter(LossFunc loss)
{
    return [loss](unsigned n, const double* x, double* grad, void*, int iteration, int evaluation) {
        const std::vector<double> para(x, x + n);
        std::vector<double> gradient;
        if (grad)
            gradient.assign(grad, grad + n);
        const double value =
            loss(para, gradient, static_cast<std::size_t>(iteration), static_cast<std::size_t>(evaluation)).second;
        // The loss may have resized the vector, so the smaller size bounds the copy. With n = 3
        // and two entries returned, grad[2] keeps what it held on entry.
        if (grad)
            std::copy_n(gradient.begin(), std::min<std::size_t>(gradient.size(), n), grad);
        return value;
    };
}

// Clamps before narrowing: 5,000,000,000 becomes INT_MAX instead of a wrapped, possibly negative
// limit.
int asLimit(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

} // namespace

TavrenBasicOptNL::TavrenBasicOptNL(int selector)
    : m_selector(selector)
{
    m_xatol = 1e-4;
    m_fatol = 1e-4;
}

void TavrenBasicOptNL::registerFunc(const LossFunc& func, const std::vector<double>& para)
{
    AbstractOptimizer::registerFunc(func, para);
    m_objective = objectiveAdapter(func);
    m_dimension = para.size();
}

void TavrenBasicOptNL::setUp()
{
    // reset destroys the record of an earlier run, so none of its options or counters carries
    // over.
    m_opt.reset(optlib_create(algorithmOf(m_selector), static_cast<unsigned>(m_dimension)));
    // Without a registered loss the first call fails as an empty callable does.
    optlib_set_min_objective(m_opt.get(), m_objective ? m_objective : objectiveAdapter(m_func), nullptr);
    optlib_set_xtol_abs1(m_opt.get(), m_xatol);
    optlib_set_xtol_rel(m_opt.get(), m_xtol_rel);
    m_opt->ftol_abs = m_fatol;
    optlib_set_ftol_rel(m_opt.get(), m_ftol_rel);
    optlib_set_maxeval(m_opt.get(), asLimit(m_max_fcalls));
    optlib_set_maxiter(m_opt.get(), asLimit(m_max_iter));
}

void TavrenBasicOptNL::exec()
{
    setUp();
    // The library gets a bare pointer and works on m_dimension values, so a shorter vector is
    // padded with zeros first.
    if (m_para.size() < m_dimension)
        m_para.resize(m_dimension, 0.0);
    const int code = optlib_optimize(m_opt.get(), m_para.data(), &m_minimum, m_restore_from_cache_file, m_cache_file);
    fillResult(code);
}

void TavrenBasicOptNL::fillResult(int code)
{
    // A negative count would turn into a huge std::size_t and look like a reached limit below.
    m_iterations = static_cast<std::size_t>(std::max(optlib_get_numiters(m_opt.get()), 0));
    m_evaluations = static_cast<std::size_t>(std::max(optlib_get_numevals(m_opt.get()), 0));
    m_dimension = optlib_get_dimension(m_opt.get());
    const char* error = optlib_get_errmsg(m_opt.get());
    // A negative code is a stop without convergence: it is no "No Error".
    m_result.message = error ? std::string(error)
                             : std::string(code < 0 ? "Stopped: " : "No Error: ") + optlib_result_name(code);
    m_result.fun_val = m_minimum;
    m_result.fcalls = m_evaluations;
    m_result.iters = m_iterations;
    m_result.para.assign(m_para.begin(), m_para.begin() + static_cast<std::ptrdiff_t>(m_dimension));
    m_result.key.clear();
    // A reached limit leaves the function here, so the console summary below is for the other
    // endings.
    if (m_evaluations >= m_max_fcalls || m_iterations >= m_max_iter) {
        OptimizerReport::endMessage(m_result.message, m_evaluations, m_max_fcalls, m_iterations, m_max_iter);
        return;
    }
    if (m_result.message.empty())
        m_result.message = "Optimization terminated successfully.";
    if (!m_disp)
        return;
    std::cout << m_result.message << std::endl;
    std::cout << "         Current function value: " << m_result.fun_val << std::endl;
    std::cout << "         Iterations: " << m_result.iters << std::endl;
    std::cout << "         Function evaluations: " << m_result.fcalls << std::endl;
    std::cout << "         Optimized para: " << std::endl;
    OptimizerReport::printParameters(m_result.para);
}

} // namespace Vessan
