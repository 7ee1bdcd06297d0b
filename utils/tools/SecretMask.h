#pragma once
// Hides secrets wherever configuration text is shown (log, console, report,
// error records): the value of every line whose key names a secret (it holds
// "key", "token", "secret" or "password" in any case, known key or not), the
// user information and query values of URLs, and every value so found wherever
// it shows up again (an error quoting a line of a block, say).
#include <string>
#include <vector>

namespace Vessan {

class SecretMask
{
public:
    static const char* const kMasked;

    SecretMask() = default;

    // Learns the secrets of a configuration text (may be called for several
    // forms of the same text).
    void learn(const std::string& configuration);

    // Configuration text: secret lines and URLs masked, then every learnt value.
    std::string text(const std::string& configuration) const;
    // Any other text (a message, a log line): URLs and every learnt value masked.
    std::string message(const std::string& text) const;

private:
    std::string maskLearnt(std::string text) const;
    void remember(const std::string& value);

    std::vector<std::string> m_values;
};

// True when the key's name, blanks aside, holds a secret word in any case.
bool isSecretKeyName(const std::string& key);

// User information and query values of every URL in the text masked; the
// masked pieces are appended to found when it is given.
std::string maskUrls(const std::string& text, std::vector<std::string>* found = nullptr);

} // namespace Vessan
