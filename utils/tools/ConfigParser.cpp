/*
 * Reads "key = value" lines and "{ ... }" blocks into a map of text values, then refuses a
 * configuration whose values have the wrong form. A line is first normalised, then added to the
 * blocks that are open, and outside the input block also read as a key line. The mask learns
 * secrets, the values of unknown keys and unreadable lines before the first refusal of the parsed
 * text is thrown, so text shown afterwards can be masked. Faults are gathered and thrown together
 * where possible. The known keys and block readers must be in place before parsing.
 */
#include "utils/tools/ConfigParser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/SecretMask.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "Core/Utilities/Tools/Utf8Text.h"
#include "utils/tools/ChemUtils.h"

namespace Vessan {

// The same marker the mask writes, so a value hidden by printConfig looks like one hidden inside a
// longer text.
const char* const ConfigParser::kMaskedValue = SecretMask::kMasked;

namespace {

const char* const kByteOrderMark = "\xEF\xBB\xBF";
// The value of the input block, and how messages name that block.
const char* const kInputKey = "input_paras";
const char* const kInputBlockName = "init_para_type input";

// Each joiner is one character, because closing a block removes the last joiner with a single
// pop_back. A longer joiner would leave a remainder at the end of the value.
struct BlockKey {
    const char* key;
    const char* joiner;
};

const BlockKey kBlocks[] = {
    {"geoms", ","},
    {"MD_velocity", " "},
    {"circuit", "\n"},
    {"fermion", "\n"},
    {"pauli", "\n"},
    {"parameter_matrix", "\n"},
    {"hamiltonian", "\n"},
    {"qmmm_charges", " "},
    {"qmmm_charge_positions", " "},
};
// The arrays in ParseState are indexed like kBlocks, so a new table row gets its slots without
// further changes.
constexpr std::size_t kBlockCount = sizeof(kBlocks) / sizeof(kBlocks[0]);

// Lives for one parse call.
struct ParseState {
    bool open[kBlockCount] = {};
    std::string collected[kBlockCount];
    bool inputMode = false;
    std::string inputText;
    // The first key line the input block took as parameters, and a data folder among them.
    std::string swallowedKey;
    std::string swallowedDatadir;
    bool swallowedDatadirSeen = false;
    // Each block's lines, as written and as read, and those of the input block.
    std::vector<std::pair<std::string, std::string>> blockLines[kBlockCount];
    std::vector<std::pair<std::string, std::string>> inputLines;
    // The lines of the block occurrence being read, and of the block each value came from.
    std::vector<std::string> openLines[kBlockCount];
    std::vector<std::string> inputOpenLines;
    // Holds an entry only while a key's value comes from a block. A later plain "key = value" line
    // removes it, so a fault is not blamed on lines that no longer make up the value.
    std::map<std::string, std::vector<std::string>> valueLines;
    // Lines outside every block that hold no "=": no setting reads them. By number, as written.
    std::vector<std::pair<std::size_t, std::string>> unreadLines;
};

std::string removeChars(const std::string& text, const char* chars)
{
    std::string out;
    for (char c : text)
        if (std::char_traits<char>::find(chars, std::char_traits<char>::length(chars), c) == nullptr)
            out += c;
    return out;
}

// Blanks between a value and its comment separate the comment; they are not part of the value.
std::string cutComment(const std::string& line)
{
    // "charge = 0  # neutral" has its "#" at 12; the last non-blank before it is the "0" at 9, so
    // "charge = 0" remains. A line that starts with "#", or has only blanks before it, becomes
    // empty and is skipped by the caller.
    std::size_t hash = line.find('#');
    if (hash == std::string::npos)
        return line;
    std::size_t last = line.find_last_not_of(' ', hash == 0 ? std::string::npos : hash - 1);
    return hash == 0 || last == std::string::npos ? std::string() : line.substr(0, last + 1);
}

std::string normaliseLine(std::string line)
{
    line = cutComment(line);
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
        // Blanks after a line's text are invisible: "}  " still closes a block.
        std::size_t first = line.find_first_not_of(' ');
        std::size_t last = line.find_last_not_of(" \f\v");
        line = first == std::string::npos || last == std::string::npos ? std::string()
                                                                        : line.substr(first, last + 1 - first);
    } else {
        // Blanks are removed from key lines, so "active = 2, 3" becomes "active=2,3". The values
        // of datadir and basis may hold blanks that matter, as in a folder name, and lose just the
        // leading ones.
        std::string key = removeChars(line.substr(0, eq), " ");
        if (key == "datadir" || key == "basis") {
            std::string value = line.substr(eq + 1);
            std::size_t first = value.find_first_not_of(' ');
            line = key + "=" + (first == std::string::npos ? std::string() : value.substr(first));
        } else {
            line = removeChars(line, " ");
        }
    }
    // Cuts the carriage return of files with Windows line ends; it would otherwise stay part of
    // the value.
    return line.substr(0, line.find('\r'));
}

void collectBlockLines(ParseState& state, const std::string& line, ConfigValues& values)
{
    // More than one block can be open, since a block's opening line is also read as a key line
    // inside another block. A line then goes to each open block, and one "}" closes them all.
    for (std::size_t b = 0; b < kBlockCount; ++b) {
        if (!state.open[b])
            continue;
        std::string& text = state.collected[b];
        if (line == "}") {
            // Drops the joiner after the last line: "H 0 0 0" and "H 0 0 1" are collected as "H 0
            // 0 0,H 0 0 1," and stored without the final comma. An empty block has no joiner to
            // drop.
            if (!text.empty())
                text.pop_back();
            state.open[b] = false;
            // The value is stored at the closing line, so a block that is never closed leaves no
            // value behind.
            values[kBlocks[b].key] = text;
            state.valueLines[kBlocks[b].key] = state.openLines[b];
        } else {
            text += line + kBlocks[b].joiner;
            state.openLines[b].push_back(line);
        }
    }
}

int blockIndex(const std::string& key)
{
    for (std::size_t b = 0; b < kBlockCount; ++b)
        if (key == kBlocks[b].key)
            return static_cast<int>(b);
    return -1;
}

void readKeyLine(ParseState& state, const std::string& line, ConfigValues& values)
{
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // Makes "init_para_type = input {" read as "input". A lone "{" is kept, because it is what
    // marks the start of a block.
    if (value.size() > 1 && value.back() == '{')
        value.pop_back();
    int block = blockIndex(key);
    if (block >= 0 && value == "{") {
        // A repeated block replaces the earlier one instead of being glued onto it.
        if (!state.open[block]) {
            state.collected[block].clear();
            state.openLines[block].clear();
        }
        state.open[block] = true;
    } else if (key == "init_para_type" && value == "input") {
        // A new input block starts empty, so as with the other blocks the last one wins.
        state.inputMode = true;
        state.inputText.clear();
        state.inputOpenLines.clear();
        values[key] = value;
    } else if (value != "{") {
        values[key] = value;
        state.valueLines.erase(key);
    }
}

// Lines of the input block are parameters, so one with "=" suggests that the closing "}" was
// forgotten. The first such key is kept for the message, and the first data folder for the record
// of the refusal.
void noteSwallowedKey(ParseState& state, const std::string& line)
{
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    const std::string key = line.substr(0, eq);
    if (state.swallowedKey.empty())
        state.swallowedKey = key;
    if (key == "datadir" && !state.swallowedDatadirSeen) {
        state.swallowedDatadir = line.substr(eq + 1);
        state.swallowedDatadirSeen = true;
    }
}

void interpretLine(ParseState& state, const std::string& line, ConfigValues& values)
{
    // Collecting comes before the key line is read: a block opened by this line is still closed
    // here, so its opening line does not end up in its own text.
    collectBlockLines(state, line, values);
    if (state.inputMode) {
        if (line == "}") {
            state.inputMode = false;
            values["input_paras"] = state.inputText;
            state.valueLines["input_paras"] = state.inputOpenLines;
        } else {
            state.inputText += line + " ";
            state.inputOpenLines.push_back(line);
            noteSwallowedKey(state, line);
        }
        // Nothing inside the input block is read as a setting. In the other blocks, a line with
        // "=" is both block text and a key line.
        return;
    }
    readKeyLine(state, line, values);
}

// Read as nothing at the top of a file.
std::string withoutByteOrderMark(const std::string& text)
{
    // compare clips the range to the text's length, so a text shorter than three bytes is returned
    // as it is.
    return text.compare(0, 3, kByteOrderMark) == 0 ? text.substr(3) : text;
}

// Every line into the values; lines holding a NUL byte are left out.
ParseState readLines(const std::string& text, ConfigValues& values)
{
    ParseState state;
    // Empty lines are kept by this split, so that i + 1 is the line's number in the text.
    const std::vector<std::string> lines = split(text, "\n", 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& rawLine = lines[i];
        if (rawLine.empty() || rawLine.find('\0') != std::string::npos)
            continue;
        std::string line = normaliseLine(rawLine);
        if (line.empty())
            continue;
        // Worked out before the line is interpreted, so it tells whether the line stands inside a
        // block that an earlier line opened.
        bool inBlock = state.inputMode;
        for (std::size_t b = 0; b < kBlockCount; ++b) {
            inBlock = inBlock || state.open[b];
            // Unlike the collected text, these lists are not cleared when a block is repeated: a
            // line of a replaced block may hold a secret as well.
            if (state.open[b] && line != "}")
                state.blockLines[b].emplace_back(rawLine, line);
        }
        if (state.inputMode && line != "}")
            state.inputLines.emplace_back(rawLine, line);
        if (!inBlock && line.find('=') == std::string::npos && line != "}")
            state.unreadLines.emplace_back(i + 1, rawLine);
        interpretLine(state, line, values);
    }
    return state;
}

// A block line its reader cannot read may hold anything, a secret too: hidden
// like the value of an unknown key.
void learnUnreadBlockLines(const ParseState& state,
                           const std::vector<std::pair<std::string, ConfigParser::LineFault>>& readers,
                           SecretMask& mask)
{
    for (const auto& reader : readers) {
        const int block = blockIndex(reader.first);
        if (block < 0 && reader.first != kInputKey)
            continue;
        for (const auto& line : block < 0 ? state.inputLines : state.blockLines[block]) {
            // A reader returns an empty text for a line it can read; any other answer is the
            // fault, and the line is learned.
            if (reader.second(line.second).empty())
                continue;
            // Learned as written and as normalised, since either form can turn up in a message or
            // in the echoed text.
            mask.learnValue(line.first, SecretMask::Match::WholeWord);
            mask.learnValue(line.second, SecretMask::Match::WholeWord);
        }
    }
}

// A tab ends a line; the blanks and line breaks next to it go.
std::string handleTabs(const std::string& text)
{
    return text.find('\t') == std::string::npos ? text : splitAndJoin(text, "\t", "\n");
}

bool onlyWhiteFrom(const std::string& text, std::size_t pos)
{
    for (; pos < text.size(); ++pos)
        if (!isWhite(text[pos]))
            return false;
    return true;
}

std::size_t skipWhite(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && isWhite(text[pos]))
        ++pos;
    return pos;
}

std::size_t skipDigits(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    // Returns pos itself when no digit stands there; the callers compare the two to tell "no
    // digits" from a number.
    return pos;
}

// End of a decimal floating number starting at pos, or npos when there is none.
std::size_t floatingNumberEnd(const std::string& text, std::size_t pos)
{
    // "-2.5e3" shows the steps: the sign moves pos to 1, the integer digits end at 2, the fraction
    // at 4 and the exponent at 6, which is returned.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    std::size_t digitsEnd = skipDigits(text, pos);
    bool digits = digitsEnd > pos;
    pos = digitsEnd;
    if (pos < text.size() && text[pos] == '.') {
        std::size_t fractionEnd = skipDigits(text, pos + 1);
        // Digits on one side of the point are enough, so "1." and ".5" pass while "." fails.
        digits = digits || fractionEnd > pos + 1;
        pos = fractionEnd;
    }
    if (!digits)
        return std::string::npos;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t exp = pos + 1;
        if (exp < text.size() && (text[exp] == '+' || text[exp] == '-'))
            ++exp;
        std::size_t expEnd = skipDigits(text, exp);
        // An "e" without digits spoils the whole number: "1e" gives npos and not the end of the
        // "1".
        if (expEnd == exp)
            return std::string::npos;
        pos = expEnd;
    }
    return pos;
}

template <typename Test>
bool allPiecesPass(const std::string& text, const std::string& separator, Test test)
{
    // Empty pieces are dropped by the split, so "1,,2" passes, and so does a text made of
    // separators alone, for which the loop has nothing to test.
    for (const auto& piece : split(text, separator, 1))
        if (!test(piece))
            return false;
    return true;
}

const char* const kIntegerKeys[] = {"charge", "spin", "nfrozen", "slices", "iters", "fcalls", "MD_step_number",
                                    "shots", "shots_number", "diis_n", "scf_iter_max_num", "pso_cmax", "pso_n",
                                    "pso_repeatn", "pso_seed"};
const char* const kDoubleKeys[] = {"learning_rate", "xatol", "fatol", "MD_step_size", "MD_delta_r", "t_gate",
                                   "diis_thre", "mix_scf", "scf_iter_threshold", "pso_alpha", "pso_alphae",
                                   "pso_c1", "pso_c2", "pso_canzhao", "pso_canzhaoeps", "pso_deltap", "pso_glr",
                                   "pso_nearenough", "pso_thres", "pso_thresf", "pso_we", "pso_wi"};
const char* const kIntegerListKeys[][2] = {{"PES_atoms", ","}, {"active", ","}};
// The separators of input_paras and MD_velocity must match the blanks with which their block lines
// are joined.
const char* const kDoubleListKeys[][2] = {
    {"PES_values", ","}, {"input_paras", " "}, {"MD_velocity", " "}, {"probability", ","}};
const char* const kFlagKeys[] = {"chip_amend", "chip_circuit_opt", "chip_mapping", "dft_only", "print_iters",
                                 "print_out", "show_circuit", "restricted", "cutoff", "pure", "local", "reorder",
                                 "bohr", "PES_fast_generation", "restore", "exp_inverse", "show_geom", "print_all",
                                 "hamiltonian_only", "mixing_decay", "PES_radian", "adapt_test",
                                 "adapt_grad_batch", "chip_log", "delete_similar"};

template <typename T, std::size_t N>
constexpr std::size_t countOf(const T (&)[N])
{
    return N;
}

} // namespace

void ConfigParser::readFile(const std::string& path)
{
    m_fileName = path;
    const std::string raw = withoutByteOrderMark(readWholeFile(path));
    m_echo << "\n" << "read configures from the file " << toValidUtf8(path) << "\n";
    // The text as it was in the file goes along, because splitting at tabs changes line numbers
    // and can part a key from its value.
    parseText(handleTabs(raw), raw);
}

std::string ConfigParser::readWholeFile(const std::string& path)
{
    // fopen takes a C string and would stop at the NUL, opening a file with a shorter name.
    if (path.find('\0') != std::string::npos)
        throw std::runtime_error("ERROR: the configuration file name holds a NUL byte");
    const std::string missing = "The file " + path + " was not found!!!\n";
    // Binary mode keeps the bytes as they are, and the pointer closes the file on each way out,
    // exceptions included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(utf8ToAnsi(path).c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error(missing);
    std::string text;
    char buffer[65536];
    std::size_t got;
    // The count is passed to append, so NUL bytes stay in the text and parseText can refuse them.
    while ((got = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0)
        text.append(buffer, got);
    // A directory or an unreadable device opens but cannot be read.
    if (std::ferror(file.get()))
        throw std::runtime_error(missing);
    return text;
}

void ConfigParser::parse(const std::string& text)
{
    const std::string read = withoutByteOrderMark(text);
    // Tabs are not split here, so both texts are the same and the line numbers noted are those of
    // the text given.
    parseText(read, read);
}

void ConfigParser::learnSecrets(const std::string& text, const std::string& raw)
{
    m_unknown.clear();
    // Without a list of known keys no key counts as unknown, and just the secret key names decide
    // what is hidden.
    if (!m_known.empty())
        for (const auto& entry : m_values)
            if (std::find(m_known.begin(), m_known.end(), entry.first) == m_known.end())
                m_unknown.push_back(entry.first);
    // The binary searches below and in printConfig need this order.
    std::sort(m_unknown.begin(), m_unknown.end());
    m_mask.hideKeys(m_unknown);
    // Masked before the tabs are handled too: a tab may separate the key from its value.
    m_mask.learn(raw);
    m_mask.learn(text);
    // The values as read, too (blanks removed, comments cut).
    for (const auto& entry : m_values) {
        if (isSecretKeyName(entry.first))
            m_mask.learnValue(entry.second);
        else if (std::binary_search(m_unknown.begin(), m_unknown.end(), entry.first))
            m_mask.learnValue(entry.second, SecretMask::Match::WholeWord);
    }
}

void ConfigParser::parseText(const std::string& text, const std::string& raw)
{
    // The other lines still name the data folder, where a refusal is recorded.
    const ParseState state = readLines(text, m_values);
    m_blockLines = state.valueLines;
    learnSecrets(text, raw);
    learnUnreadBlockLines(state, m_blockReaders, m_mask);
    // Like an unknown key's value: unused, so hidden (a header line may carry a token).
    m_unreadLines.clear();
    for (const auto& unread : state.unreadLines) {
        m_mask.learnValue(unread.second, SecretMask::Match::WholeWord);
        // Where tabs split a line, the numbers of the text read are not the file's.
        m_unreadLines.push_back(raw == text ? unread.first : 0);
    }
    // A NUL byte would cut every path and name made from a value at that byte.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        throw std::runtime_error("ERROR: the configuration holds a NUL byte (line " +
                                 std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n')) +
                                 "): no value may hold one");
    }
    // Shown in the log and the report, which are UTF-8 text.
    m_text = toValidUtf8(raw == text ? m_mask.text(text) : m_mask.text(handleTabs(m_mask.text(raw))));
    // A block without its "}" would swallow the rest of the file unseen.
    std::string unclosed;
    // Each open block adds its own message, so one run shows all of them.
    for (std::size_t b = 0; b < kBlockCount; ++b)
        if (state.open[b])
            unclosed += std::string("ERROR: the block ") + kBlocks[b].key + " = { is not closed by a line }\n";
    // "init_para_type = input" as the last line opens a block that swallowed nothing.
    if (state.inputMode && !state.inputText.empty())
        unclosed += "ERROR: the block init_para_type = input { is not closed by a line }\n";
    if (!state.swallowedKey.empty()) {
        // Always a refusal: the parameters cannot read. The folder it names takes the record.
        if (!state.inputMode)
                unclosed += "ERROR: the block init_para_type = input { took the line of the key " + state.swallowedKey +
                        " as parameters: is its closing line } missing?\n";
        // A data folder set outside the block goes before the swallowed one.
        if (state.swallowedDatadirSeen && m_values.find("datadir") == m_values.end())
            m_values["datadir"] = state.swallowedDatadir;
    }
    try {
        checkTypes();
    } catch (const std::runtime_error& error) {
        // Puts the unclosed blocks in front of the type faults, since a missing "}" is often what
        // caused them; without this the type check's exception would hide them.
        throw std::runtime_error(unclosed + error.what());
    }
    if (!unclosed.empty())
        throw std::runtime_error(unclosed);
}

void ConfigParser::checkKinds(const char* const* keys, std::size_t count, bool (*test)(const std::string&),
                              const char* suffix)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The index operator adds an empty entry for a missing key, so after the check lookup
        // finds such a key with an empty text. An empty value passes, as a setting that was not
        // given.
        const std::string& value = m_values[keys[i]];
        if (!value.empty() && !test(value))
            m_messages += std::string(keys[i]) + suffix + "\n";
    }
}

void ConfigParser::checkLists(const char* const (*keys)[2], std::size_t count,
                              bool (*test)(const std::string&, const std::string&), const char* suffix)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::string key = keys[i][0];
        const std::string& value = m_values[key];
        if (value.empty() || test(value, keys[i][1]))
            continue;
        const std::string name = key == kInputKey ? std::string(kInputBlockName) : key;
        const std::string unread = unreadLineOfBlock(key, name);
        // A message that names the unreadable line is preferred; the general one is used when the
        // value did not come from a block or the key has no reader.
        m_messages += (unread.empty() ? name + suffix : unread) + "\n";
    }
}

std::string ConfigParser::unreadLineOfBlock(const std::string& key, const std::string& name) const
{
    const auto lines = m_blockLines.find(key);
    if (lines == m_blockLines.end())
        return {};
    for (const auto& reader : m_blockReaders)
        if (reader.first == key)
            return unreadBlockLine(name, lines->second, reader.second);
    return {};
}

const std::vector<std::string>& ConfigParser::blockLines(const std::string& key) const
{
    // A shared empty list, so that a reference can be returned for an unknown key too. A reference
    // to a found list holds until the next parse replaces m_blockLines.
    static const std::vector<std::string> kNone;
    const auto found = m_blockLines.find(key);
    return found == m_blockLines.end() ? kNone : found->second;
}

void ConfigParser::checkTypes()
{
    // The five checks add to one text and the exception comes after the last, so the user sees the
    // faults of all keys at once.
    m_messages.clear();
    checkKinds(kIntegerKeys, countOf(kIntegerKeys), &isInteger, " should be an integer number");
    checkKinds(kDoubleKeys, countOf(kDoubleKeys), &isDouble, " should be a floating number");
    checkLists(kIntegerListKeys, countOf(kIntegerListKeys), &isIntegerArray, " should be an integer number array");
    checkLists(kDoubleListKeys, countOf(kDoubleListKeys), &isDoubleArray, " should be a floating number array");
    checkKinds(kFlagKeys, countOf(kFlagKeys), &isTrueFalse, " should be T or F");
    if (!m_messages.empty())
        throw std::runtime_error(m_messages);
}

void ConfigParser::printConfig()
{
    m_echo << "#### Zarnex Configurations ####\n";
    for (const auto& entry : m_values) {
        const bool hidden = isSecretKeyName(entry.first) ||
                            std::binary_search(m_unknown.begin(), m_unknown.end(), entry.first);
        // An empty secret is printed as empty, which shows that it was not set.
        const bool secret = hidden && !entry.second.empty();
        // A key line inside another key's block is part of that key's value.
        const std::string shown = secret ? std::string(kMaskedValue) : m_mask.text(utf8ToAnsi(entry.second));
        m_echo << toValidUtf8(m_mask.message(entry.first)) << " = " << toValidUtf8(shown) << "\n";
    }
    m_echo << "#### Zarnex Configurations end####\n";
}

std::string& ConfigParser::getValue(const std::string& key)
{
    // Adds an empty entry when the key is missing; lookup tells the two cases apart and adds
    // nothing.
    return m_values[key];
}

bool ConfigParser::lookup(const std::string& key, std::string& value) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return false;
    value = it->second;
    return true;
}

bool ConfigParser::isInteger(const std::string& text)
{
    std::size_t pos = skipWhite(text);
    bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    std::size_t end = skipDigits(text, pos);
    if (end == pos || !onlyWhiteFrom(text, end))
        return false;
    long long magnitude = 0;
    for (std::size_t i = pos; i < end; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Leaving at the first excess keeps the sum small: it is at most 2147483648 before each
        // multiplication by 10, which long long holds for any number of digits.
        if (magnitude > 2147483648LL)
            return false;
    }
    // The negative range of a 32-bit int reaches one further: "-2147483648" passes and
    // "2147483648" does not.
    return negative || magnitude <= 2147483647LL;
}

bool ConfigParser::isDouble(const std::string& text)
{
    std::size_t start = skipWhite(text);
    // The form is checked before the conversion because strtod also reads "nan", "inf" and
    // hexadecimal numbers, which are refused here.
    std::size_t end = floatingNumberEnd(text, start);
    if (end == std::string::npos || !onlyWhiteFrom(text, end))
        return false;
    // A number of valid form can still be too large: "1e999" becomes infinity and is refused.
    return std::isfinite(cLocaleStrtod(text.c_str() + start, nullptr));
}

bool ConfigParser::isIntegerArray(const std::string& text, const std::string& separator)
{
    return allPiecesPass(text, separator, &isInteger);
}

bool ConfigParser::isDoubleArray(const std::string& text, const std::string& separator)
{
    return allPiecesPass(text, separator, &isDouble);
}

bool ConfigParser::isTrueFalse(const std::string& text)
{
    // Exactly one capital letter; "t", "true" and "1" are refused.
    return text == "T" || text == "F";
}

} // namespace Vessan
