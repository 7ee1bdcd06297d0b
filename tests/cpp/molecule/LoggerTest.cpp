// The chemistry logger: sinks, levels, the default-logger registration and the line form.
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "utils/logger/LoggerHolder.h"

namespace {

namespace fs = std::filesystem;

// The logger is shared by the whole process, so the fixture gives the tests a directory of their
// own and resets the logger after each one.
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
        // Initialising without a file name drops the file sink before its directory is deleted,
        // and keeps later tests from logging into a file of this one.
        LoggerHolder::instance().init("", 4, 4);
        fs::remove_all(dir);
    }

    // The daily sink adds the date to the base name: find the one file it made.
    std::string fileText(const std::string& stem) const
    {
        for (const auto& entry : fs::directory_iterator(dir)) {
            // Matches names that begin with the stem and returns the first hit, so the stems
            // within one test must not be prefixes of each other.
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
    // The second argument is the console level, the third the file level. In spdlog's numbering 6
    // is off and 3 is warn, so the info line below must not reach the file.
    LoggerHolder::instance().init((dir / "run.log").string(), 6, 3);
    CHEM_LOG_INFO("Test::info", "info {}", 1);
    CHEM_LOG_WARN("Test::warn", "warn {}", 2);
    // No explicit flush: the warning flushes the file sink by itself.
    const std::string text = fileText("run");
    EXPECT_EQ(text.find("info 1"), std::string::npos);
    // Time with milliseconds, level letter, a number, then source file and line. The first macro
    // argument, "Test::warn", has no place between these fields.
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
    // One console sink and one file sink. A file sink left from the first call would make three,
    // and the message would end up in both files.
    ASSERT_EQ(logger->sinks().size(), 2u);
    CHEM_LOG_INFO("Test::info", "to the second");
    // An info line is flushed by hand, since the read below sees what has reached the file and
    // nothing that is still buffered.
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
    // Values up to 7 are taken as they are and larger ones become 0. unsigned(-1) is the largest
    // unsigned value, so a negative level passed by a caller also means trace.
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{6, 6}, Case{7, 7}, Case{8, 0}, Case{unsigned(-1), 0}}) {
        LoggerHolder::instance().init("", c.given, 0);
        auto logger = LoggerHolder::instance().get();
        ASSERT_EQ(logger->sinks().size(), 1u);
        EXPECT_EQ(static_cast<int>(logger->sinks()[0]->level()), c.expected) << c.given;
        // The logger itself lets everything through and leaves the filtering to its sinks; a
        // stricter logger level would cut messages for both sinks at once.
        EXPECT_EQ(logger->level(), spdlog::level::trace);
    }
}

TEST_F(LoggerTest, SetLogLevelsCutsTheNameAtTheFirstNul)
{
    const std::string name = (dir / "cut.log").string();
    // The length 8 covers the NUL and the seven letters after it. Without it the string would end
    // at the NUL, and the test would pass a plain name.
    set_log_levels(name + std::string("\0ignored", 8), 6, 2);
    CHEM_LOG_INFO("Test::info", "cut name");
    LoggerHolder::instance().get()->flush();
    EXPECT_NE(fileText("cut").find("cut name"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("ignored"), std::string::npos);
}

// A run's mask of its own: the word masked wherever it stands.
Vessan::RunContext::Mask maskOf(const std::string& word)
{
    // The word is captured by value, as the mask is called long after maskOf has returned.
    return [word](std::string text) {
        // The search starts anew after each replacement and ends because the asterisks do not
        // contain the word. The word must therefore not be empty or consist of asterisks.
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word))
            text.replace(at, word.size(), "********");
        return text;
    };
}

TEST_F(LoggerTest, EachRunLogsToItsOwnFileThroughItsOwnMask)
{
    LoggerHolder::instance().init("", 6, 6);
    const auto process = LoggerHolder::instance().get();
    // The two promises fix the order: the second run starts after the first has logged a line, and
    // the first goes on only when the second has ended.
    std::promise<void> firstReady, secondDone;
    // The first run logs before, while (in a worker of its own) and after the second.
    std::thread first([&] {
        RunLog log;
        log.context().setMask(maskOf("alpha-secret"));
        set_log_levels((dir / "run_a.log").string(), 6, 0);
        // Both words stand in the line, but this run masks only its own; the other one must come
        // through unchanged.
        CHEM_LOG_INFO("Test::a", "a before alpha-secret bravo-secret");
        firstReady.set_value();
        secondDone.get_future().wait();
        // The capture is evaluated in the run's own thread, and the scope makes that context
        // current inside the worker. This is what sends the worker's line to run_a and through its
        // mask.
        std::thread worker([run = Vessan::currentRunContext()] {
            const Vessan::RunContextScope current(run);
            CHEM_LOG_INFO("Test::a", "a worker alpha-secret");
        });
        worker.join();
        CHEM_LOG_INFO("Test::a", "a after alpha-secret");
    });
    firstReady.get_future().wait();
    std::thread second([&] {
        RunLog log;
        log.context().setMask(maskOf("bravo-secret"));
        set_log_levels((dir / "run_b.log").string(), 6, 0);
        CHEM_LOG_INFO("Test::b", "b only alpha-secret bravo-secret");
    });
    second.join();
    secondDone.set_value();
    first.join();
    CHEM_LOG_INFO("Test::outside", "outside any run");
    // Both threads are joined and their RunLog objects gone by now, so the files are read without
    // a flush by hand.
    const std::string a = fileText("run_a"), b = fileText("run_b");
    for (const char* line : {"a before ******** bravo-secret\n", "a worker ********\n", "a after ********\n"})
        EXPECT_NE(a.find(line), std::string::npos) << line << " in " << a;
    EXPECT_EQ(a.find("b only"), std::string::npos) << a;
    EXPECT_NE(b.find("b only alpha-secret ********\n"), std::string::npos) << b;
    for (const char* line : {"a before", "a worker", "a after"})
        EXPECT_EQ(b.find(line), std::string::npos) << line << " in " << b;
    EXPECT_EQ(a.find("outside"), std::string::npos);
    EXPECT_EQ(b.find("outside"), std::string::npos);
    // Runs leave the process logger as it was.
    EXPECT_EQ(LoggerHolder::instance().get(), process);
    EXPECT_EQ(spdlog::default_logger(), process);
}

} // namespace
