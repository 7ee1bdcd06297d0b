#pragma once
// The checkpoint files of the library's algorithms: one compact JSON object per
// file, rewritten whole through a temporary file renamed over the old one, with
// non-finite numbers written as null so that the file stays valid JSON. The
// reader checks every member it is asked for against the running problem and
// remembers the first mismatch, so a file that does not fit is refused whole.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Vessan {

// Builds the text straight from the values into one buffer that a run keeps
// from one checkpoint to the next (some arrays hold millions of numbers, most
// of them zero). Numbers are spelled as RapidJSON's writer spells them.
class CheckpointWriter
{
public:
    CheckpointWriter();
    CheckpointWriter(const CheckpointWriter&) = delete;
    CheckpointWriter& operator=(const CheckpointWriter&) = delete;

    // Starts a new object; the buffer is kept.
    void clear();
    // Keys are plain names: they are written as given, with no escapes.
    void integer(const char* key, long long value);
    void unsignedInteger(const char* key, unsigned long long value);
    void number(const char* key, double value);
    void numbers(const char* key, const double* values, std::size_t count);
    void integers(const char* key, const int* values, std::size_t count);
    // Closes the object and returns its text, valid until the writer changes.
    std::string_view text();

private:
    char* room(std::size_t bytes);
    void startMember(const char* name);
    void closeArray(std::size_t count);

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_closed = false;
};

// Writes the text through a temporary file in the same folder; false on any failure.
bool optlib_write_checkpoint(const std::string& path, std::string_view text);

class CheckpointReader
{
public:
    CheckpointReader();
    ~CheckpointReader();
    CheckpointReader(const CheckpointReader&) = delete;
    CheckpointReader& operator=(const CheckpointReader&) = delete;

    // Reads and parses the file (NaN and the infinities accepted besides null);
    // false when it cannot be read or is not one JSON object.
    bool parse(const std::string& path);

    // Each returns false, and keeps the reason, when the member is missing or does
    // not have the form asked for; null reads as NaN. Integers may be written in
    // any number form and are truncated toward zero.
    bool number(const char* key, double& value);
    bool integer(const char* key, long long minimum, long long maximum, long long& value);
    // An array of exactly count numbers (null entries read as NaN).
    bool numbers(const char* key, std::size_t count, double* values);
    bool integers(const char* key, std::size_t count, long long minimum, long long maximum, int* values);
    // Records a mismatch found by the caller.
    bool refuse(const std::string& reason);

    bool good() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_reason;
};

// A bound read back matches the run's when equal, or when both are not finite
// (the file writes non-finite numbers as null).
bool optlib_same_bound(double read, double run);

// True when the file exists and can be opened for reading.
bool optlib_checkpoint_readable(const std::string& path);
// The two notices of a restore that starts afresh, on standard output.
void optlib_report_missing_restore();
void optlib_report_refused_restore(const std::string& path, const std::string& reason);

} // namespace Vessan
