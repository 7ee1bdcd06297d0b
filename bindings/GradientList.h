#pragma once
// Gradient lists between Python and native code. A gradient is filled in place
// by whoever computes it, so a list crossing the boundary is copied back:
// native values into the Python list a caller passed (GradientList), and the
// values a Python loss function wrote into its list into the optimizer's
// vector (PythonLoss).
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Components/Optimizer/AbstractOptimizer.h"

namespace py = pybind11;

// A List[float] argument that native code may fill: writeBack stores the values
// into the Python list the caller passed (other sequences are left alone).
struct GradientList
{
    std::vector<double> values;
    py::handle source;

    void writeBack() const
    {
        if (!PyList_Check(source.ptr()))
            return;
        auto list = py::reinterpret_borrow<py::list>(source);
        if (py::len(list) != values.size())
            return;
        for (std::size_t i = 0; i < values.size(); ++i)
            list[i] = values[i];
    }
};

// A Python callable as the optimizer's loss function. Copies share the callable;
// the last one releases it with the interpreter lock held.
class PythonLoss
{
public:
    explicit PythonLoss(py::function callable)
        : m_callable(new py::function(std::move(callable)), [](py::function* f) {
              py::gil_scoped_acquire acquire;
              delete f;
          })
    {
    }

    std::pair<std::string, double> operator()(const std::vector<double>& para, std::vector<double>& grad,
                                              std::size_t iter, std::size_t fcall) const
    {
        py::gil_scoped_acquire acquire;
        py::list gradient = py::cast(grad);
        py::object result = (*m_callable)(py::cast(para), gradient, iter, fcall);
        copyBack(gradient, grad);
        return result.cast<std::pair<std::string, double>>();
    }

private:
    // An optimizer that asks for a gradient reads what the callable stored in the list.
    static void copyBack(const py::list& gradient, std::vector<double>& grad)
    {
        if (grad.empty())
            return;
        if (py::len(gradient) != grad.size())
            throw py::value_error("the loss function changed the length of the gradient list: " +
                                  std::to_string(grad.size()) + " values expected, " +
                                  std::to_string(py::len(gradient)) + " found");
        for (std::size_t i = 0; i < grad.size(); ++i)
            grad[i] = gradient[i].cast<double>();
    }

    std::shared_ptr<py::function> m_callable;
};

// The loss-function argument of registerFunc: None (an empty function), a bound
// native function of the loss signature (called directly) or any other callable.
struct PyLossFunc
{
    Vessan::LossFunc func;
};

namespace pybind11 {
namespace detail {

template <>
struct type_caster<GradientList>
{
    PYBIND11_TYPE_CASTER(GradientList, make_caster<std::vector<double>>::name);

    bool load(handle src, bool convert)
    {
        make_caster<std::vector<double>> inner;
        if (!inner.load(src, convert))
            return false;
        value.values = cast_op<std::vector<double>&&>(std::move(inner));
        value.source = src;
        return true;
    }

    static handle cast(const GradientList& list, return_value_policy policy, handle parent)
    {
        return make_caster<std::vector<double>>::cast(list.values, policy, parent);
    }
};

template <>
struct type_caster<PyLossFunc>
{
    PYBIND11_TYPE_CASTER(PyLossFunc, make_caster<Vessan::LossFunc>::name);

    bool load(handle src, bool convert)
    {
        using NativeLoss = std::pair<std::string, double> (*)(const std::vector<double>&, std::vector<double>&,
                                                              std::size_t, std::size_t);
        make_caster<Vessan::LossFunc> inner;
        if (!inner.load(src, convert))
            return false;
        Vessan::LossFunc func = cast_op<Vessan::LossFunc&&>(std::move(inner));
        if (src.is_none() || func.target<NativeLoss>())
            value.func = std::move(func);
        else
            value.func = PythonLoss(reinterpret_borrow<function>(src));
        return true;
    }

    static handle cast(const PyLossFunc& loss, return_value_policy policy, handle parent)
    {
        return make_caster<Vessan::LossFunc>::cast(loss.func, policy, parent);
    }
};

} // namespace detail
} // namespace pybind11
