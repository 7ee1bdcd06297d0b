/*
 * Defines the contract between callers and optimizers. A caller registers a loss callback with its
 * starting parameters, adjusts settings through the setters, calls exec and then reads the result
 * record. Derived classes implement exec and work directly on the protected members, which carry
 * both the inputs and the result.
 */
#pragma once
// The interface every optimizer implements, its loss-function callback and its result record.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Vessan {

// (parameters, gradient to fill when it has the parameters' length, iteration, evaluation)
// -> (key text, loss value).
using LossFunc = std::function<std::pair<std::string, double>(const std::vector<double>&, std::vector<double>&,
                                                              std::size_t, std::size_t)>;

struct QOptimizationResult
{
    QOptimizationResult() = default;
    // Strings and the vector are taken by value and moved into place, so a caller passing
    // temporaries pays for no copy.
    QOptimizationResult(std::string message_, std::size_t iters_, std::size_t fcalls_, std::string key_,
                        double fun_val_, std::vector<double> para_)
        : message(std::move(message_)), iters(iters_), fcalls(fcalls_), key(std::move(key_)), fun_val(fun_val_),
          para(std::move(para_))
    {
    }

    std::string message;
    std::size_t iters = 0;
    std::size_t fcalls = 0;
    std::string key;
    double fun_val = 0.0;
    std::vector<double> para;
};

// The values are written out and 4 is unassigned, so an enumerator added in between does not shift
// the others.
enum class OptimizerType : int
{
    NELDER_MEAD = 0,
    POWELL = 1,
    COBYLA = 2,
    GRADIENT = 3,
    L_BFGS_B = 5,
    SLSQP = 6
};

class AbstractOptimizer
{
public:
    AbstractOptimizer();
    // Virtual, so deleting a concrete optimizer through a pointer to this base runs its own
    // destructor.
    virtual ~AbstractOptimizer();

    virtual void registerFunc(const LossFunc& func, const std::vector<double>& para);
    virtual void setDisp(bool disp);
    virtual void setAdaptive(bool adaptive);
    virtual void setXatol(double xatol);
    virtual void setFatol(double fatol);
    virtual void setMaxFCalls(std::size_t max_fcalls);
    virtual void setMaxIter(std::size_t max_iter);
    virtual void setOptionalPara(const std::map<std::string, std::string>& optional_para);
    virtual void setRestoreFromCacheFile(bool restore);
    virtual void setCacheFile(const std::string& cache_file);
    virtual void exec() = 0;
    virtual QOptimizationResult getResult();

protected:
    // The constructor and registerFunc both leave a callable target here, so exec can invoke it
    // without testing for empty.
    LossFunc m_func;
    std::vector<double> m_para;
    bool m_disp;
    bool m_adaptive;
    double m_xatol;
    double m_fatol;
    std::size_t m_max_fcalls;
    std::size_t m_max_iter;
    std::map<std::string, std::string> m_optional_para;
    bool m_restore_from_cache_file;
    std::string m_cache_file;
    QOptimizationResult m_result;
};

} // namespace Vessan
