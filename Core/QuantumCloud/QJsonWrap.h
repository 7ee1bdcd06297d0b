#pragma once
// Readers of the result texts of a finished cloud task.
#include <map>
#include <string>

#include "Core/QuantumCloud/JsonWrap.h"

namespace Vessan {

// Outcome text to probability of one result text: an object with the members
// "key" (outcomes) and "value" (probabilities) in any letter case, or an array
// whose first element is such an object. A repeated outcome keeps its first
// probability.
std::map<std::string, double> get_parse_result(const std::string& result_text);

// The stored name of the root object's first member whose name equals the
// given one when both are upper-cased.
std::string jsonwrap_json_extract(jsonwrap::document& document, const std::string& name);

} // namespace Vessan
