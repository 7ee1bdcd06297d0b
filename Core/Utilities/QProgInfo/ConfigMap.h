#pragma once
// The class-name table: for each component interface ("QProg", "QCircuit",
// "CBit", ...) the implementation class its factory makes.
#include <map>
#include <string>

namespace Vessan {

class ConfigMap
{
public:
    // Built on first use from "VessanConfig.json" in the current directory
    // (the name is case-sensitive); a construction that throws is tried again
    // on the next call.
    static ConfigMap& getInstance();

    // The table of the file's "ClassNameConfig" when it has one, otherwise
    // the built-in table. A malformed file throws run_fail.
    explicit ConfigMap(const std::string& config_file);

    // A missing key throws std::invalid_argument "param error".
    std::string operator[](const char* name) const;

private:
    std::map<std::string, std::string> m_config_map;
};

} // namespace Vessan
