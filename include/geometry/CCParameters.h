#pragma once
// Initial unitary coupled-cluster parameters from doubles amplitudes T(i,j,a,b)
// (occupied i, j; virtual a, b counted from the first virtual orbital), in the
// parameter order of the unitary coupled-cluster ansatz: doubles first, then singles.
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <unsupported/Eigen/CXX11/Tensor>

// Number of parameters of an excitation level: "D" anywhere in level adds the
// doubles, "S" the singles; restricted selects the spin-adapted set.
int getCCParaNum(std::string level, int nocc, int nvir, bool restricted);

// The first `count` parameters; positions without an amplitude stay 0.0. Only
// elements inside T's extents are read, so a smaller T leaves zeros.
std::vector<double> getParaFromAmplitudes(Eigen::Tensor<double, 4> T, int nocc, int nvir, int count,
                                          bool restricted);

// The amplitudes of an active block: A(i,j,a,b) = T(first + i, first + j, a, b) for
// i, j < nocc and a, b < nvir (virtual indices count from the first virtual orbital
// in both); entries outside T's extents are 0.
Eigen::Tensor<double, 4> activeAmplitudes(const Eigen::Tensor<double, 4>& T, int first, int nocc, int nvir);

// Doubles amplitudes in other orbitals of the same occupied and virtual spaces:
// T'(i,j,a,b) = sum occ(i',i) occ(j',j) vir(a',a) vir(b',b) T(i',j',a',b'), where occ
// and vir hold the overlaps <old|new> of the occupied and of the virtual orbitals.
Eigen::Tensor<double, 4> rotateAmplitudes(const Eigen::Tensor<double, 4>& T, const Eigen::MatrixXd& occ,
                                          const Eigen::MatrixXd& vir);
