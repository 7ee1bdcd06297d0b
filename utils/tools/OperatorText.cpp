/*
 * Builds fermion and Pauli operators from text, adding one term at a time to an initially empty
 * operator. The line format has a loader that throws and a checker that returns a message; both
 * use the same splitting and number test, so they agree on what a line contains. The JSON reader
 * is a separate path for Pauli operators only.
 */
#include "utils/tools/OperatorText.h"

#include <cmath>
#include <complex>
#include <stdexcept>

#include <rapidjson/document.h>

#include "Core/Utilities/Tools/NumberText.h"
#include "Core/Utilities/Tools/StringUtils.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/ChemUtils.h"

namespace Vessan {
namespace {

// The term and the coefficient text of an operator line: a lone piece is the
// coefficient of the constant term. False for a line of colons only.
bool operatorLinePieces(const std::string& line, std::string& term, std::string& coefficient)
{
    const auto pieces = split(line, ":", 1);
    if (pieces.empty())
        return false;
    const bool constant = pieces.size() == 1;
    // Quotes are cut out of the term text, so a quoted and an unquoted term read the same. A lone
    // "0.5" gives an empty term, which stands for the constant.
    term = constant ? std::string() : splitAndJoin(pieces[0], "\"", "");
    coefficient = trim(constant ? pieces[0] : pieces[1]);
    return true;
}

// The whole text must be one number.
bool readsAsNumber(const std::string& number, double& value)
{
    const char* begin = number.c_str();
    char* end = nullptr;
    value = cLocaleStrtod(begin, &end);
    // Parsing must stop exactly at the end, which rejects "0.5abc". The empty text needs its own
    // test, because there the parser also stops at the end, having read nothing.
    return !number.empty() && end == begin + number.size();
}

double readCoefficient(const std::string& number, const std::string& line)
{
    double value = 0.0;
    if (!readsAsNumber(number, value))
        throw std::invalid_argument("Bad coefficient \"" + number + "\" in the operator line \"" + line + "\"");
    // nan or an overflow would turn every energy into nan.
    if (!std::isfinite(value))
        throw std::invalid_argument("The coefficient \"" + number + "\" in the operator line \"" + line +
                                    "\" is not a finite number");
    return value;
}

} // namespace

template <class Op>
Op loadOperatorFromString(const std::string& text)
{
    CHEM_LOG_INFO("loadOperatorFromString", "loading self-defined hamiltonian");
    Op result;
    for (const auto& line : split(text, "\n", 1)) {
        std::string term;
        std::string number;
        if (!operatorLinePieces(line, term, number))
            throw std::invalid_argument("Bad operator line \"" + line + "\": no term and no coefficient");
        // Coefficients in this format are real, so the imaginary part is zero. The number is
        // checked before the sum changes, and an exception discards everything read so far.
        result += Op(term, std::complex<double>(readCoefficient(number, line), 0.0));
    }
    return result;
}

// The tests run in the loader's order: pieces, number, then term. For a line that passes the first
// two, the result is whatever the term check reports.
std::string operatorLineFault(const std::string& line, bool fermion)
{
    std::string term;
    std::string number;
    if (!operatorLinePieces(line, term, number))
        return "the line has no term and no coefficient";
    double value = 0.0;
    if (!readsAsNumber(number, value))
        return "the coefficient is not a number";
    return fermion ? fermionTermTextFault(term) : pauliTermTextFault(term);
}

// The template body exists only in this source file, so each operator type that callers use must
// be instantiated here.
template FermionOperator loadOperatorFromString<FermionOperator>(const std::string& text);
template PauliOperator loadOperatorFromString<PauliOperator>(const std::string& text);

PauliOperator pauliOperatorFromJson(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError() || !document.IsObject())
        throw std::runtime_error("ERROR: the Pauli operator text is not a JSON object");
    PauliOperator result;
    for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
        // One bad member rejects the whole text; the partial sum is never returned.
        if (!member->value.IsNumber())
            throw std::runtime_error(std::string("ERROR: the coefficient of the Pauli term \"") +
                                     member->name.GetString() + "\" is not a number");
        // The length is passed along because a JSON name may contain an escaped null character, at
        // which a plain C string would end.
        const std::string term(member->name.GetString(), member->name.GetStringLength());
        result += PauliOperator(term, std::complex<double>(member->value.GetDouble(), 0.0));
    }
    return result;
}

} // namespace Vessan
