/*
 * Builds, multiplies and merges weighted sums of Pauli products and turns them into a list of
 * real-weighted terms for simulation. A term holds a map from qubit index to letter, a text key
 * made from that map, and a coefficient. Multiplication works on the maps and pushes phases of i
 * into the coefficient; merging compares only the keys, so a changed map needs a new key. Sums and
 * products leave like terms apart until mergeLikeTerms runs. Complex coefficients are computed at
 * once, whereas variational ones grow expression nodes that are evaluated for merging, conversion
 * and text.
 */
#include "Components/Operator/PauliOperator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "Components/Operator/OperatorTerms.h"
#include "Components/Operator/VarOperators.h"
#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/StringUtils.h"

namespace Vessan {

using Variational::make_binary_node;
using Variational::op_type;
using Variational::var;
using OperatorTerms::evaluatePart;
using OperatorTerms::formatFixed;
using OperatorTerms::product;
using OperatorTerms::kDefaultThreshold;
using Complex = std::complex<double>;

namespace {

// Qualified names as the location lines spell them.
template <class T>
struct PauliNames;
template <>
struct PauliNames<Complex> {
    static constexpr const char* insertData = "Vessan::PauliOp<class std::complex<double> >::insertData";
    static constexpr const char* genQTermPair = "Vessan::PauliOp<class std::complex<double> >::genQTermPair";
};
template <>
struct PauliNames<complex_var> {
    static constexpr const char* insertData = "Vessan::PauliOp<class Vessan::complex_var>::insertData";
    static constexpr const char* genQTermPair = "Vessan::PauliOp<class Vessan::complex_var>::genQTermPair";
};

// Failures that also go to standard output, as the operator layer reports them.
[[noreturn]] void failOnStdout(const std::string& message)
{
    std::cout << message << std::endl;
    throw std::invalid_argument(message);
}

// Gives a new leaf on each call, so the nodes built from it do not share one constant.
var minusOne() { return var(-1.0); }

// i(a + bi) = -b + ai, so (2, 3) becomes (-3, 2); the factor -i below gives (3, -2).
Complex timesI(const Complex& c) { return {-c.imag(), c.real()}; }
Complex timesMinusI(const Complex& c) { return {c.imag(), -c.real()}; }
// Only the negated part needs a new node; the other one just changes places.
complex_var timesI(const complex_var& c)
{
    return complex_var(make_binary_node(op_type::multiply, minusOne(), c.imag()), c.real());
}
complex_var timesMinusI(const complex_var& c)
{
    return complex_var(c.imag(), make_binary_node(op_type::multiply, minusOne(), c.real()));
}

// The complex product with (-1, 0), not a sign flip of each part: its zeros and
// its nodes are the product's.
Complex timesMinusOne(const Complex& c) { return product(c, Complex(-1.0, 0.0)); }
// The two ways differ even for numbers: the product turns (0, 0) into (-0, 0), while flipping each
// part would give (-0, -0).
complex_var timesMinusOne(const complex_var& c) { return product(c, complex_var(var(-1.0), var(0.0))); }

Complex conjugated(const Complex& c) { return std::conj(c); }
// The real part is passed on as the same expression; only the imaginary part gets a new multiply
// node.
complex_var conjugated(const complex_var& c)
{
    return complex_var(c.real(), make_binary_node(op_type::multiply, minusOne(), c.imag()));
}

bool keepMerged(const Complex& sum, double threshold) { return OperatorTerms::modulusAbove(sum, threshold); }
// Here the parts are tested one by one, not by modulus. With threshold 1e-6, (8e-7, 8e-7) is
// dropped, while the numeric overload keeps it because its modulus is about 1.13e-6. Merging
// therefore needs variables that have values: evaluatePart throws without one.
bool keepMerged(const complex_var& sum, double threshold)
{
    const double re = evaluatePart(sum.real());
    const double im = evaluatePart(sum.imag());
    return !(threshold > std::fabs(re) && threshold > std::fabs(im));
}

void refuseHamiltonian(bool* ok)
{
    // The message is printed even when the caller passes no flag.
    std::cout << "PauliOperator data cannot convert to Hamiltonian." << std::endl;
    if (ok)
        *ok = false;
}

// If both parts are below t, the first test wins and the imaginary part is printed. Otherwise
// (0.5, 0) gives "0.500000" and (0.5, -0.25) gives "(0.500000-0.250000i)".
std::string coefficientText(const Complex& c, double t)
{
    const double re = c.real();
    const double im = c.imag();
    if (t > std::fabs(re))
        return formatFixed(im) + "i";
    if (t > std::fabs(im))
        return formatFixed(re);
    return "(" + formatFixed(re) + (im >= 0 ? "+" : "") + formatFixed(im) + "i)";
}

} // namespace

// The map runs in ascending index order, so equal products get equal keys: Z on 3 and X on 0 give
// "X0 Z3" in whatever order they were entered. Merging depends on this.
std::string pauliTermKey(const QPauliMap& map)
{
    std::string key;
    for (const auto& [index, letter] : map) {
        if (!key.empty())
            key += ' ';
        key += letter;
        key += std::to_string(index);
    }
    return key;
}

// ---------------------------------------------------------------- construction and text

template <class T>
PauliOp<T>::PauliOp() : m_error_threshold(kDefaultThreshold)
{
}

template <class T>
PauliOp<T>::PauliOp(const T& value) : m_error_threshold(kDefaultThreshold)
{
    // The empty text makes an identity term, with an empty map and an empty key.
    insertData("", value);
}

template <class T>
PauliOp<T>::PauliOp(const std::string& text, const T& value, bool merge) : m_error_threshold(kDefaultThreshold)
{
    insertData(text, value);
    // Merging a single term can still remove it, when its coefficient is not above the default
    // threshold.
    if (merge)
        mergeLikeTerms();
}

template <class T>
PauliOp<T>::PauliOp(const std::map<std::string, T>& terms, bool merge) : m_error_threshold(kDefaultThreshold)
{
    // Different texts can name the same product, such as "X0 Y1" and "Y1 X0"; they stay two terms
    // unless merge is set.
    for (const auto& [text, value] : terms)
        insertData(text, value);
    if (merge)
        mergeLikeTerms();
}

// Maps and keys are taken as they are, so each key must be what pauliTermKey makes of its map.
template <class T>
PauliOp<T>::PauliOp(const PauliData& terms) : m_data(terms), m_error_threshold(kDefaultThreshold)
{
}

// Takes over the caller's terms instead of copying them; the same rule for keys applies.
template <class T>
PauliOp<T>::PauliOp(PauliData&& terms) : m_data(std::move(terms)), m_error_threshold(kDefaultThreshold)
{
}

template <class T>
void PauliOp<T>::insertData(const std::string& text, const T& value)
{
    // The whole text is parsed before anything is appended, so a failure leaves m_data unchanged.
    QPauliMap map;
    for (const std::string& item : split(text, " ", 1)) {
        const QTermPair pair = genQTermPair(item);
        // emplace does not overwrite, so a second letter on the same qubit is caught here: "X0 Y0"
        // is refused, not multiplied out.
        if (!map.emplace(pair.first, pair.second).second)
            VESSAN_THROW(std::invalid_argument, PauliNames<T>::insertData, "Bad param in QPuliMap: Index repeat.");
    }
    // Made from the map rather than the text, which normalizes case and order: "z1 x0" is stored
    // as "X0 Z1".
    std::string key = pauliTermKey(map);
    m_data.emplace_back(std::make_pair(std::move(map), std::move(key)), value);
}

template <class T>
QTermPair PauliOp<T>::genQTermPair(const std::string& item) const
{
    // The shortest item is one letter and one digit; this also guards the read of item[0].
    if (item.size() < 2)
        VESSAN_THROW(std::invalid_argument, PauliNames<T>::genQTermPair, "pauli size not complete");
    // The cast matters because toupper is undefined for negative char values.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    if (letter != 'X' && letter != 'Y' && letter != 'Z')
        failOnStdout("Param not in [XYZ]. str: " + item);
    bool ok = false;
    const std::string digits = item.substr(1);
    const int index = stringToInt(digits, &ok, 1);
    // A negative number would wrap to a huge qubit index; characters after the
    // number ("X3Y4", "X1.5") would otherwise be dropped unseen.
    if (!ok || index < 0 || digits.find_first_not_of("0123456789") != std::string::npos)
        failOnStdout("Convert index to int failed.");
    return {static_cast<std::size_t>(index), letter};
}

// Applies the checks of insertData but returns the reason instead of throwing or printing.
std::string pauliTermTextFault(const std::string& text)
{
    std::vector<std::size_t> indices;
    for (const std::string& item : split(text, " ", 1)) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
        if ((letter != 'X' && letter != 'Y' && letter != 'Z') || !isDecimalIndex(item.substr(1)))
            return "an item is not X, Y or Z followed by a qubit index";
        // Repeats are found by number, whatever letters the two items carry.
        const auto index = static_cast<std::size_t>(stringToInt(item.substr(1)));
        if (std::find(indices.begin(), indices.end(), index) != indices.end())
            return "a qubit index is repeated";
        indices.push_back(index);
    }
    return {};
}

// ---------------------------------------------------------------- algebra

template <class T>
PauliTerm<T> PauliOp<T>::termProduct(const QPauliMap& left, const QPauliMap& right, const T& coefficient) const
{
    // Starts from the left factor and folds the right one in, qubit by qubit. X0 times "Y0 Z1"
    // with coefficient 1: X Y = iZ on qubit 0, then Z1 is added, giving "Z0 Z1" with coefficient
    // i.
    QPauliMap map = left;
    T c = coefficient;
    for (const auto& [index, b] : right) {
        auto found = map.find(index);
        // The left factor is the identity on this qubit, so the right letter is taken over without
        // a phase.
        if (found == map.end()) {
            map.emplace(index, b);
            continue;
        }
        const char a = found->second;
        // A Pauli matrix squared is the identity. The entry is erased, since the maps show
        // identity by absence.
        if (a == b && (a == 'X' || a == 'Y' || a == 'Z')) {
            map.erase(found);
        } else if ((a == 'X' && b == 'Y') || (a == 'Y' && b == 'Z') || (a == 'Z' && b == 'X')) {
            // The sum of the three letters minus the two present leaves the third: 88 + 89 + 90 -
            // 88 - 89 = 90, which is 'Z'. In the cyclic order X, Y, Z the phase is i.
            found->second = static_cast<char>('X' + 'Y' + 'Z' - a - b);
            c = timesI(c);
        } else if ((a == 'Y' && b == 'X') || (a == 'Z' && b == 'Y') || (a == 'X' && b == 'Z')) {
            // The reverse order gives the same letter with phase -i.
            found->second = static_cast<char>('X' + 'Y' + 'Z' - a - b);
            c = timesMinusI(c);
        } else {
            failOnStdout("Bad para in QPauli.");
        }
    }
    std::string key = pauliTermKey(map);
    return {std::make_pair(std::move(map), std::move(key)), c};
}

template <class T>
void PauliOp<T>::appendScaled(const PauliOp& other, const T& factor)
{
    // Appending to the vector being read would disturb the loop, so the terms are copied first.
    // The copy is another object, so the call recurses only once.
    if (&other == this) {
        appendScaled(PauliOp(other.m_data), factor);
        return;
    }
    m_data.reserve(m_data.size() + other.m_data.size());
    for (const auto& term : other.m_data)
        m_data.emplace_back(term.first, product(term.second, factor));
}

template <class T>
PauliOp<T> PauliOp<T>::operator*(const PauliOp& other) const
{
    const PauliData right = other.m_data;
    PauliData result;
    result.reserve(m_data.size() * right.size());
    for (const auto& p : m_data)
        for (const auto& q : right)
            result.push_back(termProduct(p.first.first, q.first.first, product(p.second, q.second)));
    // The products are not merged. (X0 + Y0) squared gives 1, iZ0, -iZ0 and 1; only a later merge
    // cancels the Z0 terms and leaves the constant 2.
    return PauliOp(result);
}

template <class T>
PauliOp<T>& PauliOp<T>::operator*=(const PauliOp& other)
{
    // Only the terms are replaced, once the product is complete, so this operator keeps its own
    // error threshold.
    m_data = (*this * other).m_data;
    return *this;
}

template <class T>
PauliOp<T> PauliOp<T>::operator+(const PauliOp& other) const
{
    // Built from the terms alone, so the result starts with the default error threshold.
    PauliOp result(m_data);
    result.m_data.insert(result.m_data.end(), other.m_data.begin(), other.m_data.end());
    return result;
}

template <class T>
PauliOp<T> PauliOp<T>::operator-(const PauliOp& other) const
{
    PauliOp result(m_data);
    result -= other;
    return result;
}

template <class T>
PauliOp<T>& PauliOp<T>::operator+=(const PauliOp& other)
{
    // A copy, because a vector's own range cannot be inserted into it when an operator is added to
    // itself.
    const PauliData appended = other.m_data;
    m_data.insert(m_data.end(), appended.begin(), appended.end());
    return *this;
}

template <class T>
PauliOp<T>& PauliOp<T>::operator-=(const PauliOp& other)
{
    // The negation works on a copy, which leaves other unchanged and also allows subtracting an
    // operator from itself. Opposite terms then stand side by side until merged.
    PauliData appended = other.m_data;
    for (auto& term : appended)
        term.second = timesMinusOne(term.second);
    m_data.insert(m_data.end(), appended.begin(), appended.end());
    return *this;
}

template <class T>
PauliOp<T> operator-(const T& scalar, const PauliOp<T>& op)
{
    // Subtracting from an empty operator negates op by the same product with -1 that operator-=
    // uses; the constant comes last.
    PauliOp<T> negatedOp;
    negatedOp -= op;
    return negatedOp + PauliOp<T>(scalar);
}

template <class T>
void PauliOp<T>::mergeLikeTerms()
{
    const double threshold = m_error_threshold;
    // Besides combining terms this sorts them by key as text, so "X10" comes before "X2".
    m_data = OperatorTerms::mergeByKey(
        std::move(m_data), [](const T& sum, const T& next) { return OperatorTerms::sum(sum, next, OperatorTerms::PartOrder::ImaginaryFirst); },
        [threshold](const T& sum) { return keepMerged(sum, threshold); });
}

template <class T>
PauliOp<T> PauliOp<T>::dagger() const
{
    // Pauli products are their own adjoint, so conjugating the coefficients is enough and the keys
    // stay valid: (1, 2) on X0 becomes (1, -2).
    PauliData terms = m_data;
    for (auto& term : terms)
        term.second = conjugated(term.second);
    return PauliOp(terms);
}

template <class T>
bool PauliOp<T>::is_all_pauli_z_or_i() const
{
    // Identity terms have no entries and pass, so an operator without terms also gives true.
    for (const auto& term : m_data)
        for (const auto& entry : term.first.first)
            if (entry.second != 'Z')
                return false;
    return true;
}

template <class T>
PauliOp<T> PauliOp<T>::remap_qubit_index(std::map<std::size_t, std::size_t>& index_map) const
{
    // Purely an output: earlier entries are discarded, and afterwards it maps each used index to
    // its new one.
    index_map.clear();
    for (const auto& term : m_data)
        for (const auto& entry : term.first.first)
            index_map.emplace(entry.first, 0);
    // The map is sorted, so new numbers follow the old order without gaps: used indices 2, 5 and 9
    // become 0, 1 and 2, and "X5 Z9" becomes "X1 Z2".
    std::size_t next = 0;
    for (auto& entry : index_map)
        entry.second = next++;
    PauliData terms;
    terms.reserve(m_data.size());
    for (const auto& term : m_data) {
        QPauliMap map;
        for (const auto& [index, letter] : term.first.first)
            map.emplace(index_map.at(index), letter);
        // The key contains the indices, so it must be made again.
        std::string key = pauliTermKey(map);
        terms.emplace_back(std::make_pair(std::move(map), std::move(key)), term.second);
    }
    return PauliOp(terms);
}

template <class T>
std::size_t PauliOp<T>::get_max_index() const
{
    std::int32_t largest = -1;
    for (const auto& term : m_data) {
        // An identity term has no last entry to read.
        if (term.first.first.empty())
            continue;
        // The map is ordered by index, so its last entry holds the term's largest one.
        const auto index = static_cast<std::int32_t>(term.first.first.rbegin()->first);
        if (index > largest)
            largest = index;
    }
    // With no qubit in use, -1 widens to all ones, which callers have to tell apart from a real
    // index.
    return static_cast<std::size_t>(static_cast<std::int64_t>(largest));
}

template <class T>
PauliHamiltonian PauliOp<T>::to_hamiltonian_or_throw() const
{
    bool ok = false;
    // The flag is needed because an operator without terms also converts to an empty list, so
    // emptiness alone does not show a failure.
    PauliHamiltonian hamiltonian = to_hamiltonian(&ok);
    if (!ok)
        throw std::runtime_error("PauliOperator data cannot convert to Hamiltonian.");
    return hamiltonian;
}

// ---------------------------------------------------------------- per coefficient type

template <>
PauliHamiltonian PauliOp<Complex>::to_hamiltonian(bool* ok) const
{
    PauliHamiltonian hamiltonian;
    for (const auto& term : m_data) {
        // A Hamiltonian needs real weights. One imaginary part beyond the threshold refuses the
        // whole operator, and the empty result keeps callers from using a partial list.
        if (std::fabs(term.second.imag()) > std::fabs(m_error_threshold)) {
            refuseHamiltonian(ok);
            return {};
        }
        // Small real weights stay in the list here, unlike in the variational version below.
        hamiltonian.emplace_back(term.first.first, term.second.real());
    }
    if (ok)
        *ok = true;
    return hamiltonian;
}

template <>
PauliHamiltonian PauliOp<complex_var>::to_hamiltonian(bool* ok) const
{
    PauliHamiltonian hamiltonian;
    const double t = std::fabs(m_error_threshold);
    for (const auto& term : m_data) {
        // Evaluated at the time of the call; the returned weights are plain numbers and do not
        // follow later changes of the variables.
        const double re = evaluatePart(term.second.real());
        const double im = evaluatePart(term.second.imag());
        if (std::fabs(im) > t) {
            refuseHamiltonian(ok);
            return {};
        }
        // Tested after the imaginary part, so a term with a negligible real part can still cause a
        // refusal.
        if (t > std::fabs(re))
            continue;
        hamiltonian.emplace_back(term.first.first, re);
    }
    if (ok)
        *ok = true;
    return hamiltonian;
}

template <>
std::string PauliOp<Complex>::to_string() const
{
    const double t = m_error_threshold;
    return OperatorTerms::bracedLines(
        m_data, [t](const PauliTerm<Complex>& term) {
            // A single term X0 Y1 with weight 0.5 gives the line "X0 Y1" : 0.500000, with the
            // quotes included.
            return "\"" + term.first.second + "\" : " + coefficientText(term.second, t);
        },
        ",");
}

template <>
std::string PauliOp<complex_var>::to_string() const
{
    return OperatorTerms::bracedLines(
        m_data, [](const PauliTerm<complex_var>& term) {
            // Printing evaluates the expressions, so it needs variables with values; both parts
            // are shown even when one is tiny.
            const double re = evaluatePart(term.second.real());
            const double im = evaluatePart(term.second.imag());
            return "\"" + term.first.second + "\" : " + formatFixed(re) + " + " + formatFixed(im) + "i";
        },
        "");
}

template class PauliOp<Complex>;
template class PauliOp<complex_var>;
// operator- is a free function template, which instantiating the class does not cover, so each
// coefficient type needs its own line.
template PauliOp<Complex> operator-(const Complex&, const PauliOp<Complex>&);
template PauliOp<complex_var> operator-(const complex_var&, const PauliOp<complex_var>&);

} // namespace Vessan
