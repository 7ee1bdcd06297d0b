// Python class var: handles of variational expression nodes. Matrices cross as
// copies; arithmetic builds new nodes over the operands' own nodes.
#include "bindings/Bindings.h"

#include <pybind11/eigen.h>
#include <pybind11/operators.h>

#include <Eigen/Core>

#include "Core/Variational/Expression/var.h"

namespace {

using Vessan::Variational::var;
// Any writeable float64 array of one or two dimensions, views included.
using MatrixView = Eigen::Ref<Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

// A matrix taken from anything NumPy turns into a float64 array of one or two
// dimensions (a float64 array only in the first matching pass); a vector is a column.
struct MatrixValue
{
    Eigen::MatrixXd value;
};

} // namespace

namespace pybind11 {
namespace detail {

// Reads the elements through the array's own strides: the NumPy copy routine
// that the generic matrix conversion calls is not offered by every NumPy.
template <>
struct type_caster<MatrixValue>
{
    PYBIND11_TYPE_CASTER(MatrixValue, make_caster<Eigen::MatrixXd>::name);

    bool load(handle src, bool convert)
    {
        if (!convert && !isinstance<array_t<double>>(src))
            return false;
        auto array = array_t<double, array::forcecast>::ensure(src);
        if (!array || array.ndim() < 1 || array.ndim() > 2)
            return false;
        const ssize_t rows = array.shape(0);
        const ssize_t columns = array.ndim() == 2 ? array.shape(1) : 1;
        const ssize_t rowStride = array.strides(0);
        const ssize_t columnStride = array.ndim() == 2 ? array.strides(1) : 0;
        const char* data = reinterpret_cast<const char*>(array.data());
        value.value.resize(rows, columns);
        for (ssize_t j = 0; j < columns; ++j)
            for (ssize_t i = 0; i < rows; ++i)
                value.value(i, j) = *reinterpret_cast<const double*>(data + i * rowStride + j * columnStride);
        return true;
    }

    static handle cast(const MatrixValue& src, return_value_policy policy, handle parent)
    {
        return make_caster<Eigen::MatrixXd>::cast(src.value, policy, parent);
    }
};

} // namespace detail
} // namespace pybind11

void declareVar(py::module_& m)
{
    py::class_<var>(m, "var", "A node of a variational expression: a scalar or matrix value, optionally\n"
                           "differentiable, combined with + - * / into new nodes.", py::module_local());
}

void bindVar(py::module_& m)
{
    declaredClass<var>(m, "var")
        .def(py::init<double>(), py::arg("x"), "var(x): a constant node holding the float x.")
        .def(py::init([](MatrixView value) { return var(Eigen::MatrixXd(value)); }), py::arg("matrix"),
             "var(matrix): a constant node holding a float64 array of one or two dimensions.")
        .def(py::init<double, bool>(), py::arg("x"), py::arg("differentiable"),
             "var(x, differentiable): a node holding x; a parameter when differentiable is True.")
        .def(py::init([](MatrixView value, bool differentiable) {
            return var(Eigen::MatrixXd(value), differentiable);
        }),
             py::arg("matrix"), py::arg("differentiable"),
             "var(matrix, differentiable): a matrix node; a parameter when differentiable is True.")
        .def("get_value", &var::get_value, "The node's value (NumPy matrix; 1 x 1 for a scalar).")
        .def(
            "set_value", [](var& v, const MatrixValue& matrix) { v.set_value(matrix.value); }, py::arg("matrix"),
            "set_value(matrix): a new value (array of one or two dimensions; a vector is a column).")
        .def("set_value", py::overload_cast<double>(&var::set_value), py::arg("x"),
             "set_value(x): a new scalar value (float).")
        .def("clone", &var::clone, "A new node with a copy of the value.")
        .def(py::self + py::self, py::arg("other"), "A node: the sum.")
        .def(py::self + double(), py::arg("other"), "A node: the sum.")
        .def(double() + py::self, py::arg("other"), "A node: the sum.")
        .def(py::self - py::self, py::arg("other"), "A node: the difference.")
        .def(py::self - double(), py::arg("other"), "A node: the difference.")
        .def(double() - py::self, py::arg("other"), "A node: the difference.")
        .def(py::self * py::self, py::arg("other"), "A node: the element-wise product.")
        .def(py::self * double(), py::arg("other"), "A node: the product.")
        .def(double() * py::self, py::arg("other"), "A node: the product.")
        .def(py::self / py::self, py::arg("other"), "A node: the quotient.")
        .def(py::self / double(), py::arg("other"), "A node: the quotient.")
        .def(double() / py::self, py::arg("other"), "A node: the quotient.")
        .def("__getitem__", &var::operator[], py::arg("index"), "v[i]: a node for element i of the value.")
        .def(py::self == py::self, py::arg("other"), "True when both are the same node.");
}
