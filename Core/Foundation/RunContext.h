#pragma once
// What one run shows its text through: its secret mask and its own logger.
// The run makes it current for each thread that works for it, so runs that
// share the process neither unmask nor mix each other's lines. Outside any
// run a thread has none, and the process logger shows its lines unmasked.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
}

namespace Vessan {

class RunContext
{
public:
    RunContext() = default;
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // What the run may show of a text (its SecretMask's message form).
    using Mask = std::function<std::string(const std::string&)>;
    void setMask(Mask mask);
    // The text through the mask; unchanged before the run has one.
    std::string masked(const std::string& text) const;

    // Empty until the run sets up its own log; its lines go to the process logger till then.
    std::shared_ptr<spdlog::logger> logger() const;
    void setLogger(std::shared_ptr<spdlog::logger> logger);

private:
    mutable std::mutex m_lock;
    Mask m_mask;
    std::shared_ptr<spdlog::logger> m_logger;
};

// The run this thread works for, or null.
RunContext* currentRunContext();

// Makes the run current for this thread while it lives (null: none); the
// thread's earlier run is current again afterwards. A worker thread the run
// starts takes the starting thread's currentRunContext() this way.
class RunContextScope
{
public:
    explicit RunContextScope(RunContext* run);
    ~RunContextScope();
    RunContextScope(const RunContextScope&) = delete;
    RunContextScope& operator=(const RunContextScope&) = delete;

private:
    RunContext* m_previous;
};

} // namespace Vessan
