#include "utils/logger/LoggerHolder.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace {

const char* const kProcessLoggerName = "os_default";

spdlog::level::level_enum sinkLevel(unsigned level)
{
    // 7 passes through (no message reaches it); anything above becomes trace.
    return static_cast<spdlog::level::level_enum>(level > 7 ? 0 : level);
}

// The line's pattern applied to the message as the current run may show it
// (unchanged outside any run). The sinks format on the logging thread, so the
// run is that of the thread that logs.
class MaskingFormatter : public spdlog::formatter
{
public:
    explicit MaskingFormatter(std::unique_ptr<spdlog::formatter> pattern) : m_pattern(std::move(pattern)) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        const Vessan::RunContext* run = Vessan::currentRunContext();
        if (!run) {
            m_pattern->format(msg, dest);
            return;
        }
        const std::string shown = run->masked(std::string(msg.payload.data(), msg.payload.size()));
        spdlog::details::log_msg masked = msg;
        masked.payload = spdlog::string_view_t(shown);
        m_pattern->format(masked, dest);
        // The colour sink colours the range the pattern marked.
        msg.color_range_start = masked.color_range_start;
        msg.color_range_end = masked.color_range_end;
    }

    std::unique_ptr<spdlog::formatter> clone() const override
    {
        return std::make_unique<MaskingFormatter>(m_pattern->clone());
    }

private:
    std::unique_ptr<spdlog::formatter> m_pattern;
};

std::shared_ptr<spdlog::logger> makeChemLogger(const std::string& name, const std::string& file_name,
                                               unsigned console_level, unsigned file_level)
{
    std::vector<spdlog::sink_ptr> sinks;
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    console->set_level(sinkLevel(console_level));
    sinks.push_back(console);
    if (!file_name.empty()) {
        // Rotation at 00:30, no truncation, every file kept.
        auto file = std::make_shared<spdlog::sinks::daily_file_sink_mt>(file_name, 0, 30, false, 0);
        file->set_level(sinkLevel(file_level));
        sinks.push_back(file);
    }
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::warn);
    // Nothing re-reads the logs, so lines end the platform's way.
    logger->set_formatter(std::make_unique<MaskingFormatter>(std::make_unique<spdlog::pattern_formatter>(
        "%^[%H:%M:%S.%e] [%L] [%t]  [%s:%#] : %v%$", spdlog::pattern_time_type::local, "\n")));
    return logger;
}

// Registered under a name of its own while the run lives, so the periodic flush reaches it too.
std::string runLoggerName(const Vessan::RunContext& run)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%s@%p", kProcessLoggerName, static_cast<const void*>(&run));
    return name;
}

void setRunLogger(Vessan::RunContext& run, const std::string& file_name, unsigned console_level, unsigned file_level)
{
    const std::string name = runLoggerName(run);
    auto logger = makeChemLogger(name, file_name, console_level, file_level);
    if (auto earlier = run.logger())
        earlier->flush();
    spdlog::drop(name);
    spdlog::register_logger(logger);
    run.setLogger(logger);
}

} // namespace

LoggerHolder& LoggerHolder::instance()
{
    static LoggerHolder holder;
    return holder;
}

std::shared_ptr<spdlog::logger> LoggerHolder::get() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_logger;
}

void LoggerHolder::init(const std::string& file_name, unsigned console_level, unsigned file_level)
{
    auto logger = makeChemLogger(kProcessLoggerName, file_name, console_level, file_level);
    std::lock_guard<std::mutex> guard(m_lock);
    m_logger = logger;
    spdlog::set_default_logger(logger);
    spdlog::flush_every(std::chrono::seconds(3));
}

RunLog::RunLog() : m_current(&m_context)
{
    // Until its configuration sets its own, the run logs as the configuration's
    // defaults say (console at trace level, no file), whatever the process logger does.
    setRunLogger(m_context, "", 0, 0);
}

RunLog::~RunLog()
{
    if (auto logger = m_context.logger()) {
        logger->flush();
        spdlog::drop(logger->name());
    }
}

std::shared_ptr<spdlog::logger> chemLogger()
{
    if (const Vessan::RunContext* run = Vessan::currentRunContext())
        if (auto logger = run->logger())
            return logger;
    auto logger = LoggerHolder::instance().get();
    if (!logger) {
        LoggerHolder::instance().init("", 0, 0);
        logger = LoggerHolder::instance().get();
    }
    return logger;
}

void set_log_levels(std::string logfile_name, int console_level, int logfile_level)
{
    logfile_name = logfile_name.substr(0, logfile_name.find('\0'));
    const auto consoleLevel = static_cast<unsigned>(console_level);
    const auto fileLevel = static_cast<unsigned>(logfile_level);
    if (Vessan::RunContext* run = Vessan::currentRunContext())
        setRunLogger(*run, logfile_name, consoleLevel, fileLevel);
    else
        LoggerHolder::instance().init(logfile_name, consoleLevel, fileLevel);
}
