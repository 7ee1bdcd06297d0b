// Secrets in configuration text and in messages that quote it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Utilities/Tools/SecretMask.h"

using Vessan::SecretMask;

namespace {

const std::string kSecret = "Qx7-Hidden-93";

// Puts the secret in place of each @S. The search restarts from the front every round and still
// ends, because the secret itself holds no @S.
std::string withSecret(std::string text)
{
    for (std::size_t at = text.find("@S"); at != std::string::npos; at = text.find("@S"))
        text.replace(at, 2, kSecret);
    return text;
}

} // namespace

// Key names match in any case and as part of a longer name, with =, : or a blank before the value,
// and the spacing of the line is kept. In an address only the user part and the query or fragment
// values go, so host and path stay readable.
TEST(SecretMask, ConfigurationLinesOfSecretKeysAndUrls)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    // A secret key that opens a block hides the brace on its own line and each line inside, up to
    // the closing brace, which stays. A query without a name, ?b, is hidden whole, while the bare
    // anchor #c is kept.
    const Case cases[] = {
        {"Cloud_API_Key = @S\n", "Cloud_API_Key = ********\n"},
        {"cloud_apikey=@S\n", "cloud_apikey=********\n"},
        {"cloud_api_key : @S\n", "cloud_api_key : ********\n"},
        {"my_TOKEN @S\n", "my_TOKEN ********\n"},
        {"hamiltonian = {\nZ0 : 0.5\ndb_password: @S\n}\n", "hamiltonian = {\nZ0 : 0.5\ndb_password: ********\n}\n"},
        {"client_secret = {\n@S\n}\nbasis = sto-3g\n", "client_secret = ********\n********\n}\nbasis = sto-3g\n"},
        {"cloud_url = https://user:@S@host.example/api\n", "cloud_url = https://********@host.example/api\n"},
        {"cloud_url = https://host.example/api?id=@S&auth=@S#top\n",
         "cloud_url = https://host.example/api?id=********&auth=********#top\n"},
        // Pages take tokens in the fragment; a bare anchor stays.
        {"cloud_url = https://host.example/api#sig=@S\n", "cloud_url = https://host.example/api#sig=********\n"},
        {"cloud_url = https://host.example/cb?x=1#top;access=@S&state=@S\n",
         "cloud_url = https://host.example/cb?x=********#top;access=********&state=********\n"},
        {"cloud_url = https://host.example/a?b#c\n", "cloud_url = https://host.example/a?********#c\n"},
        // Nothing secret: shown as written.
        {"basis = sto-3g\nZ0 : 0.5\ncloud_url = https://host.example/api\n",
         "basis = sto-3g\nZ0 : 0.5\ncloud_url = https://host.example/api\n"},
    };
    for (const Case& c : cases) {
        // A fresh mask for each case: values learnt from one text would otherwise be hidden in the
        // next.
        SecretMask mask;
        mask.learn(withSecret(c.text));
        EXPECT_EQ(mask.text(withSecret(c.text)), c.shown) << c.text;
    }
}

TEST(SecretMask, LearntValuesAreMaskedInMessagesInAnyCase)
{
    SecretMask mask;
    // The token stands inside a circuit block, so learning has to look into blocks as well as at
    // top-level lines.
    mask.learn(withSecret("task = energy\ncircuit = {\nH q[0]\ntoken = @S\n}\n"));
    EXPECT_EQ(mask.message("missing operand of TOKEN=" + std::string("QX7-HIDDEN-93")),
              "missing operand of TOKEN=********");
    EXPECT_EQ(mask.message(withSecret("Bad coefficient \"@S\" in the operator line \"key : @S\"")),
              "Bad coefficient \"********\" in the operator line \"key : ********\"");
    // Neither pw nor v was learnt: user parts and query values of an address in a message are
    // hidden by their position alone.
    EXPECT_EQ(mask.message("Please visit http://me:pw@127.0.0.1:9/x?k=v"), "Please visit http://********@127.0.0.1:9/x?k=********");
    // Short values would hide ordinary words and numbers: they are masked in their lines only.
    SecretMask shortValue;
    shortValue.learn("key = 1\n");
    EXPECT_EQ(shortValue.message("energy 1.5"), "energy 1.5");
    EXPECT_EQ(shortValue.text("key = 1\n"), "key = ********\n");
}

TEST(SecretMask, ValuesOfHiddenKeysAreMaskedAsWholeWords)
{
    SecretMask mask;
    // The keys are named before learn, which then takes their values too. The value of tsk is
    // energy, so the line of task, a key that is not hidden, loses the same word.
    mask.hideKeys({"tsk", "Authorization"});
    const std::string text = withSecret("tsk = energy\nAuthorization = Bearer @S\ntask = energy\n");
    mask.learn(text);
    EXPECT_EQ(mask.text(text), "tsk = ********\nAuthorization = ********\ntask = ********\n");
    // The same word elsewhere goes; a name holding it (energy1, energy_history1) stays.
    EXPECT_EQ(mask.message(withSecret("energy1 = -1.1\nenergy = -1.1\nenergy_history1 = {\nkey=Bearer@S\n")),
              "energy1 = -1.1\n******** = -1.1\nenergy_history1 = {\nkey=********\n");
    // A secret-named key stays a secret, masked inside other words too.
    SecretMask secret;
    secret.hideKeys({"my_token"});
    secret.learn("my_token = energy\n");
    EXPECT_EQ(secret.message("energy1 = -1.1"), "********1 = -1.1");
    // A value learnt as a whole word and again as a secret is masked anywhere.
    SecretMask both;
    both.learnValue("Qx7-Hidden", SecretMask::Match::WholeWord);
    EXPECT_EQ(both.message("aQx7-Hidden"), "aQx7-Hidden");
    // The default match reaches inside words, and the lower-case spelling still applies to the
    // value learnt above, so only the leading a is left.
    both.learnValue("qx7-hidden");
    EXPECT_EQ(both.message("aQx7-Hidden"), "a********");
}

// A hidden string keeps its quotes, while a hidden number or object is replaced whole by bare
// asterisks, so the result is for display and need not parse as JSON.
TEST(SecretMask, JsonMembersNamedLikeSecretsAreMaskedWhereverTheyShow)
{
    struct Case {
        const char* json;
        const char* shown;
    };
    // The note in the first case goes because its text equals the apiKey value of the same
    // document. The escaped quote in p\"@S does not end the string, and the "}" inside the array
    // does not close the secrets object. The word key in a value, as in "H2 key", hides nothing.
    const Case cases[] = {
        {R"({"apiKey":"@S","taskFrom":4,"note":"@S"})", R"({"apiKey":"********","taskFrom":4,"note":"********"})"},
        {R"({"task": {"db_password" : "p\"@S", "n": 2}, "token": 12345})",
         R"({"task": {"db_password" : "********", "n": 2}, "token": ********})"},
        {R"({"secrets": {"a": "@S", "b": [1, "}"]}, "url": "https://u:@S@h.example/x?k=v"})",
         R"({"secrets": ********, "url": "https://********@h.example/x?k=********"})"},
        {R"({"taskName":"H2 key","qprogArr":["QINIT 4\nH q[0]"]})", R"({"taskName":"H2 key","qprogArr":["QINIT 4\nH q[0]"]})"},
        {"not json: apiKey", "not json: apiKey"},
    };
    const SecretMask mask;
    for (const Case& c : cases)
        EXPECT_EQ(mask.json(withSecret(c.json)), c.shown) << c.json;
}

namespace {

// A test reader: a line reads when it starts with "Z".
std::string notZFault(const std::string& line)
{
    // An empty answer means the line reads; an empty line is a fault like any other without a Z.
    return !line.empty() && line[0] == 'Z' ? "" : "no Z";
}

} // namespace

TEST(SecretMask, UnreadBlockLinesAreNamedByNumberNeverByText)
{
    struct Case {
        std::vector<std::string> lines;
        const char* refusal;
    };
    const Case cases[] = {
        {{}, ""},
        {{"Z0", "Z1"}, ""},
        {{withSecret("@S")}, "ERROR: line 1 of the pauli block \"********\" cannot be read: no Z"},
        {{"Z0", "Z1", withSecret("x @S"), "Q"}, "ERROR: line 3 of the pauli block \"********\" cannot be read: no Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vessan::unreadBlockLine("pauli", c.lines, &notZFault), c.refusal) << c.lines.size();
}
