#pragma once
// The cloud account's remaining real-chip machine time.
#include <string>

namespace Vessan {

// The first line of every refused machine-time reply.
extern const char* const kNoLeftMachineTime;

// The reply body of the service's user-information endpoint, or the empty
// text when no handle could be made or the request failed. An address that
// may not carry the API key (not https, plain http off the loopback
// interface) is refused with std::runtime_error before anything is sent.
std::string getLeftAmountResponse(const std::string& base_url, const std::string& api_key);

// Remaining seconds = total - used; may be negative. Amounts that are not
// finite, or negative, are refused like a reply that does not parse.
double getLeftAmount(const std::string& base_url, const std::string& chip_id, const std::string& api_key);

} // namespace Vessan
