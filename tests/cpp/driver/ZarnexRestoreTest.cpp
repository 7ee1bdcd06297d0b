// Readers of an interrupted run's records: the restore record (counts, time,
// parameters, budgets), the molecule record and the result record, and the
// refusal of records that are corrupt or do not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "algorithms/Zarnex.h"

namespace DriverTests {

using Vessan::FermionOperator;
using Vessan::PauliOperator;

namespace {

const char* const kPartRecord = "{\"molecular_index\":[2],\"iters\":[12],\"fcalls\":[30],\"energy\":[-1.1],"
                                "\"time\":[2.5],\"init_para\":[[0.1,0.2]],\"para\":[[0.3,0.4]],"
                                "\"grad\":[[0.01,0.02]]}";

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The runtime error of reading the text as a restore record ("" when it reads).
std::string restoreFailure(Driver& d, const std::string& text)
{
    const std::string path = d.folder + "restore_2.dat";
    writeText(path, text);
    std::ifstream stream(path, std::ios::binary);
    try {
        d.z.readRestoreFile(stream, path, true);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

TEST(Restore, RecordFillsTheRestoredFieldsAndReducesTheBudgets)
{
    Driver d;
    d.z.iters = 100;
    d.z.fcalls = 200;
    const std::string path = d.folder + "restore_2.dat";
    writeText(path, kPartRecord);

    std::ifstream look(path, std::ios::binary);
    EXPECT_EQ((std::vector<double>{2, -1.1}), d.z.readRestoreFile(look, path, false));
    EXPECT_EQ(0, d.z.restored_iters);
    EXPECT_TRUE(d.z.restored_para.empty());
    EXPECT_EQ(100u, d.z.iters);

    std::ifstream stream(path, std::ios::binary);
    EXPECT_EQ((std::vector<double>{2, -1.1}), d.z.readRestoreFile(stream, path, true));
    EXPECT_EQ(12, d.z.restored_iters);
    EXPECT_EQ(30, d.z.restored_fcalls);
    EXPECT_EQ(2.5, d.z.restored_time);
    EXPECT_EQ((std::vector<double>{0.1, 0.2}), d.z.restored_init_para);
    EXPECT_EQ((std::vector<double>{0.3, 0.4}), d.z.restored_para);
    EXPECT_EQ(88u, d.z.iters);
    EXPECT_EQ(170u, d.z.fcalls);
}

TEST(Restore, BudgetsAreClampedNeverWrapped)
{
    struct Row {
        std::size_t iters, fcalls;
        std::size_t leftIters, leftFcalls;
    };
    // The record used 12 iterations and 30 calls; 0 keeps the optimizer's default budget.
    for (const Row& row : {Row{100, 200, 88, 170}, Row{12, 30, 1, 1}, Row{5, 10, 1, 1}, Row{0, 0, 0, 0}}) {
        Driver d;
        d.z.iters = row.iters;
        d.z.fcalls = row.fcalls;
        EXPECT_EQ("", restoreFailure(d, kPartRecord));
        EXPECT_EQ(row.leftIters, d.z.iters) << row.iters;
        EXPECT_EQ(row.leftFcalls, d.z.fcalls) << row.fcalls;
    }
}

TEST(Restore, CorruptRestoreRecordsAreRefused)
{
    const std::string record = kPartRecord;
    struct Row {
        std::string text;
        std::string message;  // after "Restore failed, <path>"
    };
    const std::vector<Row> rows = {
        {"", " is an empty file!"},
        {"\n" + record, " is an empty file!"},
        {record.substr(0, 60), " is not a record file: "},
        {"[2, 12, 30]", " is not a record file: its text is no JSON object"},
        {replaced(record, ",\"grad\":[[0.01,0.02]]", ""), " lacks the column \"grad\""},
        {replaced(record, "\"iters\"", "\"iter\""), " has the column \"iter\" where \"iters\" belongs (position 1)"},
        {replaced(record, "\"fcalls\":[30]", "\"fcalls\":[30,31]"), ": its column \"fcalls\" does not hold exactly one value"},
        {replaced(record, "[12]", "[-3]"), ": the value of its column \"iters\" is not a count from 0 to 2147483647"},
        {replaced(record, "[12]", "[\"12\"]"), ": the value of its column \"iters\" is not a count"},
        {replaced(record, "[[0.3,0.4]]", "[[0.3,null]]"), ": the value of its column \"para\" is not a list of finite numbers"},
        {replaced(record, "[2.5]", "[-2.5]"), ": its time is not a number of seconds"},
        {replaced(record, "[2]", "[2.5]"), ": the value of its column \"molecular_index\" is not an integer"},
    };
    for (const Row& row : rows) {
        Driver d;
        const std::string path = d.folder + "restore_2.dat";
        const std::string message = restoreFailure(d, row.text);
        EXPECT_EQ(0u, message.find("Restore failed, " + path + row.message)) << message;
        // The failure is recorded before it is raised, and nothing was taken over.
        const auto status = readRecord(d.folder + "/error.log");
        EXPECT_EQ(-1, status["status"][0].GetInt());
        EXPECT_EQ(message, status["message"][0].GetString());
        EXPECT_EQ(0, d.z.restored_iters);
        EXPECT_EQ(1000u, d.z.iters);
    }
    Driver d;
    std::ifstream closed;
    EXPECT_THROW(
        {
            try {
                d.z.readRestoreFile(closed, d.folder + "restore_9.dat", true);
            } catch (const std::runtime_error& error) {
                EXPECT_EQ("Error, open " + d.folder + "restore_9.dat failed!", std::string(error.what()));
                throw;
            }
        },
        std::runtime_error);
}

TEST(Restore, MoleculeRecordGivesBackTheHamiltonianAndCounts)
{
    Driver d;
    d.z.nmo = 2;
    d.z.nfrozen = 0;
    d.z.nocc = 1;
    d.z.nvir = 1;
    d.z.nfreezevir = 0;
    d.z.nelec = 2;
    const PauliOperator pauli("", -0.5);
    PauliOperator h = pauli + PauliOperator("Z0 Z1", 0.25) + PauliOperator("X0 Y1", -0.125);
    ASSERT_TRUE(d.z.writeMolecule(3, "H 0 0 0,H 0 0 0.74,", FermionOperator(), h));

    Driver back;
    back.z.datadir = d.folder;
    const std::string path = d.folder + "/molecule_3.dat";
    EXPECT_EQ("H 0 0 0,H 0 0 0.74,", back.z.readMoleculeFile(path));
    EXPECT_EQ(h.to_hamiltonian_or_throw(), back.z.pauli_hamiltonian.to_hamiltonian_or_throw());
    const std::size_t counts[] = {back.z.nmo,  back.z.nfrozen,    back.z.nocc,
                                  back.z.nvir, back.z.nfreezevir, back.z.nelec};
    EXPECT_EQ((std::vector<std::size_t>{2, 0, 1, 1, 0, 2}), std::vector<std::size_t>(counts, counts + 6));

    const std::string good = readFile(path);
    struct Row {
        std::string text;
        std::string message;
    };
    const std::vector<Row> rows = {
        {replaced(good, ",\"nelec\":[2]", ""), " lacks the column \"nelec\""},
        {replaced(good, good.substr(good.find("\"pauli\":[") + 9, good.find(",\"fermion\"") - good.find("\"pauli\":[") - 10),
                  "\"not an operator\""),
         ": its Pauli Hamiltonian cannot be read: "},
        {replaced(good, good.substr(good.find("\"pauli\":[") + 9, good.find(",\"fermion\"") - good.find("\"pauli\":[") - 10),
                  "\"{}\""),
         ": its Pauli Hamiltonian has no terms"},
        {replaced(good, "\"nocc\":[1]", "\"nocc\":[-1]"), ": the value of its column \"nocc\" is not a count"},
    };
    for (const Row& row : rows) {
        writeText(path, row.text);
        Driver other;
        std::string message;
        try {
            other.z.readMoleculeFile(path);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(0u, message.find("Restore failed, " + path + row.message)) << message;
        EXPECT_TRUE(other.z.pauli_hamiltonian.data().empty());
    }
    try {
        back.z.readMoleculeFile(d.folder + "/molecule_4.dat");
        ADD_FAILURE() << "a missing molecule record was read";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ("The file " + d.folder + "/molecule_4.dat was not found!!!\n", std::string(error.what()));
    }
}

TEST(Restore, FinishedGeometryKeepsItsOptimum)
{
    Driver d;
    Vessan::QOptimizationResult result("done", 4, 9, "", -1.137283834, {0.1, 0.2});
    ASSERT_TRUE(d.z.writeResult(1, {0.0, 0.0}, result, 1.5));
    const std::string path = d.folder + "/result_1.dat";
    EXPECT_EQ(-1.137283834, d.z.readResultEnergy(path));

    const std::string good = readFile(path);
    writeText(path, replaced(good, "-1.137283834", "null"));
    EXPECT_TRUE(std::isnan(d.z.readResultEnergy(path)));
    writeText(path, replaced(good, "\"energy\"", "\"energies\""));
    try {
        d.z.readResultEnergy(path);
        ADD_FAILURE() << "a result record without energy was read";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ("Restore failed, " + path + " has the column \"energies\" where \"energy\" belongs (position 4)",
                  std::string(error.what()));
    }
}

} // namespace DriverTests
