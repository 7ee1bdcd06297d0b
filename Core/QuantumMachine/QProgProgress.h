#pragma once
// The process-wide count of gates applied by every run in progress, keyed by
// the run's execution id (the address of its execution visitor).
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Vessan {

class QProgProgress
{
public:
    static QProgProgress& getInstance();

    // The count of id becomes 0 (the entry is made when absent).
    void prog_start(std::uint64_t exec_id);
    void prog_end(std::uint64_t exec_id);
    // Raises an existing entry by n and returns it; 0 and no entry when absent.
    std::uint64_t update_processed_gate_num(std::uint64_t exec_id, std::uint64_t n);
    // 0 when id has no entry.
    std::uint64_t get_processed_gate_num(std::uint64_t exec_id);

private:
    QProgProgress() = default;

    std::unordered_map<std::uint64_t, std::uint64_t> m_counts;
    std::mutex m_mutex;
};

} // namespace Vessan
