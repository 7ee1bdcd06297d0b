/*
 * Masks secret values in configuration text and messages. Text is cut into lines, each passing
 * through the key rules and then the URL rule, while the raw values that were masked are collected
 * in a list. Learning a configuration keeps only that list, lower-cased and sorted in the shared
 * value store, and discards the masked text. Later calls mask by rule first and then replace
 * stored values wherever they recur, so a value quoted away from its key is caught only if its
 * configuration was learnt beforehand.
 */
#include "utils/tools/SecretMask.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Vessan {

const char* const SecretMask::kMasked = "********";

namespace {

const char* const kWhite = " \f\n\r\t\v";
// Must stay lower case, since they are searched for inside a lower-cased name. A match anywhere
// counts, so "api_key" and "monkey" both name a secret.
const char* const kSecretWords[] = {"key", "token", "secret", "password"};
// Shorter values would mask ordinary numbers and words all over the text.
const std::size_t kShortestLearnt = 4;

bool isWhite(char c)
{
    // strchr also finds the terminating zero of kWhite, so a NUL character has to be excluded
    // explicitly.
    return std::strchr(kWhite, c) != nullptr && c != '\0';
}

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which plain char can hold for non-ASCII bytes.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string withoutWhite(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (!isWhite(c))
            out += c;
    return out;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(kWhite);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(kWhite) + 1 - first);
}

// The line from `from` on replaced by the mask, its leading blanks and a final "\r" kept.
std::string maskedTail(const std::string& line, std::size_t from)
{
    // A blank tail has nothing to hide, so the line comes back unchanged and "password:" gains no
    // mask.
    const std::size_t first = line.find_first_not_of(kWhite, from);
    if (first == std::string::npos)
        return line;
    const bool cr = !line.empty() && line.back() == '\r';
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

// One URL (from its "//" on): user information and query values masked.
std::string maskUrl(const std::string& url, std::vector<std::string>* found)
{
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", 2), url.size());
    std::string out = url.substr(0, 2);
    const std::string authority = url.substr(2, authorityEnd - 2);
    // The last "@" splits off the host, so user information that itself contains "@" is masked
    // whole.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos && at > 0) {
        if (found)
            found->push_back(authority.substr(0, at));
        out += SecretMask::kMasked + authority.substr(at);
    } else {
        out += authority;
    }
    const std::size_t query = url.find('?', authorityEnd);
    if (query == std::string::npos)
        return out + url.substr(authorityEnd);
    out += url.substr(authorityEnd, query + 1 - authorityEnd);
    const std::size_t queryEnd = std::min(url.find('#', query), url.size());
    std::size_t pos = query + 1;
    while (pos <= queryEnd) {
        const std::size_t stop = std::min(url.find_first_of("&;", pos), queryEnd);
        const std::string piece = url.substr(pos, stop - pos);
        const std::size_t eq = piece.find('=');
        // A piece without "=" counts as a value from its first character; a piece such as "x=" has
        // an empty value and is copied as it stands.
        const std::size_t valueStart = eq == std::string::npos ? 0 : eq + 1;
        if (valueStart < piece.size()) {
            if (found)
                found->push_back(piece.substr(valueStart));
            out += piece.substr(0, valueStart) + SecretMask::kMasked;
        } else {
            out += piece;
        }
        if (stop < queryEnd)
            out += url[stop];
        pos = stop + 1;
    }
    return out + url.substr(queryEnd);
}

// What a secret line leaves to the lines after it.
struct LineState {
    bool inBlock = false;
    bool nextBareLine = false;
};

// The line with its secret value masked (the value is appended to found), by
// the rules: the first "=" or ":" after a secret key name starts the value; a
// line without either separates its key by blanks; an empty value masks the
// next line that has no separator; "{" masks the lines up to "}".
std::string maskLine(LineState& state, const std::string& line, std::vector<std::string>& found)
{
    const std::string bare = withoutWhite(line);
    // The block state is tested before any key rule, so inside a block even lines with harmless
    // keys are masked. Blank lines pass through and leave the block open.
    if (state.inBlock) {
        if (!bare.empty() && bare[0] == '}') {
            state.inBlock = false;
            return line;
        }
        if (bare.empty())
            return line;
        found.push_back(trimmed(line));
        return maskedTail(line, 0);
    }
    const std::size_t firstSeparator = line.find_first_of("=:");
    // Blank lines keep the flag pending, while the first non-blank line clears it. If that line
    // has a separator it is not taken as the value and goes through the ordinary key rules below.
    if (state.nextBareLine && !bare.empty()) {
        state.nextBareLine = false;
        if (firstSeparator == std::string::npos) {
            found.push_back(trimmed(line));
            return maskedTail(line, 0);
        }
    }
    if (firstSeparator == std::string::npos) {
        const std::size_t start = line.find_first_not_of(kWhite);
        const std::size_t gap = start == std::string::npos ? start : line.find_first_of(kWhite, start);
        if (gap == std::string::npos || !isSecretKeyName(line.substr(start, gap - start)))
            return line;
        const std::string value = trimmed(line.substr(gap));
        if (!value.empty())
            found.push_back(value);
        return maskedTail(line, gap);
    }
    std::size_t segment = 0;
    // Each separator closes one candidate key, which runs from the previous separator. In "auth:
    // token = abc", "auth" is rejected and " token " matches, giving "auth: token = ********".
    for (std::size_t sep = firstSeparator; sep != std::string::npos; sep = line.find_first_of("=:", sep + 1)) {
        if (!isSecretKeyName(line.substr(segment, sep - segment))) {
            segment = sep + 1;
            continue;
        }
        const std::string value = trimmed(line.substr(sep + 1));
        if (value.empty())
            state.nextBareLine = true;
        else if (value == "{")
            state.inBlock = true;
        else
            found.push_back(value);
        // The tail is masked in all three cases: an opening "{" is replaced too, while an empty
        // value leaves the line unchanged.
        return maskedTail(line, sep + 1);
    }
    return line;
}

// Each line through the line rules, then through the URL rule.
std::string maskLines(const std::string& text, std::vector<std::string>& found)
{
    LineState state;
    std::string out;
    std::size_t pos = 0;
    // Using <= gives the text after a final newline its own empty pass, which adds nothing, so the
    // output has exactly as many newlines as the input.
    while (pos <= text.size()) {
        const std::size_t stop = std::min(text.find('\n', pos), text.size());
        out += maskUrls(maskLine(state, text.substr(pos, stop - pos), found), &found);
        if (stop < text.size())
            out += '\n';
        pos = stop + 1;
    }
    return out;
}

} // namespace

bool isSecretKeyName(const std::string& key)
{
    const std::string name = lower(withoutWhite(key));
    for (const char* word : kSecretWords)
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

std::string maskUrls(const std::string& text, std::vector<std::string>* found)
{
    std::string out;
    std::size_t done = 0;
    for (std::size_t mark = text.find("://"); mark != std::string::npos; mark = text.find("://", mark + 3)) {
        // Skips a "://" lying inside a URL that has already been copied out, for example one
        // within its query.
        if (mark < done)
            continue;
        std::size_t scheme = mark;
        // Walks back over the scheme but never into text already emitted. A "://" with no scheme
        // character before it is not treated as a URL.
        while (scheme > done && isSchemeChar(text[scheme - 1]))
            --scheme;
        if (scheme == mark)
            continue;
        std::size_t end = mark + 3;
        while (end < text.size() && !endsUrl(text[end]))
            ++end;
        // Copies everything up to and including the ":", then hands maskUrl the part from "//" to
        // the end of the URL.
        out += text.substr(done, mark + 1 - done) + maskUrl(text.substr(mark + 1, end - mark - 1), found);
        done = end;
    }
    return out + text.substr(std::min(done, text.size()));
}

void SecretMask::remember(const std::string& value)
{
    // A value is also seen with its blanks removed, as the parser keeps it.
    for (const std::string& form : {trimmed(value), withoutWhite(value)}) {
        // Skipping the mask itself keeps already masked text from being learnt as a secret when it
        // is passed in again.
        if (form.size() < kShortestLearnt || form == kMasked)
            continue;
        const std::string key = lower(form);
        if (std::find(m_values.begin(), m_values.end(), key) == m_values.end())
            m_values.push_back(key);
    }
    // Longest first: a value holding another is masked whole.
    std::sort(m_values.begin(), m_values.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void SecretMask::learn(const std::string& configuration)
{
    std::vector<std::string> found;
    maskLines(configuration, found);
    for (const std::string& value : found)
        remember(value);
}

std::string SecretMask::maskLearnt(std::string text) const
{
    for (const std::string& value : m_values) {
        // Lower-casing works byte by byte and keeps the length, so offsets found in the folded
        // copy are valid in the original. The copy is rebuilt for each value because the previous
        // replacement may have shifted the text.
        std::string folded = lower(text);
        std::string out;
        std::size_t done = 0;
        for (std::size_t at = folded.find(value); at != std::string::npos; at = folded.find(value, at + value.size())) {
            out += text.substr(done, at - done) + kMasked;
            done = at + value.size();
        }
        // Stored values are never empty, so done is above zero exactly when something matched.
        if (done > 0)
            text = out + text.substr(done);
    }
    return text;
}

std::string SecretMask::text(const std::string& configuration) const
{
    // Collected only because maskLines requires a list; it is dropped, so masking a text does not
    // add to the learnt values.
    std::vector<std::string> found;
    return maskLearnt(maskLines(configuration, found));
}

std::string SecretMask::message(const std::string& text) const
{
    return maskLearnt(maskUrls(text));
}

} // namespace Vessan
