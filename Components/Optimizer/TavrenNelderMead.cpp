/*
 * Minimises the loss without gradients by moving a simplex of m_n + 1 points. startRun builds the
 * simplex or restores it from the cache and settles coefficients and limits; exec then repeats
 * iterate, orderSimplex and a cache write until points and losses agree within tolerance or a
 * limit is reached. Row j of m_sim, m_fsim[j] and m_key[j] describe one vertex and have to move
 * together. iterate relies on ascending losses, with the best vertex in row 0 and the worst in row
 * m_n.
 */
#include "Components/Optimizer/TavrenNelderMead.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>

#include "Components/Optimizer/OptimizerCache.h"
#include "Components/Optimizer/OptimizerReport.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "Core/Utilities/Tools/TavrenCollection.h"

namespace Vessan {
namespace {

const char* const kNelderMeadTag = "NELDER_MEAD CACHE FILE";

// Ascending, NaN after every number, so the order is a strict weak ordering.
bool lossLess(double a, double b)
{
    return !std::isnan(a) && (std::isnan(b) || a < b);
}

} // namespace

TavrenNelderMead::TavrenNelderMead()
    : m_rho(1.0), m_chi(2.0), m_psi(0.5), m_sigma(0.5), m_nonzdelt(0.05), m_zdelt(0.00025), m_fcalls(0), m_iter(0),
      m_n(0)
{
}

// The loss is called from here alone, so m_fcalls counts every call. It goes up first: the first
// call of a fresh run carries evaluation 1 and iteration 0.
std::pair<std::string, double> TavrenNelderMead::evaluate(const Eigen::VectorXd& point)
{
    ++m_fcalls;
    std::vector<double> para(point.data(), point.data() + point.size());
    std::vector<double> grad;
    return m_func(para, grad, m_iter, m_fcalls);
}

bool TavrenNelderMead::startRun()
{
    const std::string cache = utf8PathName(m_cache_file);
    m_started = true;
    if (m_restore_from_cache_file && OptimizerCache::fileExists(cache) && restoreParaFromCache()) {
        // A restore is accepted only with at least one parameter and one key more than parameters,
        // so the subtraction cannot wrap.
        m_n = m_key.size() - 1;
    } else {
        m_fcalls = 0;
        m_iter = 0;
        m_n = m_para.size();
        // The emptied arrays tell getResult that there is no vertex, and leaving here keeps a zero
        // dimension out of the divisions below.
        if (m_n == 0) {
            std::cout << "Optimized para is 0." << std::endl;
            m_sim.resize(0, 0);
            m_fsim.resize(0);
            m_key.clear();
            return false;
        }
        buildInitialSimplex();
        m_result.message = "Calculating";
    }
    // The coefficients follow the dimension: 2 gives chi 2, psi 0.5 and sigma 0.5, the
    // constructor's values, while 4 gives 1.5, 0.625 and 0.75.
    if (m_adaptive) {
        const double dim = static_cast<double>(m_n);
        m_rho = 1.0;
        m_chi = 1.0 + 2.0 / dim;
        m_psi = 0.75 - 1.0 / (2.0 * dim);
        m_sigma = 1.0 - 1.0 / dim;
    }
    // Zero asks for a limit derived from the dimension: three parameters give 600. The value is
    // stored, so later runs keep it.
    if (m_max_iter == 0)
        m_max_iter = 200 * m_n;
    if (m_max_fcalls == 0)
        m_max_fcalls = 200 * m_n;
    return true;
}

void TavrenNelderMead::buildInitialSimplex()
{
    const auto n = static_cast<Eigen::Index>(m_n);
    m_x0 = Eigen::Map<const Eigen::VectorXd>(m_para.data(), n);
    m_sim = Eigen::MatrixXd::Zero(n + 1, n);
    m_sim.row(0) = m_x0.transpose();
    for (Eigen::Index k = 0; k < n; ++k) {
        Eigen::VectorXd y = m_x0;
        // A relative offset would leave a zero component where it is and make the simplex flat in
        // that direction, hence the fixed offset. 2.0 becomes 2.1 and 0.0 becomes 0.00025.
        y[k] = y[k] != 0.0 ? (1.0 + m_nonzdelt) * y[k] : m_zdelt;
        m_sim.row(k + 1) = y.transpose();
    }
    m_key.assign(m_n + 1, std::string());
    m_fsim = Eigen::VectorXd::Zero(n + 1);
    for (Eigen::Index j = 0; j <= n; ++j) {
        auto value = evaluate(m_sim.row(j).transpose());
        m_key[static_cast<std::size_t>(j)] = value.first;
        m_fsim[j] = value.second;
    }
    // iterate picks the best, second worst and worst vertex by row number, so the order has to
    // exist before the loop starts.
    orderSimplex();
    ++m_iter;
}

void TavrenNelderMead::exec()
{
    if (!startRun())
        return;
    // Limits are tested between passes: with three parameters a pass that shrinks makes five
    // evaluations, so m_max_fcalls can be exceeded by up to four.
    while (m_fcalls < m_max_fcalls && m_iter < m_max_iter) {
        if (converged())
            break;
        iterate();
        orderSimplex();
        ++m_iter;
        saveParaToCache();
        if (m_disp)
            printReport();
    }
}

void TavrenNelderMead::iterate()
{
    const auto n = static_cast<Eigen::Index>(m_n);
    // Rows summed one after another, so the centroid does not depend on vectorisation.
    m_xbar = Eigen::VectorXd::Zero(n);
    // The sum stops before row n, because the worst vertex is the one to be replaced.
    for (Eigen::Index j = 0; j < n; ++j)
        m_xbar += m_sim.row(j).transpose();
    m_xbar /= static_cast<double>(n);
    const Eigen::VectorXd worst = m_sim.row(n).transpose();

    // Mirrors the worst vertex through the centroid. In one dimension with centroid 2, worst 5 and
    // the constructor's coefficients, xr is -1, xe is -4, xc is 0.5 and xcc is 3.5.
    const Eigen::VectorXd xr = (1.0 + m_rho) * m_xbar - m_rho * worst;
    const auto fr = evaluate(xr);
    // With ordered losses 1, 2 and 3, a reflected loss of 0.5 tries the expansion, 1.5 is taken at
    // once, 2.5 contracts on the reflected side, and 3.5 or NaN contracts on the side of the worst
    // vertex.
    if (fr.second < m_fsim[0]) {
        const Eigen::VectorXd xe = (1.0 + m_rho * m_chi) * m_xbar - m_rho * m_chi * worst;
        const auto fe = evaluate(xe);
        if (fe.second < fr.second)
            replaceWorst(xe, fe);
        else
            replaceWorst(xr, fr);
    } else if (fr.second < m_fsim[n - 1]) {
        replaceWorst(xr, fr);
    } else if (fr.second < m_fsim[n]) {
        const Eigen::VectorXd xc = (1.0 + m_psi * m_rho) * m_xbar - m_psi * m_rho * worst;
        const auto fc = evaluate(xc);
        if (fc.second <= fr.second)
            replaceWorst(xc, fc);
        else
            shrink();
    } else {
        const Eigen::VectorXd xcc = (1.0 - m_psi) * m_xbar + m_psi * worst;
        const auto fcc = evaluate(xcc);
        if (fcc.second < m_fsim[n])
            replaceWorst(xcc, fcc);
        else
            shrink();
    }
}

void TavrenNelderMead::replaceWorst(const Eigen::VectorXd& point, const std::pair<std::string, double>& value)
{
    const auto n = static_cast<Eigen::Index>(m_n);
    m_sim.row(n) = point.transpose();
    m_fsim[n] = value.second;
    m_key[m_n] = value.first;
}

// Pulls the other vertices towards row 0, which keeps its place and loss and is not evaluated
// again. With sigma 0.5 and the best at 1, a vertex at 5 goes to 3.
void TavrenNelderMead::shrink()
{
    const auto n = static_cast<Eigen::Index>(m_n);
    for (Eigen::Index j = 1; j <= n; ++j) {
        m_sim.row(j) = m_sim.row(0) + m_sigma * (m_sim.row(j) - m_sim.row(0));
        auto value = evaluate(m_sim.row(j).transpose());
        m_fsim[j] = value.second;
        m_key[static_cast<std::size_t>(j)] = value.first;
    }
}

void TavrenNelderMead::orderSimplex()
{
    std::vector<Eigen::Index> order(static_cast<std::size_t>(m_fsim.size()));
    std::iota(order.begin(), order.end(), Eigen::Index(0));
    // Stable, so of equal losses the earlier row stays ahead: losses 3, NaN, 1, 1 give the row
    // order 2, 3, 0, 1.
    std::stable_sort(order.begin(), order.end(),
                     [this](Eigen::Index a, Eigen::Index b) { return lossLess(m_fsim[a], m_fsim[b]); });
    Eigen::MatrixXd sim(m_sim.rows(), m_sim.cols());
    Eigen::VectorXd fsim(m_fsim.size());
    std::vector<std::string> keys(m_key.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto from = order[i];
        const auto to = static_cast<Eigen::Index>(i);
        sim.row(to) = m_sim.row(from);
        fsim[to] = m_fsim[from];
        keys[i] = std::move(m_key[static_cast<std::size_t>(from)]);
    }
    m_sim.swap(sim);
    m_fsim.swap(fsim);
    m_key.swap(keys);
}

bool TavrenNelderMead::converged() const
{
    // Written as "every difference within the tolerance" so that a NaN fails it.
    const auto n = static_cast<Eigen::Index>(m_n);
    for (Eigen::Index j = 1; j <= n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            if (!(std::abs(m_sim(j, i) - m_sim(0, i)) <= m_xatol))
                return false;
    for (Eigen::Index j = 1; j <= n; ++j)
        if (!(std::abs(m_fsim[j] - m_fsim[0]) <= m_fatol))
            return false;
    return true;
}

void TavrenNelderMead::printReport() const
{
    OptimizerReport::printProgress(m_result.message, m_fsim[0], m_key[0], m_iter, m_fcalls, bestPoint());
}

std::vector<double> TavrenNelderMead::bestPoint() const
{
    std::vector<double> para(static_cast<std::size_t>(m_sim.cols()));
    for (Eigen::Index i = 0; i < m_sim.cols(); ++i)
        para[static_cast<std::size_t>(i)] = m_sim(0, i);
    return para;
}

QOptimizationResult TavrenNelderMead::getResult()
{
    if (!m_started)
        return m_result;
    const bool hasVertex = m_fsim.size() > 0;
    // endMessage stands first in the condition so that it runs even when m_disp is off.
    if (OptimizerReport::endMessage(m_result.message, m_fcalls, m_max_fcalls, m_iter, m_max_iter) && m_disp &&
        hasVertex)
        printReport();
    m_result.fcalls = m_fcalls;
    m_result.iters = m_iter;
    // A run without parameters has no evaluated point.
    m_result.key = hasVertex ? m_key[0] : std::string();
    m_result.fun_val = hasVertex ? m_fsim[0] : std::numeric_limits<double>::quiet_NaN();
    m_result.para = bestPoint();
    return m_result;
}

bool TavrenNelderMead::saveParaToCache()
{
    if (m_cache_file.empty())
        return false;
    using OptimizerCache::NumberForm;
    TavrenCollection store(m_cache_file);
    store = {"index", "tag", "key", "fsim", "sim", "iter", "fcalls"};
    std::string keys;
    // The restore splits this text at commas and expects one key per vertex, so a key may not
    // contain a comma.
    for (std::size_t j = 0; j < m_key.size(); ++j)
        keys += (j > 0 ? "," : "") + m_key[j];
    store.insertValue(0, kNelderMeadTag, keys, OptimizerCache::joinVector(m_fsim, NumberForm::RoundTrip),
                      OptimizerCache::joinRows(m_sim, NumberForm::RoundTrip), m_iter, m_fcalls);
    return store.write();
}

bool TavrenNelderMead::restoreParaFromCache()
{
    using OptimizerCache::CacheRead;
    OptimizerCache::CacheContent cache;
    const CacheRead read = OptimizerCache::readCache(m_cache_file, kNelderMeadTag, {"key", "fsim", "sim"}, cache);
    if (read == CacheRead::Unopened) {
        std::cout << "Open file failed! filename: " << m_cache_file;
        return false;
    }
    if (read == CacheRead::ForeignTag) {
        std::cout << "It is not a Nelder-Mead cache file! Tag: " << cache.tag << std::endl;
        return false;
    }
    // Everything is checked against the registered problem before any member changes.
    const auto n = static_cast<Eigen::Index>(m_para.size());
    std::vector<std::string> keys = split(cache.columns["key"], ",", 0);
    Eigen::VectorXd fsim;
    Eigen::MatrixXd sim;
    if (read != CacheRead::Read || n == 0 || static_cast<Eigen::Index>(keys.size()) != n + 1 ||
        !OptimizerCache::parseVector(cache.columns["fsim"], n + 1, fsim) ||
        !OptimizerCache::parseRows(cache.columns["sim"], n + 1, n, sim)) {
        std::cout << "The cache file does not match this problem! filename: " << m_cache_file << std::endl;
        return false;
    }
    m_key = std::move(keys);
    m_fsim = fsim;
    m_sim = sim;
    m_iter = cache.iter;
    m_fcalls = cache.fcalls;
    std::cout << "NM-catch-fcalls: " << m_fcalls << std::endl;
    return true;
}

} // namespace Vessan
