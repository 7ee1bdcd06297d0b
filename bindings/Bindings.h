#pragma once
// Registration steps of the module body, called by bindModule in a fixed order.
// A signature names a class by its Python name only when the class exists at the
// time the function is added, so every class and enum is declared first (in the
// module's attribute order) and receives its members in a second pass.
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace py = pybind11;

void bindModule(py::module_& m);
void bindModuleFunctions(py::module_& m);
void declareEnums(py::module_& m);
void declareAnsatz(py::module_& m);
void bindAnsatz(py::module_& m);
void declareDriver(py::module_& m);
void bindDriver(py::module_& m);
void declareOperatorLoading(py::module_& m);
void bindOperatorLoading(py::module_& m);
void declareMole(py::module_& m);
void bindMole(py::module_& m);
// Called by declareMole and bindMole, right after Mole.
void declareCCSD(py::module_& m);
void bindCCSD(py::module_& m);
void declareOperators(py::module_& m);
void bindOperators(py::module_& m);
void declareVarOperators(py::module_& m);
void bindVarOperators(py::module_& m);
void declareVar(py::module_& m);
void bindVar(py::module_& m);
void declareOptimizer(py::module_& m);
void bindOptimizer(py::module_& m);
void declareMapping(py::module_& m);
void bindMapping(py::module_& m);

// The class (or enum) a declare step registered under this name, to add members to.
template <class T>
py::class_<T> declaredClass(py::module_& m, const char* name)
{
    return py::class_<T>(m.attr(name));
}

// The object a pointer argument names; None arrives as a null pointer and is
// refused with a message naming the argument.
template <class T>
T& required(T* object, const char* what)
{
    if (!object)
        throw std::runtime_error(std::string(what) + " is None");
    return *object;
}

// In-place arithmetic of the operator classes: the left operand changes and a
// copy of it comes back as a new object.
template <class Op, class Class>
Class& defInPlaceArithmetic(Class& cls)
{
    cls.def("__iadd__", [](Op& left, const Op& right) -> Op { return left += right; }, py::is_operator(),
            py::arg("other"), "self += other: adds other in place.");
    cls.def("__isub__", [](Op& left, const Op& right) -> Op { return left -= right; }, py::is_operator(),
            py::arg("other"), "self -= other: subtracts other in place.");
    cls.def("__imul__", [](Op& left, const Op& right) -> Op { return left *= right; }, py::is_operator(),
            py::arg("other"), "self *= other: the operator product, in place.");
    return cls;
}

// Sums, differences and products of two operators and of an operator with a
// scalar on either side, then the in-place forms.
template <class Op, class Scalar, class Class>
Class& defOperatorArithmetic(Class& cls)
{
    cls.def(py::self + py::self, py::arg("other"), "Sum of two operators.")
        .def(py::self - py::self, py::arg("other"), "Difference of two operators.")
        .def(py::self * py::self, py::arg("other"), "The operator product.");
    defInPlaceArithmetic<Op>(cls);
    cls.def(py::self + Scalar(), py::arg("other"), "Adds a constant (times the identity).")
        .def(py::self * Scalar(), py::arg("other"), "Scales every coefficient.")
        .def(py::self - Scalar(), py::arg("other"), "Subtracts a constant (times the identity).");
    cls.def(Scalar() + py::self, py::arg("other"), "Adds a constant (times the identity).")
        .def(Scalar() * py::self, py::arg("other"), "Scales every coefficient.")
        .def(Scalar() - py::self, py::arg("other"), "A constant (times the identity) minus the operator.");
    return cls;
}
