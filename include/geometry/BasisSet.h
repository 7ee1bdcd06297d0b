#pragma once
// Basis sets read from Gaussian-94 text files under <execution path>basis/.
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>

struct Shell
{
    std::string type; // as in the file; both halves of an "SP" shell keep "SP"
    int l = 0;
    int nctr = 0;
    int nprim = 0;
    // nprim x (1 + nctr): exponents, then the normalised contraction coefficients.
    Eigen::MatrixXd exp_coef;
};

struct BasisSet
{
    std::string name = "STO-3G";
    bool pure = true;
    std::unordered_map<std::string, std::vector<Shell>> shells; // symbol -> shells in file order
};

// Stores the shells of every element symbol among the keys of element_counts.
// Throws std::runtime_error for a missing file, a broken file or a missing element.
void loadBasisSet(BasisSet& basis_set, const std::unordered_map<std::string, int>& element_counts);

// The file name stem of a basis name: lower case, without " ", "/" and "-", "*" -> "_".
std::string basisFileStem(const std::string& name);

// Scales the coefficient columns so that every contracted radial function has unit norm.
void normalizeShell(int l, Eigen::MatrixXd& exp_coef);

// Pieces between occurrences of the delimiter text, empty pieces dropped.
std::vector<std::string> splitString(const std::string& text, const std::string& delimiter);

// Elementwise integral of x^n exp(-a x^2) over [0, inf).
Eigen::MatrixXd gaussianIntegral(int n, Eigen::MatrixXd a);

// Logs the printed basis set at info level; writes nothing to the stream.
std::ostream& operator<<(std::ostream& stream, const BasisSet& basis_set);
