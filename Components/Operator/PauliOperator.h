#pragma once
// Pauli operators: weighted sums of Pauli strings, with complex or variational
// coefficients. Both instantiations are compiled once, in PauliOperator.cpp; the
// variational form's declarations are in VarOperators.h.
#include <complex>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Core/Utilities/Tools/PauliHamiltonian.h"

namespace Vessan {

class complex_var;

using QTermPair = std::pair<std::size_t, char>;
template <class T>
using PauliTerm = std::pair<std::pair<QPauliMap, std::string>, T>;

// The key text of a term: "X0 Z2 Y3", factors in ascending qubit order.
std::string pauliTermKey(const QPauliMap& map);

// Why insertData would refuse the term text, or an empty text when it reads
// it; writes nothing, so a caller can refuse a text without showing it.
std::string pauliTermTextFault(const std::string& text);

template <class T>
class PauliOp
{
public:
    using PauliData = std::vector<PauliTerm<T>>;

    PauliOp();
    PauliOp(const T& value);
    PauliOp(const std::string& text, const T& value, bool merge = false);
    PauliOp(const std::map<std::string, T>& terms, bool merge = false);
    PauliOp(const PauliData& terms);
    PauliOp(PauliData&& terms);

    // Parses the text and appends one term; nothing is merged.
    void insertData(const std::string& text, const T& value);
    QTermPair genQTermPair(const std::string& item) const;

    PauliTerm<T> termProduct(const QPauliMap& left, const QPauliMap& right, const T& coefficient) const;
    // Appends the terms of other times the constant factor, unmerged: other's
    // structures and keys, each coefficient multiplied by factor.
    void appendScaled(const PauliOp& other, const T& factor);

    PauliOp operator*(const PauliOp& other) const;
    PauliOp& operator*=(const PauliOp& other);
    PauliOp operator+(const PauliOp& other) const;
    PauliOp operator-(const PauliOp& other) const;
    PauliOp& operator+=(const PauliOp& other);
    PauliOp& operator-=(const PauliOp& other);

    // Combines equal keys, drops near-zero sums, orders the terms by key.
    void mergeLikeTerms();
    PauliOp dagger() const;
    bool is_all_pauli_z_or_i() const;
    PauliOp remap_qubit_index(std::map<std::size_t, std::size_t>& index_map) const;
    // Largest qubit index, or all ones when no term names a qubit.
    std::size_t get_max_index() const;

    // Real form; a coefficient that is not real gives an empty list and *ok false.
    PauliHamiltonian to_hamiltonian(bool* ok = nullptr) const;
    // Real form for internal callers: a refusal raises std::runtime_error.
    PauliHamiltonian to_hamiltonian_or_throw() const;
    std::string to_string() const;

    PauliData data() const { return m_data; }
    bool is_empty() const { return m_data.empty(); }
    double error_threshold() const { return m_error_threshold; }
    void set_error_threshold(double threshold) { m_error_threshold = threshold; }

private:
    PauliData m_data;
    double m_error_threshold;
};

// op's terms negated, followed by the constant term of the scalar.
template <class T>
PauliOp<T> operator-(const T& scalar, const PauliOp<T>& op);

// A scalar on the left gives the terms of the scalar on the right.
template <class T>
PauliOp<T> operator+(const T& scalar, const PauliOp<T>& op)
{
    return op + PauliOp<T>(scalar);
}

template <class T>
PauliOp<T> operator*(const T& scalar, const PauliOp<T>& op)
{
    return op * PauliOp<T>(scalar);
}

template <class T>
std::ostream& operator<<(std::ostream& out, const PauliOp<T>& op)
{
    return out << op.to_string();
}

template <>
PauliHamiltonian PauliOp<std::complex<double>>::to_hamiltonian(bool* ok) const;
template <>
std::string PauliOp<std::complex<double>>::to_string() const;

extern template class PauliOp<std::complex<double>>;
extern template PauliOp<std::complex<double>> operator-(const std::complex<double>&,
                                                         const PauliOp<std::complex<double>>&);

using PauliOperator = PauliOp<std::complex<double>>;
using VarPauliOperator = PauliOp<complex_var>;

} // namespace Vessan
