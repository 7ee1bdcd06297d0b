/*
 * Builds and multiplies weighted sums of ladder operator products and rewrites them into normal
 * order. A term pairs a list of acts with a text key and a coefficient; the algebra works on the
 * acts while merging goes by the key alone, so code that changes the acts has to rebuild the key.
 * Sums and products only append terms, and like terms stay apart until normal_ordered has sorted
 * the terms and calls mergeLikeTerms. The same templates serve complex numbers, computed at once,
 * and variational coefficients, which grow expression nodes instead.
 */
#include "Components/Operator/FermionOperator.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "Components/Operator/OperatorTerms.h"
#include "Components/Operator/VarOperators.h"
#include "Core/Foundation/VessanException.h"
#include "Core/Utilities/Tools/StringUtils.h"

namespace Vessan {

using Variational::var;
using OperatorTerms::eachPartNegated;
using OperatorTerms::formatFixed;
using OperatorTerms::product;
using OperatorTerms::kDefaultThreshold;
using Complex = std::complex<double>;

namespace {

// Declared without a body, so a coefficient type that has no specialization below fails to compile
// where its name is used.
template <class T>
struct FermionNames;
template <>
struct FermionNames<Complex> {
    static constexpr const char* getOrbitalAct = "Vessan::FermionOp<class std::complex<double> >::getOrbitalAct";
};
template <>
struct FermionNames<complex_var> {
    static constexpr const char* getOrbitalAct = "Vessan::FermionOp<class Vessan::complex_var>::getOrbitalAct";
};

// The pointer argument only selects the overload, since overloads cannot differ by return type
// alone. The variational form makes new leaves on each call.
Complex constantCoefficient(double x, const Complex*) { return {x, 0.0}; }
complex_var constantCoefficient(double x, const complex_var*) { return complex_var(var(x), var(0.0)); }

template <class T>
T constantCoefficient(double x)
{
    return constantCoefficient(x, static_cast<const T*>(nullptr));
}

// Variational sums have no value before evaluation, so none is dropped.
bool keepFermionSum(const Complex& sum, double threshold) { return OperatorTerms::modulusAbove(sum, threshold); }
bool keepFermionSum(const complex_var&, double) { return true; }

// An empty key belongs to a constant term. Joining it with a space would turn "0" into "0 " and
// keep equal terms from merging.
std::string joinKeys(const std::string& left, const std::string& right)
{
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    return left + " " + right;
}

// The real part is tested first, so a coefficient with both parts below t prints as an imaginary
// one: (0, 0) gives "0.000000i". A negative imaginary part brings its own sign, as in
// "(1.000000-2.000000i)" for (1, -2).
std::string fermionCoefficientText(const Complex& c, double t)
{
    const double re = c.real();
    const double im = c.imag();
    if (std::fabs(re) < t)
        return formatFixed(im) + "i";
    if (std::fabs(im) < t)
        return formatFixed(re);
    return "(" + formatFixed(re) + (im < 0 ? "" : "+") + formatFixed(im) + "i)";
}

} // namespace

// ---------------------------------------------------------------- construction and text

template <class T>
void FermionOp<T>::initMarkers()
{
    // With an empty annihilation marker, generated keys use the same notation that getOrbitalAct
    // reads: "1+ 0".
    m_creation_marker = "+";
    m_annihilation_marker = "";
    m_error_threshold = kDefaultThreshold;
}

template <class T>
FermionOp<T>::FermionOp()
{
    initMarkers();
}

template <class T>
FermionOp<T>::FermionOp(double value)
{
    initMarkers();
    // A plain number becomes a constant term, with no acts and an empty key. Subtraction relies on
    // this to multiply by -1.
    m_data.emplace_back(std::make_pair(std::vector<OrbitalAct>(), std::string()), constantCoefficient<T>(value));
}

template <class T>
FermionOp<T>::FermionOp(const T& value)
{
    initMarkers();
    m_data.emplace_back(std::make_pair(std::vector<OrbitalAct>(), std::string()), value);
}

template <class T>
FermionOp<T>::FermionOp(const std::string& text, const T& value)
{
    initMarkers();
    insertData(text, value);
}

template <class T>
FermionOp<T>::FermionOp(const std::map<std::string, T>& terms)
{
    initMarkers();
    for (const auto& [text, value] : terms)
        insertData(text, value);
}

template <class T>
FermionOp<T>::FermionOp(const FermionData& terms)
{
    initMarkers();
    // Terms are taken as given, so the caller has to supply keys that match their acts.
    m_data = terms;
}

template <class T>
void FermionOp<T>::insertData(const std::string& text, const T& value)
{
    // Parsing comes before the append, so a bad item throws and leaves m_data unchanged.
    std::vector<OrbitalAct> acts;
    const std::vector<std::string> items = split(text, " ", 1);
    for (const std::string& item : items)
        acts.push_back(getOrbitalAct(item));
    // A text without items gets the empty key whatever it held, so it merges with other constant
    // terms.
    m_data.emplace_back(std::make_pair(std::move(acts), items.empty() ? std::string() : text), value);
}

template <class T>
OrbitalAct FermionOp<T>::getOrbitalAct(const std::string& item) const
{
    bool ok = false;
    const int index = stringToInt(item, &ok, 1);
    // Digits, then the creation marker or nothing: "1+0" or "+1" would
    // otherwise read as a creation on 1 and lose the rest. A negative number
    // would wrap to a huge orbital index.
    const std::size_t digitsEnd = item.find_first_not_of("0123456789");
    // For "12+" digitsEnd is 2 and the marker is "+", a creation on 12; for "3" there is no
    // marker, so it is an annihilation.
    const std::string marker = digitsEnd == std::string::npos ? std::string() : item.substr(digitsEnd);
    const bool creation = !marker.empty() && marker == m_creation_marker;
    if (!ok || index < 0 || digitsEnd == 0 || (!marker.empty() && !creation))
        VESSAN_THROW(std::invalid_argument, FermionNames<T>::getOrbitalAct, "Bad fermion string." + item);
    return {static_cast<std::size_t>(index), creation};
}

std::string fermionTermTextFault(const std::string& text)
{
    for (const std::string& item : split(text, " ", 1)) {
        const std::string digits = item.back() == '+' ? item.substr(0, item.size() - 1) : item;
        if (!isDecimalIndex(digits))
            return "an item is not an orbital index, with \"+\" for a creation";
    }
    return {};
}

template <class T>
std::size_t FermionOp<T>::get_max_index() const
{
    std::int32_t largest = -1;
    for (const auto& term : m_data)
        for (const OrbitalAct& act : term.first.first)
            if (static_cast<std::int32_t>(act.first) > largest)
                largest = static_cast<std::int32_t>(act.first);
    // Widening -1 with its sign gives all ones, so adding 1 to the result of a constant operator
    // wraps to 0.
    return static_cast<std::size_t>(static_cast<std::int64_t>(largest));
}

template <>
std::string FermionOp<Complex>::to_string() const
{
    const double t = m_error_threshold;
    return OperatorTerms::bracedLines(
        m_data, [t](const FermionTerm<Complex>& term) { return term.first.second + " : " + fermionCoefficientText(term.second, t); },
        "");
}

template <>
std::string FermionOp<complex_var>::to_string() const
{
    return OperatorTerms::bracedLines(
        m_data, [](const FermionTerm<complex_var>& term) { return "\"" + term.first.second + "\" : [var type]"; }, "");
}

// ---------------------------------------------------------------- algebra

template <class T>
FermionOp<T> FermionOp<T>::operator*(const FermionOp& other) const
{
    FermionData result;
    result.reserve(m_data.size() * other.m_data.size());
    for (const auto& t : m_data) {
        for (const auto& u : other.m_data) {
            // The left acts must stay in front, because ladder operators do not commute. Terms are
            // neither ordered nor merged here: 2 terms times 3 give 6.
            std::vector<OrbitalAct> acts = t.first.first;
            acts.insert(acts.end(), u.first.first.begin(), u.first.first.end());
            result.emplace_back(std::make_pair(std::move(acts), joinKeys(t.first.second, u.first.second)),
                                product(t.second, u.second));
        }
    }
    return FermionOp(result);
}

template <class T>
FermionOp<T> FermionOp<T>::operator+(const FermionOp& other) const
{
    FermionOp result(m_data);
    result += other;
    return result;
}

template <class T>
FermionOp<T> FermionOp<T>::operator-(const FermionOp& other) const
{
    // The constant -1 has no acts and an empty key, so the product changes the coefficients and
    // leaves acts and keys as they were.
    return *this + other * FermionOp(-1.0);
}

template <class T>
FermionOp<T>& FermionOp<T>::operator+=(const FermionOp& other)
{
    // The copy lets an operator be added to itself; inserting a vector's own range into it is not
    // allowed.
    const FermionData appended = other.m_data;
    m_data.insert(m_data.end(), appended.begin(), appended.end());
    return *this;
}

template <class T>
FermionOp<T>& FermionOp<T>::operator-=(const FermionOp& other)
{
    return *this += other * FermionOp(-1.0);
}

template <class T>
FermionOp<T>& FermionOp<T>::operator*=(const FermionOp& other)
{
    // The product is complete before the assignment, so both operands are still intact when an
    // operator multiplies itself.
    m_data = (*this * other).m_data;
    return *this;
}

// ---------------------------------------------------------------- normal ordering

template <class T>
std::string FermionOp<T>::orbitalActsToKey(const std::vector<OrbitalAct>& acts) const
{
    std::string key;
    for (const OrbitalAct& act : acts) {
        if (!key.empty())
            key += ' ';
        key += std::to_string(act.first) + (act.second ? m_creation_marker : m_annihilation_marker);
    }
    return key;
}

// Insertion sort that records its sign; moving a creation past an annihilation of
// the same orbital also yields the term without that pair (the contraction).
template <class T>
FermionOp<T> FermionOp<T>::normalOrderTerm(std::vector<OrbitalAct>& acts, std::string& key, T& coefficient) const
{
    // Collects the contracted terms, already in normal order, while acts itself is sorted in
    // place.
    FermionData extra;
    // The acts before position i are in order when a pass starts; the inner loop moves act i left
    // to its place among them.
    for (std::size_t i = 1; i < acts.size(); ++i) {
        for (std::size_t j = i; j >= 1; --j) {
            const OrbitalAct left = acts[j - 1];
            const OrbitalAct right = acts[j];
            if (right.second && !left.second) {
                std::swap(acts[j - 1], acts[j]);
                key = orbitalActsToKey(acts);
                coefficient = eachPartNegated(coefficient);
                // Uses a a+ = 1 - a+ a. For "0 0+" with coefficient 1, the swap leaves "0+ 0" with
                // -1, and the contraction adds the empty product with +1.
                if (left.first == right.first) {
                    // After the swap the pair sits at j - 1 and j; rest is the product without
                    // these two acts.
                    std::vector<OrbitalAct> rest(acts.begin(), acts.begin() + static_cast<std::ptrdiff_t>(j - 1));
                    rest.insert(rest.end(), acts.begin() + static_cast<std::ptrdiff_t>(j + 1), acts.end());
                    std::string restKey = orbitalActsToKey(rest);
                    // The coefficient was negated for the swap, so a second negation gives the
                    // contraction the sign from before it.
                    T restCoefficient = eachPartNegated(coefficient);
                    // The recursion ends because rest is two acts shorter each time.
                    FermionOp contracted = normalOrderTerm(rest, restKey, restCoefficient);
                    extra.insert(extra.end(), contracted.m_data.begin(), contracted.m_data.end());
                }
            } else if (right.second == left.second) {
                // The same operator twice in a row makes the product zero, so the term is dropped;
                // contractions split off earlier still count.
                if (left.first == right.first)
                    return FermionOp(extra);
                // Acts of one kind on different orbitals anticommute: "0+ 1+" with 1 becomes "1+
                // 0+" with -1.
                if (left.first < right.first) {
                    std::swap(acts[j - 1], acts[j]);
                    key = orbitalActsToKey(acts);
                    coefficient = eachPartNegated(coefficient);
                }
            }
        }
    }
    extra.emplace_back(std::make_pair(acts, key), coefficient);
    return FermionOp(extra);
}

template <class T>
FermionOp<T> FermionOp<T>::normal_ordered() const
{
    FermionOp result;
    // normalOrderTerm rewrites acts, key and coefficient in place, so it gets a copy and this
    // operator stays unchanged.
    FermionData terms = m_data;
    for (auto& term : terms) {
        FermionOp ordered = normalOrderTerm(term.first.first, term.first.second, term.second);
        result.m_data.insert(result.m_data.end(), ordered.m_data.begin(), ordered.m_data.end());
    }
    // Ordering can create like terms. With numeric coefficients, "0 0+" plus "0+ 0" yields 1, -1
    // and +1; the last two share a key and cancel, leaving the constant 1.
    result.mergeLikeTerms();
    return result;
}

template <class T>
void FermionOp<T>::mergeLikeTerms()
{
    const double threshold = m_error_threshold;
    m_data = OperatorTerms::mergeByKey(
        std::move(m_data), [](const T& sum, const T& next) { return OperatorTerms::sum(sum, next, OperatorTerms::PartOrder::RealFirst); },
        [threshold](const T& sum) { return keepFermionSum(sum, threshold); });
}

// The member definitions live in this source file, so these instantiations are what other code
// links against. The to_string specializations must come before them.
template class FermionOp<Complex>;
template class FermionOp<complex_var>;

} // namespace Vessan
