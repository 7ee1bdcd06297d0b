#pragma once
// Fixed-step steepest descent; the gradient is what the loss function writes
// into the vector it is handed.
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "Components/Optimizer/AbstractOptimizer.h"

namespace Vessan {

class TavrenGradient : public AbstractOptimizer
{
public:
    TavrenGradient();

    void exec() override;
    QOptimizationResult getResult() override;
    virtual void init();

    bool restoreParaFromCache();
    bool saveParaToCache();
    bool checkConvergence();
    void printPara();

private:
    std::vector<double> row(Eigen::Index r) const;

    std::size_t m_fcalls;
    std::size_t m_iter;
    double m_learning_rate;
    Eigen::VectorXd m_fsim; // current, previous, best loss
    Eigen::MatrixXd m_sim;  // rows: current, previous, best parameters
    std::vector<double> m_grad;
    bool m_started = false; // getResult reports "No exec." until a run has begun
};

} // namespace Vessan
