// The chemistry logger: sinks, levels, the default-logger registration and the line form.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "utils/logger/LoggerHolder.h"

namespace {

namespace fs = std::filesystem;

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("zarnex_log_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        LoggerHolder::instance().init("", 4, 4);
        fs::remove_all(dir);
    }

    // The daily sink adds the date to the base name: find the one file it made.
    std::string fileText(const std::string& stem) const
    {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind(stem, 0) == 0) {
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        }
        ADD_FAILURE() << "no log file " << stem;
        return "";
    }

    fs::path dir;
};

TEST_F(LoggerTest, FileSinkFiltersByItsLevelAndWarningsAreFlushedAtOnce)
{
    LoggerHolder::instance().init((dir / "run.log").string(), 6, 3);
    CHEM_LOG_INFO("Test::info", "info {}", 1);
    CHEM_LOG_WARN("Test::warn", "warn {}", 2);
    // No explicit flush: the warning flushes the file sink by itself.
    const std::string text = fileText("run");
    EXPECT_EQ(text.find("info 1"), std::string::npos);
    const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[W\] \[\d+\]  \[LoggerTest\.cpp:\d+\] : warn 2\n)");
    EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST_F(LoggerTest, ReinitKeepsOnlyTheNewFileSinkAndStaysTheDefaultLogger)
{
    LoggerHolder::instance().init((dir / "first.log").string(), 2, 2);
    LoggerHolder::instance().init((dir / "second.log").string(), 2, 2);
    auto logger = LoggerHolder::instance().get();
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->name(), "os_default");
    EXPECT_EQ(spdlog::default_logger(), logger);
    ASSERT_EQ(logger->sinks().size(), 2u);
    CHEM_LOG_INFO("Test::info", "to the second");
    logger->flush();
    EXPECT_EQ(fileText("first").find("to the second"), std::string::npos);
    EXPECT_NE(fileText("second").find("to the second"), std::string::npos);
}

TEST_F(LoggerTest, LevelsAboveSevenMeanTraceAndNoFileNameMeansConsoleOnly)
{
    struct Case
    {
        unsigned given;
        int expected;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{6, 6}, Case{7, 7}, Case{8, 0}, Case{unsigned(-1), 0}}) {
        LoggerHolder::instance().init("", c.given, 0);
        auto logger = LoggerHolder::instance().get();
        ASSERT_EQ(logger->sinks().size(), 1u);
        EXPECT_EQ(static_cast<int>(logger->sinks()[0]->level()), c.expected) << c.given;
        EXPECT_EQ(logger->level(), spdlog::level::trace);
    }
}

TEST_F(LoggerTest, SetLogLevelsCutsTheNameAtTheFirstNul)
{
    const std::string name = (dir / "cut.log").string();
    set_log_levels(name + std::string("\0ignored", 8), 6, 2);
    CHEM_LOG_INFO("Test::info", "cut name");
    LoggerHolder::instance().get()->flush();
    EXPECT_NE(fileText("cut").find("cut name"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("ignored"), std::string::npos);
}

} // namespace
