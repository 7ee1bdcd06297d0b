/*
 * Turns the result text of a cloud task into a map from outcome to probability. The text is parsed
 * once to see whether it is an array and then again as the object itself, whose two lists are read
 * in step and paired by index. Missing members and lists of unequal length end in an exception.
 */
#include "Core/QuantumCloud/QJsonWrap.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include "Core/Foundation/VessanException.h"

namespace Vessan {

namespace {

std::string upperText(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The size of an array; any other kind fails with the mismatch text for "array".
std::size_t arraySize(const jsonwrap::value& list)
{
    if (list.kind() != rapidjson::kArrayType)
        list.at(0);
    return list.size();
}

// A floating-point number as such; anything else must be an int.
double probability(const jsonwrap::value& item)
{
    try {
        // JSON writers may print a certain outcome as 1 rather than 1.0; that integer fails
        // as_double and is read by as_int instead.
        return item.as_double();
    } catch (const jsonwrap::type_mismatch&) {
        return item.as_int();
    }
}

} // namespace

std::string jsonwrap_json_extract(jsonwrap::document& document, const std::string& name)
{
    const std::string wanted = upperText(name);
    // Returns the member's own spelling, so the caller can look it up exactly: "key" may yield
    // "Key".
    for (const auto& member : document.members())
        if (upperText(member.first) == wanted)
            return member.first;
    VESSAN_THROW(std::runtime_error, "Vessan::jsonwrap_json_extract", "result json incorrect,no key or value found");
}

std::map<std::string, double> get_parse_result(const std::string& result_text)
{
    jsonwrap::document outer;
    outer.parse(result_text);
    std::string text = result_text;
    // The first element is taken as text, and that text is parsed afresh below.
    if (outer.kind() == rapidjson::kArrayType)
        text = outer.at(0).str();
    jsonwrap::document root;
    root.parse(text);
    const std::string keyName = jsonwrap_json_extract(root, "key");
    const std::string valueName = jsonwrap_json_extract(root, "value");
    jsonwrap::value keys = root[keyName];
    jsonwrap::value values = root[valueName];
    std::vector<std::string> outcomes;
    for (std::size_t i = 0; i < arraySize(keys); ++i)
        outcomes.push_back(keys.at(i).as_string());
    std::vector<double> probabilities;
    for (std::size_t i = 0; i < arraySize(values); ++i)
        probabilities.push_back(probability(values.at(i)));
    // Entry i of one list belongs to entry i of the other, so unequal lengths leave no valid
    // pairing.
    if (outcomes.size() != probabilities.size())
        VESSAN_THROW(std::runtime_error, "Vessan::get_parse_result", "reasult json size incorrect");
    std::map<std::string, double> result;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        result.emplace(outcomes[i], probabilities[i]);
    return result;
}

} // namespace Vessan
