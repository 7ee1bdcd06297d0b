/*
 * Builds and evaluates a graph of matrix operations whose nodes are shared between handles. A node
 * keeps its operands alive through m_children, while its links to the nodes that use it are weak.
 * evaluateNode computes one node from the values its operands currently hold and does not refresh
 * them. Two walks therefore provide the order: a children-first pass below the root, and a wave
 * from the leaves that runs a node once its inputs are done. Both write results into m_value,
 * where every handle on the node sees them.
 */
#include "Core/Variational/Expression/var.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <Eigen/LU>

#include "Core/Foundation/VessanException.h"

namespace Vessan {
namespace Variational {

using Eigen::MatrixXd;

// ---------------------------------------------------------------- nodes

impl::impl(const MatrixXd& value, bool differentiable)
    : m_value(value), m_differentiable(differentiable), m_op(op_type::none)
{
}

// The flag is taken once, so later edits to the child list do not reach it. No parent links are
// made: a weak link needs an owning shared pointer, which does not exist while the constructor
// runs.
impl::impl(op_type op, const std::vector<var>& children)
    : m_differentiable(false), m_op(op), m_children(children)
{
    for (const var& child : m_children)
        m_differentiable = m_differentiable || child.pimpl->m_differentiable;
}

// Long chains (sums over many terms) would otherwise be destroyed recursively,
// one stack frame per node: hand the children that die with this node to a loop.
impl::~impl()
{
    std::vector<std::shared_ptr<impl>> dying;
    auto release = [&dying](std::vector<var>& children) {
        // A use count of 1 means this list holds the last handle. Moving it out keeps the node
        // alive for the loop and leaves clear() a null handle.
        for (var& child : children)
            if (child.pimpl && child.pimpl.use_count() == 1)
                dying.push_back(std::move(child.pimpl));
        children.clear();
    };
    release(m_children);
    while (!dying.empty()) {
        // The popped node gives up its children before it goes out of scope, so its own destructor
        // starts with an empty list and does not nest.
        std::shared_ptr<impl> node = std::move(dying.back());
        dying.pop_back();
        release(node->m_children);
    }
}

MatrixXd impl::machine_value()
{
    throw std::invalid_argument("node kind does not match its machine-bound operation");
}

std::shared_ptr<impl> impl::copy() const { return std::make_shared<impl>(*this); }

impl_subscript::impl_subscript(const var& operand, int index)
    : impl(op_type::subscript, std::vector<var>{operand}), m_index(index)
{
}

// Without this override clone() would slice the node to a plain impl, losing m_index, and
// evaluateNode would then refuse the subscript code.
std::shared_ptr<impl> impl_subscript::copy() const { return std::make_shared<impl_subscript>(*this); }

impl_stack::impl_stack(int axis, const std::vector<var>& children)
    : impl(op_type::stack, children), m_axis(axis)
{
}

std::shared_ptr<impl> impl_stack::copy() const { return std::make_shared<impl_stack>(*this); }

// ---------------------------------------------------------------- handles

var::var(double value) : var(value, false) {}

var::var(double value, bool differentiable)
    : pimpl(std::make_shared<impl>(MatrixXd::Constant(1, 1, value), differentiable))
{
}

var::var(const MatrixXd& value) : var(value, false) {}

var::var(const MatrixXd& value, bool differentiable) : pimpl(std::make_shared<impl>(value, differentiable)) {}

var::var(op_type op, const std::vector<var>& children) : pimpl(std::make_shared<impl>(op, children)) {}

var::var(std::shared_ptr<impl> node) : pimpl(std::move(node)) {}

std::size_t var::child_count() const { return pimpl->m_children.size(); }

MatrixXd var::get_value() const { return pimpl->m_value; }

void var::set_value(const MatrixXd& value) { pimpl->m_value = value; }

void var::set_value(double value) { pimpl->m_value = MatrixXd::Constant(1, 1, value); }

double var::scalar() const
{
    if (pimpl->m_value.size() == 0)
        throw std::invalid_argument("var has no value");
    return pimpl->m_value(0, 0);
}

std::vector<var>& var::children() const { return pimpl->m_children; }

std::vector<var> var::parents() const
{
    std::vector<var> live;
    for (const auto& link : pimpl->m_parents)
        if (auto node = link.lock())
            live.emplace_back(std::move(node));
    return live;
}

// The copy shares its operands with the original and also inherits its m_parents, although the
// nodes linked there do not list the copy as a child; evaluate_from_leaves checks for this.
var var::clone() const { return var(pimpl->copy()); }

var var::operator[](int index) const
{
    auto node = std::make_shared<impl_subscript>(*this, index);
    pimpl->m_parents.push_back(node);
    return var(std::shared_ptr<impl>(std::move(node)));
}

var make_binary_node(op_type op, var lhs, var rhs)
{
    var node(op, std::vector<var>{lhs, rhs});
    lhs.pimpl->m_parents.push_back(node.pimpl);
    rhs.pimpl->m_parents.push_back(node.pimpl);
    return node;
}

var operator+(var lhs, var rhs) { return make_binary_node(op_type::plus, std::move(lhs), std::move(rhs)); }
var operator-(var lhs, var rhs) { return make_binary_node(op_type::minus, std::move(lhs), std::move(rhs)); }
var operator*(var lhs, var rhs) { return make_binary_node(op_type::multiply, std::move(lhs), std::move(rhs)); }
var operator/(var lhs, var rhs) { return make_binary_node(op_type::divide, std::move(lhs), std::move(rhs)); }

// ---------------------------------------------------------------- one node

namespace {

bool isScalar(const MatrixXd& m) { return m.size() == 1; }
bool isVector(const MatrixXd& m) { return (m.rows() == 1) != (m.cols() == 1); }
bool isMatrix(const MatrixXd& m) { return m.rows() >= 2 && m.cols() >= 2; }

// Element-wise binary operation: a 1x1 side is broadcast; otherwise elements are
// paired by column-major position and the result takes the right operand's shape.
template <typename F>
MatrixXd elementWise(const MatrixXd& a, const MatrixXd& b, F f)
{
    if (isScalar(a))
        return b.unaryExpr([&](double y) { return f(a(0, 0), y); });
    if (isScalar(b))
        return a.unaryExpr([&](double x) { return f(x, b(0, 0)); });
    // Only the element counts must agree: a 1x3 holding 1, 2, 3 plus a 3x1 holding 10, 20, 30
    // gives a 3x1 holding 11, 22, 33.
    if (a.size() != b.size())
        throw std::invalid_argument("Cannot compute element-wise, size not match");
    MatrixXd out(b.rows(), b.cols());
    for (Eigen::Index k = 0; k < b.size(); ++k)
        out(k) = f(a(k), b(k));
    return out;
}

template <typename F>
MatrixXd eachElement(const MatrixXd& a, F f)
{
    return a.unaryExpr([&](double x) { return f(x); });
}

// Axis 0 sets the operands side by side, axis 1 one below the other. The first pass checks shapes
// and adds up the joined dimension, the second copies blocks. With axis 0, a 2x1 and a 2x3 give a
// 2x4, written at columns 0 and 1.
MatrixXd stackValues(const std::vector<var>& children, int axis)
{
    if (axis != 0 && axis != 1)
        throw std::invalid_argument("Cannot stack, axis should be 0 or 1");
    if (children.empty())
        throw std::invalid_argument("Cannot stack, no operand");
    const MatrixXd& first = children.front().pimpl->m_value;
    Eigen::Index total = 0;
    for (const var& child : children) {
        const MatrixXd& m = child.pimpl->m_value;
        if (axis == 0 && m.rows() != first.rows())
            VESSAN_THROW(std::invalid_argument, "Vessan::Variational::var::_eval", "Cannot stack, row not match");
        if (axis == 1 && m.cols() != first.cols())
            throw std::invalid_argument("Cannot stack, row not match");
        total += axis == 0 ? m.cols() : m.rows();
    }
    MatrixXd out = axis == 0 ? MatrixXd(first.rows(), total) : MatrixXd(total, first.cols());
    Eigen::Index at = 0;
    for (const var& child : children) {
        const MatrixXd& m = child.pimpl->m_value;
        if (axis == 0)
            out.middleCols(at, m.cols()) = m;
        else
            out.middleRows(at, m.rows()) = m;
        at += axis == 0 ? m.cols() : m.rows();
    }
    return out;
}

// A vector of either orientation yields a 1x1 element, a matrix yields a whole row, so two
// subscripts in turn reach one matrix element. Negative indices are refused, not counted from the
// end.
MatrixXd subscriptValue(const MatrixXd& a, int index)
{
    if (isScalar(a))
        throw std::invalid_argument("Cannot index a scalar");
    const Eigen::Index i = index;
    if (isVector(a)) {
        if (i < 0 || i >= a.size())
            throw std::invalid_argument("Cannot index, index out of range");
        return MatrixXd::Constant(1, 1, a.rows() == 1 ? a(0, i) : a(i, 0));
    }
    if (isMatrix(a)) {
        if (i < 0 || i >= a.rows())
            throw std::invalid_argument("Cannot index, index out of range");
        return a.row(i);
    }
    throw std::exception();
}

// p holds keep probabilities by position; extra ones are ignored. Kept elements are scaled by 1 /
// p to hold the expected result near x. With x = 4 and p = 0.5, a draw of 0.3 gives 8 and a draw
// of 0.7 gives 0. The result is a 1xn row whatever the shape of x.
MatrixXd dropoutValue(impl& node, const MatrixXd& x, const MatrixXd& p)
{
    const Eigen::Index n = x.size();
    if (p.size() < n)
        throw std::invalid_argument("Cannot dropout, too few keep probabilities");
    MatrixXd mask = MatrixXd::Zero(1, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        // The draw lies in [0, 1], and the leading 2.0 keeps the product out of int range limits.
        // The comparison below is strict, so p = 0 never passes and is never divided by.
        const double r = std::fabs(2.0 * std::rand() / RAND_MAX - 1.0);
        if (p(j) > r)
            mask(0, j) = 1.0 / p(j);
    }
    node.m_mask = mask;
    MatrixXd out(1, n);
    for (Eigen::Index j = 0; j < n; ++j)
        out(0, j) = x(j) * mask(0, j);
    return out;
}

MatrixXd inverseValue(const MatrixXd& a)
{
    if (a.rows() != a.cols())
        throw std::invalid_argument("Cannot inverse, matrix not square");
    return a.partialPivLu().inverse();
}

MatrixXd dotValue(const MatrixXd& a, const MatrixXd& b)
{
    if (a.cols() != b.rows())
        throw std::invalid_argument("Cannot dot, shape not match");
    return a * b;
}

// Only element (0,0) of the exponent counts, and it applies to the whole base: [2 3] with exponent
// [2 5] gives [4 9].
MatrixXd powValue(const MatrixXd& a, const MatrixXd& b)
{
    if (b.size() == 0)
        throw std::invalid_argument("Cannot pow, exponent is empty");
    const double s = b(0, 0);
    return eachElement(a, [s](double x) { return std::pow(x, s); });
}

// The sum runs over the whole matrix, not per row. The row [0, ln 3] has exponentials 1 and 3 and
// gives [0.25, 0.75].
MatrixXd softmaxValue(const MatrixXd& a)
{
    MatrixXd e = eachElement(a, [](double x) { return std::exp(x); });
    return e / e.sum();
}

// For single rows this is the 1x1 sum of -a * log(b): a = [0 1] and b = [0.5 0.25] give
// -log(0.25), about 1.386. With more rows, entry (i, j) pairs row i of b with row j of a.
MatrixXd crossEntropyValue(const MatrixXd& a, const MatrixXd& b)
{
    if (a.cols() != b.cols())
        throw std::invalid_argument("Cannot cross_entropy, shape not match");
    MatrixXd logs = eachElement(b, [](double x) { return -std::log(x); });
    return logs * a.transpose();
}

MatrixXd unaryValue(op_type op, const MatrixXd& a)
{
    switch (op) {
    case op_type::exp: return eachElement(a, [](double x) { return std::exp(x); });
    case op_type::log: return eachElement(a, [](double x) { return std::log(x); });
    case op_type::sin: return eachElement(a, [](double x) { return std::sin(x); });
    case op_type::cos: return eachElement(a, [](double x) { return std::cos(x); });
    case op_type::tan: return eachElement(a, [](double x) { return std::tan(x); });
    case op_type::asin: return eachElement(a, [](double x) { return std::asin(x); });
    case op_type::acos: return eachElement(a, [](double x) { return std::acos(x); });
    case op_type::atan: return eachElement(a, [](double x) { return std::atan(x); });
    case op_type::sigmoid: return eachElement(a, [](double x) { return 1.0 / (1.0 + std::exp(-1.0 * x)); });
    case op_type::inverse: return inverseValue(a);
    case op_type::transpose: return a.transpose();
    case op_type::sum: return MatrixXd::Constant(1, 1, a.sum());
    case op_type::softmax: return softmaxValue(a);
    default: throw std::exception();
    }
}

MatrixXd binaryValue(op_type op, const MatrixXd& a, const MatrixXd& b)
{
    switch (op) {
    case op_type::plus: return elementWise(a, b, [](double x, double y) { return x + y; });
    case op_type::minus: return elementWise(a, b, [](double x, double y) { return x - y; });
    case op_type::multiply: return elementWise(a, b, [](double x, double y) { return x * y; });
    case op_type::divide: return elementWise(a, b, [](double x, double y) { return x / y; });
    case op_type::pow: return powValue(a, b);
    case op_type::dot: return dotValue(a, b);
    case op_type::cross_entropy: return crossEntropyValue(a, b);
    default: throw std::exception();
    }
}

// A new two-operand operation must be listed here as well as in binaryValue, or evaluateNode would
// send it to unaryValue, which throws for it.
std::size_t operandCount(op_type op)
{
    switch (op) {
    case op_type::plus:
    case op_type::minus:
    case op_type::multiply:
    case op_type::divide:
    case op_type::pow:
    case op_type::dot:
    case op_type::cross_entropy:
    case op_type::dropout:
        return 2;
    default:
        return 1;
    }
}

const MatrixXd& childValue(const impl& node, std::size_t i)
{
    if (node.m_children.size() <= i)
        throw std::invalid_argument("Cannot evaluate, operand missing");
    return node.m_children[i].pimpl->m_value;
}

MatrixXd evaluateNode(impl& node)
{
    const op_type op = node.m_op;
    switch (op) {
    case op_type::none:
        throw std::invalid_argument("Cannot have a non-leaf contain none-op.");
    case op_type::vqp:
    case op_type::qop_pmeasure:
    case op_type::vqp_real_chip:
    case op_type::qop_pmeasure_real_chip:
        return node.machine_value();
    case op_type::stack: {
        auto* stacked = dynamic_cast<impl_stack*>(&node);
        if (!stacked)
            throw std::invalid_argument("stack node without axis");
        return stackValues(node.m_children, stacked->m_axis);
    }
    case op_type::subscript: {
        auto* indexed = dynamic_cast<impl_subscript*>(&node);
        if (!indexed)
            throw std::invalid_argument("subscript node without index");
        return subscriptValue(childValue(node, 0), indexed->m_index);
    }
    case op_type::dropout:
        return dropoutValue(node, childValue(node, 0), childValue(node, 1));
    default:
        break;
    }
    // A cast can put a number outside the enumerators into op_type. Checking it before any operand
    // is read reports the bad code even when the node has no children.
    const int code = static_cast<int>(op);
    if (code < 0 || code > static_cast<int>(op_type::none))
        throw std::exception();
    if (operandCount(op) == 2)
        return binaryValue(op, childValue(node, 0), childValue(node, 1));
    return unaryValue(op, childValue(node, 0));
}

} // namespace

// m_value stays as it was, though a dropout node still replaces its m_mask. A leaf made from a
// value throws.
MatrixXd var::_eval() { return evaluateNode(*pimpl); }

// ---------------------------------------------------------------- whole graphs

namespace {

using NodeSet = std::unordered_set<const impl*>;

// Operation nodes of the root's expression, every one once, children first.
std::vector<impl*> postOrder(impl* root)
{
    // A depth-first walk with its own stack, so a long chain does not use up call frames. Each
    // entry pairs a node with the index of its next child. For a + a * b the order is the product,
    // then the sum; the second visit to a finds it in done.
    std::vector<impl*> order;
    NodeSet done;
    std::vector<std::pair<impl*, std::size_t>> stack{{root, 0}};
    done.insert(root);
    while (!stack.empty()) {
        // Both names refer into the vector, whose storage emplace_back may move, so next is
        // advanced before the push and neither is used after it.
        auto& [node, next] = stack.back();
        if (next < node->m_children.size()) {
            impl* child = node->m_children[next++].pimpl.get();
            if (done.insert(child).second)
                stack.emplace_back(child, 0);
            continue;
        }
        // A node without children counts as a leaf whatever its operation code, and its stored
        // value is taken as given.
        if (!node->m_children.empty())
            order.push_back(node);
        stack.pop_back();
    }
    return order;
}

// Its size is the number of reports a node waits for in evaluate_from_leaves. For x * x that is 1,
// because x reports once; counting both entries would leave the product waiting.
std::vector<const impl*> distinctChildren(const impl& node)
{
    std::vector<const impl*> out;
    for (const var& child : node.m_children) {
        const impl* p = child.pimpl.get();
        bool repeated = false;
        for (const impl* q : out)
            repeated = repeated || q == p;
        if (!repeated)
            out.push_back(p);
    }
    return out;
}

} // namespace

void var::evaluate_subtree()
{
    for (impl* node : postOrder(pimpl.get()))
        node->m_value = evaluateNode(*node);
}

expression::expression(var root) : m_root(std::move(root)) {}

std::vector<var> expression::collect_leaves() const
{
    std::vector<var> leaves;
    std::deque<var> pending{m_root};
    while (!pending.empty()) {
        // The reference survives the insertion, since growing a deque at its end moves no
        // elements, but it ends with pop_front.
        const var& front = pending.front();
        if (front.pimpl->m_children.empty())
            leaves.push_back(front);
        else
            pending.insert(pending.end(), front.pimpl->m_children.begin(), front.pimpl->m_children.end());
        pending.pop_front();
    }
    return leaves;
}

// Kahn's algorithm over distinct nodes: a node runs once, after every one of its
// distinct inputs is current. A node is reached through the live parent links of
// the nodes that ran, and through the children lists of the root's expression
// (which also hold nodes built without links). A node with an input that never
// becomes current does not run.
MatrixXd expression::evaluate_from_leaves(const std::vector<var>& leaves) const
{
    std::unordered_map<const impl*, std::vector<impl*>> users;
    for (impl* node : postOrder(m_root.pimpl.get()))
        for (const impl* input : distinctChildren(*node))
            users[input].push_back(node);

    std::unordered_map<const impl*, std::size_t> waiting;
    // Owns the parents locked below until the method returns, because ready and waiting keep only
    // raw pointers to them.
    std::vector<std::shared_ptr<impl>> reached;
    std::deque<impl*> ready;
    NodeSet started;
    for (const var& leaf : leaves)
        if (leaf.pimpl->m_children.empty() && started.insert(leaf.pimpl.get()).second)
            ready.push_back(leaf.pimpl.get());

    while (!ready.empty()) {
        impl* node = ready.front();
        ready.pop_front();
        std::vector<impl*> next;
        for (const auto& link : node->m_parents)
            if (auto parent = link.lock()) {
                next.push_back(parent.get());
                reached.push_back(std::move(parent));
            }
        auto found = users.find(node);
        if (found != users.end())
            next.insert(next.end(), found->second.begin(), found->second.end());
        // A user can be in next several times: x * x in the root's expression comes from two
        // parent links and one entry in users. It may be counted down only once.
        NodeSet notified;
        for (impl* user : next) {
            const std::vector<const impl*> inputs = distinctChildren(*user);
            bool isInput = false;
            for (const impl* input : inputs)
                isInput = isInput || input == node;
            // A link alone does not prove use, since a clone carries the links of its original.
            // Counting it could run the user before its real input is current.
            if (!isInput || !notified.insert(user).second)
                continue;
            // The first report sets the counter to the number of distinct inputs. For a + b it
            // drops from 2 to 1 after a and to 0 after b, when the sum runs; if b is not among the
            // leaves it stays at 1.
            auto slot = waiting.try_emplace(user, inputs.size()).first;
            if (--slot->second != 0)
                continue;
            user->m_value = evaluateNode(*user);
            ready.push_back(user);
        }
    }
    // If some input never became current, the root has not run and this is its earlier value.
    return m_root.pimpl->m_value;
}

MatrixXd expression::evaluate_recursive() const
{
    var root = m_root;
    root.evaluate_subtree();
    return root.pimpl->m_value;
}

namespace {

// The leaves of the root once each, in breadth-first order: the full path list of
// collect_leaves doubles with every level of shared operands (as in products of
// complex coefficients), and evaluation needs each leaf only once.
std::vector<var> distinctLeaves(const var& root)
{
    std::vector<var> leaves;
    std::deque<const var*> pending{&root};
    NodeSet seen{root.pimpl.get()};
    while (!pending.empty()) {
        const var* node = pending.front();
        pending.pop_front();
        if (node->pimpl->m_children.empty())
            leaves.push_back(*node);
        for (const var& child : node->pimpl->m_children)
            if (seen.insert(child.pimpl.get()).second)
                pending.push_back(&child);
    }
    return leaves;
}

} // namespace

// Starting from the leaves can also run live nodes outside the root's expression, so an error in
// one of those ends this call too. The recursive way stays within the expression.
MatrixXd eval(var root, bool from_leaves)
{
    expression expr(root);
    if (from_leaves)
        return expr.evaluate_from_leaves(distinctLeaves(root));
    return expr.evaluate_recursive();
}

} // namespace Variational

// ---------------------------------------------------------------- complex_var

complex_var::complex_var() : m_real(0.0), m_imag(0.0) {}

complex_var::complex_var(const Variational::var& re, const Variational::var& im) : m_real(re), m_imag(im) {}

complex_var operator*(const complex_var& a, const complex_var& b)
{
    using Variational::make_binary_node;
    using Variational::op_type;
    // This only builds six linked nodes; their values appear on evaluation. For (1 + 2i)(3 + 4i):
    // t1 = 6, t2 = 4, im = 10, t3 = 8, t4 = 3 and re = -5.
    Variational::var t1 = make_binary_node(op_type::multiply, a.imag(), b.real());
    Variational::var t2 = make_binary_node(op_type::multiply, a.real(), b.imag());
    Variational::var im = make_binary_node(op_type::plus, t2, t1);
    Variational::var t3 = make_binary_node(op_type::multiply, a.imag(), b.imag());
    Variational::var t4 = make_binary_node(op_type::multiply, a.real(), b.real());
    Variational::var re = make_binary_node(op_type::minus, t4, t3);
    return complex_var(re, im);
}

} // namespace Vessan
