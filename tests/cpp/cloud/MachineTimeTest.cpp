// The machine-time query against the stand-in service: the request it sends,
// good and bad replies, redirects and the address rule.
#include <gtest/gtest.h>

#include "Core/QuantumCloud/JsonWrap.h"
#include "StandInService.h"
#include "utils/tools/MachineTime.h"

namespace Vessan {

using CloudTests::StandInService;

namespace {

// Given to the service through scenario() and to the client through leftAmount(); the two must
// agree for a query to be accepted.
const std::string kKey = "time-key-7";
// Starts the errors about a reply that cannot be used. A message from the service and a failed
// number conversion are reported without it, as the table in BadReplies shows.
const std::string kNoTime = "ERROR: unable to obtain the left machine time !!!\n";

// The extra text is pasted in before the closing brace, so it must be empty or start with a comma.
std::string scenario(const std::string& more)
{
    return "{\"api_key\": \"" + kKey + "\"" + more + "}";
}

// Makes a JSON string of a reply that is itself JSON: a"b becomes "a\"b". Control characters are
// not escaped, so the text must hold none.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

// The result as text, or the error's text.
std::string leftAmount(const std::string& url, const std::string& chip_id = "72")
{
    try {
        // std::to_string prints six decimals, so expected values go through it as well: 3479.5 is
        // compared as 3479.500000.
        return std::to_string(getLeftAmount(url, chip_id, kKey));
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

TEST(MachineTime, RequestAndGoodReplies)
{
    // Each pair is the used and the total amount, and one pair serves one query: 3600 - 120.5 =
    // 3479.5, then 3600 - 4000 = -400.
    StandInService service(scenario(", \"amounts\": [[\"120.5\", \"3600\"], [\"4000\", \"3600\"]]"));
    EXPECT_EQ(std::to_string(3479.5), leftAmount(service.url()));
    EXPECT_EQ(std::to_string(-400.0), leftAmount(service.url())) << "a negative rest is no error here";
    jsonwrap::document request;
    request.parse(service.requests().at(0));
    EXPECT_EQ("GET", request["method"].as_string());
    EXPECT_EQ("/ravo/task/machine/user/info.json", request["path"].as_string());
    // The request is a GET that still carries a body; the service records bodies in base64.
    EXPECT_EQ("{}", CloudTests::fromBase64(request["body"].as_string()));
    // The closing semicolon is part of the header value this query sends.
    EXPECT_EQ("ravo_auth=" + kKey + ";", request["headers"]["Authorization"].as_string());
    EXPECT_EQ("application/json", request["headers"]["Content-Type"].as_string());
    EXPECT_TRUE(request["headers"].has("User-Agent"));
}

TEST(MachineTime, BadReplies)
{
    struct Case {
        std::string reply, error;
    };
    // The rows follow the checks. A reply whose success is not the boolean true, the text "true"
    // included, yields its message with the key masked. Next come replies that do not parse, then
    // ones lacking a part: an array as obj gets past the check for obj and fails at userdAmount.
    // Amounts must be texts; "one" is no number and 1e999 exceeds the range of a double.
    const Case cases[] = {
        {"{\"success\":false,\"message\":\"account frozen\"}", "account frozen"},
        {"{\"success\":false,\"message\":\"key " + kKey + " expired\"}", "key ******** expired"},
        {"{\"success\":\"true\",\"message\":\"not a flag\"}", "not a flag"},
        {"{\"success\":false}", kNoTime + "The reply holds no message"},
        {"<html>busy</html>", kNoTime + "Unable to parse the response data"},
        {"", kNoTime + "Unable to parse the response data"},
        {"{\"success\":true,\"obj\":{}} trailing", kNoTime + "Unable to parse the response data"},
        {"[1,2]", kNoTime + "The reply is not a JSON object"},
        {"{\"success\":true}", kNoTime + "The reply has no object obj"},
        {"{\"success\":true,\"obj\":[]}", kNoTime + "The reply has no text obj.userdAmount"},
        {"{\"success\":true,\"obj\":{\"userdAmount\":1,\"totalAmount\":\"2\"}}",
         kNoTime + "The reply has no text obj.userdAmount"},
        {"{\"success\":true,\"obj\":{\"userdAmount\":\"1\"}}", kNoTime + "The reply has no text obj.totalAmount"},
        {"{\"success\":true,\"obj\":{\"userdAmount\":\"one\",\"totalAmount\":\"2\"}}", "invalid stod argument"},
        {"{\"success\":true,\"obj\":{\"userdAmount\":\"1\",\"totalAmount\":\"1e999\"}}",
         "stod argument out of range"},
    };
    StandInService service(scenario(""));
    for (const Case& c : cases) {
        // One service runs through the whole table, so the scenario must be replaced before each
        // query.
        service.setScenario(scenario(", \"machine_reply\": " + quoted(c.reply)));
        EXPECT_EQ(c.error, leftAmount(service.url())) << c.reply;
    }
    // The chip id is checked after the reply is read, before "success".
    service.setScenario(scenario(", \"machine_reply\": \"{\\\"success\\\":false}\""));
    // This reply has no message either, so testing success first would give "The reply holds no
    // message" instead.
    EXPECT_EQ("invalid stoi argument", leftAmount(service.url(), "seventy-two"));
    // The number is above 2147483647, the largest 32-bit int.
    EXPECT_EQ("stoi argument out of range", leftAmount(service.url(), "99999999999"));
}

TEST(MachineTime, UnreachableOrRefusedAddresses)
{
    // Nothing listens on port 1: the empty reply fails to parse.
    EXPECT_EQ(kNoTime + "Unable to parse the response data", leftAmount("http://127.0.0.1:1"));
    // The key never goes over plain http off the loopback interface.
    const std::string refused = leftAmount("http://cloud.example.org");
    // A transfer that was tried and failed would end in the parse error above, so this phrase
    // shows that the address rule stopped the call.
    EXPECT_NE(std::string::npos, refused.find("is refused")) << refused;
}

TEST(MachineTime, RedirectsStayOnHttps)
{
    const CloudTests::Certificates certificates;
    // Removes the variable even when the ASSERT below leaves the test early. It must exist before
    // the first query, since the secure service's certificate is signed by the test authority.
    struct Env {
        Env(const std::string& v) { setenv("ZARNEX_TEST_CA_FILE", v.c_str(), 1); }
        ~Env() { unsetenv("ZARNEX_TEST_CA_FILE"); }
    } trust((certificates / "ca.pem").string());
    const std::string path = "/ravo/task/machine/user/info.json";
    StandInService plain(scenario(", \"amounts\": [[\"1\", \"11\"]]"));
    StandInService secure(scenario(""), certificates / "server.pem");
    // An https redirect is followed; the key goes along only to the same host, and
    // never to plain http (even on the loopback).
    const std::string to = "\"redirect:";
    // The list is used up one entry per request: call one takes a redirect and "ok", call two the
    // same through localhost, call three only the redirect to plain http. That makes the five
    // requests counted below.
    secure.setScenario(scenario(", \"amounts\": [[\"2\", \"12\"]], \"faults\": {\"" + path + "\": [" + to +
                                secure.url() + path + "\", \"ok\", " + to + secure.url("localhost") + path +
                                "\", \"ok\", " + to + plain.url() + path + "\"]}"));
    // The redirect stays on the same host, so the key goes along and the amounts are served: 12 -
    // 2 = 10.
    EXPECT_EQ(std::to_string(10.0), leftAmount(secure.url()));
    // localhost reaches the same service under another host name, so the key is dropped and the
    // service refuses.
    EXPECT_EQ("unauthorized", leftAmount(secure.url()));
    // The redirect to plain http is not followed, which leaves no JSON reply to read.
    EXPECT_EQ(kNoTime + "Unable to parse the response data", leftAmount(secure.url()));
    const auto requests = secure.requests();
    ASSERT_EQ(5u, requests.size());
    jsonwrap::document elsewhere;
    elsewhere.parse(requests[3]);
    // Request 3 is the one that followed the redirect to localhost; it carried no Authorization
    // header.
    EXPECT_EQ(0, elsewhere["authorizations"].as_int());
    EXPECT_TRUE(plain.requests().empty());
}

} // namespace Vessan
