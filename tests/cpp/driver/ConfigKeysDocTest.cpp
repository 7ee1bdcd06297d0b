// The page that documents the configuration keys lists exactly the keys the
// settings readers know, each with a default, its values and its meaning.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "algorithms/ZarnexSettings.h"

namespace {

// Splits a table row at its bars and trims spaces. The row must start with a bar, which is
// skipped; the closing bar adds no extra cell, so "| a | b |" gives two.
std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(row.substr(1));
    while (std::getline(in, cell, '|')) {
        const std::size_t first = cell.find_first_not_of(' ');
        const std::size_t last = cell.find_last_not_of(' ');
        // A cell of spaces alone becomes an empty string, which lets the test tell a blank default
        // or meaning from a filled one.
        out.push_back(first == std::string::npos ? std::string() : cell.substr(first, last + 1 - first));
    }
    return out;
}

// The first cell of every row of the tables headed "| key | default | values | meaning |".
std::vector<std::vector<std::string>> documentedRows(const std::string& page)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(page);
    std::string line;
    bool inKeyTable = false;
    while (std::getline(in, line)) {
        // A line that does not start with a bar ends the table, so the rows of a later table count
        // only if it has its own key heading.
        if (line.rfind("|", 0) != 0) {
            inKeyTable = false;
            continue;
        }
        const auto row = cells(line);
        // The heading switches collection on and is not collected itself. The dashed rule below it
        // is passed over because its first cell does not start with a backquote.
        if (!row.empty() && row[0] == "key")
            inKeyTable = true;
        else if (inKeyTable && row[0].rfind("`", 0) == 0)
            rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(ConfigKeysDoc, ListsEveryKeyTheReadersKnowAndNoOther)
{
    const std::string page = DriverTests::readFile(ZARNEX_TEST_SOURCE_DIR "docs/configuration.md");
    ASSERT_FALSE(page.empty());
    std::set<std::string> documented;
    for (const auto& row : documentedRows(page)) {
        // Drops the two backquotes: a first cell of 8 characters gives a key of 6.
        const std::string key = row[0].substr(1, row[0].size() - 2);
        EXPECT_TRUE(documented.insert(key).second) << key << " is documented twice";
        // Asserted before the loop indexes cells 1 to 3. A bar inside a cell would also change
        // this count.
        ASSERT_EQ(row.size(), 4u) << key;
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_FALSE(row[i].empty()) << key << ": cell " << i << " is empty";
    }
    const auto known = Vessan::knownConfigKeys();
    // std::set_difference needs both ranges sorted, which the sets provide. It runs once in each
    // direction so that a missing key and a surplus key are reported separately.
    const std::set<std::string> readers(known.begin(), known.end());
    std::vector<std::string> undocumented, unknown;
    std::set_difference(readers.begin(), readers.end(), documented.begin(), documented.end(),
                        std::back_inserter(undocumented));
    std::set_difference(documented.begin(), documented.end(), readers.begin(), readers.end(),
                        std::back_inserter(unknown));
    EXPECT_TRUE(undocumented.empty()) << "not documented: " << ::testing::PrintToString(undocumented);
    EXPECT_TRUE(unknown.empty()) << "documented but unknown to the readers: " << ::testing::PrintToString(unknown);
}
