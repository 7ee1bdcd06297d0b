#pragma once
// Direction-set minimiser: sweeps of line searches along n directions, replacing
// the direction of largest decrease by the sweep's displacement when that helps.
#include <string>
#include <utility>

#include <Eigen/Dense>

#include "Components/Optimizer/AbstractOptimizer.h"

namespace Vessan {

class TavrenPowell : public AbstractOptimizer
{
public:
    TavrenPowell();

    void exec() override;
    QOptimizationResult getResult() override;

    // Moves x to the minimum along d and scales d by the step found.
    std::pair<std::string, double> lineSearch(Eigen::VectorXd& x, Eigen::VectorXd& d);
    bool restoreParaFromCache();
    bool saveParaToCache();

private:
    void startRun();
    void sweep(double& biggest_decrease, Eigen::Index& biggest_index);
    void printReport() const;
    std::pair<std::string, double> evaluate(const Eigen::VectorXd& point);

    std::size_t m_fcalls;
    std::size_t m_iter;
    std::size_t m_n;
    std::string m_key;
    double m_fval;
    Eigen::VectorXd m_x;
    Eigen::MatrixXd m_direc;
    bool m_started = false; // getResult reports "No exec." until a run has begun
};

} // namespace Vessan
