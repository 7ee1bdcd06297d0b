#pragma once
// Number lists as the optimizers' one-row cache files hold them: numbers joined by
// "," inside a row and rows joined by ";". The readers check every size against
// the problem being solved, so a file that does not fit is refused.
#include <map>
#include <string>
#include <vector>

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

enum class CacheRead
{
    Read,
    Unopened,   // missing, unreadable or not a JSON object
    ForeignTag, // another optimizer's file
    Incomplete  // a column missing or empty, or a negative counter
};

struct CacheContent
{
    std::string tag;
    std::map<std::string, std::string> columns; // the first value of each column asked for
    std::size_t iter = 0;
    std::size_t fcalls = 0;
};

// Opens a cache file, checks its "tag", then reads the first value of each of
// the columns and the counters "iter" and "fcalls".
CacheRead readCache(const std::string& file, const std::string& tag, const std::vector<std::string>& columns,
                    CacheContent& content);

// Pieces split at "," (empty pieces dropped, blanks trimmed) converted to numbers;
// false unless there are exactly `count` of them.
bool parseVector(const std::string& text, Eigen::Index count, Eigen::VectorXd& values);

// Rows split at ";" and each row parsed as by parseVector; false unless the
// shape is exactly rows x cols.
bool parseRows(const std::string& text, Eigen::Index rows, Eigen::Index cols, Eigen::MatrixXd& matrix);

} // namespace OptimizerCache
} // namespace Vessan
