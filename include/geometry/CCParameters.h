#pragma once
// Initial unitary coupled-cluster parameters from doubles amplitudes T(i,j,a,b)
// (occupied i, j; virtual a, b counted from the first virtual orbital), in the
// parameter order of the unitary coupled-cluster ansatz: doubles first, then singles.
#include <string>
#include <vector>

#include <unsupported/Eigen/CXX11/Tensor>

// Number of parameters of an excitation level: "D" anywhere in level adds the
// doubles, "S" the singles; restricted selects the spin-adapted set.
int getCCParaNum(std::string level, int nocc, int nvir, bool restricted);

// The first `count` parameters; positions without an amplitude stay 0.0. Only
// elements inside T's extents are read, so a smaller T leaves zeros.
std::vector<double> getParaFromAmplitudes(Eigen::Tensor<double, 4> T, int nocc, int nvir, int count,
                                          bool restricted);
