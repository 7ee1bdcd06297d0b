// The HTTP client against the stand-in service: what a request carries, what
// the reply becomes, the retries and time limits, the address rule, TLS with
// a test authority, and the cloud log.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "Core/Foundation/RunContext.h"
#include "Core/QuantumCloud/JsonWrap.h"
#include "Core/QuantumCloud/QCurl.h"
#include "Core/Utilities/Tools/SecretMask.h"
#include "StandInService.h"

namespace Vessan {

using CloudTests::StandInService;

namespace {

const std::string kKey = "test-key/0123456789";
const std::string kSubmit = "/ravo/batch/submitTask.json";

// faults is a JSON object from a path to a list of faults, which are used up one per request to
// that path.
std::string scenario(const std::string& faults = "{}")
{
    return "{\"api_key\": \"" + kKey + "\", \"faults\": " + faults + "}";
}

// The steady clock cannot jump with the system time, so the lower bounds on durations hold.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The request's member as text; headers are a nested object.
std::string field(const std::string& request, const std::string& name, const std::string& header = "")
{
    jsonwrap::document d;
    d.parse(request);
    return header.empty() ? d[name].str() : d[name][header].str();
}

// Returns "no error" when the post succeeds, so an expected failure that does not happen shows up
// as a mismatch. Only std::runtime_error is caught.
std::string postError(QCurl& client, const std::string& url)
{
    try {
        client.post(url, "{}");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// A loopback port on which nothing listens while the guard lives.
struct ClosedPort {
    // Bound but never listening: connections are refused, and while the descriptor is open the
    // system gives the port to no one else.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    ClosedPort()
    {
        // The port stays zero, which lets the system choose a free one; getsockname then tells
        // which, in network byte order.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t n = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~ClosedPort() { close(fd); }
};

// Unsets the variable at the end of the scope; a value it had before is not restored.
struct EnvGuard {
    std::string name;
    EnvGuard(const std::string& n, const std::string& value) : name(n) { setenv(n.c_str(), value.c_str(), 1); }
    ~EnvGuard() { unsetenv(name.c_str()); }
};

struct CerrCapture {
    std::ostringstream text;
    // text must stay declared above old, because this initialiser already uses its buffer. The
    // destructor gives std::cerr its own buffer back before text is destroyed.
    std::streambuf* old = std::cerr.rdbuf(text.rdbuf());
    ~CerrCapture() { std::cerr.rdbuf(old); }
};

} // namespace

TEST(QCurlExchange, SendsTheFixedHeadersAndTheWholeBody)
{
    StandInService service(scenario());
    QCurl client;
    client.init(kKey);
    // Binary bytes, a NUL among them, go as they are.
    const std::string body = std::string("{\"taskId\":\"x\"}") + '\0' + "\x01\xff";
    // Taking the length up to the first NUL would lose the last three bytes of this body.
    client.post(service.url() + "/echo.json", body);
    const auto requests = service.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", field(requests[0], "method"));
    EXPECT_EQ("/echo.json", field(requests[0], "path"));
    EXPECT_EQ("ravo_auth=" + kKey, field(requests[0], "headers", "Authorization"));
    EXPECT_EQ("application/json", field(requests[0], "headers", "Content-Type"));
    EXPECT_EQ("keep-alive", field(requests[0], "headers", "Connection"));
    EXPECT_EQ("en", field(requests[0], "headers", "tavren-language"));
    // The service records the body in base64, since these bytes could not stand in JSON as they
    // are.
    EXPECT_EQ(body, CloudTests::fromBase64(field(requests[0], "body")));
    // The stand-in's reply for an unknown path, as received.
    EXPECT_EQ("{\"success\": false, \"message\": \"no such endpoint /echo.json\", \"obj\": {}}", client.response);
}

TEST(QCurlExchange, ReplyChunksAreJoinedWithoutTheirLineFeeds)
{
    std::ostringstream stream;
    // The first chunk ends without a line feed; the second has a NUL with more bytes behind it.
    const std::string first = "{\"a\":\n1,", second = std::string("\"b\":2}\n") + '\0' + "ignored";
    // The two calls swap the size and count arguments, as only their product matters. The result
    // must be the full product even when bytes after a NUL are dropped, because libcurl takes a
    // smaller number as a write error and aborts the transfer.
    EXPECT_EQ(first.size(), QCurl::writeCallback(const_cast<char*>(first.data()), 1, first.size(), &stream));
    EXPECT_EQ(second.size(), QCurl::writeCallback(const_cast<char*>(second.data()), second.size(), 1, &stream));
    // Each chunk is taken up to its NUL and gets one line feed: the first gives its text and a
    // feed, the second its own feed and the added one.
    EXPECT_EQ("{\"a\":\n1,\n\"b\":2}\n\n", stream.str());

    // A reply with line breaks of its own ends up on one line.
    StandInService service(scenario("{\"/x.json\": [\"500\"]}"));
    QCurl client;
    client.init(kKey);
    // A status of 500 is still a completed transfer, so there is no retry. A second attempt would
    // find the fault used up and bring another reply.
    client.post(service.url() + "/x.json", "{}");
    EXPECT_EQ("<html><body>Internal Server Error</body></html>", client.response) << "the status is not examined";
}

// Each case costs three one-second pauses.
TEST(QCurlExchange, FailedTransfersAreTriedThreeTimesThenReported)
{
    struct Case {
        std::string faults;
        std::string message;
    };
    // One fault per attempt: with only two listed, the third attempt would succeed.
    const Case cases[] = {
        {"[\"close\", \"close\", \"close\"]", "Server returned nothing (no headers, no data)"},
        {"[\"truncated\", \"truncated\", \"truncated\"]", "Transferred a partial file"},
    };
    for (const Case& c : cases) {
        StandInService service(scenario("{\"" + kSubmit + "\": " + c.faults + "}"));
        QCurl client;
        client.init(kKey);
        // A marker that shows whether a failed post touches the reply.
        client.response = "earlier reply";
        const auto start = std::chrono::steady_clock::now();
        // The part after the colon is libcurl's own text for the error code.
        EXPECT_EQ("curl_easy_perform() failed: " + c.message, postError(client, service.url() + kSubmit));
        const double seconds = secondsSince(start);
        // A pause follows the last failed attempt too, hence three seconds and not two.
        EXPECT_GE(seconds, 3.0) << c.faults;
        EXPECT_EQ(3u, service.requests().size()) << c.faults;
        EXPECT_EQ("earlier reply", client.response) << "a failure keeps the previous reply";
    }
    ClosedPort closed;
    QCurl client;
    client.init(kKey);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("curl_easy_perform() failed: Couldn't connect to server",
              postError(client, "http://127.0.0.1:" + std::to_string(closed.port) + kSubmit));
    EXPECT_GE(secondsSince(start), 3.0);
}

TEST(QCurlExchange, ASecondAttemptThatSucceedsEndsTheRetries)
{
    // The first attempt is cut off, one second passes, and the second is answered after two: three
    // seconds in all.
    StandInService service(scenario("{\"" + kSubmit + "\": [\"close\", \"slow:2\"]}"));
    QCurl client;
    client.init(kKey);
    const auto start = std::chrono::steady_clock::now();
    client.post(service.url() + kSubmit, "{\"apiKey\":\"" + kKey + "\",\"qprogArr\":[]}");
    const double seconds = secondsSince(start);
    EXPECT_GE(seconds, 3.0) << "one pause and a slow answer";
    // The retried submission reached the service twice.
    EXPECT_EQ(2u, service.requests().size());
    jsonwrap::document reply;
    reply.parse(client.response);
    // Still the first task id: the attempt that was cut off created no task.
    EXPECT_EQ("task-1", reply["obj"]["taskId"].as_string());
}

// A service that stops answering: two quick failures, then an attempt that
// runs into the 60-second limit before the service's 75-second pause ends.
// The time-out counts as an attempt and names the error. Three silent
// attempts behave the same at three times the cost.
TEST(QCurlExchange, AnAttemptThatTimesOutEndsAtTheLimit)
{
    StandInService service(scenario("{\"" + kSubmit + "\": [\"close\", \"close\", \"timeout:75\"]}"));
    QCurl client;
    client.init(kKey);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("curl_easy_perform() failed: Timeout was reached", postError(client, service.url() + kSubmit));
    const double seconds = secondsSince(start);
    // The 60-second limit and a one-second pause after each of the three attempts.
    EXPECT_GE(seconds, 63.0);
    EXPECT_EQ(3u, service.requests().size());
}

TEST(CloudAddress, OnlyHttpsOrLoopbackHttpMayCarryTheKey)
{
    // An address without a scheme is accepted, as are the whole 127 range, the IPv6 loopback and
    // upper-case spelling.
    for (const char* allowed : {"https://cloud.example.org/ravo", "cloud.example.org/api", "http://127.0.0.1:8080/x",
                                "http://127.3.4.5/x", "HTTP://LOCALHOST:1/x", "http://[::1]:9/x"})
        EXPECT_NO_THROW(checkCloudAddress(allowed)) << allowed;
    for (const char* refused : {"http://cloud.example.org/x", "http://127.0.0.1.example.org/x",
                                "http://127.0.0.1@example.org/x", "http://10.0.0.1/x", "ftp://127.0.0.1/x",
                                "file:///etc/passwd", "gopher://127.0.0.1/", ""}) {
        try {
            checkCloudAddress(refused);
            ADD_FAILURE() << refused << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("is refused")) << e.what();
        }
    }
    // Refused before anything is sent: an attempt would fail to resolve the name instead.
    QCurl client;
    client.init(kKey);
    EXPECT_NE(std::string::npos, postError(client, "http://cloud.example.org/x").find("is refused"));
}

namespace {

const CloudTests::Certificates& certificates()
{
    // Made at the first call and kept until the program ends, so the tests share one authority and
    // its files outlast the services that use them.
    static const CloudTests::Certificates made;
    return made;
}

} // namespace

TEST(CloudTls, TheTestAuthorityIsTrustedAndVerificationStaysOn)
{
    StandInService service(scenario(), certificates() / "server.pem");
    // A service given a certificate answers over https.
    ASSERT_EQ(0u, service.url().find("https://127.0.0.1:"));
    {
        // Without the test authority the server is a stranger.
        QCurl client;
        client.init(kKey);
        EXPECT_EQ("curl_easy_perform() failed: SSL peer certificate or SSH remote key was not OK",
                  postError(client, service.url() + kSubmit));
    }
    // Must come after the check above, which needs the authority to be unknown, and stays in force
    // to the end of the test.
    EnvGuard trust("ZARNEX_TEST_CA_FILE", (certificates() / "ca.pem").string());
    // The one server certificate has to be valid for both the address and the name.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        QCurl client;
        client.init(kKey);
        client.post(service.url(host) + "/ravo/batch/taskInfo.json", "{\"taskId\":\"none\"}");
        EXPECT_EQ("{\"success\": false, \"message\": \"no task none\", \"obj\": {}}", client.response) << host;
    }
    // A certificate of the trusted authority for another name fails the host check.
    StandInService other(scenario(), certificates() / "other.pem");
    QCurl client;
    client.init(kKey);
    // libcurl gives the same text as for an unknown authority, but the authority is trusted by
    // now, so only the name can be the cause.
    EXPECT_EQ("curl_easy_perform() failed: SSL peer certificate or SSH remote key was not OK",
              postError(client, other.url() + kSubmit));
}

TEST(CloudLog, WritesEachExchangeWithTheKeyMasked)
{
    // The refusal quotes the key, which puts it into the reply as well as into the request.
    StandInService service(scenario("{\"" + kSubmit + "\": [\"refuse:" + kKey + " is not valid\"]}"));
    QCurl client;
    client.init(kKey);
    // The switch belongs to the whole process and stays on once set, so the silent state can be
    // checked only if no earlier test has set it.
    if (!cloudLogEnabled()) {
        CerrCapture silent;
        client.post(service.url() + "/quiet.json", "{}");
        EXPECT_EQ("", silent.text.str()) << "the switch is off at start";
    }
    enableCloudLog();
    // Starts after the quiet post, so the captured text holds one exchange.
    CerrCapture capture;
    // The key name appears twice with different values, and the second value also under a harmless
    // name. Masking only the first apiKey, or only members of that name, would let own-key
    // through.
    client.post(service.url() + kSubmit, "{\"apiKey\":\"" + kKey + "\",\"other\":\"own-key\",\"apiKey\":\"own-key\"}");
    const std::string text = capture.text.str();
    EXPECT_EQ(std::string::npos, text.find(kKey)) << text;
    EXPECT_EQ(std::string::npos, text.find("own-key")) << text;
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line);
    // The reply is logged as received: the line feed after each chunk leaves an empty line.
    ASSERT_EQ(4u, got.size()) << text;
    // The lines are the address, the body, the reply and this empty one.
    EXPECT_EQ("", got[3]);
    EXPECT_EQ(0u, got[0].rfind("QCurl.cpp:", 0)) << got[0];
    EXPECT_NE(std::string::npos, got[0].find(" INFO : curl perform url : " + service.url() + kSubmit)) << got[0];
    EXPECT_NE(std::string::npos,
              got[1].find(" INFO : curl perform json : {\"apiKey\":\"********\",\"other\":\"********\","
                          "\"apiKey\":\"********\"}"))
        << got[1];
    EXPECT_NE(std::string::npos, got[2].find("\"message\": \"******** is not valid\"")) << got[2];
    EXPECT_EQ(std::string::npos, client.response.find("********")) << "only what is shown is masked";
}

TEST(CloudLog, TheTrafficShowsThroughTheRunsMaskAndHidesSecretMembers)
{
    const std::string sig = "Sig7-QueryValue-55aa", info = "Info9-UserPass-66bb", token = "Tok3-BodyMember-77cc";
    // Written out instead of using scenario(), because base_path has to be set too.
    StandInService service("{\"api_key\": \"" + kKey + "\", \"base_path\": \"/?sig=" + sig +
                           "\", \"faults\": {\"" + kSubmit + "\": [\"unknown\"]}}");
    // Since base ends inside the query, the path appended by the post becomes part of the query
    // text, and the service sees /?sig=... as what was asked for.
    const std::string base = "http://user:" + info + "@127.0.0.1:" + std::to_string(service.port()) + "/?sig=" + sig;
    SecretMask secrets;
    // The password and the query value are learnt from this setting line; the key and the token
    // are not in it and must be masked by the log's own means.
    secrets.learn("cloud_url = " + base + "\n");
    RunContext run;
    run.setMask([secrets](const std::string& text) { return secrets.message(text); });
    // Makes run the current context until the end of the test. Declared after run, it is destroyed
    // first.
    const RunContextScope current(&run);
    QCurl client;
    client.init(kKey);
    enableCloudLog();
    CerrCapture capture;
    // The token stands under a secret-sounding name and under a plain one; it must be hidden in
    // both places.
    client.post(base + kSubmit, "{\"apiKey\":\"" + kKey + "\",\"db_token\":\"" + token + "\",\"note\":\"" + token + "\"}");
    // A line logged directly, outside a post, passes through the run's mask as well.
    cloudLog(0, "quoting " + sig, "/x/Quote.cpp", 3);
    const std::string text = capture.text.str();
    for (const std::string& secret : {sig, info, token, kKey})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret << " in " << text;
    // The whole user part before the @ is replaced, the name along with the password.
    EXPECT_NE(std::string::npos, text.find("curl perform url : http://********@127.0.0.1:")) << text;
    EXPECT_NE(std::string::npos, text.find("\"db_token\":\"********\",\"note\":\"********\"")) << text;
    // The service quotes the path it was asked for: the query value learnt from the run is masked there too.
    EXPECT_NE(std::string::npos, text.find("no such endpoint /?sig=********/ravo/batch/submitTask.json")) << text;
    EXPECT_NE(std::string::npos, text.find("Quote.cpp:3 INFO : quoting ********\n")) << text;
    EXPECT_NE(std::string::npos, client.response.find(sig)) << "only what is shown is masked";
}

TEST(CloudLog, LineFormatOfEveryLevel)
{
    enableCloudLog();
    CerrCapture capture;
    // The name is what follows the last slash or backslash, or the full text if there is none.
    // Level 4 has no label, and its line ends after the number and a blank, without the message.
    cloudLog(0, "a", "/x/y/Source.cpp", 7);
    cloudLog(1, "b", "C:\\src\\Win.cpp", 8);
    cloudLog(2, "c", "Plain.cpp", 9);
    cloudLog(3, "d", "/Z.cpp", 10);
    cloudLog(4, "e", "/Z.cpp", 11);
    EXPECT_EQ("Source.cpp:7 INFO : a\nWin.cpp:8 DEBUG : b\nPlain.cpp:9 WARNING : c\nZ.cpp:10 ERROR : d\nZ.cpp:11 \n",
              capture.text.str());
}

} // namespace Vessan
