// Readers of an interrupted run's records: the restore record (counts, time,
// parameters, budgets), the molecule record and the result record, and the
// refusal of records that are corrupt or do not fit; the temporary files a
// killed run leaves beside its records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "algorithms/Zarnex.h"

namespace DriverTests {

using Vessan::FermionOperator;
using Vessan::PauliOperator;

namespace {

// Puts the record readers of Zarnex through complete, damaged and foreign records. A driver or
// writeText creates a record in a fresh folder, replaced() changes one place in it, and the tests
// compare what is read back, or the exception's text and error.log. Reading and taking over are
// separate steps: readRestoreFile changes the driver when its last argument is true, and
// readMoleculeFile returns a record that checkMoleculeRecord later compares with the Hamiltonian
// the run has built. The last test covers the removal of temporaries.
const char* const kPartRecord = "{\"molecular_index\":[2],\"iters\":[12],\"fcalls\":[30],\"energy\":[-1.1],"
                                "\"time\":[2.5],\"init_para\":[[0.1,0.2]],\"para\":[[0.3,0.4]],"
                                "\"grad\":[[0.01,0.02]]}";

// The stream is a temporary that ends with the statement, so the text is flushed and the file
// closed before a caller opens the path for reading.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The runtime error of reading the text as a restore record ("" when it reads).
std::string restoreFailure(Driver& d, const std::string& text)
{
    // The path is part of the messages, so the test of corrupt records builds the same name from
    // d.folder. Only std::runtime_error is caught below; another exception type would escape and
    // fail the test.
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

// Swaps the first occurrence only and works on its own copy, so the complete record stays usable
// for the next row. The pattern has to occur: find would otherwise give npos, and replace then
// throws std::out_of_range instead of passing an unchanged record on.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

// Reads one record twice, first to look and then to take over. Both reads return the geometry's
// index and energy, but just the second fills the restored fields and lowers the budgets.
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
    // What the interrupted run has used comes off the configured budgets: 100 - 12 = 88 iterations
    // and 200 - 30 = 170 calls.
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
        // readRestoreFile lowers the budgets in place, so each row starts from a new driver. An
        // unsigned 5 - 12 would wrap to a huge budget; a budget that is used up or overrun becomes
        // 1 instead, as 0 would mean the default budget.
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
    // The rows damage the record in one place each, or replace it. substr(0, 60) ends right after
    // "energy":[ and leaves the array open. Positions in the messages count from 0, so iters, the
    // second column, is at position 1. A record behind a line break counts as an empty file.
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
        // find must return 0, so the row's text is a prefix; what follows it, such as the reason a
        // text is no record, is left open.
        EXPECT_EQ(0u, message.find("Restore failed, " + path + row.message)) << message;
        // The failure is recorded before it is raised, and nothing was taken over.
        const auto status = readRecord(d.folder + "/error.log");
        EXPECT_EQ(-1, status["status"][0].GetInt());
        EXPECT_EQ(message, status["message"][0].GetString());
        EXPECT_EQ(0, d.z.restored_iters);
        // Still the budget of a new driver; a record taken over before its check failed would have
        // left 1000 - 12 = 988.
        EXPECT_EQ(1000u, d.z.iters);
    }
    Driver d;
    std::ifstream closed;
    // The stream was never opened, and the reader reports that with the path it was given. The
    // inner catch compares the text and throws again, because EXPECT_THROW has to see the
    // exception itself.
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
    // These coefficients need at most three decimals, so writing them with six loses nothing and
    // the operators can be compared for equality.
    const PauliOperator pauli("", -0.5);
    PauliOperator h = pauli + PauliOperator("Z0 Z1", 0.25) + PauliOperator("X0 Y1", -0.125);
    ASSERT_TRUE(d.z.writeMolecule(3, "H 0 0 0,H 0 0 0.74,", FermionOperator(), h));

    Driver back;
    back.z.datadir = d.folder;
    const std::string path = d.folder + "/molecule_3.dat";
    const Vessan::Zarnex::MoleculeRecord recorded = back.z.readMoleculeFile(path);
    EXPECT_EQ(path, recorded.path);
    EXPECT_EQ("H 0 0 0,H 0 0 0.74,", recorded.molecule);
    EXPECT_EQ(h.to_hamiltonian_or_throw(), recorded.pauli.to_hamiltonian_or_throw());
    EXPECT_EQ((std::array<std::size_t, 6>{2, 0, 1, 1, 0, 2}), recorded.counts);
    // Reading takes nothing over: the run builds its own Hamiltonian.
    EXPECT_TRUE(back.z.pauli_hamiltonian.data().empty());

    const std::string good = readFile(path);
    struct Row {
        std::string text;
        std::string message;
    };
    // The operator's text is cut out by position: + 9 steps over "pauli":[ to the value, and - 10
    // takes off those nine characters and the closing bracket. This relies on the fermion column
    // following directly after pauli.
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

// A null energy is accepted and comes back as NaN, so a caller has to test for it; a renamed
// column is refused.
TEST(Restore, FinishedGeometryKeepsItsOptimum)
{
    Driver d;
    Vessan::QOptimizationResult result("done", 4, 9, "", -1.137283834, {0.1, 0.2});
    ASSERT_TRUE(d.z.writeResult(1, {0.0, 0.0}, result, 1.5));
    const std::string path = d.folder + "/result_1.dat";
    // All nine decimals return exactly, unlike the coefficients of a molecule record, which are
    // rounded to six.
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

TEST(Restore, MoleculeRecordMustHoldTheHamiltonianTheRunBuilds)
{
    using Complex = std::complex<double>;
    // Coefficients past six decimals, as a molecule's are: the record rounds them.
    const auto hamiltonian = [](Complex zz, Complex xy, const PauliOperator& extra) {
        return PauliOperator("", -0.52345678) + PauliOperator("Z0 Z1", zz) + PauliOperator("X0 Y1", xy) + extra;
    };
    const PauliOperator none;
    const PauliOperator base = hamiltonian(0.1234564, -0.1250004, none);
    // A reduced operator keeps like terms apart; the record writes each with six
    // decimals, so their sum there is off by up to four roundings.
    PauliOperator::PauliData entries = PauliOperator("", -0.3796864).data();
    for (int k = 0; k < 4; ++k)
        entries.push_back(PauliOperator("X0 X1", 0.0508064).data().front());
    // Each entry of 0.0508064 is written as 0.050806. The four add up to 0.203224 in the record
    // and to 0.2032256 in memory, a gap of 1.6e-6 that four roundings of at most 5e-7 explain.
    const PauliOperator unmerged(entries);
    const std::string refusal = " does not belong to this configuration: its ";
    const std::string term = refusal + "Hamiltonian is not the one geometry 1 builds (the term ";
    struct Row {
        PauliOperator written, built;
        std::size_t nelec, nfrozen;
        std::string message; // after "Restore failed, <path>"; "" when the record is taken
    };
    // The merged sum 0.2032296 is 5.6e-6 away from the recorded 0.203224, more than four roundings
    // explain, and is refused. A term that one side lacks counts as 0 there, and a differing
    // imaginary part is a mismatch too. The counts are compared even when the Hamiltonians agree.
    const std::vector<Row> rows = {
        {base, base, 2, 0, ""},
        // Bits far below the record's six decimals do not count.
        {base, hamiltonian(0.1234564 + 1e-15, -0.1250004, none), 2, 0, ""},
        {unmerged, unmerged, 2, 0, ""},
        {unmerged, PauliOperator("", -0.3796864) + PauliOperator("X0 X1", 0.2032296), 2, 0,
         term + "\"X0 X1\" is 0.203224 in the record, 0.203230 built)"},
        {base, hamiltonian(0.1234594, -0.1250004, none), 2, 0,
         term + "\"Z0 Z1\" is 0.123456 in the record, 0.123459 built)"},
        {base, hamiltonian(0.1234564, -0.1250004, PauliOperator("X0 X1", 0.01)), 2, 0,
         term + "\"X0 X1\" is 0.000000 in the record, 0.010000 built)"},
        {base, PauliOperator("", -0.52345678) + PauliOperator("Z0 Z1", 0.1234564), 2, 0,
         term + "\"X0 Y1\" is -0.125000 in the record, 0.000000 built)"},
        {base, hamiltonian(Complex(0.1234564, -0.002), -0.1250004, none), 2, 0,
         term + "\"Z0 Z1\" is 0.123456 in the record, 0.123456 - 0.002000i built)"},
        {base, base, 4, 0, refusal + "nelec is 2, geometry 1 has 4"},
        {base, base, 2, 1, refusal + "nfrozen is 0, geometry 1 has 1"},
    };
    for (const Row& row : rows) {
        Driver first;
        first.z.nmo = 2;
        first.z.nocc = 1;
        first.z.nvir = 1;
        first.z.nelec = 2;
        ASSERT_TRUE(first.z.writeMolecule(1, "H 0 0 0,H 0 0 0.74,", FermionOperator(), row.written));
        const std::string path = first.folder + "/molecule_1.dat";
        Driver d;
        d.z.datadir = first.folder;
        const Vessan::Zarnex::MoleculeRecord recorded = d.z.readMoleculeFile(path);
        // These fields take the place of a real build and have to be set before
        // checkMoleculeRecord, which compares the record with what the driver holds at that
        // moment.
        d.z.pauli_hamiltonian = row.built;
        d.z.nmo = 2;
        d.z.nocc = 1;
        d.z.nvir = 1;
        d.z.nelec = row.nelec;
        d.z.nfrozen = row.nfrozen;
        std::string message;
        try {
            // The index counts from 0 while file names and messages count from 1, so 0 belongs to
            // molecule_1.dat and geometry 1.
            d.z.checkMoleculeRecord(recorded, 0);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(row.message.empty() ? "" : "Restore failed, " + path + row.message, message);
        if (!row.message.empty())
            EXPECT_EQ(message, readRecord(first.folder + "/error.log")["message"][0].GetString());
    }
}

TEST(Restore, ContinuationRemovesOnlyTheTemporariesOfItsRecords)
{
    Driver d;
    // Left by a run of two geometries killed while replacing its records.
    const std::vector<std::string> leftovers = {
        "base.dat.4242.0.0123456789abcdef.tmp",         "error.log.4242.1.fedcba9876543210.tmp",
        "results.zarnexout.4242.2.00ff00ff00ff00ff.tmp", "result_1.dat.7.3.0000000000000000.tmp",
        "restore_2.dat.4242.17.00ff00ff00ff00ff.tmp",    "molecule_2.dat.4242.18.0123456789abcdef.tmp",
        "optimized_1.dat.4242.19.0123456789abcdef.tmp",  "progress_2.dat.4242.20.0123456789abcdef.tmp",
        "error_1.log.99.3.fedcba9876543210.tmp",
    };
    // Each name misses the pattern or the run's records, some by a single character, so a looser
    // match would delete a file that is not the writer's.
    const std::vector<std::string> kept = {
        "restore_2.dat",
        "restore_3.dat.4242.17.00ff00ff00ff00ff.tmp",  // no geometry of this run
        "restore_2.dat.4242.17.00ff00ff00ff00f.tmp",   // 15 hexadecimal digits
        "restore_2.dat.4242.17.00FF00FF00FF00FF.tmp",  // not the writer's digits
        "restore_2.dat.4242.17.00ff00ff00ff00ff.tmp~",
        "restore_2.dat.4242.17.00ff00ff00ff00ff.tmp.tmp",
        "restore_2.dat.x.17.00ff00ff00ff00ff.tmp",
        "restore_2.dat.4242.00ff00ff00ff00ff.tmp",
        "restore_2.dat..17.00ff00ff00ff00ff.tmp",
        "myrestore_2.dat.4242.17.00ff00ff00ff00ff.tmp",
        "notes.dat.4242.17.00ff00ff00ff00ff.tmp",
        "restore_12.dat.4242.17.00ff00ff00ff00ff.tmp",
        "other.tmp",
    };
    for (const auto& names : {leftovers, kept})
        for (const std::string& name : names)
            writeText(d.folder + name, "{\"energy\":[");
    // A folder and a link under a temporary's name are no temporaries of the writer.
    const std::string outside = freshFolder() + "target.dat";
    writeText(outside, "kept");
    // This name and the link's fit the pattern for a run of two geometries, so it is the kind of
    // the entry that has to keep them.
    ASSERT_EQ(0, ::mkdir((d.folder + "result_2.dat.1.1.0123456789abcdef.tmp").c_str(), 0777));
    ASSERT_EQ(0, ::symlink(outside.c_str(), (d.folder + "result_1.dat.1.1.0123456789abcdef.tmp").c_str()));

    d.z.removeRecordTemporaries(2);
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(d.folder + name)) << name;
    for (const std::string& name : kept)
        EXPECT_EQ("{\"energy\":[", readFile(d.folder + name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(d.folder + "result_2.dat.1.1.0123456789abcdef.tmp"));
    // is_symlink looks at the link itself and does not follow it to the target.
    EXPECT_TRUE(std::filesystem::is_symlink(d.folder + "result_1.dat.1.1.0123456789abcdef.tmp"));
    EXPECT_EQ("kept", readFile(outside));
}

} // namespace DriverTests
