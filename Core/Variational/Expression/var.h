#pragma once
// Variational expressions: a graph of matrix-valued operations over leaf values,
// recomputed on demand after a leaf changes. Handles (`var`) share their nodes.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Core>

namespace Vessan {
namespace Variational {

// Codes fixed by the evaluation dispatch.
enum class op_type : int {
    plus = 0,
    minus = 1,
    multiply = 2,
    divide = 3,
    exp = 4,
    log = 5,
    pow = 6,
    dot = 7,
    sin = 8,
    cos = 9,
    tan = 10,
    asin = 11,
    acos = 12,
    atan = 13,
    inverse = 14,
    transpose = 15,
    sum = 16,
    stack = 17,
    subscript = 18,
    vqp = 19,
    qop_pmeasure = 20,
    vqp_real_chip = 21,
    qop_pmeasure_real_chip = 22,
    sigmoid = 23,
    softmax = 24,
    cross_entropy = 25,
    dropout = 26,
    none = 27,
};

class impl;

// Handle on one expression node; copies designate the same node.
class var
{
public:
    var(double value);
    var(double value, bool differentiable);
    var(const Eigen::MatrixXd& value);
    var(const Eigen::MatrixXd& value, bool differentiable);
    // Operation node over the children; makes no parent links.
    var(op_type op, const std::vector<var>& children);
    explicit var(std::shared_ptr<impl> node);

    var(const var&) = default;
    var(var&&) = default;
    var& operator=(const var&) = default;
    var& operator=(var&&) = default;

    virtual std::size_t child_count() const;

    Eigen::MatrixXd get_value() const;
    void set_value(const Eigen::MatrixXd& value);
    void set_value(double value);
    // Element (0,0) of the value; an empty value raises std::invalid_argument.
    double scalar() const;

    std::vector<var>& children() const;
    // Live parents in link order (a node linked twice is listed twice).
    std::vector<var> parents() const;
    // New node copying this one; not entered in its children's parent lists.
    var clone() const;

    bool operator==(const var& other) const { return pimpl == other.pimpl; }
    bool operator!=(const var& other) const { return pimpl != other.pimpl; }
    var operator[](int index) const;

    // Result of this operation node from its children's current values (not stored).
    Eigen::MatrixXd _eval();
    // Brings every operation node below and including this one up to date.
    void evaluate_subtree();

    std::shared_ptr<impl> pimpl;
};

// The node. Machine-bound kinds derive from it and override `machine_value`.
class impl
{
public:
    impl(const Eigen::MatrixXd& value, bool differentiable);
    impl(op_type op, const std::vector<var>& children);
    impl(const impl&) = default;
    virtual ~impl();

    // Value of a node whose operation reads a machine instead of its children;
    // the plain node has none and raises std::invalid_argument.
    virtual Eigen::MatrixXd machine_value();
    virtual std::shared_ptr<impl> copy() const;

    Eigen::MatrixXd m_value;
    bool m_differentiable;
    op_type m_op;
    std::vector<var> m_children;
    std::vector<std::weak_ptr<impl>> m_parents;
    Eigen::MatrixXd m_mask;
};

class impl_subscript : public impl
{
public:
    impl_subscript(const var& operand, int index);
    std::shared_ptr<impl> copy() const override;

    int m_index;
};

class impl_stack : public impl
{
public:
    impl_stack(int axis, const std::vector<var>& children);
    std::shared_ptr<impl> copy() const override;

    int m_axis;
};

// New operation node over (lhs, rhs), linked as a parent of both operands.
var make_binary_node(op_type op, var lhs, var rhs);

var operator+(var lhs, var rhs);
var operator-(var lhs, var rhs);
var operator*(var lhs, var rhs); // element-wise
var operator/(var lhs, var rhs); // element-wise

// Wraps the root of one evaluation.
class expression
{
public:
    explicit expression(var root);

    // Breadth-first leaves of the root; a leaf reached along k paths is listed k times.
    std::vector<var> collect_leaves() const;
    // Evaluates, in topological order and once each, the root's expression and the
    // live nodes built on the given leaves whose inputs all become current.
    Eigen::MatrixXd evaluate_from_leaves(const std::vector<var>& leaves) const;
    Eigen::MatrixXd evaluate_recursive() const;

private:
    var m_root;
};

// Brings the root up to date (from its leaves when the flag is set) and returns its value.
Eigen::MatrixXd eval(var root, bool from_leaves);

} // namespace Variational

// Complex coefficient as two expressions (real part, imaginary part).
class complex_var
{
public:
    complex_var();
    complex_var(const Variational::var& re, const Variational::var& im);

    Variational::var real() const { return m_real; }
    Variational::var imag() const { return m_imag; }

private:
    Variational::var m_real;
    Variational::var m_imag;
};

complex_var operator*(const complex_var& lhs, const complex_var& rhs);

} // namespace Vessan

namespace std {
template <>
struct hash<Vessan::Variational::var> {
    std::size_t operator()(const Vessan::Variational::var& v) const noexcept
    {
        return std::hash<const void*>()(v.pimpl.get());
    }
};
} // namespace std
