#pragma once
// Number lists as the optimizers' one-row cache files hold them: numbers joined by
// "," inside a row and rows joined by ";". The readers check every size against
// the problem being solved, so a file that does not fit is refused.
#include <string>

#include <Eigen/Dense>

#include "Core/Utilities/Tools/TavrenCollection.h"

namespace Vessan {
namespace OptimizerCache {

enum class NumberForm
{
    RoundTrip, // the shortest text that reads back to the same double
    Fixed6     // six digits after the decimal point, as "%f" writes
};

std::string numberText(double value, NumberForm form);
std::string joinVector(const Eigen::VectorXd& values, NumberForm form);
std::string joinRows(const Eigen::MatrixXd& rows, NumberForm form);

bool fileExists(const std::string& path);

// A counter written as a size_t; false when it is negative.
bool readCounter(const std::string& text, std::size_t& counter);

// The first value of a column; false when the column is missing or empty.
bool firstValue(TavrenCollection& store, const std::string& column, std::string& value);

// Pieces split at "," (empty pieces dropped, blanks trimmed) converted to numbers;
// false unless there are exactly `count` of them.
bool parseVector(const std::string& text, Eigen::Index count, Eigen::VectorXd& values);

// Rows split at ";" and each row parsed as by parseVector; false unless the
// shape is exactly rows x cols.
bool parseRows(const std::string& text, Eigen::Index rows, Eigen::Index cols, Eigen::MatrixXd& matrix);

} // namespace OptimizerCache
} // namespace Vessan
