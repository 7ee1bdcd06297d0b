/*
 * Keeps one gate count per running execution in a map guarded by one mutex, so threads can
 * advance, read and end their runs at once. An id is counted only between prog_start and prog_end.
 */
#include "Core/QuantumMachine/QProgProgress.h"

namespace Vessan {

QProgProgress& QProgProgress::getInstance()
{
    static QProgProgress instance;
    return instance;
}

void QProgProgress::prog_start(std::uint64_t exec_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts[exec_id] = 0;
}

void QProgProgress::prog_end(std::uint64_t exec_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts.erase(exec_id);
}

std::uint64_t QProgProgress::update_processed_gate_num(std::uint64_t exec_id, std::uint64_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_counts.find(exec_id);
    // A late update must not revive an ended run, so the entry is looked up rather than made with
    // operator[].
    if (found == m_counts.end())
        return 0;
    found->second += n;
    return found->second;
}

std::uint64_t QProgProgress::get_processed_gate_num(std::uint64_t exec_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_counts.find(exec_id);
    return found == m_counts.end() ? 0 : found->second;
}

} // namespace Vessan
