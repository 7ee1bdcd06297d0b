#pragma once
// Hides secrets wherever configuration text is shown (log, console, report,
// error records, HTTP traffic): the value of every line whose key names a
// secret (it holds "key", "token", "secret" or "password" in any case, known
// key or not) or is one of the hidden keys (those no setting knows), the user
// information and query values of URLs, and every value so found wherever it
// shows up again (an error quoting a line of a block, say).
#include <string>
#include <vector>

namespace Vessan {

class SecretMask
{
public:
    static const char* const kMasked;

    // Where a learnt value is masked: anywhere (a secret), or only where it
    // stands as a whole word (the value of a key no setting knows, often an
    // ordinary word that the report's names hold, as "energy1" holds "energy").
    enum class Match
    {
        Anywhere,
        WholeWord
    };

    SecretMask() = default;

    // Keys (as the configuration reader names them: blanks removed) whose
    // values are hidden like secrets', matched as whole words. Learn after this.
    void hideKeys(const std::vector<std::string>& keys);
    // Learns the secrets of a configuration text (may be called for several
    // forms of the same text).
    void learn(const std::string& configuration);
    // Learns one value.
    void learnValue(const std::string& value, Match match = Match::Anywhere);

    // Configuration text: secret lines and URLs masked, then every learnt value.
    std::string text(const std::string& configuration) const;
    // Any other text (a message, a log line): URLs and every learnt value masked.
    std::string message(const std::string& text) const;
    // A JSON text (a request or a reply): the value of every member whose name
    // names a secret masked, then as a message.
    std::string json(const std::string& text) const;

    struct Learnt {
        std::string folded; // lower case
        Match match;
    };

private:
    std::string maskLearnt(std::string text) const;

    std::vector<std::string> m_hiddenKeys;
    std::vector<Learnt> m_values;
};

// True when the key's name, blanks aside, holds a secret word in any case.
bool isSecretKeyName(const std::string& key);

// User information and query values of every URL in the text masked; the
// masked pieces are appended to found when it is given.
std::string maskUrls(const std::string& text, std::vector<std::string>* found = nullptr);

// Why a line of a configuration block cannot be read, or an empty text.
// Writes nothing, so that a refused line is never shown.
using BlockLineFault = std::string (*)(const std::string& line);

// The refusal of the first of the block's lines that the fault refuses, by its
// number (from 1) and why, its text masked (it may hold anything, a secret
// too); an empty text when every line reads.
std::string unreadBlockLine(const std::string& block, const std::vector<std::string>& lines, BlockLineFault fault);
// Throws that refusal as a std::runtime_error when a line does not read.
void refuseUnreadBlockLine(const std::string& block, const std::vector<std::string>& lines, BlockLineFault fault);

} // namespace Vessan
