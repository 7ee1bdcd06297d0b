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

// The whole text (blanks around it aside) must be one number.
double readCoefficient(const std::string& text, const std::string& line)
{
    const std::string number = trim(text);
    const char* begin = number.c_str();
    char* end = nullptr;
    const double value = cLocaleStrtod(begin, &end);
    if (number.empty() || end != begin + number.size())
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
        const auto pieces = split(line, ":", 1);
        if (pieces.empty())
            throw std::invalid_argument("Bad operator line \"" + line + "\": no term and no coefficient");
        const bool constant = pieces.size() == 1;
        const std::string term = constant ? std::string() : splitAndJoin(pieces[0], "\"", "");
        const double coefficient = readCoefficient(constant ? pieces[0] : pieces[1], line);
        result += Op(term, std::complex<double>(coefficient, 0.0));
    }
    return result;
}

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
        if (!member->value.IsNumber())
            throw std::runtime_error(std::string("ERROR: the coefficient of the Pauli term \"") +
                                     member->name.GetString() + "\" is not a number");
        const std::string term(member->name.GetString(), member->name.GetStringLength());
        result += PauliOperator(term, std::complex<double>(member->value.GetDouble(), 0.0));
    }
    return result;
}

} // namespace Vessan
