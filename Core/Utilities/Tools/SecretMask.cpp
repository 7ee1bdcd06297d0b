#include "Core/Utilities/Tools/SecretMask.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "Core/Utilities/Tools/StringUtils.h"

namespace Vessan {

const char* const SecretMask::kMasked = "********";

namespace {

const char* const kSecretWords[] = {"key", "token", "secret", "password"};
// Shorter values would mask ordinary numbers and words all over the text.
const std::size_t kShortestLearnt = 4;

// A value a line rule found; hidden ones belong to keys no setting knows.
struct FoundSecret {
    std::string value;
    bool hidden;
};
using FoundSecrets = std::vector<FoundSecret>;

std::string withoutWhite(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (!isWhite(c))
            out += c;
    return out;
}

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The line from `from` on replaced by the mask, its leading blanks and a final "\r" kept.
std::string maskedTail(const std::string& line, std::size_t from)
{
    std::size_t first = from;
    while (first < line.size() && isWhite(line[first]))
        ++first;
    if (first >= line.size())
        return line;
    const bool cr = line.back() == '\r';
    return line.substr(0, first) + SecretMask::kMasked + (cr ? "\r" : "");
}

bool isSchemeChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool endsUrl(char c)
{
    return isWhite(c) || std::strchr("\"'<>`", c) != nullptr;
}

// The pieces of url[from, end) split at "&" and ";", each value masked: the text
// after "=", or the whole piece where it has none and bare is set.
std::string maskPairs(const std::string& url, std::size_t from, std::size_t end, bool bare,
                      std::vector<std::string>* found)
{
    std::string out;
    std::size_t pos = from;
    while (pos <= end) {
        const std::size_t stop = std::min(url.find_first_of("&;", pos), end);
        const std::string piece = url.substr(pos, stop - pos);
        const std::size_t eq = piece.find('=');
        const std::size_t valueStart = eq == std::string::npos ? (bare ? 0 : piece.size()) : eq + 1;
        if (valueStart < piece.size()) {
            if (found)
                found->push_back(piece.substr(valueStart));
            out += piece.substr(0, valueStart) + SecretMask::kMasked;
        } else {
            out += piece;
        }
        if (stop < end)
            out += url[stop];
        pos = stop + 1;
    }
    return out;
}

// One URL (from its "//" on): user information, query values and the values of
// key=value pairs in the fragment (where tokens are handed to pages) masked.
std::string maskUrl(const std::string& url, std::vector<std::string>* found)
{
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", 2), url.size());
    std::string out = url.substr(0, 2);
    const std::string authority = url.substr(2, authorityEnd - 2);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos && at > 0) {
        if (found)
            found->push_back(authority.substr(0, at));
        out += SecretMask::kMasked + authority.substr(at);
    } else {
        out += authority;
    }
    const std::size_t fragment = std::min(url.find('#', authorityEnd), url.size());
    const std::size_t query = std::min(url.find('?', authorityEnd), fragment);
    out += url.substr(authorityEnd, std::min(query + 1, fragment) - authorityEnd);
    if (query < fragment)
        out += maskPairs(url, query + 1, fragment, true, found);
    if (fragment == url.size())
        return out;
    return out + "#" + maskPairs(url, fragment + 1, url.size(), false, found);
}

// What a secret line leaves to the lines after it.
struct SecretLineState {
    bool inBlock = false;
    bool nextBareLine = false;
};

bool isHiddenKey(const std::vector<std::string>& hidden, const std::string& key)
{
    return std::find(hidden.begin(), hidden.end(), withoutWhite(key)) != hidden.end();
}

// The line with its secret value masked (the value is appended to found), by
// the rules: the first "=" or ":" after a secret key name starts the value; a
// line without either separates its key by blanks; an empty value masks the
// next line that has no separator; "{" masks the lines up to "}". A hidden
// key's value starts after its "=", as the configuration reader reads it.
std::string maskSecretLine(SecretLineState& state, const std::string& line, const std::vector<std::string>& hidden,
                           FoundSecrets& found)
{
    const std::string bare = withoutWhite(line);
    if (state.inBlock) {
        if (!bare.empty() && bare[0] == '}') {
            state.inBlock = false;
            return line;
        }
        if (bare.empty())
            return line;
        found.push_back({trim(line), false});
        return maskedTail(line, 0);
    }
    const std::size_t firstSeparator = line.find_first_of("=:");
    if (state.nextBareLine && !bare.empty()) {
        state.nextBareLine = false;
        if (firstSeparator == std::string::npos) {
            found.push_back({trim(line), false});
            return maskedTail(line, 0);
        }
    }
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && !isSecretKeyName(line.substr(0, eq)) && isHiddenKey(hidden, line.substr(0, eq))) {
        const std::string value = trim(line.substr(eq + 1));
        if (!value.empty())
            found.push_back({value, true});
        return maskedTail(line, eq + 1);
    }
    if (firstSeparator == std::string::npos) {
        std::size_t start = 0;
        while (start < line.size() && isWhite(line[start]))
            ++start;
        std::size_t gap = start;
        while (gap < line.size() && !isWhite(line[gap]))
            ++gap;
        if (gap >= line.size() || !isSecretKeyName(line.substr(start, gap - start)))
            return line;
        const std::string value = trim(line.substr(gap));
        if (!value.empty())
            found.push_back({value, false});
        return maskedTail(line, gap);
    }
    std::size_t segment = 0;
    for (std::size_t sep = firstSeparator; sep != std::string::npos; sep = line.find_first_of("=:", sep + 1)) {
        if (!isSecretKeyName(line.substr(segment, sep - segment))) {
            segment = sep + 1;
            continue;
        }
        const std::string value = trim(line.substr(sep + 1));
        if (value.empty())
            state.nextBareLine = true;
        else if (value == "{")
            state.inBlock = true;
        else
            found.push_back({value, false});
        return maskedTail(line, sep + 1);
    }
    return line;
}

// Each line through the line rules, then through the URL rule.
std::string maskSecretLines(const std::string& text, const std::vector<std::string>& hidden, FoundSecrets& found)
{
    SecretLineState state;
    std::string out;
    std::vector<std::string> inUrls;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t stop = std::min(text.find('\n', pos), text.size());
        out += maskUrls(maskSecretLine(state, text.substr(pos, stop - pos), hidden, found), &inUrls);
        if (stop < text.size())
            out += '\n';
        pos = stop + 1;
    }
    for (const std::string& value : inUrls)
        found.push_back({value, false});
    return out;
}

// Index after the JSON string that opens at `open` (its closing quote), or the text's end.
std::size_t jsonStringEnd(const std::string& text, std::size_t open)
{
    for (std::size_t pos = open + 1; pos < text.size(); ++pos) {
        if (text[pos] == '\\')
            ++pos;
        else if (text[pos] == '"')
            return pos + 1;
    }
    return text.size();
}

// Index after the JSON value that starts at `start`: a string, an object or
// array with everything nested in it, or a scalar up to the next delimiter.
std::size_t jsonValueEnd(const std::string& text, std::size_t start)
{
    if (start >= text.size())
        return start;
    if (text[start] == '"')
        return jsonStringEnd(text, start);
    if (text[start] != '{' && text[start] != '[') {
        std::size_t pos = start;
        while (pos < text.size() && !isWhite(text[pos]) && std::strchr(",}]", text[pos]) == nullptr)
            ++pos;
        return pos;
    }
    int depth = 0;
    for (std::size_t pos = start; pos < text.size();) {
        const char c = text[pos];
        if (c == '"') {
            pos = jsonStringEnd(text, pos);
            continue;
        }
        depth += (c == '{' || c == '[') ? 1 : (c == '}' || c == ']') ? -1 : 0;
        ++pos;
        if (depth == 0)
            return pos;
    }
    return text.size();
}

std::size_t skipWhiteFrom(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && isWhite(text[pos]))
        ++pos;
    return pos;
}

// Occurrences of the folded value in the text (compared in lower case) masked;
// a whole-word value only where no letter, digit or "_" touches it.
std::string maskOccurrences(const std::string& text, const SecretMask::Learnt& value)
{
    const std::string folded = toLower(text);
    const std::size_t size = value.folded.size();
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = folded.find(value.folded); at != std::string::npos; at = folded.find(value.folded, at + 1)) {
        if (at < done)
            continue;
        const bool whole = (at == 0 || !isWordChar(text[at - 1])) &&
                           (at + size == text.size() || !isWordChar(text[at + size]));
        if (value.match == SecretMask::Match::WholeWord && !whole)
            continue;
        out += text.substr(done, at - done) + SecretMask::kMasked;
        done = at + size;
    }
    return done == 0 ? text : out + text.substr(done);
}

} // namespace

bool isSecretKeyName(const std::string& key)
{
    const std::string name = toLower(withoutWhite(key));
    for (const char* word : kSecretWords)
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

std::string unreadBlockLine(const std::string& block, const std::vector<std::string>& lines, BlockLineFault fault)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string why = fault(lines[i]);
        if (!why.empty())
            return "ERROR: line " + std::to_string(i + 1) + " of the " + block + " block \"" + SecretMask::kMasked +
                   "\" cannot be read: " + why;
    }
    return {};
}

void refuseUnreadBlockLine(const std::string& block, const std::vector<std::string>& lines, BlockLineFault fault)
{
    const std::string refusal = unreadBlockLine(block, lines, fault);
    if (!refusal.empty())
        throw std::runtime_error(refusal);
}

std::string maskUrls(const std::string& text, std::vector<std::string>* found)
{
    std::string out;
    std::size_t done = 0;
    for (std::size_t mark = text.find("://"); mark != std::string::npos; mark = text.find("://", mark + 3)) {
        if (mark < done)
            continue;
        std::size_t scheme = mark;
        while (scheme > done && isSchemeChar(text[scheme - 1]))
            --scheme;
        if (scheme == mark)
            continue;
        std::size_t end = mark + 3;
        while (end < text.size() && !endsUrl(text[end]))
            ++end;
        out += text.substr(done, mark + 1 - done) + maskUrl(text.substr(mark + 1, end - mark - 1), found);
        done = end;
    }
    return out + text.substr(std::min(done, text.size()));
}

void SecretMask::hideKeys(const std::vector<std::string>& keys)
{
    for (const std::string& key : keys)
        m_hiddenKeys.push_back(withoutWhite(key));
}

void SecretMask::learnValue(const std::string& value, Match match)
{
    // A value is also seen with its blanks removed, as the parser keeps it.
    for (const std::string& form : {trim(value), withoutWhite(value)}) {
        if (form.size() < kShortestLearnt || form == kMasked)
            continue;
        const std::string folded = toLower(form);
        auto known = std::find_if(m_values.begin(), m_values.end(),
                                  [&folded](const Learnt& learnt) { return learnt.folded == folded; });
        if (known == m_values.end())
            m_values.push_back({folded, match});
        else if (match == Match::Anywhere)
            known->match = match; // a secret is masked wherever it stands
    }
    // Longest first: a value holding another is masked whole.
    std::stable_sort(m_values.begin(), m_values.end(),
                     [](const Learnt& a, const Learnt& b) { return a.folded.size() > b.folded.size(); });
}

void SecretMask::learn(const std::string& configuration)
{
    FoundSecrets found;
    maskSecretLines(configuration, m_hiddenKeys, found);
    for (const FoundSecret& secret : found)
        learnValue(secret.value, secret.hidden ? Match::WholeWord : Match::Anywhere);
}

std::string SecretMask::maskLearnt(std::string text) const
{
    for (const Learnt& value : m_values)
        text = maskOccurrences(text, value);
    return text;
}

std::string SecretMask::text(const std::string& configuration) const
{
    FoundSecrets found;
    return maskLearnt(maskSecretLines(configuration, m_hiddenKeys, found));
}

std::string SecretMask::message(const std::string& text) const
{
    return maskLearnt(maskUrls(text));
}

std::string SecretMask::json(const std::string& text) const
{
    // A secret member's value is masked also where it shows up elsewhere in the text.
    SecretMask mask = *this;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '"') {
            out += text[pos++];
            continue;
        }
        const std::size_t end = jsonStringEnd(text, pos);
        const std::string name = text.substr(pos, end - pos);
        out += name;
        pos = end;
        const std::size_t colon = skipWhiteFrom(text, pos);
        if (colon >= text.size() || text[colon] != ':' || !isSecretKeyName(name))
            continue;
        const std::size_t value = skipWhiteFrom(text, colon + 1);
        const std::size_t valueEnd = std::max(jsonValueEnd(text, value), value);
        const bool quoted = value < text.size() && text[value] == '"';
        if (quoted && valueEnd >= value + 2)
            mask.learnValue(text.substr(value + 1, valueEnd - value - 2));
        out += text.substr(pos, value - pos) + (quoted ? "\"" + std::string(kMasked) + "\"" : std::string(kMasked));
        pos = valueEnd;
    }
    return mask.message(out);
}

} // namespace Vessan
