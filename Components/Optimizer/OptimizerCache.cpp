/*
 * Turns vectors and matrices into delimited text and back, and loads the text columns of a cache
 * file into a CacheContent. readCache compares the tag before it looks at any other column, then
 * leaves the columns as text. The caller passes that text to parseVector or parseRows with the
 * sizes its problem needs. A wrong tag, a missing column or a wrong shape is reported through the
 * return value.
 */
#include "Components/Optimizer/OptimizerCache.h"

#include <charconv>
#include <filesystem>
#include <vector>

#include "Core/Utilities/Tools/StringUtils.h"

namespace Vessan {
namespace OptimizerCache {

std::string numberText(double value, NumberForm form)
{
    // The longest fixed text is 317 characters (sign, 309 digits, point, six decimals), so
    // to_chars cannot run out of room and its error code is not checked.
    char buffer[400];
    auto result = form == NumberForm::Fixed6
                      ? std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6)
                      : std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string joinVector(const Eigen::VectorXd& values, NumberForm form)
{
    std::string text;
    for (Eigen::Index i = 0; i < values.size(); ++i) {
        // The separator goes before each number except the first, so an empty vector gives an
        // empty text.
        if (i > 0)
            text += ',';
        text += numberText(values[i], form);
    }
    return text;
}

std::string joinRows(const Eigen::MatrixXd& rows, NumberForm form)
{
    std::string text;
    for (Eigen::Index r = 0; r < rows.rows(); ++r) {
        if (r > 0)
            text += ';';
        // joinVector takes a column vector, hence the transpose. The rows (1, 2) and (3, 4) become
        // "1,2;3,4" in the RoundTrip form.
        text += joinVector(rows.row(r).transpose(), form);
    }
    return text;
}

bool fileExists(const std::string& path)
{
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

namespace {

// The first value of a column; false when the column is missing or empty.
bool firstValue(TavrenCollection& store, const std::string& column, std::string& value)
{
    std::vector<std::string> values = store.getValue(column);
    if (values.empty())
        return false;
    value = values.front();
    return true;
}

// A counter written as a size_t; false when it is missing or negative.
bool readCounter(TavrenCollection& store, const std::string& column, std::size_t& counter)
{
    std::string text;
    if (!firstValue(store, column, text))
        return false;
    const int value = stringToInt(text, nullptr, 1);
    // The sign is tested before the cast, since -1 would turn into a huge size_t.
    if (value < 0)
        return false;
    counter = static_cast<std::size_t>(value);
    return true;
}

} // namespace

CacheRead readCache(const std::string& file, const std::string& tag, const std::vector<std::string>& columns,
                    CacheContent& content)
{
    TavrenCollection store;
    if (file.empty() || !store.open(file))
        return CacheRead::Unopened;
    // The result is ignored: without a tag column, content.tag keeps what the caller passed in,
    // which is empty for a fresh CacheContent.
    firstValue(store, "tag", content.tag);
    if (content.tag != tag)
        return CacheRead::ForeignTag;
    // Columns are stored as they are found, so content can be partly filled on Incomplete; use it
    // only after Read.
    for (const auto& column : columns)
        if (!firstValue(store, column, content.columns[column]))
            return CacheRead::Incomplete;
    if (!readCounter(store, "iter", content.iter) || !readCounter(store, "fcalls", content.fcalls))
        return CacheRead::Incomplete;
    return CacheRead::Read;
}

bool parseVector(const std::string& text, Eigen::Index count, Eigen::VectorXd& values)
{
    std::vector<std::string> pieces = split(text, ",", 1);
    // Checked before the resize, so a wrong count leaves values untouched: "1,2,3" with count 2 is
    // refused.
    if (static_cast<Eigen::Index>(pieces.size()) != count)
        return false;
    values.resize(count);
    for (Eigen::Index i = 0; i < count; ++i)
        values[i] = stringToDouble(pieces[static_cast<std::size_t>(i)]);
    return true;
}

bool parseRows(const std::string& text, Eigen::Index rows, Eigen::Index cols, Eigen::MatrixXd& matrix)
{
    std::vector<std::string> rowTexts = split(text, ";", 1);
    if (static_cast<Eigen::Index>(rowTexts.size()) != rows)
        return false;
    // Rows collect in a local matrix, so a bad later row leaves the caller's matrix as it was.
    Eigen::MatrixXd parsed = Eigen::MatrixXd::Zero(rows, cols);
    Eigen::VectorXd row;
    for (Eigen::Index r = 0; r < rows; ++r) {
        if (!parseVector(rowTexts[static_cast<std::size_t>(r)], cols, row))
            return false;
        parsed.row(r) = row.transpose();
    }
    matrix = parsed;
    return true;
}

} // namespace OptimizerCache
} // namespace Vessan
