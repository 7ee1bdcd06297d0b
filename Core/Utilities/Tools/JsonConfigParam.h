#pragma once
// Reader of the framework's JSON configuration: the class-name table and the
// gate set, from a ".json" file or from JSON text.
#include <cstdint>
#include <map>
#include <string>

#include <rapidjson/document.h>

#include "Core/Foundation/GateType.h"

namespace Vessan {

class JsonConfigParam
{
public:
    JsonConfigParam() = default;
    // Loads the file or text (up to its first NUL); keeps the result as the loaded flag.
    explicit JsonConfigParam(const std::string& config);

    // False for a text shorter than 6 characters or a file that cannot be
    // opened; a text that is not JSON of the expected shape throws run_fail.
    bool load_config(std::string config);
    // False without "ClassNameConfig"; an existing key keeps its first value.
    bool readClassNameConfig(std::map<std::string, std::string>& class_names);
    // Empties the map; false without "QGate" or its "SingleGate".
    bool readGateConfig(std::map<GateType, std::int64_t>& gates);
    // The file's gate set when loaded, otherwise the built-in one.
    bool gateConfigOrDefault(std::map<GateType, std::int64_t>& gates);

private:
    rapidjson::Document m_doc;
    std::string m_json;
    bool m_loaded = false;
};

} // namespace Vessan
