// The settings readers: the tables of keys, defaults and checks.
#include <omp.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Utilities/Tools/StringUtils.h"
#include "algorithms/ZarnexSettings.h"
#include "tests/cpp/driver/DriverTestSupport.h"

namespace Vessan {

using DriverTests::Driver;

namespace {

// Checks how configuration text becomes fields of Zarnex. A test gives lines to a Driver, through
// configure where they are accepted and through failure where the exception's text is wanted, and
// then compares fields, option maps or the error.log record. Tables pair such lines with the
// expected message, and each case gets a new driver so that no field carries over from the one
// before. The OpenMP thread count belongs to the process and not to a driver, which is why tests
// that change it set it back to 1.
struct FailureCase {
    const char* lines;
    const char* message;
};

} // namespace

// These are the values of a new object, before a configuration is read. Reading one can replace
// them even where a key is absent: task is energy and basis sto-3g here, but both are stored empty
// when their lines are left out.
TEST(ZarnexSettings, NewDriverDefaults)
{
    Zarnex z;
    EXPECT_EQ(z.task, "energy");
    EXPECT_EQ(z.basis, "sto-3g");
    EXPECT_EQ(z.ansatz, "ucc");
    EXPECT_EQ(z.optimizer, "Nelder-Mead");
    EXPECT_EQ(z.iters, 1000u);
    EXPECT_EQ(z.fcalls, 1000u);
    EXPECT_DOUBLE_EQ(z.xatol, 1e-4);
    EXPECT_DOUBLE_EQ(z.fatol, 1e-4);
    EXPECT_EQ(z.shots, 10000);
    EXPECT_EQ(z.pauli_group, "none");
    EXPECT_EQ(z.chip_mode, "none");
    EXPECT_EQ(z.chip_id, "72");
    EXPECT_EQ(z.datadir, "./");
    EXPECT_EQ(z.spin, 1);
    EXPECT_EQ(z.backend, CPU);
    EXPECT_FALSE(z.machine);
}

TEST(ZarnexSettings, SettersCheckBeforeStoring)
{
    Zarnex z;
    z.setPauliGroup("");
    EXPECT_EQ(z.pauli_group, "none");
    z.setPauliGroup("NAIVE");
    EXPECT_EQ(z.pauli_group, "naive");
    // The mode is folded to lower case before the comparison, and an unknown name throws before
    // the field changes, so the last good value stays.
    EXPECT_THROW(z.setPauliGroup("all"), std::runtime_error);
    EXPECT_EQ(z.pauli_group, "naive");

    EXPECT_THROW(z.setRealChip("Wait", "7", true, true, true, false, 5), std::runtime_error);
    EXPECT_EQ(z.chip_mode, "none");
    try {
        // Here the refusal comes after storing: chip_mode and chip_mapping already hold the new
        // values when the exception arrives. The call above, by contrast, leaves chip_mode at
        // none.
        z.setRealChip("wait", "72", true, false, true, false, 30);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Error: chip_mapping = false not supported yet!!!");
    }
    EXPECT_EQ(z.chip_mode, "wait");
    EXPECT_FALSE(z.chip_mapping);

    // A shot count out of range never reaches the driver.
    for (long long bad : {0LL, -5LL, 65536LL}) {
        // The accepted range is 1 to 65535. 65536 is the first value past it, and the two calls
        // below take both ends.
        EXPECT_THROW(z.set_shots(bad), std::runtime_error);
        EXPECT_EQ(z.shots, 10000);
    }
    z.set_shots(1);
    EXPECT_EQ(z.shots, 1);
    z.set_shots(65535);
    EXPECT_EQ(z.shots, 65535);
}

TEST(ZarnexSettings, MappingsAndTheErrorRecord)
{
    const std::pair<const char*, MappingType> good[] = {
        {"JW", Jordan_Wigner}, {"P", Parity}, {"BK", Bravyi_Kitaev}, {"SP", SegmentParity}};
    for (const auto& [name, kind] : good) {
        Driver d;
        d.configure(std::string("mapping = ") + name + "\n");
        EXPECT_EQ(d.z.mapping, kind) << name;
    }
    Driver bk;
    bk.configure("mapping = BK\n");
    // The mapping is kept twice, as the enum and as a spelled-out name in ansatz_options, and the
    // two have to agree.
    EXPECT_EQ(bk.z.ansatz_options.at("mapping method"), "Bravyi-Kitaev");

    // The names are matched with their case, so jw is refused. The text brings optimizer,
    // init_para_type and slices itself, which leaves mapping as the one key at fault.
    const std::pair<const char*, const char*> bad[] = {{"", "\"\""}, {"mapping = jw\n", "\"jw\""}};
    for (const auto& [lines, quoted] : bad) {
        Driver d;
        const std::string text = std::string("optimizer = Powell\ninit_para_type = Zero\nslices = 1\n") + lines;
        const std::string message = d.failure(text, false);
        EXPECT_EQ(message, std::string(quoted) + " is not a valid mapping type\nPlease use mapping = JW, P, BK or SP");
        auto record = DriverTests::readRecord(d.folder + "/error.log");
        EXPECT_EQ(record["status"][0].GetInt(), -1);
        EXPECT_EQ(record["message"][0].GetString(), message);
    }
}

TEST(ZarnexSettings, GeneralKeys)
{
    Driver plain;
    plain.configure("");
    EXPECT_EQ(plain.z.task, "") << "an absent task is stored empty";
    EXPECT_EQ(plain.z.datadir, "./");
    EXPECT_TRUE(plain.z.exp_inverse);
    EXPECT_FALSE(plain.z.restore);
    EXPECT_EQ(omp_get_max_threads(), 1);

    // A slash is added where the folder does not end in one, because file names are appended to it
    // directly. Quotes are removed, while blanks inside and at the end belong to the name, so the
    // slash follows the two blanks after my results.
    const std::pair<const char*, const char*> dirs[] = {{"datadir = \"/runs/a\"\n", "/runs/a/"},
                                                        {"datadir = out/\n", "out/"},
                                                        {"datadir = ./my results  \n", "./my results  /"},
                                                        {"datadir = \"\"\n", "./"}};
    for (const auto& [lines, expected] : dirs) {
        Driver d;
        d.configure(lines);
        EXPECT_EQ(d.z.datadir, expected) << lines;
    }

    Driver flags;
    flags.configure("exp_inverse = F\nrestore = F\nomp_num_threads = 4\nshow_geom = T\nprint_iters = F\n");
    EXPECT_FALSE(flags.z.exp_inverse);
    EXPECT_FALSE(flags.z.restore);
    EXPECT_TRUE(flags.z.show_geom);
    EXPECT_EQ(omp_get_max_threads(), 4);
    // The thread count outlives the Driver and would otherwise carry over into later tests.
    omp_set_num_threads(1);

    Driver restore;
    restore.configure("restore = T\ntask = MD\nMD_step_number = 7\n");
    EXPECT_TRUE(restore.z.restore);
    EXPECT_EQ(restore.z.MD_step_number, 7);
    Driver md;
    md.configure("task = md\nMD_step_number = 7\n");
    EXPECT_EQ(md.z.task, "MD") << "known task names are read in any case";
    EXPECT_EQ(md.z.MD_step_number, 7);
    Driver energy;
    // The MD keys are read after the task is known; here their line is skipped and the field keeps
    // 20.
    energy.configure("task = energy\nMD_step_number = 7\n");
    EXPECT_EQ(energy.z.MD_step_number, 20) << "only the task MD reads the MD keys";
}

TEST(ZarnexSettings, MoleculeKeys)
{
    Driver d;
    // Each atom line loses the digits of its label and ends in a comma, so H1 0 0 0 becomes H 0 0
    // 0 and a comma, and the whole block is a single geometry.
    d.configure("geoms = {\n  H1 0 0 0\n  H2 0 0 0.74\n}\n");
    ASSERT_EQ(d.z.geoms.size(), 1u);
    EXPECT_EQ(d.z.geoms[0], "H 0 0 0,H 0 0 0.74,");
    EXPECT_EQ(d.z.charge, 0);
    EXPECT_EQ(d.z.spin, 1) << "no spin key keeps the singlet";
    EXPECT_EQ(d.z.basis, "") << "no basis key stores the empty name";
    EXPECT_EQ(d.z.active[0], 0);
    EXPECT_EQ(d.z.chem_method, "HF");
    EXPECT_EQ(d.z.diis, "cdiis");
    EXPECT_EQ(d.z.scf_iter_max_num, 1000);

    Driver two;
    // In the one-line form a semicolon parts the geometries and a comma the atoms. nelec is given
    // because a user's hamiltonian is refused without it.
    two.configure("geoms = H 0 0 0,H 0 0 0.7;H 0 0 0,H 0 0 0.8\ncharge = -1\nspin = 2\nbasis = 6-31 g\nactive = 4,4\n"
                  "chem_method = dft\nhamiltonian = {\n0+ 0 : 0.5\n}\nnelec = 2\nmixing_decay = T\n");
    ASSERT_EQ(two.z.geoms.size(), 2u);
    EXPECT_EQ(two.z.geoms[1], "H,H.8,") << "a one-line geoms loses its blanks, and the labels their digits";
    EXPECT_EQ(two.z.charge, -1);
    EXPECT_EQ(two.z.spin, 2);
    EXPECT_EQ(two.z.basis, "6-31 g");
    EXPECT_EQ(two.z.active[0], 4);
    EXPECT_EQ(two.z.active[1], 4);
    // A driver of its own, since active and nfrozen in one configuration are refused.
    Driver frozen;
    frozen.configure("nfrozen = 1\n");
    EXPECT_EQ(frozen.z.nfrozen, 1u);
    EXPECT_EQ(two.z.chem_method, "DFT");
    // The + after an orbital index marks a creation, which makes the block a fermion operator; Z0
    // in a later driver makes it a Pauli operator.
    EXPECT_TRUE(two.z.hamiltonian_is_fermion);
    EXPECT_EQ(two.z.nelec, 2u);
    EXPECT_TRUE(two.z.mixing_decay);
    EXPECT_DOUBLE_EQ(two.z.mixing_decay_lambda, 5e-3);

    Driver pauli;
    pauli.configure("hamiltonian = {\nZ0 : 0.5\n}\nnelec = 1\n");
    EXPECT_FALSE(pauli.z.hamiltonian_is_fermion);

    Driver qmmm;
    // Line breaks and blanks separate the numbers alike. Two charges need 2 * 3 = 6 coordinates,
    // and these are stored flat in the order they are written.
    qmmm.configure("chem_method = QMMM\nqmmm_charges = {\n1.0 -2e-1\n}\nqmmm_charge_positions = {\n0 0 1\n0 0 2\n}\n");
    EXPECT_EQ(qmmm.z.qmmm_charges, (std::vector<double>{1.0, -0.2}));
    EXPECT_EQ(qmmm.z.qmmm_charge_positions, (std::vector<double>{0, 0, 1, 0, 0, 2}));
}

TEST(ZarnexSettings, MoleculeKeyFailures)
{
    // active has to be two numbers divided by a comma, so 12 is one number and not 1 and 2. Flags
    // refuse spellings such as true, 1 and yes. The QMMM row with two charges gives five
    // coordinates where six are needed.
    const FailureCase cases[] = {
        {"active = 4\n", "ERROR: active should be two numbers, orbitals and electrons: active = x,y"},
        {"active = 12\n", "ERROR: active should be two numbers, orbitals and electrons: active = x,y"},
        {"active = 5,0\n", "ERROR: active = 5,0 has no active space: it needs at least one orbital and one electron "
                          "(active = orbitals,electrons)"},
        {"active = 0,0\n", "ERROR: active = 0,0 has no active space: it needs at least one orbital and one electron "
                          "(active = orbitals,electrons)"},
        {"active = 4,2\nnfrozen = 1\n", "ERROR: active and nfrozen cannot be given together: the active space fixes "
                                       "the frozen core (the orbitals below it); give one of the two"},
        {"nfrozen = -1\n", "ERROR: nfrozen should be a number of orbitals (0 or more), not -1"},
        {"restore = true\n", "restore should be T or F\n"},
        {"bohr = 1\n", "bohr should be T or F\n"},
        {"mixing_decay = yes\n", "mixing_decay should be T or F\n"},
        {"guess = read\n", "chk_file was not set since guess = read"},
        {"chem_method = mp2\n", "ERROR: invalid chem_method MP2. Only HF or DFT or CCSD or QMMM is available"},
        {"hamiltonian = {\nZ0 : 1\n}\n", "ERROR: nelec is needed for user-define hamiltonian"},
        {"chem_method = QMMM\n", "ERROR: qmmm_charges is needed for QMMM\nERROR: qmmm_charge_positions is needed for QMMM\n"},
        {"chem_method = QMMM\nqmmm_charges = {\n1 2\n}\nqmmm_charge_positions = {\n0 0 1 0 0\n}\n",
         "ERROR: the length of qmmm_charges and qmmm_charge_positions do not match!"},
        // A piece that is not a number would be a charge of 0.
        {"chem_method = QMMM\nqmmm_charges = {\n1.0 x\n}\nqmmm_charge_positions = {\n0 0 1\n0 0 2\n}\n",
         "ERROR: line 1 of the qmmm_charges block \"********\" cannot be read: a value is not a number"},
    };
    for (const auto& c : cases) {
        Driver d;
        EXPECT_EQ(d.failure(c.lines), c.message) << c.lines;
    }
    Driver d;
    d.failure("active = 4\n");
    EXPECT_EQ(d.z.active[0], 0) << "a refused active is not stored";
    Driver guess;
    guess.configure("guess = read\nchk_file = /data/h2.chk\n");
    EXPECT_EQ(guess.z.chk_file, "/data/h2.chk");
}

// The messages give the block's name and the number of the line in it, counted from 1 after the
// opening brace, and print asterisks in place of the text, so that content such as the bearer line
// does not reach the exception.
TEST(ZarnexSettings, BlockLinesTheRunReadsAreRefusedByNumberUnseen)
{
    // 1+ makes the hamiltonian a fermion operator, so Z0 on its second line is read as an orbital
    // index and refused. A value that is a number only at its start, 1abc, is refused as a whole,
    // and so is 1e999, which exceeds a double.
    const FailureCase cases[] = {
        {"geoms = {\nH 0 0 0\nH 0 0\n}\n",
         "ERROR: line 2 of the geoms block \"********\" cannot be read: an atom is not a symbol and three coordinates"},
        {"task = PES\nPES_atoms = 1,2\nPES_values = 0.7\ngeoms = {\nH 0 0 0\nH 0 Qk9-Secret 0.7\n}\n",
         "ERROR: line 2 of the geoms block \"********\" cannot be read: an atom is not a symbol and three coordinates"},
        {"hamiltonian = {\nZ0 : 1\nZ1 Z1 : 2\n}\nnelec = 1\n",
         "ERROR: line 2 of the hamiltonian block \"********\" cannot be read: a qubit index is repeated"},
        {"hamiltonian = {\n1+ 0 : 1\nZ0 : 1\n}\nnelec = 1\n",
         "ERROR: line 2 of the hamiltonian block \"********\" cannot be read: an item is not an orbital index, with "
         "\"+\" for a creation"},
        {"hamiltonian = {\n-0.5\nAuthorization: Bearer Qk9-Secret\n}\nnelec = 1\n",
         "ERROR: line 2 of the hamiltonian block \"********\" cannot be read: the coefficient is not a number"},
        {"ansatz = userdefine\ncircuit = {\nH q[0]\nCNOT q[0]\n}\n",
         "ERROR: line 2 of the circuit block \"********\" cannot be read: the operand names fewer qubits than the gate "
         "acts on"},
        {"ansatz = userdefine\npauli = {\nZ0\nZ1\n}\nparameter_matrix = {\n1 0\n0 1abc\n}\n",
         "ERROR: line 2 of the parameter_matrix block \"********\" cannot be read: a value is not a number"},
        {"chem_method = QMMM\nqmmm_charges = {\n1\n}\nqmmm_charge_positions = {\n0 0 1e999\n}\n",
         "ERROR: line 1 of the qmmm_charge_positions block \"********\" cannot be read: a value is not a number"},
    };
    for (const auto& c : cases) {
        Driver d;
        EXPECT_EQ(d.failure(c.lines), c.message) << c.lines;
    }
    // Blocks the run does not read are not refused, nor lines that read.
    const char* const unread[] = {
        "circuit = {\nnot a gate\n}\nparameter_matrix = {\nx\n}\n",
        "qmmm_charges = {\nx\n}\n",
        "ansatz = userdefine\npauli = {\nZ0\n}\ncircuit = {\n}\nhamiltonian = {\n-0.5\n\"Z0 Z1\" : 0.18\nz1 x0 : 2 : "
        "9\n}\nnelec = 1\ngeoms = {\nH1 0 0 0 # first\n%mem\nH2 0 0 0.74;\nH 0 0 0\nXx 0 0 0.8\n}\n",
    };
    // In the third text the geoms and hamiltonian blocks are read and pass: a quoted operator,
    // lower-case letters, a second colon with a further value, a remark after # and a closing
    // semicolon do not count as errors.
    for (const char* lines : unread) {
        Driver d;
        EXPECT_EQ(d.failure(lines), "") << lines;
    }
}

// 1e309 is above the largest double, about 1.8e308, and 99999999999 is above the 32-bit limit
// 2147483647. Both count as out of range and not as bad syntax, while nan reads as a number but is
// not finite.
TEST(ZarnexSettings, NumbersThatDoNotReadNameTheirKey)
{
    // Conversion errors become runtime errors that say which key they came from.
    const FailureCase cases[] = {
        {"omp_num_threads = many\n", "ERROR: the value \"many\" of omp_num_threads is not an integer number"},
        {"omp_num_threads = 0\n", "ERROR: omp_num_threads should be at least 1"},
        {"hamiltonian_thre = 1e309\n", "ERROR: the value \"1e309\" of hamiltonian_thre is out of range"},
        {"hamiltonian_thre = nan\n", "ERROR: the value \"nan\" of hamiltonian_thre is not a finite number"},
        {"grid_level = fine\n", "ERROR: the value \"fine\" of grid_level is not an integer number"},
        {"hamiltonian = {\nZ0 : 1\n}\nnelec = two\n", "ERROR: the value \"two\" of nelec is not an integer number"},
        {"console_level = loud\n", "ERROR: the value \"loud\" of console_level is not an integer number"},
        {"logfile_level = 99999999999\n", "ERROR: the value \"99999999999\" of logfile_level is out of range"},
        {"chip_wait = soon\n", "ERROR: the value \"soon\" of chip_wait is not an integer number"},
        {"logfile_name = /dev/null/zarnex.log\n",
         "ERROR: the log file \"/dev/null/zarnex.log\" (logfile_name) cannot be opened: "},
    };
    for (const auto& c : cases) {
        Driver d;
        // Compares the message only as far as the expected text goes, because the log file's
        // message goes on after its colon. /dev/null is no directory, so opening a file below it
        // fails whatever rights the user has.
        EXPECT_EQ(d.failure(c.lines).substr(0, std::string(c.message).size()), c.message) << c.lines;
    }
    omp_set_num_threads(1);
}

// Case does not matter for a known task, but the stored name has one fixed spelling: md is stored
// as MD and ENERGY as energy.
TEST(ZarnexSettings, TasksAreKnownNamesInAnyCase)
{
    const std::pair<const char*, const char*> known[] = {
        {"task = energy\n", "energy"}, {"task = Energy\n", "energy"}, {"task = ENERGY\n", "energy"},
        {"task = md\n", "MD"},         {"", ""}};
    for (const auto& [lines, task] : known) {
        Driver d;
        d.configure(lines);
        EXPECT_EQ(d.z.task, task) << lines;
    }
    for (const char* lines : {"task = enrgy\n", "task = scan\n", "task = energy!\n"}) {
        Driver d;
        const std::string value = split(lines, "=", 1).back();
        EXPECT_EQ(d.failure(lines), "ERROR: invalid task " + value + ". Only energy, PES or MD is available") << lines;
    }
}

TEST(ZarnexSettings, UnknownKeysAreListed)
{
    // Uses the parser alone, as unknown keys are listed here and not refused. Keys are compared
    // with their case, so Charge is unknown beside charge. The result is in byte order, where
    // capitals sort before small letters, and nothing from kBaseConfig appears in it.
    ConfigParser parser;
    parser.parse(std::string(DriverTests::kBaseConfig) +
                 "activ = 4,2\nCharge = 1\ncharge = 0\ngeoms = {\nH 0 0 0\n}\n");
    EXPECT_EQ(unknownConfigKeys(parser.getValues()), (std::vector<std::string>{"Charge", "activ"}));
}

TEST(ZarnexSettings, PESKeys)
{
    const char* molecule = "geoms = {\nH 0 0 0\nO 0 0 1\nH 0 1 1\nH 1 1 1\n}\n";
    Driver bond;
    bond.configure(std::string(molecule) + "task = PES\nPES_atoms = 1,2\nPES_values = 0.7,0.8\n");
    EXPECT_EQ(bond.z.task, "PES");
    EXPECT_EQ(bond.z.PES_values, (std::vector<double>{0.7, 0.8}));
    // One geometry is made for each value, so 0.7 and 0.8 give two. The 40 characters compared
    // below end after the second atom's first coordinate.
    ASSERT_EQ(bond.z.geoms.size(), 2u);
    EXPECT_EQ(bond.z.geoms[0].substr(0, 40), "H 0.000000 0.000000 0.000000 ,O 0.000000");

    Driver angle;
    angle.configure(std::string(molecule) + "task = pes\nPES_atoms = 1,2,3\nPES_values = 90\n");
    // Angles are given in degrees and stored in radians, 90 * pi / 180 = 1.5707963; PES_radian = T
    // stores the value as it is.
    EXPECT_DOUBLE_EQ(angle.z.PES_values[0], 1.5707963267948966);
    Driver radian;
    radian.configure(std::string(molecule) + "task = pes\nPES_atoms = 1,2,3\nPES_values = 90\nPES_radian = T\n");
    EXPECT_DOUBLE_EQ(radian.z.PES_values[0], 90.0);

    Driver fast;
    // The three values mean start, end and number of nodes, both ends included: (2.0 - 1.0) / (5 -
    // 1) = 0.25 is the step. A single node gives the start alone, a case where that division would
    // be by 0.
    fast.configure(std::string(molecule) + "task = PES\nPES_atoms = 1,2\nPES_values = 1.0,2.0,5\nPES_fast_generation = T\n");
    EXPECT_EQ(fast.z.PES_values, (std::vector<double>{1.0, 1.25, 1.5, 1.75, 2.0}));
    EXPECT_EQ(generatePESValues("1.0,2.0,1", ","), std::vector<double>{1.0});

    const FailureCase cases[] = {
        {"task = PES\nPES_values = 1\n", "PES_atoms is needed for the PES task"},
        {"task = PES\nPES_atoms = 1\nPES_values = 1\n", "There are too few or too many items in PES_atoms"},
        {"task = PES\nPES_atoms = 1,2,3,4,5\nPES_values = 1\n", "There are too few or too many items in PES_atoms"},
        {"task = PES\nPES_atoms = 1,2\nPES_values = 1.0,2.0,0\nPES_fast_generation = T\n",
         "ERROR: the number of nodes should be greater than 0"},
        {"task = PES\nPES_atoms = 1,2\nPES_values = 1.0,2.0\nPES_fast_generation = T\n",
         "ERROR: two real numbers and oneinteger number are needed for PES_values"},
        {"task = PES\nPES_atoms = 1,2\nPES_values = 1.0\n", "ERROR: a geometry in geoms is needed for the PES task"},
    };
    for (const auto& c : cases) {
        Driver d;
        EXPECT_EQ(d.failure(c.lines), c.message) << c.lines;
    }
    Driver many;
    // Unlike active, PES_atoms is stored before the number of its items is checked, so it holds
    // the refused list after the exception.
    many.failure(std::string(molecule) + "task = PES\nPES_atoms = 1\nPES_values = 1\n");
    EXPECT_EQ(many.z.PES_atoms, std::vector<int>{1}) << "the fields stay set";
}

TEST(ZarnexSettings, AnsatzKeys)
{
    // Names are folded to lower case and lose their underscores and hyphens, and user-define is
    // stored as userdefine, the name the code below compares with.
    const std::pair<const char*, const char*> names[] = {
        {"UCC", "ucc"}, {"Hardware_Efficient", "hardwareefficient"}, {"user-define", "userdefine"}};
    for (const auto& [written, stored] : names) {
        Driver d;
        d.configure(std::string("ansatz = ") + written + "\ncircuit = {\nH q[0]\n}\npauli = {\nZ0 : 1\n}\n");
        EXPECT_EQ(d.z.ansatz, stored);
        if (std::string(stored) == "userdefine") {
            // Both blocks are given, and the circuit wins: it goes into the options and the pauli
            // block is left out.
            EXPECT_EQ(d.z.ansatz_options.count("circuit"), 1u);
            EXPECT_EQ(d.z.ansatz_options.count("pauli"), 0u);
        }
    }
    Driver d;
    // hamiltonian_simulation_slices takes precedence over slices, so 4 is stored and not 2.
    d.configure("ansatz = ucc\nexcited_level = SD\nevolution_time = 0.5\nhamiltonian_simulation_slices = 4\nslices = 2\n"
                "reorder = T\n");
    EXPECT_EQ(d.z.slices, 4);
    EXPECT_DOUBLE_EQ(d.z.evolution_time, 0.5);
    EXPECT_TRUE(d.z.reorder);
    // The options are text, with evolution_time written to six decimals. Comparing the whole map
    // makes the test fail for an extra option as well as for a wrong one.
    const std::map<std::string, std::string> options = {
        {"excited_level", "SD"}, {"restricted", "T"}, {"cutoff", "F"}, {"mapping method", "Jordan-Wigner"},
        {"reorder", "T"},        {"slices", "4"},     {"evolution_time", "0.500000"}};
    EXPECT_EQ(d.z.ansatz_options, options);

    Driver noTime;
    noTime.configure("ansatz = ucc\n");
    EXPECT_EQ(noTime.z.ansatz_options.at("evolution_time"), "1.000000");

    Driver none;
    EXPECT_EQ(none.failure("ansatz = userdefine\n"),
              "A circuit tavrenir string or fermion operator or pauli operator is needed for a user-defined ansatz");
    Driver noSlices;
    EXPECT_EQ(noSlices.failure("mapping = JW\noptimizer = Powell\ninit_para_type = Zero\n", false),
              "ERROR: 'slices' is not set");
}

TEST(ZarnexSettings, OptimizerKeys)
{
    const std::pair<const char*, const char*> names[] = {
        {"nelder_mead", "Nelder-Mead"}, {"l_bfgs_b", "L-BFGS-B"}, {"gradient", "Gradient-Descent"}, {"pso", "GAQPSO"}};
    for (const auto& [written, stored] : names) {
        Driver d;
        d.configure(std::string("optimizer = ") + written + "\n");
        EXPECT_EQ(d.z.optimizer, stored);
        // The optimizer's name is brought to one spelling, but pso_type keeps the name as it was
        // written in the configuration.
        EXPECT_EQ(d.z.optimizer_options.at("pso_type"), written);
        // The map has the same 20 entries for each optimizer in the table; a new option has to
        // raise this count.
        EXPECT_EQ(d.z.optimizer_options.size(), 20u);
    }
    Driver counts;
    counts.configure("iters = 2900\nfcalls = 40\nxatol = 1e-6\ninit_para_type = input {\n0.1 0.2\n0.3\n}\n");
    EXPECT_EQ(counts.z.iters, 2900u);
    EXPECT_EQ(counts.z.fcalls, 40u);
    EXPECT_DOUBLE_EQ(counts.z.xatol, 1e-6);
    EXPECT_EQ(counts.z.init_para_type, static_cast<int>(InitParaType::input));
    EXPECT_EQ(counts.z.input_paras, (std::vector<double>{0.1, 0.2, 0.3}));

    Driver noBlock;
    noBlock.configure("init_para_type = input\n");
    EXPECT_TRUE(noBlock.z.input_paras.empty());

    Driver heMP2;
    // MP2 is accepted here but replaced by Random without an exception. The next driver shows the
    // same for a hamiltonian given by the user in place of a molecule.
    heMP2.configure("ansatz = HardwareEfficient\ninit_para_type = MP2\n");
    EXPECT_EQ(heMP2.z.init_para_type, static_cast<int>(InitParaType::Random));
    Driver hamiltonianMP2;
    hamiltonianMP2.configure("ansatz = ucc\ninit_para_type = MP2\nhamiltonian = {\nZ0 : 1\n}\nnelec = 1\n");
    EXPECT_EQ(hamiltonianMP2.z.init_para_type, static_cast<int>(InitParaType::Random));

    const FailureCase cases[] = {
        {"optimizer = BFGS\n", "BFGS is not a valid optimizer type\n Please use optimizer = NELDER_MEAD, , POWELL, "
                               "COBYLA, \nGRADIENT, L_BFGS_B or SLSQP"},
        {"init_para_type = mp2\n", "mp2 is an invalid init para type\nMP2, CCSD, Zero, input, Random are valid!!!"},
        {"vqe_method = qaoa\n", "ERROR: only vqe or adapt-vqe is available"},
        {"ansatz = HardwareEfficient\ninit_para_type = Zero\nvqe_method = ADAPT-VQE\n",
         "ERROR: Only UCC is available for adapt-vqe!"},
    };
    for (const auto& c : cases) {
        Driver d;
        EXPECT_EQ(d.failure(c.lines), c.message) << c.lines;
    }
    Driver none;
    // This text and the next leave out one key that has to be given, first the optimizer and then
    // init_para_type.
    EXPECT_EQ(none.failure("mapping = JW\nslices = 1\ninit_para_type = Zero\n", false), "No optimizer are given!");
    Driver noKind;
    EXPECT_EQ(noKind.failure("mapping = JW\nslices = 1\noptimizer = Powell\n", false),
              " is an invalid init para type\nMP2, CCSD, Zero, input, Random are valid!!!");

    Driver adapt;
    adapt.configure("ansatz = ucc\nvqe_method = ADAPT-VQE\nadapt_iters = 7\n");
    EXPECT_EQ(adapt.z.vqe_method, "adapt-vqe");
    EXPECT_EQ(adapt.z.adapt_iters, 7);
    Driver vqe;
    // adapt_iters is not read for plain vqe, so even abc raises nothing and the field stays at
    // 100.
    vqe.configure("vqe_method = vqe\nadapt_iters = abc\n");
    EXPECT_EQ(vqe.z.adapt_iters, 100);
}

TEST(ZarnexSettings, MachineNoiseAndCloudKeys)
{
    Driver noisy;
    // Without further keys the noise is one gate type, RZ_GATE, with the one probability 0.1. The
    // two lists belong together and have to be of equal length.
    noisy.configure("backend = NOISE\n");
    EXPECT_EQ(noisy.z.backend, NOISE);
    EXPECT_EQ(noisy.z.noise_model, 0);
    EXPECT_EQ(noisy.z.gate_types, std::vector<GateType>{RZ_GATE});
    EXPECT_EQ(noisy.z.probability, std::vector<double>{0.1});
    EXPECT_EQ(noisy.z.shots, 1000);
    EXPECT_TRUE(noisy.z.noise_config_set);

    Driver gates;
    // Blanks around the comma do not belong to a gate's name. 0 and 1 are both allowed
    // probabilities, since the range includes its ends.
    gates.configure("backend = noise\nnoise_model = depolarizing_kraus_operator\ngate_types = RX_GATE , CNOT_GATE\n"
                    "probability = 0,1\n");
    EXPECT_EQ(gates.z.noise_model, 3);
    EXPECT_EQ(gates.z.gate_types, (std::vector<GateType>{RX_GATE, CNOT_GATE}));

    Driver mps;
    // mps sets two fields, the CPU_SINGLE_THREAD backend and the mps flag. An unknown name such as
    // qpu is not refused and gives CPU_SINGLE_THREAD too.
    mps.configure("backend = mps\n");
    EXPECT_EQ(mps.z.backend, CPU_SINGLE_THREAD);
    EXPECT_TRUE(mps.z.mps);
    Driver unknown;
    unknown.configure("backend = qpu\n");
    EXPECT_EQ(unknown.z.backend, CPU_SINGLE_THREAD);
    Driver cpu;
    cpu.configure("noise_model = nonsense\n");
    EXPECT_EQ(cpu.z.backend, CPU);
    EXPECT_EQ(cpu.z.shots, 1000);

    Driver chip;
    chip.configure("chip_mode = submit\ncloud_api_key = secret-key\n");
    EXPECT_EQ(chip.z.backend, Ostrel);
    EXPECT_EQ(chip.z.cloud_api_key, "secret-key");
    EXPECT_EQ(chip.z.cloud_url, kDefaultCloudUrl);

    // A noise model's name is raised to upper case, which shows in the message, but rx_gate in
    // small letters is no known gate type. Two gate types without a probability line meet the one
    // default probability, hence the refusal for unequal numbers.
    const FailureCase cases[] = {
        {"backend = noise\nnoise_model = depolarizing\n", "DEPOLARIZING is not a valid noise model\n"},
        {"backend = noise\ngate_types = rx_gate\n", "ERROR: Unknown gate type rx_gate"},
        {"backend = noise\ngate_types = RX_GATE,CNOT_GATE\n",
         "ERROR: The number of gate_types and probability should be equal!!!"},
        {"backend = noise\nprobability = 1.5\n", "ERROR: probability should be in the range 0 and 1"},
        {"chip_mode = submit\n", "ERROR: The cloud_api_key should not be BLANK!!!"},
        {"chip_mode = query\ncloud_api_key = k\n", "ERROR: The chip_task_id should not be BLANK for the query mode!!!"},
        {"shots = 0\n", "ERROR: shots number should be in the range 1 and 65535"},
        {"shots = 70000\n", "ERROR: shots number should be in the range 1 and 65535"},
    };
    for (const auto& c : cases) {
        Driver d;
        EXPECT_EQ(d.failure(c.lines), c.message) << c.lines;
    }
    Driver badProbability;
    // The list is stored after its values have passed the range check, so the valid 0.5 is not
    // kept either.
    badProbability.failure("backend = noise\nprobability = 0.5,1.5\ngate_types = RX_GATE,RZ_GATE\n");
    EXPECT_TRUE(badProbability.z.probability.empty()) << "a list with a value out of range is not stored";
}

TEST(ZarnexSettings, ValueKinds)
{
    // These readers take the numeric start of the text after leading blanks and give 0 when there
    // is none, so -12abc is -12 and x1 is 0. A count may have an exponent, 1e3 giving 1000, and a
    // negative one becomes 0.
    EXPECT_EQ(lenientInteger("  -12abc"), -12);
    EXPECT_EQ(lenientInteger("x1"), 0);
    EXPECT_DOUBLE_EQ(lenientReal(" 2.5e1x"), 25.0);
    EXPECT_DOUBLE_EQ(lenientReal("abc"), 0.0);
    EXPECT_EQ(lenientCount("1e3"), 1000u);
    EXPECT_EQ(lenientCount("-4"), 0u);
    // An empty piece is dropped, but a piece that is no number stays in the list as 0, so the
    // values after it keep their positions.
    EXPECT_EQ(stringToIntList("1,,2, 3", ","), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(stringToDoubleList("0.5 x 1", " "), (std::vector<double>{0.5, 0.0, 1.0}));
}

TEST(ZarnexSettings, ReadConfigFileRecordsFailuresAndEchoesMasked)
{
    const std::string folder = DriverTests::freshFolder();
    const std::string path = folder + "run.cfg";
    {
        std::ofstream out(path);
        out << DriverTests::kBaseConfig << "datadir = " << folder << "\ncloud_api_key = my-secret-key\n";
    }
    Zarnex z;
    z.readConfigFile(path);
    EXPECT_EQ(z.config_file, path);
    // The key is hidden in the echo and in the report that starts with it, while the field keeps
    // the value as configured.
    EXPECT_EQ(z.config_echo.find("my-secret-key"), std::string::npos);
    EXPECT_EQ(z.report.str().find("my-secret-key"), std::string::npos);
    EXPECT_EQ(z.cloud_api_key, "my-secret-key");
    EXPECT_EQ(z.report.str().substr(0, z.config_echo.size()), z.config_echo);

    // A missing file: the reader's message, recorded in the default data folder's error record.
    Driver missing;
    missing.z.datadir = folder;
    try {
        missing.z.readConfigFile(folder + "none.cfg");
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "The file " + folder + "none.cfg was not found!!!\n");
    }
    EXPECT_EQ(DriverTests::readRecord(folder + "/error.log")["status"][0].GetInt(), -1);

    // A malformed number is recorded, in the configured folder, with its key.
    Driver bad;
    const std::string badPath = bad.folder + "bad.cfg";
    {
        std::ofstream out(badPath);
        out << DriverTests::kBaseConfig << "omp_num_threads = many\ndatadir = " << bad.folder << "\n";
    }
    // Points the driver at another folder first. The record still has to land in bad.folder,
    // although datadir comes after the malformed line in the text, so the folder must be settled
    // before omp_num_threads is read.
    bad.z.datadir = folder;
    EXPECT_THROW(bad.z.readConfigFile(badPath), std::runtime_error);
    const auto record = DriverTests::readRecord(bad.folder + "/error.log");
    EXPECT_EQ(record["status"][0].GetInt(), -1);
    EXPECT_STREQ(record["message"][0].GetString(),
                 "ERROR: the value \"many\" of omp_num_threads is not an integer number");
    omp_set_num_threads(1);
}

TEST(ZarnexSettings, ReadConfigFileWritesToTheConfiguredFolderFromTheStart)
{
    // Failures of the earliest readers and of the typed checks, and a run that
    // never ends, all show in the configured folder's error record.
    struct Case {
        const char* lines;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"mapping = jw\n", -1, "\"jw\" is not a valid mapping type\nPlease use mapping = JW, P, BK or SP"},
        {"charge = x\n", -1, "charge should be an integer number\n"},
        {"", Zarnex::kRunInProgress, Zarnex::kRunInProgressMessage},
    };
    for (const auto& c : cases) {
        Driver d;
        {
            // What an earlier run left there.
            std::ofstream(d.folder + "/error.log") << "{\"status\":[0],\"message\":[\"\"],\"task_id\":[\"\"]}";
            std::ofstream(d.folder + "run.cfg")
                << DriverTests::kBaseConfig << c.lines << "datadir = " << d.folder << "\n";
        }
        // This folder does not exist, so a record found in d.folder shows that datadir took effect
        // before the first failure.
        d.z.datadir = "/no/such/folder/";
        try {
            // The first two cases throw and the third returns; the empty catch lets the record be
            // examined either way. In the third, the in-progress status has to replace the earlier
            // run's status 0.
            d.z.readConfigFile(d.folder + "run.cfg");
        } catch (const std::runtime_error&) {
        }
        const auto record = DriverTests::readRecord(d.folder + "/error.log");
        EXPECT_EQ(record["status"][0].GetInt(), c.status) << c.lines;
        EXPECT_STREQ(record["message"][0].GetString(), c.message) << c.lines;
    }
    Driver unwritable;
    std::ofstream(unwritable.folder + "run.cfg") << DriverTests::kBaseConfig << "datadir = /no/such/folder\n";
    try {
        unwritable.z.readConfigFile(unwritable.folder + "run.cfg");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        // The slash is added before the folder is tried, so the message shows the path with it.
        EXPECT_STREQ(error.what(),
                     "ERROR: the data folder /no/such/folder/ (datadir) cannot be written: No such file or directory");
    }
}

TEST(ZarnexSettings, EveryKnownKeyIsListedOnce)
{
    const auto keys = knownConfigKeys();
    std::set<std::string> seen;
    for (const auto& key : keys)
        EXPECT_TRUE(seen.insert(key).second) << key << " is read twice";
}

TEST(ZarnexSettings, PlainKeysReachTheirFields)
{
    struct Case {
        const char* lines;
        std::function<void(const Zarnex&)> check;
    };
    const Case cases[] = {
        {"diis = adiis\ndiis_n = 4\ndiis_thre = 0.5\n",
         [](const Zarnex& z) {
             EXPECT_EQ(z.diis, "adiis");
             EXPECT_EQ(z.diis_n, 4);
             EXPECT_DOUBLE_EQ(z.diis_thre, 0.5);
         }},
        {"x_func_type = lda_x\nc_func_type = lda_c_vwn\ngrid_level = 5\ndft_only = T\nhamiltonian_only = T\n",
         [](const Zarnex& z) {
             EXPECT_EQ(z.x_func_type, "lda_x");
             EXPECT_EQ(z.c_func_type, "lda_c_vwn");
             EXPECT_EQ(z.grid_level, 5);
             EXPECT_TRUE(z.dft_only);
             EXPECT_TRUE(z.hamiltonian_only);
         }},
        {"", // the defaults of keys that are always read
         [](const Zarnex& z) {
             EXPECT_EQ(z.x_func_type, "gga_x_pbe");
             EXPECT_EQ(z.c_func_type, "gga_c_pbe");
             EXPECT_DOUBLE_EQ(z.scf_iter_threshold, 1e-10);
             EXPECT_DOUBLE_EQ(z.hamiltonian_thre, 1e-8);
             EXPECT_DOUBLE_EQ(z.mix_scf, 0.5);
             EXPECT_EQ(z.guess, "SAD");
         }},
        {"mix_scf = 0.25\nscf_iter_threshold = 1e-7\nscf_iter_max_num = 9\nnfrozen = 3\nbohr = T\npure = T\n",
         [](const Zarnex& z) {
             EXPECT_DOUBLE_EQ(z.mix_scf, 0.25);
             EXPECT_DOUBLE_EQ(z.scf_iter_threshold, 1e-7);
             EXPECT_EQ(z.scf_iter_max_num, 9);
             EXPECT_EQ(z.nfrozen, 3u);
             EXPECT_TRUE(z.bohr);
             EXPECT_TRUE(z.pure);
         }},
        {"task = MD\nMD_save_topology = top.txt\nMD_velocity = {\n0 0 1\n}\nMD_step_size = 0.5\nMD_delta_r = 0.01\n",
         [](const Zarnex& z) {
             EXPECT_EQ(z.MD_save_topology, "top.txt");
             EXPECT_EQ(z.MD_save_trajectory, "MD_trajectory.csv");
             // MD_velocity is kept as the block's text; it is not turned into numbers at this
             // stage.
             EXPECT_EQ(z.MD_velocity, "0 0 1");
             EXPECT_DOUBLE_EQ(z.MD_step_size, 0.5);
             EXPECT_DOUBLE_EQ(z.MD_delta_r, 0.01);
         }},
        {"ansatz = ucc\nvqe_method = adapt-vqe\nadapt_grad_thre = 1e-3\nadapt_energy_thre = 2e-3\nadapt_test = T\n",
         [](const Zarnex& z) {
             EXPECT_DOUBLE_EQ(z.adapt_grad_thre, 1e-3);
             EXPECT_DOUBLE_EQ(z.adapt_energy_thre, 2e-3);
             EXPECT_TRUE(z.adapt_test);
             EXPECT_FALSE(z.adapt_grad_batch);
         }},
        {"ansatz = ucc\nvqe_method = adapt-vqe\n",
         [](const Zarnex& z) { EXPECT_DOUBLE_EQ(z.adapt_grad_thre, 1e-4) << "the key's default, not the field's"; }},
        {"vqe_method = vqe\nadapt_grad_thre = 1e-3\n",
         [](const Zarnex& z) { EXPECT_DOUBLE_EQ(z.adapt_grad_thre, 1e-5) << "read for adapt-vqe only"; }},
        {"fatol = 1e-9\nfcalls = 27\n",
         [](const Zarnex& z) {
             EXPECT_DOUBLE_EQ(z.fatol, 1e-9);
             EXPECT_EQ(z.fcalls, 27u);
             EXPECT_EQ(z.iters, 1000u);
         }},
    };
    for (const auto& c : cases) {
        Driver d;
        d.configure(c.lines);
        // Adds the configuration lines to a failure reported inside check, which would otherwise
        // not tell which case was running.
        SCOPED_TRACE(c.lines);
        c.check(d.z);
    }
}

TEST(ZarnexSettings, AbsentFlagsKeepTheDriversValue)
{
    Driver d;
    d.z.print_out = d.z.show_geom = true;
    d.z.MD_step_number = 3;
    // For print_out, show_geom and MD_step_number an absent line leaves the field alone in place
    // of resetting it, so values set before configure survive.
    d.configure("print_iters = T\ntask = MD\n");
    EXPECT_TRUE(d.z.print_out);
    EXPECT_TRUE(d.z.show_geom);
    EXPECT_TRUE(d.z.print_iters);
    EXPECT_EQ(d.z.MD_step_number, 3);
    // A second configuration on the same driver changes print_out, which it names, and leaves
    // show_geom as it was.
    d.configure("print_out = F\n");
    EXPECT_FALSE(d.z.print_out);
    EXPECT_TRUE(d.z.show_geom);
}

TEST(ZarnexSettings, ARefusedValueLeavesItsReadersFieldsAsTheyWere)
{
    Driver molecule;
    // Three good values come with one that is out of range. None of them is stored, so their
    // reader has to convert and check the whole group before it assigns a field.
    EXPECT_EQ(molecule.failure("basis = 6-31g\nbohr = T\ncharge = 2\nhamiltonian_thre = 1e309\n"),
              "ERROR: the value \"1e309\" of hamiltonian_thre is out of range");
    EXPECT_EQ(molecule.z.basis, "sto-3g");
    EXPECT_FALSE(molecule.z.bohr);
    EXPECT_EQ(molecule.z.charge, 0);

    Driver method;
    EXPECT_EQ(method.failure("x_func_type = lda_x\nchem_method = mp2\n"),
              "ERROR: invalid chem_method MP2. Only HF or DFT or CCSD or QMMM is available");
    EXPECT_EQ(method.z.x_func_type, "");
}

TEST(ZarnexSettings, EveryOptimizerGetsOneOptionMap)
{
    // The learning rate and every swarm key, whatever the optimizer: nothing set
    // for one optimizer is dropped for another.
    for (const char* name : {"Nelder-Mead", "gradient", "GAQPSO"}) {
        Driver d;
        d.configure(std::string("optimizer = ") + name + "\nlearning_rate = 0.05\npso_n = 12\n");
        // Values are passed on as the text from the configuration, without conversion, so 0.05
        // stays the string 0.05.
        EXPECT_EQ(d.z.optimizer_options.at("learning_rate"), "0.05") << name;
        EXPECT_EQ(d.z.optimizer_options.at("pso_n"), "12") << name;
        EXPECT_EQ(d.z.optimizer_options.at("pso_seed"), "") << name;
        EXPECT_EQ(d.z.optimizer_options.at("pso_type"), name) << name;
    }
}

} // namespace Vessan
