// The driver's record files and report entries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algorithms/ZarnexIO.h"
#include "tests/cpp/driver/DriverTestSupport.h"
#include "utils/tools/OperatorText.h"

namespace Vessan {

using DriverTests::Driver;
using DriverTests::readRecord;

namespace {

// The names come in the order they stand in the record, so comparing the lists fixes the order of
// the members as well as their presence. The record must be a JSON object.
std::vector<std::string> memberNames(const rapidjson::Document& record)
{
    std::vector<std::string> names;
    for (auto it = record.MemberBegin(); it != record.MemberEnd(); ++it)
        names.emplace_back(it->name.GetString());
    return names;
}

} // namespace

// Each value sits in an array of one, hence the [0] after every name. writeErrorLog derives the
// status from the text, -1 for a message and 0 for an empty one, while writeErrorFile takes the
// status from its caller and puts the index in the file name.
TEST(ZarnexRecords, StatusRecords)
{
    Driver d;
    EXPECT_TRUE(d.z.writeErrorLog("ERROR: something", 0));
    auto failed = readRecord(d.folder + "/error.log");
    EXPECT_EQ(memberNames(failed), (std::vector<std::string>{"status", "message", "task_id"}));
    EXPECT_EQ(failed["status"][0].GetInt(), -1);
    EXPECT_STREQ(failed["message"][0].GetString(), "ERROR: something");

    // The second write replaces the record: the status is 0 and the earlier failure is gone.
    EXPECT_TRUE(d.z.writeErrorLog("", 0));
    EXPECT_EQ(readRecord(d.folder + "/error.log")["status"][0].GetInt(), 0);

    EXPECT_TRUE(d.z.writeErrorFile("late", 1, 2, "task-9"));
    auto chip = readRecord(d.folder + "/error_2.log");
    EXPECT_EQ(chip["status"][0].GetInt(), 1);
    EXPECT_STREQ(chip["task_id"][0].GetString(), "task-9");

    EXPECT_TRUE(d.z.writeBaseFile(2, 2));
    auto base = readRecord(d.folder + "/base.dat");
    EXPECT_EQ(base["calc_node_num"][0].GetInt(), 2);
    EXPECT_EQ(base["cur_calc_index"][0].GetInt(), 2);
}

TEST(ZarnexRecords, AnUnwritableRecordIsReportedNotSucceeded)
{
    // A plain Zarnex, not the Driver fixture, so that the data folder can be one that does not
    // exist. Each writer answers false instead of throwing.
    Zarnex z;
    z.datadir = "/no/such/folder/";
    EXPECT_FALSE(z.writeErrorLog("x", 0));
    EXPECT_FALSE(z.writeBaseFile(1, 1));
    EXPECT_FALSE(z.write_output());
}

// The total is iters for Gradient-Descent and fcalls for Nelder-Mead, and the fraction is the
// iteration over that total: 10 of 100 is 0.1, 10 of 1000 is 0.01. A budget of zero gives 0
// instead of a division by zero.
TEST(ZarnexRecords, ProgressBudgetsAndFraction)
{
    struct Case {
        const char* optimizer;
        std::size_t iters, fcalls, iter;
        std::size_t total;
        double progress;
    };
    // The fraction passes through a float before it is stored as a double, so 0.1 is expected as
    // 0.10000000149011612 and the check can ask for exact equality.
    const Case cases[] = {
        {"Gradient-Descent", 100, 1000, 10, 100, 0.10000000149011612},
        {"Nelder-Mead", 100, 1000, 10, 1000, static_cast<float>(0.01)},
        {"Gradient-Descent", 0, 0, 0, 0, 0.0},
    };
    for (const auto& c : cases) {
        Driver d;
        d.z.optimizer = c.optimizer;
        d.z.iters = c.iters;
        d.z.fcalls = c.fcalls;
        // One call writes two files, the progress record and the restore record. The three lists
        // are the initial parameters, the current ones and the gradient, all different so that a
        // swap would show.
        ASSERT_TRUE(d.z.writeProgress(3, c.iter, 12, -1.5, {0.1, 0.2}, {0.3, 0.4}, {0.01, 0.02}));
        auto progress = readRecord(d.folder + "/progress_3.dat");
        EXPECT_EQ(memberNames(progress), (std::vector<std::string>{"cur_iters", "total_num", "progress"}));
        EXPECT_EQ(progress["total_num"][0].GetUint64(), c.total);
        EXPECT_EQ(progress["progress"][0].GetDouble(), c.progress) << c.optimizer;

        auto restore = readRecord(d.folder + "/restore_3.dat");
        EXPECT_EQ(memberNames(restore), (std::vector<std::string>{"molecular_index", "iters", "fcalls", "energy",
                                                                  "time", "init_para", "para", "grad"}));
        EXPECT_EQ(restore["molecular_index"][0].GetInt(), 3);
        EXPECT_EQ(restore["fcalls"][0].GetUint64(), 12u);
        // The list is wrapped in the array of one as well: [0] is the list and [1] its second
        // value, 0.4 of the current parameters and not 0.2 of the initial ones.
        EXPECT_EQ(restore["para"][0][1].GetDouble(), 0.4);

        // Finishing sets the iteration to the total and the fraction to 1, also for the budget of
        // zero.
        EXPECT_TRUE(d.z.finishProgress(3));
        auto final = readRecord(d.folder + "/progress_3.dat");
        EXPECT_EQ(final["progress"][0].GetDouble(), 1.0);
        EXPECT_EQ(final["cur_iters"][0].GetUint64(), final["total_num"][0].GetUint64());
    }
    Driver over;
    // Iteration 6 is past both budgets of 5. The call throws, and the same message is in error.log
    // by then, so a run that stops here leaves its reason on disk.
    over.z.iters = over.z.fcalls = 5;
    EXPECT_THROW(over.z.writeProgress(1, 6, 6, 0.0, {}, {}, {}), std::runtime_error);
    EXPECT_STREQ(readRecord(over.folder + "/error.log")["message"][0].GetString(),
                 "Generating bad iters or fcalls in optimization progress! Iteration 6 is past the budget of 5 (the "
                 "larger of iters = 5 and fcalls = 5): raise iters or fcalls to the optimizer's own limits "
                 "(setOptimizerIterNum and setOptimizerFuncCallNum from Python)");
}

TEST(ZarnexRecords, ResultRecordAndReportLines)
{
    Driver d;
    QOptimizationResult result("Optimization terminated successfully.", 12, 30, "", -1.137, {0.0123, -0.0456});
    ASSERT_TRUE(d.z.writeResult(1, {0.1, -0.25}, result, 2.5));
    auto record = readRecord(d.folder + "/result_1.dat");
    EXPECT_EQ(memberNames(record), (std::vector<std::string>{"init_para", "best_para", "iters", "fcalls", "energy",
                                                             "message", "time_used"}));
    // The record holds the parameters as one text with six decimals each, where the report below
    // writes them one to a line and without padding zeros.
    EXPECT_STREQ(record["init_para"][0].GetString(), "0.100000,-0.250000");
    EXPECT_STREQ(record["best_para"][0].GetString(), "0.012300,-0.045600");
    EXPECT_EQ(record["iters"][0].GetUint64(), 12u);
    const std::string report = d.z.report.str();
    // Searched as one piece, so the order of the entries counts too, and the index 1 given to
    // writeResult has to end each name.
    EXPECT_NE(report.find("init_para1 = {\n0.1\n-0.25\n}\nbest_para1 = {\n0.0123\n-0.0456\n}\niters1 = 12\n"
                          "fcalls1 = 30\nenergy1 = -1.137\ntime_used1 = 2.5\n"),
              std::string::npos)
        << report;

    // No parameters give an empty text in the record, not a missing member.
    Driver none;
    ASSERT_TRUE(none.z.writeResult(1, {}, QOptimizationResult(), 0.0));
    EXPECT_STREQ(readRecord(none.folder + "/result_1.dat")["init_para"][0].GetString(), "");
}

TEST(ZarnexRecords, MoleculeRecordReadsBack)
{
    Driver d;
    // writeMolecule takes only the geometry and the operators; the orbital and electron counts
    // come from these fields. The frozen counts are left alone and show up as 0 in the report.
    d.z.nmo = 2;
    d.z.nelec = 2;
    d.z.nocc = 1;
    d.z.nvir = 1;
    PauliOperator pauli = loadOperatorFromString<PauliOperator>("-0.5\nZ0 Z1 : 0.25\nX0 X1 : 0.125\n");
    FermionOperator fermion = loadOperatorFromString<FermionOperator>("1+ 0 : 0.5\n");
    // The comma at the end of the geometry adds no empty line to the report's molecule block.
    ASSERT_TRUE(d.z.writeMolecule(1, "H 0 0 0,H 0 0 0.74,", fermion, pauli));
    auto record = readRecord(d.folder + "/molecule_1.dat");
    EXPECT_EQ(memberNames(record), (std::vector<std::string>{"molecule", "pauli", "fermion", "nmo", "nfrozen", "nocc",
                                                             "nvir", "nfreezevir", "nelec"}));
    EXPECT_EQ(record["nelec"][0].GetUint64(), 2u);
    // The record keeps the operator as JSON text inside a string. Reading it back and comparing
    // the printed forms checks terms and coefficients without fixing that layout.
    const PauliOperator back = pauliOperatorFromJson(record["pauli"][0].GetString());
    EXPECT_EQ(back.to_string(), pauli.to_string());
    const std::string report = d.z.report.str();
    EXPECT_NE(report.find("molecule1 = {\nH 0 0 0\nH 0 0 0.74\n}\npauli1 = {\n"), std::string::npos) << report;
    EXPECT_NE(report.find("nmo1 = 2\nnfrozen1 = 0\nnocc1 = 1\nnvir1 = 1\nnfreezevir1 = 0\nnelec1 = 2\n"),
              std::string::npos);
}

// The entries collect in the report stream and reach the disk only with write_output, which writes
// all of it, the text put there directly as well as the blocks.
TEST(ZarnexRecords, ReportFileHoldsTheWholeText)
{
    Driver d;
    d.z.report << "config\n";
    writeTextBlock(d.z.report, "error", "null;ERROR: You do not have enough machine time;", ";");
    ASSERT_TRUE(d.z.write_output());
    EXPECT_EQ(DriverTests::readFile(d.folder + "/results.zarnexout"),
              "config\nerror = {\nnull\nERROR: You do not have enough machine time\n}\n");
}

} // namespace Vessan
