/*
 * Loads Gaussian basis sets from .g94 text files and prepares them for integrals. loadBasisSet
 * turns the set's name into a file path, reads the whole file and finds the block of each
 * requested element; readBlock then consumes that block line by line through a BlockReader up to
 * the "****" line. Each shell passes through makeShell, which normalizes it, so stored
 * coefficients differ from those in the file. The name in the BasisSet has to be filled in before
 * loading.
 */
#include "geometry/BasisSet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Core/Foundation/ExecutePath.h"
#include "Core/Utilities/Tools/NumberText.h"
#include "geometry/ElementTables.h"
#include "utils/logger/LoggerHolder.h"

namespace {

const char* const kBasisSite = "https://www.basissetexchange.org";

std::vector<std::string> readLines(std::istream& in)
{
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Files with Windows line ends leave a '\r' on each line; it must go because "****" and
        // the element headers are compared as whole lines.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Walks one element block; every read past the data reports the file as broken.
class BlockReader
{
public:
    // Only a reference to the lines is kept, so they must outlive the reader. next is the index of
    // the first line not yet read.
    BlockReader(const std::vector<std::string>& lines, std::size_t next, const std::string& path)
        : m_lines(lines), m_next(next), m_path(path) {}

    const std::string& nextLine()
    {
        if (m_next >= m_lines.size())
            broken();
        return m_lines[m_next++];
    }

    [[noreturn]] void broken() const { throw std::runtime_error(m_path + " is broken!!!!"); }

    // The numbers of one primitive line ("D" exponents read as "E"); at least `count`.
    std::vector<double> primitive(std::size_t count)
    {
        std::string line = nextLine();
        // Fortran style exponents are not understood by C++ number parsing: "0.13D+02" becomes
        // "0.13E+02", which is 13.
        std::replace(line.begin(), line.end(), 'D', 'E');
        const auto tokens = splitString(line, " ");
        if (tokens.size() < count || tokens.empty())
            broken();
        std::vector<double> values;
        for (const auto& token : tokens)
            values.push_back(Vessan::textToDouble(token));
        return values;
    }

private:
    const std::vector<std::string>& m_lines;
    std::size_t m_next;
    std::string m_path;
};

Shell makeShell(const std::string& type, int l, int nprim, Eigen::MatrixXd exp_coef)
{
    normalizeShell(l, exp_coef);
    Shell shell;
    shell.type = type;
    shell.l = l;
    // Column 0 holds the exponents and each further column one contraction, so a 3 x 2 matrix
    // gives nctr = 1. The count is taken before the matrix is moved away below.
    shell.nctr = static_cast<int>(exp_coef.cols()) - 1;
    shell.nprim = nprim;
    shell.exp_coef = std::move(exp_coef);
    return shell;
}

// A line of an SP shell holds one exponent followed by an s and a p coefficient. It is split into
// two shells that share the exponents; both keep the type "SP", so only l (0 or 1) tells them
// apart.
void readSpShell(BlockReader& reader, int nprim, std::vector<Shell>& shells)
{
    Eigen::MatrixXd s(nprim, 2), p(nprim, 2);
    for (int i = 0; i < nprim; ++i) {
        const auto values = reader.primitive(3);
        s(i, 0) = p(i, 0) = values[0];
        s(i, 1) = values[1];
        p(i, 1) = values[2];
    }
    shells.push_back(makeShell("SP", 0, nprim, std::move(s)));
    shells.push_back(makeShell("SP", 1, nprim, std::move(p)));
}

void readShell(BlockReader& reader, const std::string& type, int nprim, std::vector<Shell>& shells)
{
    const int l = Vessan::checkedAt(shell_angular_momentum, type);
    // The first line is read ahead of the loop because its number count fixes the matrix width.
    // Later lines need at least that many numbers; extra ones are ignored.
    auto first = reader.primitive(2);
    const std::size_t width = first.size();
    Eigen::MatrixXd m(nprim, static_cast<Eigen::Index>(width));
    for (int i = 0; i < nprim; ++i) {
        const auto values = i == 0 ? first : reader.primitive(width);
        for (std::size_t k = 0; k < width; ++k)
            m(i, static_cast<Eigen::Index>(k)) = values[k];
    }
    shells.push_back(makeShell(type, l, nprim, std::move(m)));
}

std::vector<Shell> readBlock(BlockReader& reader)
{
    std::vector<Shell> shells;
    // A header such as "S   3   1.00" announces three primitive lines; the third token is not
    // used. If the file ends before "****", nextLine throws, so the loop cannot run on.
    for (std::string header = reader.nextLine(); header != "****"; header = reader.nextLine()) {
        const auto tokens = splitString(header, " ");
        if (tokens.size() < 2)
            reader.broken();
        const int nprim = Vessan::textToInt(tokens[1]);
        if (nprim < 1)
            reader.broken();
        if (tokens[0] == "SP")
            readSpShell(reader, nprim, shells);
        else
            readShell(reader, tokens[0], nprim, shells);
    }
    return shells;
}

} // namespace

// Examples: "6-31G*" becomes "631g_" and "cc-pVDZ" becomes "ccpvdz". A '+' is kept.
std::string basisFileStem(const std::string& name)
{
    std::string stem;
    for (char c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == ' ' || c == '/' || c == '-')
            continue;
        stem.push_back(c == '*' ? '_' : c);
    }
    return stem;
}

void loadBasisSet(BasisSet& basis_set, const std::unordered_map<std::string, int>& element_counts)
{
    const std::string stem = basisFileStem(basis_set.name);
    const std::string path = Vessan::findDataFile("basis/" + stem + ".g94");
    std::ifstream file(path);
    if (!file.is_open())
        throw std::runtime_error(path + " not exist!");
    const auto lines = readLines(file);
    const bool hasSeparator = std::find(lines.begin(), lines.end(), "****") != lines.end();
    for (const auto& entry : element_counts) {
        const std::string& symbol = entry.first;
        if (!hasSeparator)
            throw std::runtime_error(path + " is broken!!!!");
        // The whole line must match, symbol, five spaces and 0, so "H" cannot hit the block of
        // "He". Reading starts on the line after it.
        const auto start = std::find(lines.begin(), lines.end(), symbol + "     0");
        if (start == lines.end())
            throw std::runtime_error(stem + " basis set file doesn't support calculating atom(" + symbol +
                                     ") in the current system, please check " + kBasisSite +
                                     " for more details");
        BlockReader reader(lines, static_cast<std::size_t>(start - lines.begin()) + 1, path);
        basis_set.shells[symbol] = readBlock(reader);
    }
}

// Integral of r^n exp(-x r^2) over r from 0 to infinity, for each entry x, which must be positive.
// With n = 2 and x = 1: gamma(1.5) / 2 = 0.4431.
Eigen::MatrixXd gaussianIntegral(int n, Eigen::MatrixXd a)
{
    const double power = (n + 1) / 2.0;
    const double gamma = std::tgamma(power);
    // unaryExpr is evaluated lazily and refers to a and gamma; the MatrixXd return type forces the
    // evaluation while both still exist.
    return a.unaryExpr([&](double x) { return gamma / (2.0 * std::pow(x, power)); });
}

// Scales each contraction to a radial norm of 1 and folds the norms of the primitives into the
// coefficients. Run it once per shell: a second pass would weight the primitives by their norms
// again. For one primitive with l = 0, exponent 0.5 and coefficient 1, the integral is 0.4431 and
// the coefficient becomes 1.502.
void normalizeShell(int l, Eigen::MatrixXd& exp_coef)
{
    const Eigen::Index nprim = exp_coef.rows();
    const Eigen::VectorXd exps = exp_coef.col(0);
    const Eigen::VectorXd norms = gaussianIntegral(2 * l + 2, 2.0 * exps).cwiseSqrt().cwiseInverse();
    Eigen::MatrixXd sums(nprim, nprim);
    for (Eigen::Index i = 0; i < nprim; ++i)
        for (Eigen::Index k = 0; k < nprim; ++k)
            sums(i, k) = exps(i) + exps(k);
    // The product of two Gaussians has the sum of their exponents, so entry (i, k) is the overlap
    // of primitives i and k before their norms are applied.
    const Eigen::MatrixXd overlap = gaussianIntegral(2 * l + 2, sums);
    for (Eigen::Index j = 1; j < exp_coef.cols(); ++j) {
        Eigen::VectorXd c = exp_coef.col(j).cwiseProduct(norms);
        const double norm2 = c.dot(overlap * c);
        exp_coef.col(j) = c / std::sqrt(norm2);
    }
}

std::vector<std::string> splitString(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    // An empty delimiter would be found at start each time and the loop would not advance, so the
    // text is returned whole.
    if (delimiter.empty()) {
        if (!text.empty())
            pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t found = text.find(delimiter, start);
        if (found == std::string::npos)
            found = text.size();
        // Neighbouring delimiters produce no empty piece: "S   3" split at " " gives "S" and "3".
        if (found > start)
            pieces.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    return pieces;
}

std::ostream& operator<<(std::ostream& stream, const BasisSet& basis_set)
{
    const Eigen::IOFormat format(Eigen::FullPrecision, 0, ", ", ";\n", "[", "]", "[", "]");
    std::ostringstream text;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever the
    // global locale is.
    text.imbue(std::locale::classic());
    text << "\nBasis set: " << basis_set.name << " (" << (basis_set.pure ? "spherical" : "cartesian") << ")\n";
    for (const auto& element : basis_set.shells) {
        text << element.first << "\n";
        for (const auto& shell : element.second)
            text << shell.type << "            " << shell.nprim << "\n" << shell.exp_coef.format(format) << "\n";
    }
    CHEM_LOG_TEXT("operator <<", text.str());
    return stream;
}
