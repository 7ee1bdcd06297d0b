#pragma once
// The cloud task protocol: the endpoint table, the task description, the
// compressed form of large submissions, and the readers of the service's
// replies; plus the flows of the cloud machine that use them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "Core/QuantumCloud/JsonWrap.h"
#include "Core/QuantumCloud/QCurl.h"

namespace Vessan {

// Kinds: 0 transfer, 1 reply of a submission, 2 failed task; the text is the
// kind's prefix followed by the message.
class OstrelException : public std::exception
{
public:
    OstrelException(int kind, const std::string& message);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

using OutcomeProbabilities = std::map<std::string, double>;

// The placeholder base address of the service until set_url names the real one.
extern const char* const kDefaultCloudBaseUrl;
// The texts above this many bytes (together) go compressed.
constexpr std::size_t kCompressedSubmissionBytes = 1048576;

class OstrelMachineImp
{
public:
    OstrelMachineImp();
    ~OstrelMachineImp();
    OstrelMachineImp(const OstrelMachineImp&) = delete;
    OstrelMachineImp& operator=(const OstrelMachineImp&) = delete;

    void init(const std::string& api_key, bool logging, bool convert_keys, bool use_encryption,
              const std::string& random);

    // ---------------------------------------------------------- protocol
    void set_url(const std::string& base_url);
    void set_encrypted_urls(const std::string& base_url);
    void init_task_json(const std::string& task_name);
    void set_chip_config(std::uint32_t chip_id, bool amend, bool mapping, bool circuit_optimization);
    // The bzip2 stream of the text, or the text itself when compression fails.
    std::string bz2_compress(const std::string& text);
    std::string parse_submit_response(const std::string& reply);
    void cyclic_query(const std::string& reply, bool& running, std::vector<std::string>& results);

    // ---------------------------------------------------------- flows
    std::string submit_task(const std::string& body, bool batch);
    std::string async_execute_real_chip_measure_batch(const std::vector<std::string>& programs, int shots,
                                                      std::uint32_t chip_id, bool amend, bool mapping,
                                                      bool circuit_optimization);
    // Empty while the task runs (non-blocking mode only).
    std::vector<OutcomeProbabilities> get_batch_task_result(const std::string& task_id, bool blocking);
    OutcomeProbabilities convert_result_keys(const OutcomeProbabilities& outcomes, std::size_t digits) const;
    [[noreturn]] void pqc_init();

    QCurl curl;
    bool key_conversion = false;
    bool encryption_ready = false;
    bool encryption = false;
    std::string random_text;
    std::vector<std::size_t> measure_qubit_sizes;
    jsonwrap::object task_json;
    std::string api_key;
    std::string public_key_url;
    std::string generate_key_url;
    std::string encrypted_task_detail_url;
    std::string encrypted_task_submit_url;
    std::string encrypted_batch_info_url;
    std::string encrypted_batch_submit_url;
    std::string task_detail_url;
    std::string estimate_url;
    std::string task_submit_url;
    std::string batch_info_url;
    std::string batch_submit_url;
    std::string batch_da_submit_url;
};

// 2n lower-case hexadecimal digits of n bytes from the operating system's
// secure random generator.
std::string randomHexString(int n);
// Checks that every character is a hexadecimal digit; cuts or left-pads with
// '0' to 192 characters.
std::string normalizeRandomHex(const std::string& text);
// Exactly digits characters '0'/'1' of the (up to 128-bit) hexadecimal value,
// an optional "0X" skipped.
std::string hexToBinaryString(const std::string& text, std::size_t digits);
// get_parse_result with every failure as std::runtime_error of the same text.
OutcomeProbabilities parseResultMap(const std::string& result_text);

} // namespace Vessan
