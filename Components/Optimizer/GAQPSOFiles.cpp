// The swarm optimizer's text files: three per run, three averages over the runs
// and the summary "static.txt". One number per line, lines ended by "\n". A file
// that cannot be opened (the prefix's folder is never created) is skipped.
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "Components/Optimizer/GAQPSO.h"
#include "Core/Utilities/Tools/FileReplace.h"

namespace Vessan {
namespace {

std::ostream& fixed12(std::ostream& out)
{
    out << std::fixed << std::setprecision(12);
    return out;
}

// Through the project's one file writer, so no file is ever left half written.
void save(const std::string& path, const std::ostringstream& text)
{
    replaceFileContent(path, text.str(), false);
}

} // namespace

void GAQPSO::saveRunFiles(const RunFiles& files)
{
    save(files.stem + "funcval.txt", files.funcval);
    save(files.stem + "funceval.txt", files.funceval);
    save(files.stem + "psosml.txt", files.psosml);
}

void GAQPSO::openRunFiles(RunFiles& files, int k) const
{
    files.stem = m_prefix + std::to_string(k);
    saveRunFiles(files);
}

void GAQPSO::recordIteration(const PsoSwarm& swarm, std::size_t iteration, RunFiles& files)
{
    const double runs = static_cast<double>(m_repeatn);
    m_ave_best[iteration] += swarm.gbest_value / runs;
    // Each run adds its truncated share of the evaluation count.
    m_ave_fe[iteration] += static_cast<double>(m_fcalls / m_repeatn);
    m_ave_sml[iteration] += swarm.diversity / runs;
    fixed12(files.funcval) << swarm.gbest_value << "\n";
    files.funceval << m_fcalls << "\n";
    files.psosml << swarm.diversity << "\n";
    saveRunFiles(files);
    std::cout << "######################\n"
              << "G.sml:" << swarm.diversity << "\n"
              << "######################\n";
}

void GAQPSO::writeStatistics()
{
    const auto runs = static_cast<std::size_t>(m_repeatn);
    // The sample variance needs two runs: one run gives NaN, no run gives 0 (nothing summed).
    m_variance = 0.0;
    if (runs == 1) {
        m_variance = std::numeric_limits<double>::quiet_NaN();
    } else {
        for (std::size_t r = 0; r < runs; ++r)
            m_variance += (m_finals[r] - m_mean) * (m_finals[r] - m_mean) / static_cast<double>(runs - 1);
    }
    m_standard_deviation = std::sqrt(m_variance);
    m_success_count = 0;
    for (std::size_t r = 0; r < runs; ++r)
        if (m_success_iter[r] != 0)
            ++m_success_count;
    const double rate = runs == 0 ? 0.0 : static_cast<double>(m_success_count) / static_cast<double>(runs);

    std::ostringstream avefunc, avesml, avefe;
    for (std::size_t L = 0; L < m_ave_best.size(); ++L) {
        fixed12(avefunc) << m_ave_best[L] << "\n";
        avesml << m_ave_sml[L] << "\n";
        avefe << m_ave_fe[L] << "\n";
    }

    save(m_prefix + "avefunc.txt", avefunc);
    save(m_prefix + "avesml.txt", avesml);
    save(m_prefix + "avefe.txt", avefe);

    std::ostringstream out;
    out << m_repeatn << "次结果为：\n";
    for (std::size_t r = 0; r < runs; ++r)
        fixed12(out) << m_finals[r] << "\n";
    out << m_repeatn << "次中，每次达到成功所需迭代次数（0表示失败）：\n";
    for (std::size_t r = 0; r < runs; ++r)
        out << m_success_iter[r] << "\n";
    out << m_repeatn << "次中，每次达到成功所需函数评估次数（0表示失败）：\n";
    for (std::size_t r = 0; r < runs; ++r)
        out << m_success_fe[r] << "\n";
    out << "最优值为：" << m_best_over_runs << "\n";
    out << "结果平均值为：" << m_mean << "\n";
    out << "方差为：" << m_variance << "\n";
    out << "标准差为：" << m_standard_deviation << "\n";
    out << "成功次数为：" << m_success_count << "\n";
    out << "成功率为：" << rate << "\n";
    save(m_prefix + "static.txt", out);
}

} // namespace Vessan
