/*
 * Parses configuration text, given directly or read from a file, into a JSON document and copies
 * two tables out of it. load_config checks the document's shape once, so the readers can use
 * rapidjson's typed accessors without testing types again. Text that fails to parse or has the
 * wrong shape leaves a null document, on which both readers return false. The constructor records
 * load_config's result, and gateConfigOrDefault uses that flag to choose between the document and
 * a built-in gate set.
 */
#include "Core/Utilities/Tools/JsonConfigParam.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "Core/Utilities/Tools/TransformQGateType.h"

namespace Vessan {

namespace {

const char* const kParseError = "Error: failed to parse the config file.";

[[noreturn]] void parseFailure()
{
    VESSAN_THROW(run_fail, "Vessan::JsonConfigParam::load_config", kParseError);
}

// The first member of each gate object, if there is one, must be a 64-bit integer, because
// readGateSection reads that member alone. {"H": {"t": 1}} and {"H": {}} pass, {"H": {"t": 1.5}}
// does not.
bool isGateSection(const rapidjson::Value& section)
{
    if (!section.IsObject())
        return false;
    for (const auto& gate : section.GetObject()) {
        if (!gate.value.IsObject())
            return false;
        auto first = gate.value.MemberBegin();
        if (first != gate.value.MemberEnd() && !first->value.IsInt64())
            return false;
    }
    return true;
}

// The shapes the readers rely on; anything else is refused as unparsable
// instead of reaching the reader's unchecked accessors.
bool hasExpectedShape(const rapidjson::Document& doc)
{
    if (!doc.IsObject())
        return false;
    auto names = doc.FindMember("ClassNameConfig");
    if (names != doc.MemberEnd()) {
        if (!names->value.IsObject())
            return false;
        for (const auto& entry : names->value.GetObject())
            if (!entry.value.IsString())
                return false;
    }
    auto gates = doc.FindMember("QGate");
    if (gates == doc.MemberEnd())
        return true;
    if (!gates->value.IsObject())
        return false;
    for (const char* key : {"SingleGate", "DoubleGate"}) {
        auto section = gates->value.FindMember(key);
        if (section != gates->value.MemberEnd() && !isGateSection(section->value))
            return false;
    }
    return true;
}

// emplace keeps a value already stored, so a gate type met twice, in one section or across both,
// keeps the first value read.
void readGateSection(const rapidjson::Value& section, std::map<GateType, std::int64_t>& gates)
{
    for (const auto& gate : section.GetObject()) {
        GateType type = TransformQGateType::getInstance()[gate.name.GetString()];
        // Only the first member counts; an empty object adds nothing.
        auto first = gate.value.MemberBegin();
        if (first != gate.value.MemberEnd())
            gates.emplace(type, first->value.GetInt64());
    }
}

} // namespace

JsonConfigParam::JsonConfigParam(const std::string& config)
{
    // A false result still gives a usable object that falls back to the built-in gates; a parse
    // failure leaves the constructor as an exception.
    m_loaded = load_config(config);
}

bool JsonConfigParam::load_config(std::string config)
{
    // Cutting at the first NUL comes first, so that the length test, the suffix test and the
    // parser all see the same text.
    config = config.c_str();
    // Six characters leave room for a name before ".json" and keep size() - 5 below from wrapping
    // around.
    if (config.size() < 6)
        return false;
    if (toLower(config.substr(config.size() - 5)) == ".json") {
        std::ifstream file(config);
        if (!file.is_open())
            return false;
        std::ostringstream content;
        content << file.rdbuf();
        m_json = content.str();
    } else {
        m_json = std::move(config);
    }
    m_doc.Parse(m_json.c_str());
    if (m_doc.HasParseError() || !hasExpectedShape(m_doc)) {
        m_doc.SetNull();
        parseFailure();
    }
    return true;
}

bool JsonConfigParam::readClassNameConfig(std::map<std::string, std::string>& class_names)
{
    if (!m_doc.IsObject())
        return false;
    auto names = m_doc.FindMember("ClassNameConfig");
    if (names == m_doc.MemberEnd())
        return false;
    for (const auto& entry : names->value.GetObject())
        class_names.emplace(entry.name.GetString(), entry.value.GetString());
    return true;
}

bool JsonConfigParam::readGateConfig(std::map<GateType, std::int64_t>& gates)
{
    gates.clear();
    if (!m_doc.IsObject())
        return false;
    auto root = m_doc.FindMember("QGate");
    if (root == m_doc.MemberEnd())
        return false;
    auto single = root->value.FindMember("SingleGate");
    if (single == root->value.MemberEnd())
        return false;
    readGateSection(single->value, gates);
    auto pair = root->value.FindMember("DoubleGate");
    if (pair != root->value.MemberEnd())
        readGateSection(pair->value, gates);
    return true;
}

bool JsonConfigParam::gateConfigOrDefault(std::map<GateType, std::int64_t>& gates)
{
    if (m_loaded)
        return readGateConfig(gates);
    // This path does not clear the map, so a value the caller already holds for one of these gates
    // stays.
    auto& names = TransformQGateType::getInstance();
    for (const char* name : {"RX", "RY", "RZ", "X1", "H", "S", "U3"})
        gates.emplace(names[name], 1);
    for (const char* name : {"CNOT", "CZ", "ISWAP"})
        gates.emplace(names[name], 2);
    return true;
}

} // namespace Vessan
