/*
 * Does the coefficient arithmetic behind the operator templates: complex numbers are computed at
 * once, while variational coefficients become expression nodes whose value is only found when
 * evaluatePart is called.
 */
#include "Components/Operator/OperatorTerms.h"

#include <charconv>
#include <stdexcept>

#include "Core/Variational/Expression/var.h"

namespace Vessan {
namespace OperatorTerms {

std::string formatFixed(double value)
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, so the conversion fits.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

double evaluatePart(const Variational::var& part)
{
    Eigen::MatrixXd value = Variational::eval(part, true);
    // An empty result has no element (0, 0) to read, so this check must come first.
    if (value.size() == 0)
        throw std::invalid_argument("var has no value");
    return value(0, 0);
}

std::complex<double> product(const std::complex<double>& a, const std::complex<double>& b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

complex_var product(const complex_var& a, const complex_var& b) { return a * b; }

complex_var eachPartNegated(const complex_var& c)
{
    using Variational::make_binary_node;
    using Variational::op_type;
    // Separate statements fix the node order; as constructor arguments the two calls could run in
    // either order.
    Variational::var re = make_binary_node(op_type::multiply, c.real(), Variational::var(-1.0));
    Variational::var im = make_binary_node(op_type::multiply, c.imag(), Variational::var(-1.0));
    return complex_var(re, im);
}

complex_var sum(const complex_var& a, const complex_var& b, PartOrder order)
{
    using Variational::make_binary_node;
    using Variational::op_type;
    if (order == PartOrder::ImaginaryFirst) {
        // Built in its own statement to make sure it precedes the real part.
        Variational::var im = make_binary_node(op_type::plus, a.imag(), b.imag());
        return complex_var(make_binary_node(op_type::plus, a.real(), b.real()), im);
    }
    Variational::var re = make_binary_node(op_type::plus, a.real(), b.real());
    return complex_var(re, make_binary_node(op_type::plus, a.imag(), b.imag()));
}

} // namespace OperatorTerms
} // namespace Vessan
