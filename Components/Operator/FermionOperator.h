#pragma once
// Fermion operators: weighted sums of products of creation and annihilation
// operators, with complex or variational coefficients, and their normal ordering.
// Both instantiations are compiled once, in FermionOperator.cpp; the variational
// form's declarations are in VarOperators.h.
#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>


namespace Vessan {

class complex_var;

// (orbital index, is-creation)
using OrbitalAct = std::pair<std::size_t, bool>;
template <class T>
using FermionTerm = std::pair<std::pair<std::vector<OrbitalAct>, std::string>, T>;

// Why insertData would refuse the term text, or an empty text when it reads
// it; writes nothing, so a caller can refuse a text without showing it.
std::string fermionTermTextFault(const std::string& text);

template <class T>
class FermionOp
{
public:
    using FermionData = std::vector<FermionTerm<T>>;

    FermionOp();
    FermionOp(double value);
    FermionOp(const T& value);
    FermionOp(const std::string& text, const T& value);
    FermionOp(const std::map<std::string, T>& terms);
    FermionOp(const FermionData& terms);

    // Reads the text ("1+ 0": a creation on 1, an annihilation on 0) and appends one
    // term keyed by the text as written; nothing is merged.
    void insertData(const std::string& text, const T& value);
    OrbitalAct getOrbitalAct(const std::string& item) const;

    FermionOp operator+(const FermionOp& other) const;
    FermionOp operator-(const FermionOp& other) const;
    FermionOp operator*(const FermionOp& other) const;
    FermionOp& operator+=(const FermionOp& other);
    FermionOp& operator-=(const FermionOp& other);
    FermionOp& operator*=(const FermionOp& other);

    // Creations before annihilations, each in descending orbital order; like terms merged.
    FermionOp normal_ordered() const;
    FermionOp normalOrderTerm(std::vector<OrbitalAct>& acts, std::string& key, T& coefficient) const;
    std::string orbitalActsToKey(const std::vector<OrbitalAct>& acts) const;
    void mergeLikeTerms();

    FermionData data() const { return m_data; }
    bool is_empty() const { return m_data.empty(); }
    double error_threshold() const { return m_error_threshold; }
    void set_error_threshold(double threshold) { m_error_threshold = threshold; }
    std::string to_string() const;
    // Largest orbital index, or all ones when no term has a factor.
    std::size_t get_max_index() const;

private:
    void initMarkers();

    std::string m_creation_marker;
    std::string m_annihilation_marker;

public:
    // Public: the mappings read it and the spin-orbital reordering rewrites it in place.
    FermionData m_data;

private:
    double m_error_threshold;
};

// A scalar on the left: c + op and c * op give the terms of op + c and op * c;
// c - op gives the terms of op times -1 followed by the constant term of c.
template <class T>
FermionOp<T> operator+(const T& scalar, const FermionOp<T>& op)
{
    return op + FermionOp<T>(scalar);
}

template <class T>
FermionOp<T> operator*(const T& scalar, const FermionOp<T>& op)
{
    return op * FermionOp<T>(scalar);
}

template <class T>
FermionOp<T> operator-(const T& scalar, const FermionOp<T>& op)
{
    return op * FermionOp<T>(-1.0) + FermionOp<T>(scalar);
}

template <>
std::string FermionOp<std::complex<double>>::to_string() const;

extern template class FermionOp<std::complex<double>>;

using FermionOperator = FermionOp<std::complex<double>>;
using VarFermionOperator = FermionOp<complex_var>;

} // namespace Vessan
