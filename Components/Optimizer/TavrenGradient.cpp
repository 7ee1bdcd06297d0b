/*
 * Walks downhill by subtracting the learning rate times the gradient from the parameters on each
 * pass. init fills a three-row history from the registered parameters or the cache, and exec loops
 * until a limit or checkConvergence stops it, writing the cache on each pass. When a pass ends,
 * row 0 already holds the next point while m_fsim[0] is the loss at row 1. Row 2 and m_fsim[2]
 * keep the best evaluated pair, which getResult reports.
 */
#include "Components/Optimizer/TavrenGradient.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "Components/Optimizer/OptimizerCache.h"
#include "Components/Optimizer/OptimizerReport.h"
#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/TavrenCollection.h"

namespace Vessan {
namespace {

const char* const kGradientTag = "GRADIENT CACHE FILE";

} // namespace

TavrenGradient::TavrenGradient()
    : m_fcalls(0), m_iter(0), m_learning_rate(0.1)
{
}

void TavrenGradient::init()
{
    const auto n = static_cast<Eigen::Index>(m_para.size());
    bool restored = false;
    if (m_restore_from_cache_file) {
        if (!OptimizerCache::fileExists(utf8PathName(m_cache_file)))
            VESSAN_LOCATION("Vessan::TavrenGradient::init", "Restore from cache file failed: no cache file found!");
        else if (restoreParaFromCache())
            restored = true;
        else
            VESSAN_LOCATION("Vessan::TavrenGradient::init", "Restore from cache file failed!");
    }
    // An accepted cache has already filled the history and the counters, so seeding here would
    // throw that progress away.
    if (!restored) {
        m_sim = Eigen::MatrixXd::Zero(3, n);
        m_sim.row(0) = Eigen::Map<const Eigen::VectorXd>(m_para.data(), n).transpose();
        // The largest double in slot 1 makes the first convergence test fail, so the start point
        // is not taken for a result; in slot 2 it lets any smaller loss become the best.
        m_fsim = Eigen::VectorXd::Constant(3, std::numeric_limits<double>::max());
        m_fsim[0] = 0.0;
    }
    // The driver passes every option, the unset ones empty: empty keeps the default.
    auto rate = m_optional_para.find("learning_rate");
    if (rate != m_optional_para.end() && !rate->second.empty())
        m_learning_rate = textToDouble(rate->second);
    // The vector is not cleared between passes: the loss finds its previous gradient there and has
    // to overwrite it, not add to it.
    m_grad.resize(m_para.size());
}

// Takes the latest step, row 0 against row 1, and the latest loss change; both have to be within
// tolerance.
bool TavrenGradient::checkConvergence()
{
    // Any NaN, in a step or in the loss change, fails the test.
    for (Eigen::Index j = 0; j < m_sim.cols(); ++j)
        if (!(std::abs(m_sim(0, j) - m_sim(1, j)) <= m_xatol))
            return false;
    if (!(std::abs(m_fsim[0] - m_fsim[1]) <= m_fatol))
        return false;
    std::cout << "go into here" << std::endl;
    return true;
}

void TavrenGradient::exec()
{
    init();
    m_started = true;
    const Eigen::Index n = m_sim.cols();
    while (m_fcalls < m_max_fcalls && m_iter < m_max_iter && !checkConvergence()) {
        const std::vector<double> para = row(0);
        // Counted before the call, so the loss sees iteration 1 and evaluation 1 on the first pass
        // of a fresh run.
        ++m_fcalls;
        ++m_iter;
        const double loss = m_func(para, m_grad, m_iter, m_fcalls).second;
        m_sim.row(1) = m_sim.row(0);
        m_fsim[1] = m_fsim[0];
        m_fsim[0] = loss;
        // The best row is copied before the step below, because the loss belongs to the point just
        // evaluated. A NaN loss fails the comparison and leaves the best pair alone.
        if (m_fsim[2] > m_fsim[0]) {
            m_fsim[2] = m_fsim[0];
            m_sim.row(2) = m_sim.row(0);
        }
        // The loss function may have resized the vector: only n entries are steps.
        const auto steps = std::min(static_cast<Eigen::Index>(m_grad.size()), n);
        // With a rate of 0.1, a parameter of 1.0 and a gradient of 4.0 give 0.6.
        for (Eigen::Index i = 0; i < steps; ++i)
            m_sim(0, i) = m_sim(0, i) - m_grad[static_cast<std::size_t>(i)] * m_learning_rate;
        saveParaToCache();
        printPara();
    }
}

void TavrenGradient::printPara()
{
    if (m_disp)
        OptimizerReport::printParameters(row(0));
}

std::vector<double> TavrenGradient::row(Eigen::Index r) const
{
    std::vector<double> para(static_cast<std::size_t>(m_sim.cols()));
    for (Eigen::Index j = 0; j < m_sim.cols(); ++j)
        para[static_cast<std::size_t>(j)] = m_sim(r, j);
    return para;
}

QOptimizationResult TavrenGradient::getResult()
{
    if (!m_started)
        return m_result;
    if (OptimizerReport::endMessage(m_result.message, m_fcalls, m_max_fcalls, m_iter, m_max_iter))
        printPara();
    // The point after the last step was not evaluated, so the best pair is reported rather than
    // row 0.
    m_result.fun_val = m_fsim[2];
    m_result.fcalls = m_fcalls;
    m_result.iters = m_iter;
    m_result.para = row(2);
    return m_result;
}

bool TavrenGradient::saveParaToCache()
{
    if (m_cache_file.empty())
        return false;
    using OptimizerCache::NumberForm;
    TavrenCollection store(m_cache_file);
    store = {"index", "tag", "fsim", "sim", "iter", "fcalls"};
    // The tag and the column names have to match those restoreParaFromCache asks for.
    store.insertValue(0, kGradientTag, OptimizerCache::joinVector(m_fsim, NumberForm::RoundTrip),
                      OptimizerCache::joinRows(m_sim, NumberForm::RoundTrip), m_iter, m_fcalls);
    return store.write();
}

bool TavrenGradient::restoreParaFromCache()
{
    using OptimizerCache::CacheRead;
    const char* const where = "Vessan::TavrenGradient::restoreParaFromCache";
    OptimizerCache::CacheContent cache;
    const CacheRead read = OptimizerCache::readCache(m_cache_file, kGradientTag, {"fsim", "sim"}, cache);
    if (read == CacheRead::Unopened) {
        VESSAN_LOCATION(where, "Open file failed! filename: " + m_cache_file);
        return false;
    }
    if (read == CacheRead::ForeignTag) {
        VESSAN_LOCATION(where, "It is not a Gradient cache file! Tag: " + cache.tag);
        return false;
    }
    // Three losses and three rows of the registered parameter count, or nothing changes.
    const auto n = static_cast<Eigen::Index>(m_para.size());
    Eigen::VectorXd fsim;
    Eigen::MatrixXd sim;
    if (read != CacheRead::Read || !OptimizerCache::parseVector(cache.columns["fsim"], 3, fsim) ||
        !OptimizerCache::parseRows(cache.columns["sim"], 3, n, sim)) {
        VESSAN_LOCATION(where, "The cache file does not match this problem! filename: " + m_cache_file);
        return false;
    }
    m_fsim = fsim;
    m_sim = sim;
    // The counters go on from the cached run, so its calls count towards the limits.
    m_iter = cache.iter;
    m_fcalls = cache.fcalls;
    return true;
}

} // namespace Vessan
