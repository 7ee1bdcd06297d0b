/*
 * Checks the text layout of the run report and the way files are put on disk. The block and key
 * writers append to a stream, one entry after another, and the tests compare the collected text
 * exactly, so a change of spacing, digits or line breaks shows. The file tests write into a folder
 * of their own, read the result back and count the entries, which shows both the new content and
 * that no temporary is left. Failures come back as false with a message, not as exceptions.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <locale>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "algorithms/ZarnexIO.h"

namespace Vessan {

namespace {

std::string readBack(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string freshDir(const std::string& name)
{
    // The process id keeps test runs that go on at the same time out of each other's folders.
    std::string dir = ::testing::TempDir() + name + "_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// Names starting with a dot are skipped, which leaves out the entries . and .. that every folder
// lists.
int fileCount(const std::string& dir)
{
    int count = 0;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* entry = ::readdir(d))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(d);
    return count;
}

} // namespace

TEST(ZarnexReport, EntriesOfOneGeometryRun)
{
    std::ostringstream report;
    report << "task = energy\ngeoms = {\nH 0 0 0\nH 0 0 0.74\n}" << "\n";
    writeTextBlock(report, "molecule1", "H 0 0 0,H 0 0 0.74", ",");
    writeKeyValue(report, "pauli1", "{\n\"\" : -0.5\n}");
    writeKeyNumber(report, "nelec1", 2);
    // The elapsed time comes out with six significant digits, 0.123456789 as 0.123457, while the
    // energy below goes through the same call and keeps all its digits.
    writeKeyNumber(report, "time_used1", 0.123456789);
    writeArrayBlock(report, "init_para1", {0, 0});
    writeArrayBlock(report, "best_para1", {0.0123, -0.0456});
    writeKeyNumber(report, "iters1", 12);
    writeKeyNumber(report, "fcalls1", 30);
    writeKeyNumber(report, "energy1", -1.1372838344885);
    // Array values carry up to 15 significant digits, so -1.13728383448851234 ends in 851;
    // trailing zeros are not written.
    writeArrayBlock(report, "energy_history1", {1e-05, 0.1, -1.13728383448851234});
    writeArrayBlock(report, "empty1", {});
    // The separator at the end opens no empty line, and an empty text gives just the two braces.
    writeTextBlock(report, "error", "null;ERROR: You do not have enough machine time;", ";");
    writeTextBlock(report, "error", "", ";");
    EXPECT_EQ(report.str(),
              "task = energy\ngeoms = {\nH 0 0 0\nH 0 0 0.74\n}\n"
              "molecule1 = {\nH 0 0 0\nH 0 0 0.74\n}\n"
              "pauli1 = {\n\"\" : -0.5\n}\n"
              "nelec1 = 2\n"
              "time_used1 = 0.123457\n"
              "init_para1 = {\n0\n0\n}\n"
              "best_para1 = {\n0.0123\n-0.0456\n}\n"
              "iters1 = 12\n"
              "fcalls1 = 30\n"
              "energy1 = -1.1372838344885\n"
              "energy_history1 = {\n1e-05\n0.1\n-1.13728383448851\n}\n"
              "empty1 = {\n}\n"
              "error = {\nnull\nERROR: You do not have enough machine time\n}\n"
              "error = {\n}\n");
}

TEST(ZarnexReport, ErrorMessagesSpreadOverLines)
{
    std::ostringstream report;
    // Split at the semicolons, each part is trimmed and its inner line breaks become one blank:
    // "second\n\n  line\r\nthird" is one line. The part that holds only a line break is dropped,
    // so a message cannot break the block apart.
    writeTextBlock(report, "error", "null; first part ; second\n\n  line\r\nthird ;\n;null;", ";");
    EXPECT_EQ(report.str(), "error = {\nnull\nfirst part\nsecond line third\nnull\n}\n");

    std::ostringstream md;
    // Here the line break is itself the separator, so rows stay apart and the blank row is
    // dropped.
    writeTextBlock(md, "MD_trajectory", "step,x\n0,1.0\n\n1,1.1\n", "\n");
    EXPECT_EQ(md.str(), "MD_trajectory = {\nstep,x\n0,1.0\n1,1.1\n}\n");
}

TEST(ZarnexReport, NumbersIgnoreTheGlobalLocale)
{
    struct CommaDecimals : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale is made global before the streams exist, because a stream takes the global locale
    // when it is constructed. It owns the facet and deletes it. Under it 1234567.25 would read
    // 1.234.567,25.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    std::ostringstream report;
    writeKeyNumber(report, "x", 0.5);
    writeArrayBlock(report, "y", {1234567.25});
    // Put back before the check, so that the later tests run in the old locale.
    std::locale::global(previous);
    EXPECT_EQ(report.str(), "x = 0.5\ny = {\n1234567.25\n}\n");
}

TEST(ZarnexReport, ReportPath)
{
    // A slash is added even after a folder that ends in one; the system reads the double slash as
    // a single one.
    EXPECT_EQ(reportFilePath("./"), ".//results.zarnexout");
    EXPECT_EQ(reportFilePath("/runs/a"), "/runs/a/results.zarnexout");
}

TEST(ZarnexReport, TextFileIsReplacedWholeAndLeavesNoTemporary)
{
    std::string dir = freshDir("zarnex_io_ok");
    std::string path = dir + "/results.zarnexout";
    std::string error;
    ASSERT_TRUE(writeTextFile(path, std::string(100000, 'a') + "\n", &error)) << error;
    // Shorter than the first text on purpose: writing over the old content without cutting it
    // would leave a tail of a's.
    ASSERT_TRUE(writeTextFile(path, "short\n", &error)) << error;
    EXPECT_EQ(readBack(path), "short\n");
    EXPECT_EQ(fileCount(dir), 1);
    ASSERT_TRUE(writeTextFile(path, "", &error)) << error;
    EXPECT_EQ(readBack(path), "");
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

TEST(ZarnexReport, FailedWriteIsReportedAndKeepsTheOldFile)
{
    std::string error;
    EXPECT_FALSE(writeTextFile("/no/such/dir/results.zarnexout", "x", &error));
    EXPECT_NE(error.find("/no/such/dir/results.zarnexout"), std::string::npos) << error;

    // A directory in the file's place cannot be replaced.
    std::string dir = freshDir("zarnex_io_fail");
    std::string blocked = dir + "/results.zarnexout";
    ::mkdir(blocked.c_str(), 0755);
    // Cleared so that the message of the first failure cannot pass for one of the second.
    error.clear();
    EXPECT_FALSE(writeTextFile(blocked, "x", &error));
    EXPECT_FALSE(error.empty());
    // The blocking directory is the one entry; a temporary left by the failed write would make it
    // two.
    EXPECT_EQ(fileCount(dir), 1);
    struct stat info;
    ASSERT_EQ(::stat(blocked.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ::rmdir(blocked.c_str());
    ::rmdir(dir.c_str());
}

} // namespace Vessan
