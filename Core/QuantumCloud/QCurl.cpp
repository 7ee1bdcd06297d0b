/*
 * Carries JSON requests to the cloud service over one libcurl handle that a client sets up once
 * and reuses. init must run before the first post, since it installs the headers, the time limits
 * and the write callback that fills the stream post hands over. post then refuses unsuitable
 * addresses, sends the body, tries again after a transfer failure and leaves the reply in
 * response. What it logs passes through the client's mask and the current run's mask, and appears
 * only while the process-wide switch is on.
 */
#include "Core/QuantumCloud/QCurl.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>

#include "Core/Foundation/RunContext.h"
#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCloud/JsonWrap.h"

namespace Vessan {

namespace {

std::atomic<bool>& logSwitch()
{
    // A function-local static is initialised on first use, thread-safely, so the switch also works
    // during static initialisation in other source files.
    static std::atomic<bool> on{false};
    return on;
}

void check(CURLcode code)
{
    if (code != CURLE_OK)
        throw std::runtime_error(curl_easy_strerror(code));
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

// Scheme and host as libcurl itself reads the address (https when none is named).
UrlParts urlParts(const std::string& url)
{
    UrlParts parts;
    CURLU* parsed = curl_url();
    if (!parsed)
        return parts;
    // The non-supported-scheme flag lets an address with an unknown scheme still parse, so the
    // caller judges the scheme itself. When parsing fails both parts stay empty, which
    // checkCloudAddress refuses.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &text, 0) == CURLUE_OK && text)
            parts.scheme = text;
        curl_free(text);
        // Without this reset, a failed second query could leave the freed scheme pointer here to
        // be released again.
        text = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &text, 0) == CURLUE_OK && text)
            parts.host = text;
        curl_free(text);
    }
    curl_url_cleanup(parsed);
    // The cast to unsigned char matters because std::tolower is undefined for negative char
    // values.
    for (char& c : parts.scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : parts.host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return parts;
}

// Judges the host text alone, with no name lookup. It expects lower case, as urlParts delivers it.
bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    // IPv6 hosts arrive in brackets, which inet_pton does not accept: "[::1]" is cut to "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        const std::string inner = host.substr(1, host.size() - 2);
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

} // namespace

void checkCloudAddress(const std::string& url)
{
    const UrlParts parts = urlParts(url);
    if (parts.scheme == "https" && !parts.host.empty())
        return;
    if (parts.scheme == "http" && isLoopbackHost(parts.host))
        return;
    throw std::runtime_error("ERROR: the cloud address \"" + url +
                             "\" is refused: the API key is sent only over https (plain http only to a "
                             "loopback address)");
}

// Each option is set only while the earlier ones succeeded, so the returned code is that of the
// first failure. A caller must not send when it differs from CURLE_OK.
CURLcode applyTransportSafety(CURL* handle)
{
    CURLcode code = curl_easy_setopt(handle, CURLOPT_DEFAULT_PROTOCOL, "https");
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Tests trust their own certificate authority this way; verification stays on.
    const char* testAuthority = std::getenv("ZARNEX_TEST_CA_FILE");
    if (code == CURLE_OK && testAuthority && *testAuthority)
        code = curl_easy_setopt(handle, CURLOPT_CAINFO, testAuthority);
    return code;
}

// ---------------------------------------------------------------- QCurl

QCurl::QCurl()
{
    retry_count = 3;
    curl_global_init(CURL_GLOBAL_ALL);
    handle = curl_easy_init();
    if (!handle) {
        // The destructor does not run when a constructor throws, so the global initialisation is
        // balanced here.
        curl_global_cleanup();
        throw std::runtime_error("curl_easy_init failed");
    }
}

QCurl::~QCurl()
{
    // The handle goes first because it still refers to the header list, which libcurl does not
    // copy.
    if (handle)
        curl_easy_cleanup(handle);
    if (headers)
        curl_slist_free_all(headers);
    curl_global_cleanup();
}

void QCurl::appendHeader(const std::string& header)
{
    curl_slist* list = curl_slist_append(headers, header.c_str());
    if (!list)
        throw std::runtime_error("Failed to add header");
    // Assigned only on success: a failed append returns null and leaves the existing list intact,
    // still owned by headers.
    headers = list;
}

void QCurl::removeHeader(const std::string& prefix)
{
    // previous trails one entry behind, so the match can be unlinked in the middle of the list or,
    // when it is null, at the head.
    curl_slist* previous = nullptr;
    for (curl_slist* entry = headers; entry; previous = entry, entry = entry->next) {
        if (std::strncmp(entry->data, prefix.c_str(), prefix.size()) != 0)
            continue;
        if (previous)
            previous->next = entry->next;
        else
            headers = entry->next;
        // curl_slist_free_all releases everything reachable from the entry, so it is cut off from
        // its successors first.
        entry->next = nullptr;
        curl_slist_free_all(entry);
        // The handle must see the list's new head.
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        return;
    }
}

void QCurl::init(const std::string& api_key)
{
    // Starting from an empty mask drops the value learnt from an earlier key.
    m_mask = SecretMask();
    m_mask.learnValue(api_key);
    // A client connected again sends only the new key.
    if (headers) {
        curl_slist_free_all(headers);
        headers = nullptr;
    }
    appendHeader("Authorization: ravo_auth=" + api_key);
    appendHeader("Content-Type: application/json");
    appendHeader("Connection: keep-alive");
    appendHeader("tavren-language: en");
    check(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers));
    check(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L));
    check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L));
    check(curl_easy_setopt(handle, CURLOPT_HEADER, 0L));
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(handle, CURLOPT_READFUNCTION, nullptr));
    // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
    // several threads.
    check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &QCurl::writeCallback));
    check(applyTransportSafety(handle));
}

std::string QCurl::masked(const std::string& text) const
{
    // The member rule needs no learnt value: the client's own mask applies it.
    const std::string shown = m_mask.json(text);
    const RunContext* run = currentRunContext();
    return run ? run->masked(shown) : shown;
}

// libcurl calls this for each piece of the reply. Bytes from the first NUL on are dropped and a
// line feed is added: the five bytes "ab", NUL, "cd" store "ab" and a line feed.
std::size_t QCurl::writeCallback(void* data, std::size_t size, std::size_t count, void* stream)
{
    const std::size_t total = size * count;
    const char* bytes = static_cast<const char*>(data);
    const void* nul = std::memchr(bytes, '\0', total);
    const std::size_t kept = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : total;
    auto* out = static_cast<std::ostringstream*>(stream);
    out->write(bytes, static_cast<std::streamsize>(kept));
    *out << "\n";
    out->flush();
    // The full size is reported even when bytes were dropped, because libcurl treats any other
    // count as a write error and aborts the transfer.
    return total;
}

void QCurl::post(const std::string& url, const std::string& body)
{
    // Comes before any use of the handle, so a refused address never receives the key header.
    checkCloudAddress(url);
    std::ostringstream collected;
    check(curl_easy_setopt(handle, CURLOPT_POST, 1L));
    check(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    check(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected));
    // libcurl keeps this pointer without copying, so body must stay unchanged until the transfer
    // ends. The explicit size below lets it contain zero bytes.
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()));
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    // With retry_count 3, failures raise attempt to 1, 2 and 3, and the third one throws. The
    // one-second pause follows each failure, the last included. A count of 0 sends nothing and
    // leaves response empty.
    for (std::size_t attempt = 0; attempt < retry_count;) {
        // Tested here as well as in cloudLog, so that no masking work is done while the log is
        // off.
        if (cloudLogEnabled()) {
            CLOUD_LOG_INFO("curl perform url : " + masked(url));
            CLOUD_LOG_INFO("curl perform json : " + masked(body));
        }
        const CURLcode code = curl_easy_perform(handle);
        // This reports the transfer, not the HTTP status: an error page from the service also ends
        // the loop and lands in response.
        if (code == CURLE_OK)
            break;
        // What a failed attempt received is not part of the next one's reply.
        collected.str(std::string());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (++attempt >= retry_count)
            throw std::runtime_error(std::string("curl_easy_perform() failed: ") + curl_easy_strerror(code));
    }
    response = collected.str();
    if (cloudLogEnabled())
        CLOUD_LOG_INFO(masked(response));
    // Removes the line feeds writeCallback added between pieces along with the reply's own, so
    // where the network split the reply leaves no trace.
    std::string oneLine;
    oneLine.reserve(response.size());
    for (char c : response)
        if (c != '\n')
            oneLine += c;
    response = oneLine;
}

// ---------------------------------------------------------------- log

void enableCloudLog()
{
    logSwitch().store(true);
}

bool cloudLogEnabled()
{
    return logSwitch().load();
}

void cloudLog(int level, const std::string& message, const char* file, int line)
{
    if (!cloudLogEnabled())
        return;
    static const char* const prefixes[] = {"INFO : ", "DEBUG : ", "WARNING : ", "ERROR : "};
    std::cerr << sourceFileName(file) << ":" << line << " ";
    // For a level outside 0 to 3 only the source position is printed, without the message.
    if (level >= 0 && level <= 3) {
        const RunContext* run = currentRunContext();
        std::cerr << prefixes[level] << (run ? run->masked(message) : message);
    }
    std::cerr << "\n";
    std::cerr.flush();
}

} // namespace Vessan
