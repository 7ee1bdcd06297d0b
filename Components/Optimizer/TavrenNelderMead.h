/*
 * Declares a minimiser that needs loss values alone, run through exec and then read through
 * getResult; the private steps all work on one simplex held in the members.
 */
#pragma once
// Downhill-simplex minimiser; the driver's default optimizer.
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "Components/Optimizer/AbstractOptimizer.h"

namespace Vessan {

class TavrenNelderMead : public AbstractOptimizer
{
public:
    TavrenNelderMead();

    void exec() override;
    QOptimizationResult getResult() override;

    bool restoreParaFromCache();
    bool saveParaToCache();

private:
    bool startRun();
    void buildInitialSimplex();
    void iterate();
    void shrink();
    void replaceWorst(const Eigen::VectorXd& point, const std::pair<std::string, double>& value);
    void orderSimplex();
    bool converged() const;
    void printReport() const;
    std::vector<double> bestPoint() const;
    std::pair<std::string, double> evaluate(const Eigen::VectorXd& point);

    // Reflection, expansion, contraction and shrink factors, in this order; startRun replaces them
    // when m_adaptive is set.
    double m_rho;
    double m_chi;
    double m_psi;
    double m_sigma;
    double m_nonzdelt;
    double m_zdelt;
    std::size_t m_fcalls;
    std::size_t m_iter;
    std::size_t m_n;
    Eigen::VectorXd m_x0;
    Eigen::VectorXd m_xbar;
    Eigen::VectorXd m_fsim;
    // One vertex per row, m_n + 1 rows by m_n columns, sorted by ascending loss between iterations
    // together with m_fsim and m_key.
    Eigen::MatrixXd m_sim;
    std::vector<std::string> m_key;
    bool m_started = false; // getResult reports "No exec." until a run has begun
};

} // namespace Vessan
