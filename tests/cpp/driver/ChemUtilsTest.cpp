/*
 * Checks the text helpers that prepare paths, task text and molecular geometries. Most tests run a
 * table of inputs with their exact expected output. The geometry tests cover two stages: one
 * rewrites atom labels to element symbols and drops pieces that are not atoms, and the other tells
 * whether a line reads as atoms at all, letting pass what the first stage drops.
 */
#include <gtest/gtest.h>

#include "utils/tools/ChemUtils.h"

namespace Vessan {

TEST(ChemUtils, IndexedPathAddsTheSeparatorAlways)
{
    // A folder that already ends in a slash gets a second one, which POSIX paths treat as one.
    EXPECT_EQ(makeIndexedPath("./", "result_", 3, ".dat"), ".//result_3.dat");
    EXPECT_EQ(makeIndexedPath("out", "progress_", 12, ".dat"), "out/progress_12.dat");
    // The UTF-8 bytes of the accented letters come back unchanged on this platform.
    EXPECT_EQ(utf8ToAnsi("d\xc3\xa9j\xc3\xa0/r\xc3\xa9sultats"), "d\xc3\xa9j\xc3\xa0/r\xc3\xa9sultats");
}

TEST(ChemUtils, SplitAndJoin)
{
    struct Case { const char* text; const char* delimiters; const char* joiner; const char* joined; };
    // Each character of the delimiter text splits by itself. The pieces are trimmed and empty ones
    // dropped, so "a;b,,c;" has three parts and a blank text gives an empty result.
    const Case cases[] = {
        {"task = a \t\t  basis = b\t\n\t x", "\t", "\n", "task = a\nbasis = b\nx"},
        {"\"D:/runs\"", "\"", "", "D:/runs"},
        {"a;b,,c;", ";,", "+", "a+b+c"},
        {" \t ", "\t", "\n", ""},
        {"single", ";", "|", "single"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitAndJoin(c.text, c.delimiters, c.joiner), c.joined) << c.text;
}

TEST(ChemUtils, AtomLabelsBecomeElementSymbols)
{
    struct Case { const char* geometry; const char* normalised; };
    // Each atom kept ends with a comma, the last one included. A label is cut to its symbol, from
    // Li12 to Li and from x-Fe3 to Fe, and a piece without a usable label vanishes with its
    // numbers.
    const Case cases[] = {
        {"H 0 0 0.74", "H 0 0 0.74,"},
        {"H1 0 0 0,H2 0 0 0.74", "H 0 0 0,H 0 0 0.74,"},
        {"Li12 0 0 0, 1 2, %mem, basis card, Cards", "Li 0 0 0,"},
        {"x-Fe3 1 2 3", "Fe 1 2 3,"},
        {"2 0 0", ""},
        // Coordinates keep every standard float text: only the label is normalised.
        {"H 0 0 1e6", "H 0 0 1e6,"},
        {"H1 0.0074e2 -1E-3 .5", "H 0.0074e2 -1E-3 .5,"},
        {"C 1e+2 0 0,O2 0 0 1.2e0", "C 1e+2 0 0,O 0 0 1.2e0,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeAtomLabels(c.geometry), c.normalised) << c.geometry;
    // Each geometry is closed by a semicolon after its atoms' commas; the empty geometry between
    // two semicolons below leaves no trace.
    EXPECT_EQ(normalizeGeoms("H1 0 0 0,H2 0 0 0.74"), "H 0 0 0,H 0 0 0.74,;");
    EXPECT_EQ(normalizeGeoms(" O1 0 0 0 ;; C2 1 1 1;"), "O 0 0 0,;C 1 1 1,;");
}

TEST(ChemUtils, VeryLongGeometryLinesAreNormalised)
{
    // A line of 30 000 characters once overflowed the stack inside a regular expression.
    const std::string coordinates(30000, '0');
    EXPECT_EQ(normalizeAtomLabels("H1 0 0 " + coordinates), "H 0 0 " + coordinates + ",");
    // Puts the long run into the label, which is matched separately from the coordinates.
    const std::string label = "H" + std::string(30000, '7') + " 0 0 0";
    EXPECT_EQ(normalizeAtomLabels(label), "H 0 0 0,");
}

TEST(ChemUtils, GeometryLinesThatDoNotReadAsAtoms)
{
    struct Case {
        const char* line;
        bool reads;
    };
    // One bad atom fails the whole line, and exactly three coordinates are required: two or four
    // are both refused.
    const Case cases[] = {
        {"H 0 0 0", true},
        {"H1 0.0074e2 -1E-3 .5", true},
        {"H 0 0 0.74;", true},
        {"H 0 0 0,H 0 0 1;He 0 0 0", true},
        // Dropped by the label normalisation, as the molecule never sees them.
        {"Li12 0 0 0, 1 2, %mem, basis card", true},
        {";", true},
        // A symbol the tables do not know is the molecule's own refusal.
        {"Xx 0 0 0.7", true},
        {"H 0 0", false},
        {"H 0 0 0 0", false},
        {"H 0 0 x", false},
        {"H 0 0 0;O 0 0", false},
        {"api_token=Qk9-Secret", false},
        {"Authorization: Bearer Qk9-Secret", false},
    };
    for (const auto& c : cases) {
        const std::string fault = geometryLineFault(c.line);
        // The fault is a fixed text that does not quote the line, so a credential pasted into a
        // geometry block is not repeated in the error.
        EXPECT_EQ(fault, c.reads ? "" : "an atom is not a symbol and three coordinates") << c.line;
    }
}

} // namespace Vessan
