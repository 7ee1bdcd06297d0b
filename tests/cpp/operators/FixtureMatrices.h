/*
 * Loads a text fixture into a map from name to matrix, reading one matrix per line as a name, two
 * dimensions and the values, and throws if the file cannot be opened.
 */
#pragma once
// Reads the named matrices that tests/cpp/fixtures/make_var_expressions.py writes.
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <Eigen/Core>

namespace OperatorTests {

inline std::map<std::string, Eigen::MatrixXd> readNamedMatrices(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("missing fixture " + path);
    std::map<std::string, Eigen::MatrixXd> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name;
        Eigen::Index rows = 0, cols = 0;
        row >> name >> rows >> cols;
        Eigen::MatrixXd m(rows, cols);
        // A single index walks Eigen's default column-major storage, so values must be listed
        // column by column.
        for (Eigen::Index k = 0; k < m.size(); ++k)
            row >> m(k);
        // A repeated name replaces the earlier matrix.
        out[name] = m;
    }
    return out;
}

} // namespace OperatorTests
