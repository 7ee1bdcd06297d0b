#include "utils/logger/LoggerHolder.h"

#include <chrono>
#include <mutex>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace {

spdlog::level::level_enum sinkLevel(unsigned level)
{
    // 7 passes through (no message reaches it); anything above becomes trace.
    return static_cast<spdlog::level::level_enum>(level > 7 ? 0 : level);
}

} // namespace

struct LoggerHolder::MaskSlot {
    std::mutex lock;
    Mask mask;

    Mask current()
    {
        std::lock_guard<std::mutex> guard(lock);
        return mask;
    }
};

namespace {

// The line's pattern applied to the masked message.
class MaskingFormatter : public spdlog::formatter
{
public:
    MaskingFormatter(std::shared_ptr<LoggerHolder::MaskSlot> slot, std::unique_ptr<spdlog::formatter> pattern)
        : m_slot(std::move(slot)), m_pattern(std::move(pattern))
    {
    }

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        const LoggerHolder::Mask mask = m_slot->current();
        if (!mask) {
            m_pattern->format(msg, dest);
            return;
        }
        const std::string shown = mask(std::string(msg.payload.data(), msg.payload.size()));
        spdlog::details::log_msg masked = msg;
        masked.payload = spdlog::string_view_t(shown);
        m_pattern->format(masked, dest);
        // The colour sink colours the range the pattern marked.
        msg.color_range_start = masked.color_range_start;
        msg.color_range_end = masked.color_range_end;
    }

    std::unique_ptr<spdlog::formatter> clone() const override
    {
        return std::make_unique<MaskingFormatter>(m_slot, m_pattern->clone());
    }

private:
    std::shared_ptr<LoggerHolder::MaskSlot> m_slot;
    std::unique_ptr<spdlog::formatter> m_pattern;
};

} // namespace

LoggerHolder::LoggerHolder() : m_mask(std::make_shared<MaskSlot>()) {}

LoggerHolder& LoggerHolder::instance()
{
    static LoggerHolder holder;
    return holder;
}

void LoggerHolder::setMask(Mask mask)
{
    std::lock_guard<std::mutex> guard(m_mask->lock);
    m_mask->mask = std::move(mask);
}

void LoggerHolder::init(const std::string& file_name, unsigned console_level, unsigned file_level)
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
    auto logger = std::make_shared<spdlog::logger>("os_default", sinks.begin(), sinks.end());
    m_logger = logger;
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::warn);
    // Nothing re-reads the logs, so lines end the platform's way.
    logger->set_formatter(std::make_unique<MaskingFormatter>(
        m_mask, std::make_unique<spdlog::pattern_formatter>("%^[%H:%M:%S.%e] [%L] [%t]  [%s:%#] : %v%$",
                                                            spdlog::pattern_time_type::local, "\n")));
    spdlog::set_default_logger(logger);
    spdlog::flush_every(std::chrono::seconds(3));
}

std::shared_ptr<spdlog::logger> chemLogger()
{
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
    LoggerHolder::instance().init(logfile_name, static_cast<unsigned>(console_level),
                                  static_cast<unsigned>(logfile_level));
}
