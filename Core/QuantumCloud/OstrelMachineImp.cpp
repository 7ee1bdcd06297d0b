/*
 * Submits program texts as cloud tasks and turns the replies into outcome maps. A submission runs
 * from init through init_task_json to async_execute_real_chip_measure_batch, which completes the
 * description, picks the plain or the compressed form and lets submit_task post it and read the
 * task id. A query posts that id, cyclic_query sorts the reply by status, and convert_result_keys
 * rewrites the outcome keys. The steps communicate through members, namely task_json, the URLs,
 * curl.response and measure_qubit_sizes, and no lock guards them here, so calls on one instance
 * must not overlap.
 */
#include "Core/QuantumCloud/OstrelMachineImp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <bzlib.h>
#include <sys/random.h>

#include "Core/Foundation/VessanException.h"
#include "Core/QuantumCloud/QJsonWrap.h"
#include "Core/Utilities/Tools/NumberText.h"

namespace Vessan {

const char* const kDefaultCloudBaseUrl = "https://cloud-service.invalid";

namespace {

const char* const kNoEncryption = " PRAXT Lib not found, enable pqc encryption failed.";
const std::size_t kBz2OutputBytes = 67108864;
const std::size_t kRandomTextDigits = 192;
// Pause between the polls of a blocking query.
const std::chrono::milliseconds kBlockingPollPause(1000);

const char* prefixOf(int kind)
{
    switch (kind) {
    case 0:
        return "curl performed failed : ";
    case 1:
        return "json parse failed : ";
    case 2:
        return "Task execution failed : ";
    default:
        return nullptr;
    }
}

// The cast matters: isxdigit is undefined for negative values other than EOF, and bytes above 127
// are negative where char is signed.
bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Expects a character that isHexDigit accepted. Letters of either case count from 10, so 'b' gives
// 'B' - 'A' + 10 = 11.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Recognises the capital X alone and wants at least one character after it, so keys are
// upper-cased before they get here.
bool startsWith0X(const std::string& text)
{
    return text.size() >= 3 && text[0] == '0' && text[1] == 'X';
}

// As atol: optional blanks and sign, then digits; none gives 0.
long leadingInteger(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

// The lowest digit is found first and later ones go in front: 31 gives "f", then "1f". The
// do-while runs once even for zero, which yields "0" instead of an empty text.
std::string lowerHex(unsigned long long value)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return out;
}

} // namespace

// A kind without a prefix leaves the text empty and drops the message. Kind 2 with "no chip" reads
// "Task execution failed : no chip".
OstrelException::OstrelException(int kind, const std::string& message)
{
    const char* prefix = prefixOf(kind);
    if (prefix)
        m_message = prefix + message;
}

// ---------------------------------------------------------------- helpers

std::string randomHexString(int n)
{
    std::string bytes(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    for (std::size_t filled = 0; filled < bytes.size();) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop asks for the remainder behind what is already filled. With n zero or negative the
        // loop is skipped and the text is empty.
        const ssize_t got = getrandom(&bytes[filled], bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("the operating system's random generator failed");
        }
        filled += static_cast<std::size_t>(got);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Long input keeps its first 192 digits, which changes its value; padding does not. "ab" becomes
// 190 zeros followed by "ab".
std::string normalizeRandomHex(const std::string& text)
{
    for (char c : text)
        if (!isHexDigit(c))
            throw std::invalid_argument("Provided string is not a valid hexadecimal string");
    if (text.size() >= kRandomTextDigits)
        return text.substr(0, kRandomTextDigits);
    return std::string(kRandomTextDigits - text.size(), '0') + text;
}

// Reading stops at the first character that is not a hexadecimal digit, and shifting keeps the low
// 128 bits. For "0X1F" and 6 digits, the value 31 sets the last five of 128 places, and the tail
// from place 122 is "011111"; asking for 4 digits cuts the high bit and gives "1111".
std::string hexToBinaryString(const std::string& text, std::size_t digits)
{
    std::size_t from = startsWith0X(text) ? 2 : 0;
    unsigned __int128 value = 0;
    for (; from < text.size() && isHexDigit(text[from]); ++from)
        value = (value << 4) | static_cast<unsigned __int128>(hexValue(text[from]));
    std::string bits(128, '0');
    for (std::size_t i = 0; i < 128; ++i)
        if ((value >> i) & 1)
            bits[127 - i] = '1';
    if (digits > 128)
        return std::string(digits - 128, '0') + bits;
    return bits.substr(128 - digits);
}

OutcomeProbabilities parseResultMap(const std::string& result_text)
{
    try {
        return get_parse_result(result_text);
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    }
}

// ---------------------------------------------------------------- life cycle

OstrelMachineImp::OstrelMachineImp() = default;
OstrelMachineImp::~OstrelMachineImp() = default;

// A random text with a non-hexadecimal character throws midway, after the key and flags are stored
// but before the endpoints are. Logging can be switched on here, but passing false does not switch
// it off.
void OstrelMachineImp::init(const std::string& key, bool logging, bool convert_keys, bool use_encryption,
                            const std::string& random)
{
    curl.init(key);
    api_key = key;
    key_conversion = convert_keys;
    encryption = use_encryption;
    random_text = normalizeRandomHex(random);
    if (logging)
        enableCloudLog();
    // Must follow the assignment of api_key, which set_url inspects to choose the endpoints.
    set_url(kDefaultCloudBaseUrl);
}

// ---------------------------------------------------------------- protocol

void OstrelMachineImp::set_url(const std::string& base_url)
{
    // A slash in the key selects the "/ravo" family for single tasks. The batch and estimate
    // endpoints have one form regardless of the key, so changing the key later calls for another
    // set_url.
    const bool ravo = api_key.find('/') != std::string::npos;
    task_submit_url = base_url + (ravo ? "/ravo/task/submitTask.json" : "/api/taskApi/submitTask.json");
    task_detail_url = base_url + (ravo ? "/ravo/task/getTaskDetailForVessan.json" : "/api/taskApi/getTaskDetail.json");
    batch_submit_url = base_url + "/ravo/batch/submitTask.json";
    batch_info_url = base_url + "/ravo/batch/taskInfo.json";
    batch_da_submit_url = base_url + "/ravo/batch/submitDaTask.json";
    estimate_url = base_url + "/ravo/task/estimate.json";
    set_encrypted_urls(base_url);
}

void OstrelMachineImp::set_encrypted_urls(const std::string& base_url)
{
    // The differing spellings at the ends of these paths are part of the addresses and are kept as
    // they stand.
    encrypted_task_submit_url = base_url + "/ravo/task/decrySubmitTaskVessan.json";
    encrypted_task_detail_url = base_url + "/ravo/task/encryTaskDetailVessan.json";
    encrypted_batch_submit_url = base_url + "/ravo/batch/decrySubmitTaskVessna.json";
    encrypted_batch_info_url = base_url + "/ravo/batch/encryTaskInfoVessna.json";
    public_key_url = base_url + "/ravo/task/getPublicKeyVessan.json";
    generate_key_url = base_url + "/ravo/task/generateKeyVessan.json";
}

void OstrelMachineImp::init_task_json(const std::string& task_name)
{
    // Replacing the whole object is what clears the last task: insert appends, so reusing the old
    // one would leave repeated members such as a second "chipId".
    task_json = jsonwrap::object();
    task_json.insert("apiKey", api_key);
    task_json.insert("taskFrom", std::uint64_t(4));
    task_json.insert("taskName", task_name);
}

void OstrelMachineImp::set_chip_config(std::uint32_t chip_id, bool amend, bool mapping, bool circuit_optimization)
{
    // The cast picks the overload: a 32-bit number converts equally well to std::uint64_t and to
    // bool, so the call would be ambiguous without it.
    task_json.insert("chipId", std::uint64_t(chip_id));
    task_json.insert("isAmend", amend);
    task_json.insert("mappingFlag", mapping);
    task_json.insert("circuitOptimization", circuit_optimization);
}

std::string OstrelMachineImp::bz2_compress(const std::string& text)
{
    std::string out(kBz2OutputBytes, '\0');
    // Goes in as the capacity of the buffer and comes back as the compressed size, to which the
    // buffer is cut. A stream larger than the 64 MiB capacity makes the call fail, and the text is
    // then returned as it came.
    unsigned int length = static_cast<unsigned int>(out.size());
    const int code = BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(text.data()),
                                              static_cast<unsigned int>(text.size()), 9, 0, 0);
    if (code != BZ_OK) {
        CLOUD_LOG_INFO("bz2 compress failed: " + std::to_string(code));
        return text;
    }
    CLOUD_LOG_INFO("bz2 compress succeeded.");
    out.resize(length);
    return out;
}

std::string OstrelMachineImp::parse_submit_response(const std::string& reply)
{
    CLOUD_LOG_INFO("ostrel submit json recv : " + curl.masked(reply));
    // Malformed JSON, a member of the wrong kind and a refusal by the service all leave as
    // OstrelException of kind 1, with the original text behind the prefix.
    try {
        jsonwrap::document document;
        document.parse(reply);
        if (!document["success"].as_bool())
            throw std::runtime_error(document["message"].as_string());
        const std::string task_id = document["obj"]["taskId"].as_string();
        CLOUD_LOG_INFO("ostrel taskid : " + task_id);
        return task_id;
    } catch (const std::exception& error) {
        throw OstrelException(1, error.what());
    }
}

// Reads one reply of a status query. Finished results are appended to the caller's vector, running
// tells whether to ask again, and a failed task throws. Unlike in parse_submit_response, JSON
// errors pass through with their own types.
void OstrelMachineImp::cyclic_query(const std::string& reply, bool& running, std::vector<std::string>& results)
{
    const char* where = "Vessan::OstrelMachineImp::cyclic_query";
    jsonwrap::document document;
    document.parse(reply);
    if (!document["success"].as_bool())
        throw OstrelException(2, document["message"].as_string());
    jsonwrap::value obj = document["obj"];
    // The status arrives as text: "3" gives 3, while text without leading digits gives 0 and
    // therefore counts as still running.
    const long status = leadingInteger(obj["taskStatus"].as_string());
    switch (status) {
    case 3: {
        running = false;
        // The counts belong to this reply alone; get_batch_task_result pairs them with the results
        // by position, so leftovers would shift the pairing.
        measure_qubit_sizes.clear();
        // Asked before the access because operator[] would add a missing member as null instead of
        // reporting it.
        if (!obj.has("measureQubitSize"))
            VESSAN_THROW(run_fail, where, "measureQubitSize not found");
        jsonwrap::value sizes = obj["measureQubitSize"];
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const int count = sizes.at(i).as_int();
            if (count < 0)
                VESSAN_THROW(std::runtime_error, where, "measureQubitSize holds a negative count");
            measure_qubit_sizes.push_back(static_cast<std::size_t>(count));
        }
        if (encryption)
            VESSAN_THROW(std::runtime_error, where, kNoEncryption);
        jsonwrap::value texts = obj["taskResult"];
        for (std::size_t i = 0; i < texts.size(); ++i)
            results.push_back(texts.at(i).as_string());
        return;
    }
    case 4:
        VESSAN_THROW(run_fail, where, obj.has("errorDetail") ? obj["errorDetail"].as_string() : "task failed");
    case 7:
        VESSAN_THROW(run_fail, where, "build system error");
    case 8:
        VESSAN_THROW(run_fail, where, "exceeding maximum timing sequence");
    default:
        // Every status without a case of its own counts as unfinished, so a blocking query keeps
        // polling on it.
        running = true;
    }
}

// ---------------------------------------------------------------- flows

std::string OstrelMachineImp::submit_task(const std::string& body, bool batch)
{
    // The URL member is read at the time of the call, which lets the compressed flow redirect an
    // unencrypted batch by swapping batch_submit_url beforehand.
    const std::string& url = !batch ? task_submit_url : encryption ? encrypted_batch_submit_url : batch_submit_url;
    curl.post(url, body);
    return parse_submit_response(curl.response);
}

std::string OstrelMachineImp::async_execute_real_chip_measure_batch(const std::vector<std::string>& programs,
                                                                    int shots, std::uint32_t chip_id, bool amend,
                                                                    bool mapping, bool circuit_optimization)
{
    // Checked before the conversion to an unsigned number below, where -1 would become a huge
    // count.
    if (shots < 0)
        VESSAN_THROW(std::runtime_error, "Vessan::OstrelMachineImp::async_execute_real_chip_measure_batch",
                     "shots data error");
    jsonwrap::array texts;
    std::size_t bytes = 0;
    for (const auto& program : programs) {
        texts.push_back(program);
        bytes += program.size();
    }
    // Adds to the object that init_task_json began, so that call has to come before each
    // submission.
    set_chip_config(chip_id, amend, mapping, circuit_optimization);
    task_json.insert("qmachineType", std::uint64_t(5));
    task_json.insert("shot", static_cast<std::uint64_t>(shots));
    if (encryption)
        VESSAN_THROW(std::runtime_error, "Vessan::OstrelMachineImp::async_execute_real_chip_measure_batch",
                     kNoEncryption);
    // The sum covers the raw program texts, before JSON quoting. Two programs of 600000 bytes make
    // 1200000, which reaches the limit of 1048576 and goes compressed; a sum of exactly the limit
    // does too.
    if (bytes < kCompressedSubmissionBytes) {
        task_json.insert("qprogArr", texts);
        return submit_task(task_json.str(), true);
    }
    // The compressed submission goes to its own endpoint with the task in a header.
    struct Restore {
        // The destructor puts the URL back and removes the header on return and on an exception
        // alike, so that the next plain submission is not affected. kept_url is copied before the
        // swap below.
        OstrelMachineImp& imp;
        std::string kept_url;
        bool header = false;
        ~Restore()
        {
            if (header)
                imp.curl.removeHeader("configuration");
            imp.batch_submit_url = kept_url;
        }
    } restore{*this, batch_submit_url};
    batch_submit_url = batch_da_submit_url;
    jsonwrap::object wrapped;
    wrapped.insert("QProg", texts);
    const std::string body = bz2_compress(wrapped.str());
    // The header carries the description without the programs, which travel in the body.
    curl.appendHeader("configuration: " + task_json.str());
    // Set after the header has been added, so an exception before this point does not remove a
    // header that was never appended.
    restore.header = true;
    return submit_task(body, true);
}

std::vector<OutcomeProbabilities> OstrelMachineImp::get_batch_task_result(const std::string& task_id, bool blocking)
{
    // pqc_init throws, so an encrypted query that is not ready ends here before anything is
    // posted.
    if (encryption && !encryption_ready)
        pqc_init();
    jsonwrap::object request;
    request.insert("taskId", task_id);
    const std::string body = request.str();
    const std::string& url = encryption ? encrypted_batch_info_url : batch_info_url;
    bool running = false;
    std::vector<std::string> results;
    curl.post(url, body);
    cyclic_query(curl.response, running, results);
    // The first query has already been made, so a non-blocking call asks exactly once. The wait
    // ends when a reply reports completion or when something throws.
    while (blocking && running) {
        std::this_thread::sleep_for(kBlockingPollPause);
        curl.post(url, body);
        cyclic_query(curl.response, running, results);
    }
    if (running) {
        CLOUD_LOG_INFO("Task " + task_id + " Running...");
        return {};
    }
    // Guards the indexing below. Surplus counts are tolerated and ignored; a finished task without
    // results passes and gives an empty vector, just as a running one does.
    if (measure_qubit_sizes.size() < results.size())
        VESSAN_THROW(std::runtime_error, "Vessan::OstrelMachineImp::get_batch_task_result",
                     "measureQubitSize holds " + std::to_string(measure_qubit_sizes.size()) + " counts for " +
                         std::to_string(results.size()) + " results");
    std::vector<OutcomeProbabilities> out;
    for (std::size_t i = 0; i < results.size(); ++i)
        out.push_back(convert_result_keys(parseResultMap(results[i]), measure_qubit_sizes[i]));
    return out;
}

// With key_conversion on, hexadecimal keys become binary text of at least the given number of
// digits; with it off, binary keys become hexadecimal and digits is not used. Keys in neither form
// are kept, though the first direction upper-cases them.
OutcomeProbabilities OstrelMachineImp::convert_result_keys(const OutcomeProbabilities& outcomes,
                                                           std::size_t digits) const
{
    OutcomeProbabilities converted;
    for (const auto& entry : outcomes) {
        std::string key;
        if (key_conversion) {
            key = upper(entry.first);
            const std::size_t from = startsWith0X(key) ? 2 : 0;
            bool hex = true;
            for (std::size_t i = from; i < key.size(); ++i)
                hex = hex && isHexDigit(key[i]);
            // An outcome with bits beyond the measured ones keeps them, so the caller
            // can see that it does not belong to the measurement.
            if (hex) {
                const std::string full = hexToBinaryString(key, 128);
                // The position of the highest set bit gives the width needed. "0X5" has its first
                // '1' at 125, so the width is 3: with 4 digits the key is "0101", with 2 it is
                // "101" rather than a cut "01". Zero has no '1', and digits alone decides.
                const std::size_t first = full.find('1');
                const std::size_t width = first == std::string::npos ? 0 : 128 - first;
                key = hexToBinaryString(key, std::max(digits, width));
            }
        } else {
            key = entry.first;
            // "0101" is read in base 2 as 5 and becomes "0X5"; a key with any other character,
            // such as one already in hexadecimal form, stays as it is.
            if (key.find_first_not_of("01") == std::string::npos)
                key = "0X" + lowerHex(static_cast<unsigned long long>(textToInt(key, nullptr, 2)));
        }
        // Keys that differ in leading zeros can meet in one converted key; the later entry in map
        // order then replaces the earlier, and the values are not added.
        converted[key] = entry.second;
    }
    return converted;
}

void OstrelMachineImp::pqc_init()
{
    VESSAN_THROW(std::runtime_error, "Vessan::OstrelMachineImp::pqc_init", kNoEncryption);
}

} // namespace Vessan
