/*
 * Fills a table of class names from a JSON file, or else from a built-in list, and looks names up
 * in it.
 */
#include "Core/Utilities/QProgInfo/ConfigMap.h"

#include <stdexcept>
#include <utility>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/JsonConfigParam.h"

namespace Vessan {

namespace {

const std::pair<const char*, const char*> kBuiltInClassNames[] = {
    {"QProg", "TavrenProgram"},
    {"QCircuit", "TavrenCircuit"},
    {"QIfProg", "TavrenQIf"},
    {"QWhileProg", "TavrenQWhile"},
    {"QMeasure", "TavrenMeasure"},
    {"QReset", "TavrenReset"},
    {"QuantumMachine", "CPUQVM"},
    {"QubitPool", "TavrenQubitPoolv2"},
    {"Qubit", "TavrenQubit"},
    {"PhysicalQubit", "TavrenPhysicalQubit"},
    {"CBit", "TavrenCBit"},
    {"CMem", "TavrenCMemv2"},
    {"QResult", "TavrenQResult"},
    {"CExpr", "TavrenCExpr"},
    {"ClassicalProg", "TavrenClassicalProg"},
};

} // namespace

ConfigMap& ConfigMap::getInstance()
{
    static ConfigMap instance("VessanConfig.json");
    return instance;
}

ConfigMap::ConfigMap(const std::string& config_file)
{
    JsonConfigParam config;
    // A table from the file replaces the built-in one as a whole: a key it leaves out is not
    // filled in from the list, and asking for it throws in operator[].
    if (config.load_config(config_file) && config.readClassNameConfig(m_config_map))
        return;
    for (const auto& entry : kBuiltInClassNames)
        m_config_map.emplace(entry.first, entry.second);
}

std::string ConfigMap::operator[](const char* name) const
{
    // Uses find because std::map's own operator[] would insert an empty name for an unknown key
    // and cannot be called on a const map.
    auto it = m_config_map.find(name);
    if (it == m_config_map.end())
        VESSAN_THROW(std::invalid_argument, "Vessan::ConfigMap::operator []", "param error");
    return it->second;
}

} // namespace Vessan
