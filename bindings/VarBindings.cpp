// Python class var: handles of variational expression nodes. Matrices cross as
// copies; arithmetic builds new nodes over the operands' own nodes.
#include "bindings/Bindings.h"

#include <pybind11/eigen.h>
#include <pybind11/operators.h>

#include <Eigen/Core>

#include "Core/Variational/var.h"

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

void bindVar(py::module_& m)
{
    py::class_<var>(m, "var", "quantum variational class", py::module_local())
        .def(py::init<double>())
        .def(py::init([](MatrixView value) { return var(Eigen::MatrixXd(value)); }))
        .def(py::init<double, bool>())
        .def(py::init([](MatrixView value, bool differentiable) {
            return var(Eigen::MatrixXd(value), differentiable);
        }))
        .def("get_value", &var::get_value)
        .def("set_value", [](var& v, const MatrixValue& matrix) { v.set_value(matrix.value); })
        .def("set_value", py::overload_cast<double>(&var::set_value))
        .def("clone", &var::clone)
        .def(py::self + py::self)
        .def(py::self + double())
        .def(double() + py::self)
        .def(py::self - py::self)
        .def(py::self - double())
        .def(double() - py::self)
        .def(py::self * py::self)
        .def(py::self * double())
        .def(double() * py::self)
        .def(py::self / py::self)
        .def(py::self / double())
        .def(double() / py::self)
        .def("__getitem__", &var::operator[])
        .def(py::self == py::self);
}
