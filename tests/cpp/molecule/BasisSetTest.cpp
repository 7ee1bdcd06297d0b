// Basis-set files: names, the Gaussian-94 reader, normalisation and its errors.
#include <cmath>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "MoleculeTestSupport.h"
#include "geometry/BasisSet.h"

namespace {

// Hydrogen has one S block, while carbon has an S, an SP and a D block. SP rows carry an exponent,
// an s coefficient and a p coefficient; the D rows carry two coefficients for two contractions of
// the same primitives. Numbers use the Fortran exponent letter D, so 0.2941249355D+01 means
// 2.941249355.
const char* const kSmallFile =
    "! a test basis\n"
    "****\n"
    "H     0\n"
    "S    2   1.00\n"
    "      0.3425250914D+01       0.1543289673D+00\n"
    "      0.6239137298D+00       0.5353281423D+00\n"
    "****\n"
    "C     0\n"
    "S    1   1.00\n"
    "      0.7161683735D+02       0.1000000000D+01\n"
    "SP   3   1.00\n"
    "      0.2941249355D+01      -0.9996722919D-01       0.1559162750D+00\n"
    "      0.6834830964D+00       0.3995128261D+00       0.6076837186D+00\n"
    "      0.2222899159D+00       0.7001154689D+00       0.3919573931D+00\n"
    "D    2   1.00\n"
    "      0.8000000000D+00       0.5000000000D+00       0.2000000000D+00\n"
    "      0.2000000000D+00       0.6000000000D+00       0.9000000000D+00\n"
    "****\n";

// Puts a carriage return before each newline and leaves the other characters alone, so both
// variants of a file hold the same tokens.
std::string withCrlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Radial norm  int_0^inf r^(2l+2) (sum_i c_i exp(-a_i r^2))^2 dr  by Simpson's rule.
double radialNorm(int l, const Eigen::VectorXd& a, const Eigen::VectorXd& c)
{
    // Simpson's rule needs an even number of steps, which 200000 is. The integral is cut at r =
    // 40, where even the smallest exponent in the test file, 0.2, leaves a squared Gaussian of
    // exp(-640), far below the tolerance used.
    const int steps = 200000;
    const double h = 40.0 / steps;
    double sum = 0.0;
    for (int k = 0; k <= steps; ++k) {
        const double r = k * h;
        double g = 0.0;
        for (Eigen::Index i = 0; i < a.size(); ++i)
            g += c(i) * std::exp(-a(i) * r * r);
        const double f = std::pow(r, 2 * l + 2) * g * g;
        // The weights run 1, 4, 2, 4, ..., 4, 1: the end points count once, odd points four times
        // and inner even points twice.
        sum += f * (k == 0 || k == steps ? 1 : (k % 2 ? 4 : 2));
    }
    return sum * h / 3.0;
}

std::unordered_map<std::string, int> elements(std::initializer_list<const char*> symbols)
{
    std::unordered_map<std::string, int> counts;
    for (const char* s : symbols)
        counts[s] = 1;
    return counts;
}

// The text of the error that loading the named basis for the symbols raises.
template <typename Error>
std::string loadError(const std::string& name, std::initializer_list<const char*> symbols)
{
    BasisSet basis;
    basis.name = name;
    // Just the expected exception type is caught. Another type escapes and fails the test, and a
    // load that succeeds returns a text that matches none of the expected messages.
    try {
        loadBasisSet(basis, elements(symbols));
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(BasisFileName, FollowsTheNamingRule)
{
    // The expected stems show the rule: letters become lower case, each star becomes an
    // underscore, and hyphens, slashes and spaces vanish. Keeping one underscore per star is what
    // separates 6-31G* from 6-31G**.
    EXPECT_EQ(basisFileStem("6-31G*"), "631g_");
    EXPECT_EQ(basisFileStem("6-31G**"), "631g__");
    EXPECT_EQ(basisFileStem("STO-3G"), "sto3g");
    EXPECT_EQ(basisFileStem("cc-pVDZ"), "ccpvdz");
    EXPECT_EQ(basisFileStem("def2 / SVP"), "def2svp");
}

TEST(SplitString, DropsEmptyPiecesAndSplitsOnTheWholeDelimiter)
{
    EXPECT_EQ(splitString("H 0  0   0", " "), (std::vector<std::string>{"H", "0", "0", "0"}));
    EXPECT_EQ(splitString(",a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitString("a::b:c", "::"), (std::vector<std::string>{"a", "b:c"}));
    // A tab is no delimiter when splitting on a space, so it stays inside the piece.
    EXPECT_EQ(splitString("H\t0 0 0", " "), (std::vector<std::string>{"H\t0", "0", "0"}));
    EXPECT_TRUE(splitString("", ",").empty());
}

TEST(LoadBasisSet, ReadsShellsSpAndFortranExponentsAndNormalises)
{
    ScratchBasisDir dir;
    dir.write("test_.g94", kSmallFile);
    BasisSet basis;
    // The name TEST* leads to the file test_.g94, yet the loader must leave the caller's spelling
    // in place, which the check after loading confirms.
    basis.name = "TEST*";
    loadBasisSet(basis, elements({"H", "C"}));
    EXPECT_EQ(basis.name, "TEST*");
    const auto& c = basis.shells.at("C");
    // Carbon's three blocks give four shells, because SP splits into an s and a p shell that both
    // keep the type SP and share three primitives. The D block stays one shell with nctr 2, so its
    // exp_coef is 2 by 3: exponents in column 0 and one contraction in each further column.
    ASSERT_EQ(c.size(), 4u);
    const int ls[] = {0, 0, 1, 2}, nctr[] = {1, 1, 1, 2}, nprim[] = {1, 3, 3, 2};
    const char* types[] = {"S", "SP", "SP", "D"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(c[k].type, types[k]);
        EXPECT_EQ(c[k].l, ls[k]);
        EXPECT_EQ(c[k].nctr, nctr[k]);
        EXPECT_EQ(c[k].nprim, nprim[k]);
        EXPECT_EQ(c[k].exp_coef.rows(), nprim[k]);
        EXPECT_EQ(c[k].exp_coef.cols(), 1 + nctr[k]);
    }
    EXPECT_DOUBLE_EQ(c[1].exp_coef(0, 0), 2.941249355);
    // Each contraction is checked on its own, so both columns of the D shell must have unit radial
    // norm, not just the first.
    for (const auto& element : basis.shells)
        for (const auto& shell : element.second)
            for (int j = 1; j <= shell.nctr; ++j)
                EXPECT_NEAR(radialNorm(shell.l, shell.exp_coef.col(0), shell.exp_coef.col(j)), 1.0, 1e-9)
                    << element.first << " l=" << shell.l;
    // A single primitive becomes 1 / sqrt(integral of r^(2l+2) exp(-2 a r^2)).
    const double a = 71.61683735;
    // For l = 0 the integral of r^2 exp(-2 a r^2) is gamma(1.5) / (2 (2a)^1.5). The file's
    // coefficient of 1 therefore turns into the inverse square root of that value.
    EXPECT_NEAR(c[0].exp_coef(0, 1), 1.0 / std::sqrt(std::tgamma(1.5) / (2 * std::pow(2 * a, 1.5))), 1e-12);
}

TEST(LoadBasisSet, CarriageReturnLineEndsReadTheSame)
{
    ScratchBasisDir dir;
    dir.write("lf.g94", kSmallFile);
    dir.write("crlf.g94", withCrlf(kSmallFile));
    BasisSet lf, crlf;
    lf.name = "lf";
    crlf.name = "crlf";
    loadBasisSet(lf, elements({"H", "C"}));
    loadBasisSet(crlf, elements({"H", "C"}));
    for (const char* symbol : {"H", "C"}) {
        // Equal shell counts are asserted first because the loop indexes both lists with one
        // bound. The matrices are then compared exactly, since the same digits must parse to the
        // same doubles.
        ASSERT_EQ(lf.shells.at(symbol).size(), crlf.shells.at(symbol).size());
        for (std::size_t k = 0; k < lf.shells.at(symbol).size(); ++k)
            EXPECT_EQ(lf.shells.at(symbol)[k].exp_coef, crlf.shells.at(symbol)[k].exp_coef);
    }
}

struct BrokenCase
{
    // Serves as basis name and as file stem at once, so it has to be plain lower-case letters that
    // the naming rule leaves unchanged.
    const char* name;
    std::string text;
    std::string message; // prefix of the error text after the file path, or the whole text
};

TEST(LoadBasisSet, RefusesBrokenFilesWithoutReadingPastTheData)
{
    ScratchBasisDir dir;
    const std::string head = "****\nH     0\n";
    // Each text breaks one expectation: a separator before the element, as many rows as the header
    // declares, a closing separator, equal row lengths, two coefficient columns for SP, at least
    // one primitive, at least one coefficient, and a complete shell header. In truncated, for
    // example, the header announces 3 primitives and one row follows.
    const BrokenCase cases[] = {
        {"noseparator", "H     0\nS    1   1.00\n      1.0 1.0\n", " is broken!!!!"},
        {"truncated", head + "S    3   1.00\n      1.0 1.0\n", " is broken!!!!"},
        {"unterminated", head + "S    1   1.00\n      1.0 1.0\n", " is broken!!!!"},
        {"shortline", head + "S    2   1.00\n      1.0 1.0 0.5\n      2.0 1.0\n****\n", " is broken!!!!"},
        {"sponeline", head + "SP   1   1.00\n      1.0 1.0\n****\n", " is broken!!!!"},
        {"noprims", head + "S    0   1.00\n****\n", " is broken!!!!"},
        {"nocoefficient", head + "S    1   1.00\n      1.0\n****\n", " is broken!!!!"},
        {"badheader", head + "S\n      1.0 1.0\n****\n", " is broken!!!!"},
    };
    for (const auto& c : cases) {
        dir.write(std::string(c.name) + ".g94", c.text);
        EXPECT_EQ(loadError<std::runtime_error>(c.name, {"H"}), dir.path() + "basis/" + c.name + ".g94" + c.message)
            << c.name;
    }
}

TEST(LoadBasisSet, ReportsMissingFilesElementsAndBadTokens)
{
    ScratchBasisDir dir;
    dir.write("small.g94", kSmallFile);
    // Calling rfind with position 0 and comparing with 0 is a prefix test. The text after the
    // opening parenthesis names an installation folder that varies between machines, so the rest
    // is searched for separately below.
    const std::string missing = loadError<std::runtime_error>("No-Such", {"H"});
    EXPECT_EQ(missing.rfind(dir.path() + "basis/nosuch.g94 not exist! Not in the installed data either (", 0), 0u)
        << missing;
    EXPECT_NE(missing.find("pyzarnex_data/basis/nosuch.g94); point the module at a data folder with "
                           "pyzarnex.set_current_execute_path(folder + \"/\")"),
              std::string::npos)
        << missing;
    // The file exists but holds H and C, so asking for N reaches the element error. The message
    // spells the basis in lower case although the request says Small.
    const std::string text = loadError<std::runtime_error>("Small", {"N"});
    EXPECT_EQ(text.rfind("small basis set file doesn't support calculating atom(N) in the current system, please check ", 0),
              0u)
        << text;
    EXPECT_NE(text.find(" for more details"), std::string::npos);

    // Three bad tokens, three exception types: an unknown shell letter gives out_of_range, while a
    // malformed coefficient row or primitive count gives invalid_argument. The two
    // invalid_argument cases are told apart by their texts, which name stod and stoi.
    dir.write("letter.g94", "****\nH     0\nJ    1   1.00\n      1.0 1.0\n****\n");
    dir.write("number.g94", "****\nH     0\nS    1   1.00\n      x1.0 1.0\n****\n");
    dir.write("count.g94", "****\nH     0\nS    y   1.00\n      1.0 1.0\n****\n");
    EXPECT_EQ(loadError<std::out_of_range>("letter", {"H"}), "invalid unordered_map<K, T> key");
    EXPECT_EQ(loadError<std::invalid_argument>("number", {"H"}), "invalid stod argument");
    EXPECT_EQ(loadError<std::invalid_argument>("count", {"H"}), "invalid stoi argument");
}

TEST(BasisSetPrint, LogsAndLeavesTheStreamUntouched)
{
    ScratchBasisDir dir;
    dir.write("small.g94", kSmallFile);
    BasisSet basis;
    basis.name = "small";
    loadBasisSet(basis, elements({"H"}));
    std::ostringstream out;
    out << basis;
    // The insertion operator must write nothing into the stream it is given, so an empty string is
    // the expected result even for a loaded basis.
    EXPECT_TRUE(out.str().empty());
}

} // namespace
