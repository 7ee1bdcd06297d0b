#pragma once
// Reader of a configuration file: one "key = value" per line, "#" comments,
// multi-line blocks for the block keys, and the initial-parameter input block.
// Values stay text; the settings readers turn them into numbers and flags.
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/Utilities/Tools/SecretMask.h"

namespace Vessan {

using ConfigValues = std::unordered_map<std::string, std::string>;

class ConfigParser
{
public:
    ConfigParser() = default;

    // The keys some setting reads: the values of all others are hidden like
    // secrets' (the run does not use them). Without a list no key is hidden.
    void setKnownKeys(std::vector<std::string> keys) { m_known = std::move(keys); }
    // The keys read that are not known, in order; empty without a list.
    const std::vector<std::string>& unknownKeys() const { return m_unknown; }
    // The lines outside every block that hold no "=", which no setting reads, by
    // number in the file (0 where tabs split the file's lines); their text is hidden.
    const std::vector<std::size_t>& unreadLines() const { return m_unreadLines; }
    // Why a line of a block cannot be read, or an empty text.
    using LineFault = BlockLineFault;
    // The lines of the block that the reader refuses are hidden like secrets,
    // and a typed check that refuses the block's value names the first of them
    // (by its number) instead. The input block's key is "input_paras".
    void setBlockReader(const std::string& block, LineFault fault) { m_blockReaders.emplace_back(block, fault); }
    // The lines, as read, of the block the key's value came from; none when
    // the value came from a key line or is absent.
    const std::vector<std::string>& blockLines(const std::string& key) const;

    // Reads and parses the file; throws std::runtime_error when it cannot be
    // read or when the typed checks fail.
    void readFile(const std::string& path);
    // Throws std::runtime_error "The file <path> was not found!!!\n".
    static std::string readWholeFile(const std::string& path);
    void parse(const std::string& text);
    void checkTypes();
    // Appends the "#### Zarnex Configurations ####" block to the echo.
    void printConfig();

    // Value of a key; an absent key is inserted with an empty value.
    std::string& getValue(const std::string& key);
    // False, without inserting, when the key is absent.
    bool lookup(const std::string& key, std::string& value) const;
    ConfigValues& getValues() { return m_values; }
    const ConfigValues& getValues() const { return m_values; }
    // The configuration text as parsed, with its secrets masked.
    const std::string& getText() const { return m_text; }
    const std::string& getFileName() const { return m_fileName; }
    std::string getEcho() const { return m_echo.str(); }
    // The secrets of the text read, for every other place that shows it.
    const SecretMask& secretMask() const { return m_mask; }

    static bool isInteger(const std::string& text);
    static bool isDouble(const std::string& text);
    static bool isIntegerArray(const std::string& text, const std::string& separator);
    static bool isDoubleArray(const std::string& text, const std::string& separator);
    static bool isTrueFalse(const std::string& text);

    // Shown in place of a secret value in every echo of the configuration.
    static const char* const kMaskedValue;

private:
    // Parses the text; raw is the text as read, before its tabs were handled.
    void parseText(const std::string& text, const std::string& raw);
    // The mask learns the secrets of both forms and the values of the unknown keys.
    void learnSecrets(const std::string& text, const std::string& raw);
    void checkKinds(const char* const* keys, std::size_t count, bool (*test)(const std::string&),
                    const char* suffix);
    void checkLists(const char* const (*keys)[2], std::size_t count,
                    bool (*test)(const std::string&, const std::string&), const char* suffix);
    // The refusal of the first line of the key's block that its reader refuses, or "".
    std::string unreadLineOfBlock(const std::string& key, const std::string& name) const;

    ConfigValues m_values;
    std::ostringstream m_echo;
    std::string m_text;
    std::string m_fileName;
    std::string m_messages;
    SecretMask m_mask;
    std::vector<std::string> m_known;
    std::vector<std::string> m_unknown;
    std::vector<std::size_t> m_unreadLines;
    std::vector<std::pair<std::string, LineFault>> m_blockReaders;
    std::map<std::string, std::vector<std::string>> m_blockLines;
};

} // namespace Vessan
