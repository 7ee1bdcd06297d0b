// A whole run through directly_run_config leaves the process as it found it:
// the caller's OpenMP thread count, and a stop asked between evaluations ends
// the run with valid records.
#include <omp.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Core/Foundation/ExecutePath.h"
#include "DriverTestSupport.h"

namespace {

// Runs complete configurations through the driver entry point and checks what each leaves behind,
// in the process and on disk. Each test writes a configuration into a fresh folder that doubles as
// its data folder, calls directly_run_config, then reads the JSON records from that folder. The
// execute path is a global, so both tests set it before they run anything. The base text is a
// small H2 calculation, and cases append lines to it, relying on a later key overriding an earlier
// one.
const char* const kShortRun = "task = energy\n"
                              "geoms = {\nH 0 0 0\nH 0 0 0.74\n}\n"
                              "basis = sto-3g\nmapping = JW\nansatz = UCC\nexcited_level = SD\nslices = 1\n"
                              "init_para_type = Zero\noptimizer = Nelder-Mead\niters = 50\nfcalls = 50\n"
                              "backend = cpu\nconsole_level = 6\n";

// The configuration written into a fresh folder that is also its data folder.
std::string writeRun(const std::string& lines, std::string& folder)
{
    folder = DriverTests::freshFolder();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned.
    std::ofstream(folder + "run.cfg") << lines << "datadir = " << folder << "\n";
    return folder + "run.cfg";
}

std::string statusMessage(const std::string& folder)
{
    const auto record = DriverTests::readRecord(folder + "error.log");
    return record["message"][0].GetString();
}

struct ThreadCountCase {
    std::string lines;
    std::string message;
};

} // namespace

TEST(DirectRun, TheCallersThreadCountIsBackAfterTheRun)
{
    // The accepted maximum depends on the machine: with 8 processors it is 32, so the last case
    // asks for 33, the smallest refused value.
    const int most = 4 * omp_get_num_procs();
    const ThreadCountCase cases[] = {
        {std::string(kShortRun) + "omp_num_threads = 2\n", ""},
        {std::string(kShortRun) + "omp_num_threads = 2\noptimizer =\n", "No optimizer are given!"},
        {std::string(kShortRun) + "omp_num_threads = 100000\n",
         "ERROR: omp_num_threads should be at most " + std::to_string(most) + " (4 per processor of this machine)"},
        {std::string(kShortRun) + "omp_num_threads = " + std::to_string(most + 1) + "\n",
         "ERROR: omp_num_threads should be at most " + std::to_string(most) + " (4 per processor of this machine)"},
    };
    Vessan::currentExecutePath = ZARNEX_TEST_DATA_DIR;
    const int before = omp_get_max_threads();
    for (const auto& c : cases) {
        // Three differs from the 2 threads the first cases request, so a run that leaked its own
        // setting would be noticed.
        omp_set_num_threads(3);
        std::string folder;
        Vessan::directly_run_config(writeRun(c.lines, folder));
        EXPECT_EQ(omp_get_max_threads(), 3) << c.lines;
        // An empty message stands for a successful run.
        EXPECT_EQ(statusMessage(folder), c.message) << c.lines;
    }
    omp_set_num_threads(before);
}

TEST(DirectRun, AnInterruptStopsBetweenEvaluationsWithValidRecords)
{
    Vessan::currentExecutePath = ZARNEX_TEST_DATA_DIR;
    std::string folder;
    const std::string path = writeRun(kShortRun, folder);
    // Question 1 precedes the geometry, and questions 2 to 5 let four evaluations through.
    // Question 6 answers true, hence four rows and fcalls of 4 below.
    int asked = 0;
    // Asked once before the geometry, then before every evaluation: the fifth
    // evaluation is never computed.
    EXPECT_THROW(Vessan::directly_run_config(path, [&asked] { return ++asked == 6; }), Vessan::RunInterrupted);
    EXPECT_EQ(asked, 6);
    const auto rows = DriverTests::readRecord(folder + "optimized_1.dat");
    EXPECT_EQ(rows["index"].Size(), 4u);
    EXPECT_EQ(rows["energy"].Size(), 4u);
    EXPECT_EQ(DriverTests::readRecord(folder + "restore_1.dat")["fcalls"][0].GetUint64(), 4u);
    const std::string message = "ERROR: the run was interrupted by the user";
    EXPECT_EQ(statusMessage(folder), message);
    EXPECT_EQ(DriverTests::readRecord(folder + "error.log")["status"][0].GetInt(), -1);
    EXPECT_EQ(std::string(DriverTests::readRecord(folder + "error_1.log")["message"][0].GetString()), message);
}
