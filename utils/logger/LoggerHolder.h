#pragma once
// The chemistry logger: one process-wide spdlog logger named "os_default" with a
// colour console sink and, optionally, a daily file sink. A run
// (Vessan::RunContext) may have a logger of its own of the same form; the
// threads that work for it log there, through its mask.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "Core/Foundation/RunContext.h"

class LoggerHolder
{
public:
    static LoggerHolder& instance();

    // Levels are spdlog's (0 trace .. 6 off); 7 also silences, above 7 means 0.
    // Sinks are built before anything is replaced, so a failure keeps the old logger.
    void init(const std::string& file_name, unsigned console_level, unsigned file_level);

    // Empty until the first init.
    std::shared_ptr<spdlog::logger> get() const;

private:
    LoggerHolder() = default;
    mutable std::mutex m_lock;
    std::shared_ptr<spdlog::logger> m_logger;
};

// A run's own mask and log, current for the thread that makes it while it
// lives; its log starts as the configuration's defaults (console at trace
// level, no file) and is flushed and closed at its end.
class RunLog
{
public:
    RunLog();
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    Vessan::RunContext& context() { return m_context; }

private:
    Vessan::RunContext m_context;
    Vessan::RunContextScope m_current;
};

// The current run's logger when it has one, else the process logger (set up
// console-only at trace level when nothing configured it yet). Every line
// shows through the current run's mask.
std::shared_ptr<spdlog::logger> chemLogger();

// Python's set_log_levels: the name is taken up to its first NUL character.
// Inside a run it sets up the run's own logger; elsewhere the process logger.
void set_log_levels(std::string logfile_name, int console_level, int logfile_level);

template <typename... Args>
void chemLog(const char* file, int line, const char* function, spdlog::level::level_enum level,
             fmt::format_string<Args...> format, Args&&... args)
{
    chemLogger()->log(spdlog::source_loc{file, line, function}, level, format, std::forward<Args>(args)...);
}

// A ready text, logged unchanged (braces are not format fields).
inline void chemLogText(const char* file, int line, const char* function, spdlog::level::level_enum level,
                        const std::string& text)
{
    chemLogger()->log(spdlog::source_loc{file, line, function}, level, spdlog::string_view_t(text));
}

// Log sites name their function as the messages show it ("Mole::data").
#define CHEM_LOG_INFO(function, ...) chemLog(__FILE__, __LINE__, function, spdlog::level::info, __VA_ARGS__)
#define CHEM_LOG_WARN(function, ...) chemLog(__FILE__, __LINE__, function, spdlog::level::warn, __VA_ARGS__)
#define CHEM_LOG_TEXT(function, text) chemLogText(__FILE__, __LINE__, function, spdlog::level::info, text)
