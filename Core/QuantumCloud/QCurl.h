#pragma once
// The cloud machine's HTTP transport: one libcurl handle with the request
// headers that carry the API key, fixed time limits, and a POST that tries up
// to three times. Also the cloud code's diagnostic log.
#include <cstddef>
#include <string>

#include <curl/curl.h>

#include "Core/Utilities/Tools/SecretMask.h"

namespace Vessan {

class QCurl
{
public:
    QCurl();
    ~QCurl();
    QCurl(const QCurl&) = delete;
    QCurl& operator=(const QCurl&) = delete;

    // Headers with the key, time limits, TLS verification; called once per client.
    void init(const std::string& api_key);
    // Sends the body (binary data allowed) and keeps the reply body, without
    // line feeds, in response. Every attempt sends the request again: a POST
    // whose reply was lost to a time-out may reach the service twice.
    void post(const std::string& url, const std::string& body);
    static std::size_t writeCallback(void* data, std::size_t size, std::size_t count, void* stream);

    // A header for the following requests only; throws "Failed to add header".
    void appendHeader(const std::string& header);
    // Removes and releases the first header that begins with the prefix.
    void removeHeader(const std::string& prefix);
    // The text as the traffic log may show it: the client's API key, the value
    // of every secret-named member of a JSON text, and the current run's
    // secrets (URLs' user information and query values, learnt values) masked.
    std::string masked(const std::string& text) const;

    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    std::string response;
    std::size_t retry_count = 3;

private:
    SecretMask m_mask;
};

// Log levels: 0 INFO, 1 DEBUG, 2 WARNING, 3 ERROR. The message shows
// through the current run's mask.
void cloudLog(int level, const std::string& message, const char* file, int line);
// The process-wide switch, off at start; nothing turns it off again.
void enableCloudLog();
bool cloudLogEnabled();

#define CLOUD_LOG_INFO(message) ::Vessan::cloudLog(0, message, __FILE__, __LINE__)

// Throws std::runtime_error unless requests to the address may carry the API
// key: HTTPS (also assumed when no scheme is named), or plain HTTP to a
// loopback host.
void checkCloudAddress(const std::string& url);

// Transport safety shared by every cloud request on the handle: default
// scheme https, only http and https, peer and host verification on. The
// certificate authorities are the system's, or, for tests only, the file named
// by the environment variable ZARNEX_TEST_CA_FILE.
CURLcode applyTransportSafety(CURL* handle);

} // namespace Vessan
