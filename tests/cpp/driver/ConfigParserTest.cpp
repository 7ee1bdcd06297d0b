/*
 * Runs the configuration parser on small files written for each case and compares its results with
 * exact texts. A file passes through line splitting, comment and block handling, and typed checks;
 * the checks report bad values by an exception, but only after the map is filled, so the tests can
 * inspect the parser after a failure. Three views of one input are kept apart: the map holds
 * values as read, while the stored text and the echo hide secrets, and, once known keys and block
 * readers are set, unknown keys' values and unreadable block lines too. Those settings are made
 * before reading.
 */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Utilities/Tools/StringUtils.h"
#include "utils/tools/ConfigParser.h"

using Vessan::ConfigParser;

namespace {

// Keys that the typed checks insert into every map.
const std::size_t kCheckedKeyCount = 15 + 22 + 2 + 4 + 25;

// Writes in binary mode so that carriage returns, NUL bytes and invalid UTF-8 reach the parser
// unchanged. The temporary stream is closed at the end of its statement, so the file is complete
// when the path is returned. The caller removes it.
std::string writeConfig(const std::string& text)
{
    // Keeps files apart within one process, as the process id does between processes.
    static int serial = 0;
    // Test processes run in parallel: the process id keeps their files apart.
    std::string path = ::testing::TempDir() + "zarnex_config_" + std::to_string(::getpid()) + "_" +
                       std::to_string(serial++) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Reads the text as a configuration file; returns the error text ("" when none).
std::string readConfig(ConfigParser& parser, const std::string& text)
{
    // The parser belongs to the caller and keeps its state after a failure, so tests can look at
    // values, text and echo even when an error comes back. Only std::runtime_error is turned into
    // text; another exception type would fail the test.
    std::string path = writeConfig(text);
    std::string error;
    try {
        parser.readFile(path);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    std::remove(path.c_str());
    return error;
}

} // namespace

TEST(ConfigParser, LinesGiveTheseValues)
{
    struct Case {
        const char* text;
        const char* key;
        const char* value; // nullptr: the key is absent
    };
    // Blanks are treated by key: charge loses the one inside "- 1", while basis keeps "6-31 g".
    // Trailing blanks stay unless a comment follows. A tab ends a line, so a key, "=" and value
    // parted by tabs set nothing, but "a = 1\t b = 2" sets two keys. Block lines are joined by key
    // as well: commas for geoms, newlines for hamiltonian, blanks for MD_velocity, and input_paras
    // has a blank after its last number too.
    const Case cases[] = {
        {"charge = - 1\n", "charge", "-1"},
        {"basis = 6-31 g\n", "basis", "6-31 g"},
        {"basis =   sto-3g  \n", "basis", "sto-3g  "},
        {"datadir = ./my results/\n", "datadir", "./my results/"},
        {"chk_file = /data/basis/h2.chk\n", "chk_file", "/data/basis/h2.chk"},
        {"chk_file = /data/basis/h2.chk\n", "basis", nullptr},
        {"basis = sto-3g # minimal\n", "basis", "sto-3g"},
        {"basis = sto-3g\r\n", "basis", "sto-3g"},
        {"# note\nbasis = x # y = z\n", "basis", "x"},
        {"geoms = {\n  H 0 0 0\nH 0 0 0.74\n}\n", "geoms", "H 0 0 0,H 0 0 0.74"},
        {"geoms = {\r\nH 0 0 0 # first\r\n\r\nH 0 0 0.74\r\n}\r\n", "geoms", "H 0 0 0,H 0 0 0.74"},
        {"hamiltonian = {\nX0 Z1 : 0.5\nZ0 : -0.2\n}\n", "hamiltonian", "X0 Z1 : 0.5\nZ0 : -0.2"},
        {"MD_velocity = {\n0 0 1\n0 0 -1\n}\n", "MD_velocity", "0 0 1 0 0 -1"},
        {"pauli = {\n}\n", "pauli", ""},
        {"init_para_type = input {\n0.1 0.2\n0.3\n}\n", "init_para_type", "input"},
        {"init_para_type = input {\n0.1 0.2\n0.3\n}\n", "input_paras", "0.1 0.2 0.3 "},
        {"init_para_type = MP2\n", "init_para_type", "MP2"},
        {"x = abc{\n", "x", "abc"},
        {"x = {\n", "x", nullptr},
        {"x =\n", "x", ""},
        {"x = a\nx = b\n", "x", "b"},
        {"basis\t=\tsto-3g\n", "basis", nullptr},
        {"a = 1\t b = 2\n", "b", "2"},
        {"spin = 1\r# x\n", "spin", "1"},
        {"iters = 2147483647\n", "iters", "2147483647"},
        {"PES_atoms = 1,,2\n", "PES_atoms", "1,,2"},
        // A line inside a block that holds "=" is collected and read as a key line.
        {"circuit = {\nH q[0]\nx = 1\n}\n", "circuit", "H q[0]\nx=1"},
        {"circuit = {\nH q[0]\nx = 1\n}\n", "x", "1"},
        // One "}" closes every open block.
        {"fermion = {\n0+ 1 : 1\npauli = {\nZ0 : 1\n}\n", "fermion", "0+ 1 : 1\npauli={\nZ0 : 1"},
        {"fermion = {\n0+ 1 : 1\npauli = {\nZ0 : 1\n}\n", "pauli", "Z0 : 1"},
        // A stray "}" is accepted silently; blanks after a "}" do not keep a block open.
        {"}\ncharge = 0\n", "charge", "0"},
        {"geoms = {\nH 0 0 0\n}   \ncharge = 1\n", "geoms", "H 0 0 0"},
        {"geoms = {\nH 0 0 0\n  }  # end\n", "geoms", "H 0 0 0"},
        {"init_para_type = input\n", "init_para_type", "input"},
        // A repeated block replaces the first one.
        {"geoms = {\nH 0 0 0\n}\ngeoms = {\nHe 0 0 0\n}\n", "geoms", "He 0 0 0"},
        {"init_para_type = input {\n0.1\n}\ninit_para_type = input {\n0.2\n}\n", "input_paras", "0.2 "},
    };
    for (const auto& c : cases) {
        // A fresh parser for each row, since values left by an earlier one could make an absent
        // key look present.
        ConfigParser parser;
        ASSERT_EQ(readConfig(parser, c.text), "") << c.text;
        std::string value;
        // lookup tells an absent key from an empty one and adds nothing to the map, whereas
        // getValue returns "" for both.
        bool present = parser.lookup(c.key, value);
        if (c.value == nullptr) {
            EXPECT_FALSE(present) << c.text << " gave " << c.key << " = " << value;
        } else {
            EXPECT_TRUE(present) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ConfigParser, TypedChecksCollectOneLinePerBadKeyInListOrder)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Integers must fit 32 bits: -2147483648 passes, and one step beyond either end is refused. A
    // floating number must be finite, so 1e400 and nan fail. Empty array items are skipped, so
    // "2," is a valid list. In the last row the file order is bohr, xatol, charge, active, but the
    // errors come grouped by type: integers, floating numbers, arrays, then T or F.
    const Case cases[] = {
        {"iters = 1e3\n", "iters should be an integer number\n"},
        {"iters = 2147483648\n", "iters should be an integer number\n"},
        {"charge = -2147483649\n", "charge should be an integer number\n"},
        {"charge = -2147483648\n", ""},
        {"spin = 12a\n", "spin should be an integer number\n"},
        {"xatol = 1e-4\nfatol = .5\nlearning_rate = -2\nmix_scf = 1.\n", ""},
        {"xatol = 0.1.2\n", "xatol should be a floating number\n"},
        {"xatol = 1,5\n", "xatol should be a floating number\n"},
        {"xatol = 1e400\n", "xatol should be a floating number\n"},
        {"xatol = nan\n", "xatol should be a floating number\n"},
        {"PES_atoms = 1,2,x\n", "PES_atoms should be an integer number array\n"},
        {"active = 2,\n", ""},
        {"PES_values = 0.5,1e-1,,2\nprobability = 0.01\n", ""},
        {"probability = 0.1;0.2\n", "probability should be a floating number array\n"},
        {"MD_velocity = {\n0 0 x\n}\n", "MD_velocity should be a floating number array\n"},
        {"init_para_type = input\n{\n0.1\n}\n", "init_para_type input should be a floating number array\n"},
        {"bohr = t\n", "bohr should be T or F\n"},
        {"PES_fast_generation = true\n", "PES_fast_generation should be T or F\n"},
        {"bohr = yes\nxatol = abc\ncharge = 1.5\nactive = 1,a\n",
         "charge should be an integer number\nxatol should be a floating number\n"
         "active should be an integer number array\nbohr should be T or F\n"},
    };
    for (const auto& c : cases) {
        ConfigParser parser;
        EXPECT_EQ(readConfig(parser, c.text), c.error) << c.text;
    }
}

TEST(ConfigParser, UnclosedBlocksAreRefused)
{
    // Without its "}" a block swallows every later line, keys included.
    struct Case {
        const char* text;
        const char* error;
    };
    // Block errors come first and the typed checks still run after them, as the fourth row shows
    // with its bad charge. In the last row the closing line of geoms ends both open blocks, so
    // nothing is left unclosed; the fault is found from the key line that was taken as parameters,
    // and datadir is named because it came before geoms.
    const Case cases[] = {
        {"geoms = {\nH 0 0 0\n", "ERROR: the block geoms = { is not closed by a line }\n"},
        {"hamiltonian = {\nZ0 : 1\nnelec = 2\n", "ERROR: the block hamiltonian = { is not closed by a line }\n"},
        {"init_para_type = input {\n0.1\nmapping = JW\n",
         "ERROR: the block init_para_type = input { is not closed by a line }\n"},
        {"geoms = {\nH 0 0 0\ncharge = x\n",
         "ERROR: the block geoms = { is not closed by a line }\ncharge should be an integer number\n"},
        // Ended by the "}" of a block it swallowed: the first key it took is named.
        {"init_para_type = input\n0.1\ndatadir = /tmp/run one\ngeoms = {\nH 0 0 0\n}\n",
         "ERROR: the block init_para_type = input { took the line of the key datadir as parameters: is its "
         "closing line } missing?\ninit_para_type input should be a floating number array\n"},
    };
    for (const auto& c : cases) {
        ConfigParser parser;
        EXPECT_EQ(readConfig(parser, c.text), c.error) << c.text;
    }
    // The refusal goes to the data folder the swallowed line names.
    ConfigParser swallowed;
    // Uses the fifth row by its index, so the rows above must keep their order. The swallowed line
    // is both collected by the block and read as a key line, which is how datadir gets its value,
    // inner blank included.
    readConfig(swallowed, cases[4].text);
    EXPECT_EQ(swallowed.getValue("datadir"), "/tmp/run one");
}

TEST(ConfigParser, FailedChecksKeepTheMapFilled)
{
    ConfigParser parser;
    // Confirms that the read was refused before the map is examined. The bad value stays as its
    // raw text, and keys after it are read as well.
    ASSERT_NE(readConfig(parser, "charge = x\nbasis = sto-3g\n"), "");
    EXPECT_EQ(parser.getValue("charge"), "x");
    EXPECT_EQ(parser.getValue("basis"), "sto-3g");
}

TEST(ConfigParser, EmptyFileHasEveryCheckedKeyEmpty)
{
    ConfigParser parser;
    ASSERT_EQ(readConfig(parser, ""), "");
    // Checked before the calls to getValue below, because those can add entries. The typed checks
    // themselves put an empty entry into the map for each key they look at, 68 in all.
    EXPECT_EQ(parser.getValues().size(), kCheckedKeyCount);
    for (const auto& entry : parser.getValues())
        EXPECT_EQ(entry.second, "") << entry.first;
    EXPECT_EQ(parser.getValue("shots"), "");
    std::string value;
    // The order of these steps matters: task is not a checked key, so lookup first finds nothing;
    // getValue then inserts it empty, and the second lookup finds it. Code that must know whether
    // a key was given has to ask lookup before getValue.
    EXPECT_FALSE(parser.lookup("task", value));
    EXPECT_EQ(parser.getValue("task"), "");
    EXPECT_TRUE(parser.lookup("task", value));
}

TEST(ConfigParser, MissingFileIsARuntimeError)
{
    // The second path is a directory, which an input stream can open on Linux although no text can
    // be read from it; it has to be refused like a missing file.
    for (const std::string path : {std::string("/no/such/config.txt"), ::testing::TempDir()}) {
        ConfigParser parser;
        try {
            parser.readFile(path);
            // Records the failure without leaving the loop, so the other path is still tried.
            ADD_FAILURE() << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "The file " + path + " was not found!!!\n");
        }
        // The refusal comes before the typed checks, so not even their empty entries are in the
        // map.
        EXPECT_EQ(parser.getEcho(), "");
        EXPECT_TRUE(parser.getValues().empty());
    }
}

TEST(ConfigParser, TabsEndLinesInTheStoredText)
{
    ConfigParser parser;
    std::string path = writeConfig("task = energy \t  mapping = JW\n\n\tbasis = sto-3g\n");
    parser.readFile(path);
    // With a tab in the file the stored text is rebuilt: each piece between tabs and newlines is
    // trimmed, empty pieces go, and no newline is left at the end. Text without a tab keeps its
    // trailing blank and empty lines, as the second parser shows.
    EXPECT_EQ(parser.getText(), "task = energy\nmapping = JW\nbasis = sto-3g");
    EXPECT_EQ(parser.getFileName(), path);
    EXPECT_EQ(parser.getValue("mapping"), "JW");
    std::remove(path.c_str());

    ConfigParser plain;
    readConfig(plain, "task = energy \n\n");
    EXPECT_EQ(plain.getText(), "task = energy \n\n");
}

TEST(ConfigParser, EchoListsEveryEntryBetweenItsMarkers)
{
    ConfigParser parser;
    // Written here and not through readConfig because the heading of the echo repeats the path.
    std::string path = writeConfig("task = energy\nbasis = 6-31 g\ngeoms = {\nH 0 0 0\nH 0 0 0.74\n}\n");
    parser.readFile(path);
    parser.printConfig();
    std::remove(path.c_str());
    std::string echo = parser.getEcho();

    std::string head = "\nread configures from the file " + path + "\n#### Zarnex Configurations ####\n";
    std::string tail = "#### Zarnex Configurations end####\n";
    // These three checks guard the substr arithmetic below: the echo must start with the head, end
    // with the tail and be at least as long as both.
    ASSERT_EQ(echo.compare(0, head.size(), head), 0) << echo;
    ASSERT_GE(echo.size(), head.size() + tail.size());
    ASSERT_EQ(echo.substr(echo.size() - tail.size()), tail) << echo;

    // A multiset ignores the order of the entries but still notices one printed twice.
    std::multiset<std::string> lines;
    for (const auto& line : Vessan::split(echo.substr(head.size(), echo.size() - head.size() - tail.size()), "\n", 0))
        lines.insert(line);
    // The last entry line ends in a newline, so the split leaves one empty piece, expected here
    // from the start.
    std::multiset<std::string> expected{""};
    for (const auto& entry : parser.getValues())
        expected.insert(entry.first + " = " + entry.second);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines.count("basis = 6-31 g"), 1u);
    EXPECT_EQ(lines.count("geoms = H 0 0 0,H 0 0 0.74"), 1u);
    EXPECT_EQ(lines.count("charge = "), 1u);
    // task, basis and geoms are not among the checked keys, so the file adds three entries: 68 + 3
    // = 71.
    EXPECT_EQ(parser.getValues().size(), kCheckedKeyCount + 3);
}

TEST(ConfigParser, CloudApiKeyIsMaskedInTextAndEchoButKeptInTheMap)
{
    const std::string secret = "s3cr3t-K3y-0123456789abcdef";
    // Ways a key can end up in a file: spaced or tabbed, commented out, cut by a "#", opened as a
    // block, written with a blank in its name, placed on the line below, or put inside another
    // block. The masking has to work on the raw text, since several of these never become a value
    // of cloud_api_key.
    const char* forms[] = {
        "cloud_api_key = %s\n",
        "  cloud_api_key=%s   # my key\n",
        "cloud_api_key = %s\r\n",
        "cloud_api_key\t=\t%s\n",
        "cloud_api_key = %s{\n",
        "# cloud_api_key = %s\n",
        "#cloud_api_key=%s\n",
        "cloud_api_key = ab#%s\n",
        "cloud_api_key = {\n%s\n}\n",
        "# cloud_api_key = {\n  %s\n}\n",
        "cloud_api _key = %s\n",
        "cloud_api_key =\n%s\n",
        "cloud_api_key\t=\n%s\n",
        "geoms = {\nH 0 0 0\ncloud_api_key = %s\n}\n",
    };
    for (const char* form : forms) {
        std::string line = form;
        line.replace(line.find("%s"), 2, secret);
        ConfigParser parser;
        // The returned error is ignored, as a refused file must be masked too. The line after the
        // key shows that masking stops in time: chip_mode must stay readable in the text and in
        // the map.
        readConfig(parser, "task = energy\n" + line + "chip_mode = submit\n");
        parser.printConfig();
        // Searches for the first few characters only, so a partly masked key fails as well.
        EXPECT_EQ(parser.getText().find("s3cr3t"), std::string::npos) << parser.getText();
        EXPECT_EQ(parser.getEcho().find("s3cr3t"), std::string::npos) << parser.getEcho();
        EXPECT_EQ(parser.getValue("chip_mode"), "submit");
        EXPECT_NE(parser.getText().find("chip_mode = submit"), std::string::npos) << parser.getText();
    }

    ConfigParser parser;
    readConfig(parser, "cloud_api_key = " + secret + "\n");
    parser.printConfig();
    // The map keeps the real key for the code that has to use it; only the displayed forms carry
    // the mask.
    EXPECT_EQ(parser.getValue("cloud_api_key"), secret);
    EXPECT_EQ(parser.getText(), std::string("cloud_api_key = ") + ConfigParser::kMaskedValue + "\n");
    EXPECT_NE(parser.getEcho().find(std::string("\ncloud_api_key = ") + ConfigParser::kMaskedValue + "\n"),
              std::string::npos);

    // An empty key stays visibly empty.
    ConfigParser empty;
    readConfig(empty, "cloud_api_key =\n");
    empty.printConfig();
    EXPECT_EQ(empty.getText(), "cloud_api_key =\n");
    EXPECT_NE(empty.getEcho().find("\ncloud_api_key = \n"), std::string::npos);
}

namespace {

// A block reader for the test: a line reads when it starts with "Z".
std::string zLineFault(const std::string& line)
{
    // An empty result means that the line reads; other text is the fault to report. An empty line
    // has no first character, so its length is tested first.
    return !line.empty() && line[0] == 'Z' ? "" : "no Z";
}

} // namespace

TEST(ConfigParser, UnknownKeysAndUnreadBlockLinesAreHiddenButKeptInTheMap)
{
    const std::string secret = "Unseen-Value-0123456789";
    ConfigParser parser;
    // Both settings come before the read, because the stored text is masked during it.
    parser.setKnownKeys({"task", "basis", "pauli"});
    parser.setBlockReader("pauli", &zLineFault);
    // The value is placed under a misspelt key, under a foreign header name and in a block line
    // that the reader refuses.
    readConfig(parser, "task = energy\ncloud_api_kee = " + secret + "\nAuthorization = Bearer " + secret +
                           "\npauli = {\nZ0 Z1\nQ" + secret + " : 1\n}\nbasis = sto-3g\n");
    parser.printConfig();
    // The names come back sorted, with upper case first, and not in file order.
    EXPECT_EQ(parser.unknownKeys(), (std::vector<std::string>{"Authorization", "cloud_api_kee"}));
    EXPECT_EQ(parser.getValue("cloud_api_kee"), secret);
    // Hiding in a block goes line by line: the line that reads stays visible and only the refused
    // one is replaced, so the layout can still be followed.
    EXPECT_EQ(parser.getText(), "task = energy\ncloud_api_kee = ********\nAuthorization = ********\npauli = {\nZ0 "
                                "Z1\n********\n}\nbasis = sto-3g\n");
    const std::string echo = parser.getEcho();
    EXPECT_EQ(echo.find("Unseen"), std::string::npos) << echo;
    EXPECT_NE(echo.find("\ncloud_api_kee = ********\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("\nbasis = sto-3g\n"), std::string::npos) << echo;
    // The mask remembers the whole hidden line, so a later message quoting it loses the trailing "
    // : 1" too.
    EXPECT_EQ(parser.secretMask().message("refused: Q" + secret + " : 1"), "refused: ********");

    // Without a list of known keys nothing is hidden but the secrets.
    ConfigParser plain;
    readConfig(plain, "colour = blue-green\n");
    EXPECT_TRUE(plain.unknownKeys().empty());
    EXPECT_EQ(plain.getText(), "colour = blue-green\n");
}

TEST(ConfigParser, BlockLinesAreThoseOfTheBlockTheValueCameFrom)
{
    struct Case {
        const char* text;
        const char* key;
        std::vector<std::string> lines;
    };
    // Lines are listed trimmed, without comments and blank lines. A later block or key line for
    // the same key replaces the list, and a value from a key line leaves it empty. An outer block
    // also lists the header and lines of a block opened inside it, while the inner key lists its
    // own lines only.
    const Case cases[] = {
        {"geoms = {\n  H 0 0 0\n\n# note\nH 0 0 0.74 # second\n}\n", "geoms", {"H 0 0 0", "H 0 0 0.74"}},
        {"geoms = {\nH 0 0 0\n}\ngeoms = {\nHe 0 0 0\n}\n", "geoms", {"He 0 0 0"}},
        // A key line gives the value, not the block before it.
        {"geoms = {\nH 0 0 0\n}\ngeoms = H 0 0 1\n", "geoms", {}},
        {"MD_velocity = 0 0 1\n", "MD_velocity", {}},
        {"circuit = {\nH q[0]\nx = 1\n}\n", "circuit", {"H q[0]", "x=1"}},
        {"fermion = {\n0+ 1 : 1\npauli = {\nZ0 : 1\n}\n", "fermion", {"0+ 1 : 1", "pauli={", "Z0 : 1"}},
        {"fermion = {\n0+ 1 : 1\npauli = {\nZ0 : 1\n}\n", "pauli", {"Z0 : 1"}},
        {"init_para_type = input {\n0.1 0.2\n0.3\n}\n", "input_paras", {"0.1 0.2", "0.3"}},
        {"init_para_type = input {\n0.1\n}\ninit_para_type = input {\n0.2\n}\n", "input_paras", {"0.2"}},
        {"task = energy\n", "geoms", {}},
    };
    for (const auto& c : cases) {
        ConfigParser parser;
        ASSERT_EQ(readConfig(parser, c.text), "") << c.text;
        EXPECT_EQ(parser.blockLines(c.key), c.lines) << c.text;
    }
}

namespace {

// A block reader for the test: a line reads when it is floating numbers.
std::string numbersLineFault(const std::string& line)
{
    // Uses the parser's own array test with a blank as separator, so a line of numbers parted by
    // commas is refused.
    return ConfigParser::isDoubleArray(line, " ") ? "" : "not numbers";
}

} // namespace

TEST(ConfigParser, TypedChecksOfBlocksWithAReaderNameTheLineUnseen)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // With a reader set, the error names the line by its place in the block, counted from 1, and
    // shows the mask in place of its content. In the first row the bad line is the second one of
    // MD_velocity. A value from a key line falls back to the general message.
    const Case cases[] = {
        {"MD_velocity = {\n0 0 1\n0 Qk9-Secret 0\n}\n",
         "ERROR: line 2 of the MD_velocity block \"********\" cannot be read: not numbers\n"},
        {"init_para_type = input {\nQk9-Secret\n0.2\n}\n",
         "ERROR: line 1 of the init_para_type input block \"********\" cannot be read: not numbers\n"},
        // A value from a key line has no lines to name.
        {"MD_velocity = 0 x\n", "MD_velocity should be a floating number array\n"},
        {"MD_velocity = {\n0 0 1\n}\ncharge = x\n", "charge should be an integer number\n"},
    };
    for (const auto& c : cases) {
        ConfigParser parser;
        parser.setBlockReader("MD_velocity", &numbersLineFault);
        // The reader is registered under input_paras, the key that holds the block's numbers,
        // although the error calls it the init_para_type input block.
        parser.setBlockReader("input_paras", &numbersLineFault);
        EXPECT_EQ(readConfig(parser, c.text), c.error) << c.text;
        EXPECT_EQ(parser.getText().find("Qk9"), std::string::npos) << parser.getText();
    }
}

TEST(ConfigParser, NulBytesAreRefusedAndOtherTextBecomesValidUtf8)
{
    ConfigParser nul;
    // The length is given because a string built from the literal alone would stop at the NUL: 14
    // characters in the first line, 25 before the NUL, then the NUL and the newline make 41.
    EXPECT_EQ(readConfig(nul, std::string("task = energy\ndatadir = /tmp/victim.txt\0\n", 41)),
              "ERROR: the configuration holds a NUL byte (line 2): no value may hold one");
    // The other lines are read (they may name the data folder); the line holding the NUL is not.
    EXPECT_EQ(nul.getValues().count("datadir"), 0u);
    EXPECT_EQ(nul.getValue("task"), "energy");

    ConfigParser latin;
    // A lone 0xE9 before a newline is an incomplete UTF-8 sequence, and 0xFF never occurs in
    // UTF-8. Each becomes the three-byte replacement character in the text and the echo, and the
    // file is still accepted.
    ASSERT_EQ(readConfig(latin, "task = energy\n# caf\xe9\nbasis = sto-3g\xff\n"), "");
    latin.printConfig();
    EXPECT_EQ(latin.getText(), "task = energy\n# caf\xEF\xBF\xBD\nbasis = sto-3g\xEF\xBF\xBD\n");
    EXPECT_NE(latin.getEcho().find("\nbasis = sto-3g\xEF\xBF\xBD\n"), std::string::npos);
    // The value itself stays as written: only what is shown is replaced.
    EXPECT_EQ(latin.getValue("basis"), "sto-3g\xff");
}

TEST(ConfigParser, NumberTests)
{
    struct Case {
        const char* text;
        bool integer;
        bool floating;
    };
    // Each text that is an integer is also a floating number. Blanks around a number and a leading
    // sign are accepted, but a sign or an exponent without digits is not. inf and 0x10 are refused
    // although strtod would take them.
    const Case cases[] = {
        {"12", true, true},     {"-3", true, true},     {" +7 \t", true, true}, {"1.5", false, true},
        {"1e3", false, true},   {"12a", false, false},  {"", false, false},     {"-", false, false},
        {"0.01", false, true},  {"1e-4", false, true},  {".5", false, true},    {"5.", false, true},
        {"0.1.2", false, false}, {"1,5", false, false}, {"1e", false, false},   {"e5", false, false},
        {"1 2", false, false},  {"inf", false, false},  {"0x10", false, false}, {"-1E+2", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfigParser::isInteger(c.text), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(ConfigParser::isDouble(c.text), c.floating) << '"' << c.text << '"';
    }
    // An array without items passes, because empty items are skipped; this is what lets the typed
    // checks accept a key that was not given.
    EXPECT_TRUE(ConfigParser::isIntegerArray("", ","));
    EXPECT_TRUE(ConfigParser::isIntegerArray(" , ,", ","));
    EXPECT_TRUE(ConfigParser::isDoubleArray("0.1  0.2 ", " "));
    EXPECT_FALSE(ConfigParser::isDoubleArray("0.1,0.2", " "));
    EXPECT_TRUE(ConfigParser::isTrueFalse("T"));
    // The comparison is exact and trims nothing, so one trailing blank is enough to fail.
    EXPECT_FALSE(ConfigParser::isTrueFalse("T "));
}
