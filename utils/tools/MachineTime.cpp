/*
 * Asks the cloud service over HTTP for an account's machine time and returns the seconds left. The
 * request half builds the URL and headers, runs one libcurl transfer and hands back the raw reply,
 * or an empty text when the transfer fails. The other half parses that reply, checks the kind of
 * each member before reading it, and subtracts used from total time. Unusable replies end in
 * std::runtime_error.
 */
#include "utils/tools/MachineTime.h"

#include <cmath>
#include <stdexcept>

#include <curl/curl.h>

#include "Core/QuantumCloud/JsonWrap.h"
#include "Core/QuantumCloud/QCurl.h"
#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/SecretMask.h"
#include "utils/logger/LoggerHolder.h"

namespace Vessan {

const char* const kNoLeftMachineTime = "ERROR: unable to obtain the left machine time !!!\n";

namespace {


// libcurl may call this several times for one reply, so each piece is appended. Returning a count
// other than the bytes received would abort the transfer.
std::size_t appendToString(void* data, std::size_t size, std::size_t count, void* text)
{
    static_cast<std::string*>(text)->append(static_cast<const char*>(data), size * count);
    return size * count;
}

// The options of the query; false when libcurl refuses one.
bool setRequest(CURL* handle, curl_slist* headers, const std::string& url, std::string& reply)
{
    const auto ok = [](CURLcode code) { return code == CURLE_OK; };
    // The chain stops at the first refused option. Setting POSTFIELDS switches libcurl to POST, so
    // CUSTOMREQUEST keeps the verb GET while the two-byte body "{}" is still sent. NOSIGNAL keeps
    // timeouts from raising signals in a threaded program.
    return ok(curl_easy_setopt(handle, CURLOPT_URL, url.c_str())) &&
           ok(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET")) &&
           ok(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "{}")) &&
           ok(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 2L)) &&
           ok(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers)) &&
           ok(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L)) &&
           // A redirect never takes the key off https.
           ok(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https")) &&
           ok(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L)) &&
           // The limits of the cloud machine's own client: a silent service cannot hang the run.
           ok(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L)) &&
           ok(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L)) &&
           ok(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L)) &&
           ok(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendToString)) &&
           ok(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply)) && ok(applyTransportSafety(handle));
}

// The member's text; a reply without it, or with another kind, is refused clearly.
std::string amountText(jsonwrap::value obj, const std::string& name)
{
    // The object test comes first, so members are looked up only in an object. The amount must be
    // a JSON string: "12.5" passes, a bare 12.5 is refused.
    if (obj.kind() != rapidjson::kObjectType || !obj.has(name) || obj[name].kind() != rapidjson::kStringType)
        throw std::runtime_error(std::string(kNoLeftMachineTime) + "The reply has no text obj." + name);
    return obj[name].as_string();
}

// The member's seconds: "nan", "inf" and negative amounts are no account's time.
double amountSeconds(jsonwrap::value obj, const std::string& name)
{
    const std::string text = amountText(obj, name);
    const double seconds = textToDouble(text);
    // The finite test is needed beside the sign test, because a comparison of NaN with 0 is false
    // and would let it through.
    if (!std::isfinite(seconds) || seconds < 0.0)
        throw std::runtime_error(std::string(kNoLeftMachineTime) + "The reply's obj." + name + " \"" + text +
                                 "\" is no number of seconds");
    return seconds;
}

} // namespace

std::string getLeftAmountResponse(const std::string& base_url, const std::string& api_key)
{
    const std::string url = base_url + "/ravo/task/machine/user/info.json";
    // The address is checked before the key is put into a header.
    checkCloudAddress(url);
    CURL* handle = curl_easy_init();
    if (!handle)
        return {};
    curl_slist* headers = nullptr;
    for (const std::string& header : {"Authorization: ravo_auth=" + api_key + ";", std::string("User-Agent: pyzarnex"),
                                      std::string("Content-Type: application/json")}) {
        // A failed append returns null and leaves the old list intact, so the head is replaced
        // only on success and can still be freed below.
        curl_slist* list = curl_slist_append(headers, header.c_str());
        if (list)
            headers = list;
    }
    std::string reply;
    const bool ready = setRequest(handle, headers, url, reply);
    // A refused option takes the same failure path as a failed transfer, and nothing is sent.
    const CURLcode code = ready ? curl_easy_perform(handle) : CURLE_FAILED_INIT;
    // libcurl does not copy the header list, so it is freed only after the transfer has ended.
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    if (code != CURLE_OK) {
        chemLogText(__FILE__, __LINE__, "getLeftAmountResponse", spdlog::level::err,
                    "Failed to connect to the server!!! ");
        return {};
    }
    return reply;
}

double getLeftAmount(const std::string& base_url, const std::string& chip_id, const std::string& api_key)
{
    const std::string reply = getLeftAmountResponse(base_url, api_key);
    jsonwrap::document document;
    try {
        document.parse(reply);
    } catch (const jsonwrap::parse_error&) {
        throw std::runtime_error(std::string(kNoLeftMachineTime) + "Unable to parse the response data");
    }
    (void)textToInt(chip_id);
    if (document.kind() != rapidjson::kObjectType)
        throw std::runtime_error(std::string(kNoLeftMachineTime) + "The reply is not a JSON object");
    // Only the JSON literal true counts as success; a missing member, 1 or "true" leads to the
    // failure branch.
    const bool success = document.has("success") && document["success"].kind() == rapidjson::kTrueType;
    if (!success) {
        if (!document.has("message") || document["message"].kind() != rapidjson::kStringType)
            throw std::runtime_error(std::string(kNoLeftMachineTime) + "The reply holds no message");
        SecretMask mask;
        // The service's message could repeat the key, so the mask learns it before the text enters
        // the exception.
        mask.learnValue(api_key);
        throw std::runtime_error(mask.message(document["message"].as_string()));
    }
    if (!document.has("obj"))
        throw std::runtime_error(std::string(kNoLeftMachineTime) + "The reply has no object obj");
    jsonwrap::value obj = document["obj"];
    const double used = amountSeconds(obj, "userdAmount");
    const double total = amountSeconds(obj, "totalAmount");
    // A total of "600" and a used amount of "150" leave 450. The difference is not clamped, so it
    // is negative when more was used than granted.
    const double left = total - used;
    chemLog(__FILE__, __LINE__, "getLeftAmount", spdlog::level::info, "There are {} seconds left", left);
    return left;
}

} // namespace Vessan
