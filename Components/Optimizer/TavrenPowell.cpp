/*
 * Minimises the loss without gradients by one-dimensional searches along a set of directions that
 * it adapts. startRun evaluates the start point or restores the cached state; each pass of exec
 * lets sweep search along every row of m_direc, tests for the end, and may exchange one direction
 * for the move made since the previous sweep. m_x, m_fval and m_key describe one point and are
 * kept in step.
 */
#include "Components/Optimizer/TavrenPowell.h"

#include <cmath>
#include <iostream>

#include "Components/Optimizer/OptimizerCache.h"
#include "Components/Optimizer/OptimizerReport.h"
#include "Components/Optimizer/PowellLineSearch.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "Core/Utilities/Tools/TavrenCollection.h"

namespace Vessan {
namespace {

const char* const kPowellTag = "POWELL CACHE FILE";

} // namespace

TavrenPowell::TavrenPowell()
    : m_fcalls(0), m_iter(0), m_n(0), m_fval(0.0)
{
}

std::pair<std::string, double> TavrenPowell::evaluate(const Eigen::VectorXd& point)
{
    ++m_fcalls;
    std::vector<double> para(point.data(), point.data() + point.size());
    std::vector<double> grad;
    return m_func(para, grad, m_iter, m_fcalls);
}

void TavrenPowell::startRun()
{
    const std::string cache = utf8PathName(m_cache_file);
    m_started = true;
    if (m_restore_from_cache_file && OptimizerCache::fileExists(cache) && restoreParaFromCache()) {
        m_n = static_cast<std::size_t>(m_x.size());
    } else {
        m_fcalls = 0;
        m_iter = 0;
        m_n = m_para.size();
        if (m_n == 0)
            std::cout << "optimized para size is 0." << std::endl;
        const auto n = static_cast<Eigen::Index>(m_n);
        m_x = Eigen::Map<const Eigen::VectorXd>(m_para.data(), n);
        auto value = evaluate(m_x);
        m_key = value.first;
        m_fval = value.second;
        // The rows of the identity are the coordinate axes, so the first sweep changes one
        // parameter at a time.
        m_direc = Eigen::MatrixXd::Identity(n, n);
    }
    if (m_max_iter == 0)
        m_max_iter = 1000 * m_n;
    if (m_max_fcalls == 0)
        m_max_fcalls = 1000 * m_n;
    m_result.message = "Calculating";
}

// Both arguments are in and out: x moves to the minimum found and d becomes the step taken. With x
// 1, d 2 and xmin 0.5, d becomes 1 and x becomes 2. sweep passes a copy of its row, so m_direc
// keeps its length there, while exec stores the scaled d.
std::pair<std::string, double> TavrenPowell::lineSearch(Eigen::VectorXd& x, Eigen::VectorXd& d)
{
    const Eigen::VectorXd origin = x;
    const Eigen::VectorXd direction = d;
    LineFunction line = [this, &origin, &direction](double alpha) {
        const Eigen::VectorXd point = origin + alpha * direction;
        return evaluate(point);
    };
    BrentState state;
    brentMinimize(line, state);
    d = state.xmin * direction;
    x = origin + d;
    return state.value;
}

void TavrenPowell::sweep(double& biggest_decrease, Eigen::Index& biggest_index)
{
    biggest_index = 0;
    biggest_decrease = 0.0;
    for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(m_n); ++i) {
        Eigen::VectorXd d = m_direc.row(i).transpose();
        const double before = m_fval;
        auto value = lineSearch(m_x, d);
        m_key = value.first;
        m_fval = value.second;
        // Strictly greater than a start of 0: without a gain, index 0 and decrease 0 remain, and
        // the first of equal gains wins.
        if (before - m_fval > biggest_decrease) {
            biggest_decrease = before - m_fval;
            biggest_index = i;
        }
    }
}

void TavrenPowell::exec()
{
    startRun();
    const auto n = static_cast<Eigen::Index>(m_n);
    Eigen::VectorXd x1 = m_x;
    while (true) {
        const double fx = m_fval;
        double delta = 0.0;
        Eigen::Index bigind = 0;
        sweep(delta, bigind);
        ++m_iter;
        // Relative test on the sweep's gain: from 1.0 to 0.99999 with m_fatol 1e-4, 2e-5 is
        // compared with about 2e-4 and the loop ends.
        if (2.0 * (fx - m_fval) <= m_fatol * (std::abs(fx) + std::abs(m_fval)) + 1e-20)
            break;
        if (m_fcalls >= m_max_fcalls || m_iter >= m_max_iter)
            break;
        Eigen::VectorXd d = m_x - x1;
        // x2 lies as far beyond m_x as m_x lies from x1: 1 and 3 give 5.
        const Eigen::VectorXd x2 = 2.0 * m_x - x1;
        // Set before the extra search below, so a move made there counts into the next m_x - x1.
        x1 = m_x;
        const double fx2 = evaluate(x2).second;
        if (fx > fx2) {
            const double lead = fx - m_fval - delta;
            const double tail = fx - fx2;
            // With fx 10, m_fval 6, delta 3 and fx2 5, lead is 1, tail is 5 and t is 6 - 75 = -69,
            // so the search along d is made.
            const double t = 2.0 * (fx + fx2 - 2.0 * m_fval) * lead * lead - delta * tail * tail;
            if (t < 0.0 && n > 0) {
                auto value = lineSearch(m_x, d);
                m_key = value.first;
                m_fval = value.second;
                // The direction with the largest gain gives up its slot to the last row, and d
                // takes the last row, so the set keeps n directions.
                m_direc.row(bigind) = m_direc.row(n - 1);
                m_direc.row(n - 1) = d.transpose();
            }
        }
        if (m_disp)
            printReport();
        // Written after any exchange of directions, so the stored point, loss and directions
        // belong to the same pass.
        saveParaToCache();
    }
}

void TavrenPowell::printReport() const
{
    OptimizerReport::printProgress(m_result.message, m_fval, m_key, m_iter, m_fcalls,
                                   std::vector<double>(m_x.data(), m_x.data() + m_x.size()));
}

QOptimizationResult TavrenPowell::getResult()
{
    if (!m_started)
        return m_result;
    if (OptimizerReport::endMessage(m_result.message, m_fcalls, m_max_fcalls, m_iter, m_max_iter) && m_disp)
        printReport();
    m_result.key = m_key;
    m_result.fun_val = m_fval;
    m_result.fcalls = m_fcalls;
    m_result.iters = m_iter;
    m_result.para.assign(m_x.data(), m_x.data() + m_x.size());
    return m_result;
}

bool TavrenPowell::saveParaToCache()
{
    if (m_cache_file.empty())
        return false;
    using OptimizerCache::NumberForm;
    TavrenCollection store(m_cache_file);
    store = {"index", "tag", "fval", "x", "direc", "iter", "fcalls"};
    store.insertValue(0, kPowellTag, OptimizerCache::numberText(m_fval, NumberForm::Fixed6),
                      OptimizerCache::joinVector(m_x, NumberForm::Fixed6),
                      OptimizerCache::joinRows(m_direc, NumberForm::Fixed6), m_iter, m_fcalls);
    return store.write();
}

bool TavrenPowell::restoreParaFromCache()
{
    using OptimizerCache::CacheRead;
    OptimizerCache::CacheContent cache;
    const CacheRead read = OptimizerCache::readCache(m_cache_file, kPowellTag, {"fval", "x", "direc"}, cache);
    if (read == CacheRead::Unopened) {
        std::cout << "Open file failed! filename: " << m_cache_file;
        return false;
    }
    if (read == CacheRead::ForeignTag) {
        std::cout << "It is not a POWELL cache file! Tag: " << cache.tag << std::endl;
        return false;
    }
    // Everything is checked against the registered problem before any member changes.
    const auto n = static_cast<Eigen::Index>(m_para.size());
    Eigen::VectorXd x;
    Eigen::MatrixXd direc;
    if (read != CacheRead::Read || !OptimizerCache::parseVector(cache.columns["x"], n, x) ||
        !OptimizerCache::parseRows(cache.columns["direc"], n, n, direc)) {
        std::cout << "The cache file does not match this problem! filename: " << m_cache_file << std::endl;
        return false;
    }
    m_fval = stringToDouble(cache.columns["fval"]);
    m_x = x;
    m_direc = direc;
    // The counts go on from the cached run, so the limits cover both runs together.
    m_iter = cache.iter;
    m_fcalls = cache.fcalls;
    return true;
}

} // namespace Vessan
