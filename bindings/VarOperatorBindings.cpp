// Python classes VarFermionOperator and VarPauliOperator: operators whose
// coefficients are variational expressions. A var argument becomes the real part
// of its coefficient (its own node, so later values reach the operator); the
// imaginary part is a new constant 0.
#include "bindings/Bindings.h"

#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <map>
#include <string>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"
#include "Components/Operator/VarOperators.h"

namespace {

using Vessan::complex_var;
using Vessan::VarFermionOperator;
using Vessan::VarPauliOperator;
using Vessan::Variational::var;

complex_var realCoefficient(const var& re)
{
    return complex_var(re, var(0.0));
}

void bindVarFermionOperator(py::module_& m)
{
    py::class_<VarFermionOperator> cls(m, "VarFermionOperator", py::module_local());
    cls.def(py::init<>())
        .def(py::init<double>())
        .def(py::init<const complex_var&>())
        .def(py::init<const std::string&, const complex_var&>())
        .def(py::init([](const std::string& text, const var& v) {
            VarFermionOperator op;
            op.insertData(text, realCoefficient(v));
            return op;
        }))
        .def(py::init<const std::map<std::string, complex_var>&>())
        .def("normal_ordered", &VarFermionOperator::normal_ordered)
        .def("data", &VarFermionOperator::data);
    defOperatorArithmetic<VarFermionOperator, complex_var>(cls)
        .def("__str__", &VarFermionOperator::to_string)
        .def("is_empty", &VarFermionOperator::is_empty)
        .def("set_error_threshold", &VarFermionOperator::set_error_threshold)
        .def("error_threshold", &VarFermionOperator::error_threshold)
        .def("to_string", &VarFermionOperator::to_string);
}

void bindVarPauliOperator(py::module_& m)
{
    py::class_<VarPauliOperator> cls(m, "VarPauliOperator", py::module_local());
    cls.def(py::init<>())
        .def(py::init([](double x) {
            VarPauliOperator op;
            op.insertData("", complex_var(var(x), var(0.0)));
            return op;
        }))
        .def(py::init<const complex_var&>())
        .def(py::init<const std::string&, const complex_var&>())
        .def(py::init([](const std::string& text, const var& v) {
            VarPauliOperator op;
            op.insertData(text, realCoefficient(v));
            return op;
        }))
        .def(py::init<const std::map<std::string, complex_var>&>())
        .def("dagger", &VarPauliOperator::dagger)
        .def("data", &VarPauliOperator::data);
    defOperatorArithmetic<VarPauliOperator, complex_var>(cls)
        .def("__str__", &VarPauliOperator::to_string)
        .def("to_hamiltonian",
             [](const VarPauliOperator& op, bool ok) {
                 // The flag only receives the outcome, which Python does not see.
                 return op.to_hamiltonian(&ok);
             })
        .def("get_max_index", &VarPauliOperator::get_max_index)
        .def("is_empty", &VarPauliOperator::is_empty)
        .def("is_all_pauli_z_or_i", &VarPauliOperator::is_all_pauli_z_or_i)
        .def("set_error_threshold", &VarPauliOperator::set_error_threshold)
        .def("error_threshold", &VarPauliOperator::error_threshold)
        .def("remap_qubit_index",
             [](const VarPauliOperator& op, std::map<std::size_t, std::size_t> mapping) {
                 return op.remap_qubit_index(mapping);
             })
        .def("to_string", &VarPauliOperator::to_string);
}

} // namespace

void bindVarOperators(py::module_& m)
{
    bindVarFermionOperator(m);
    bindVarPauliOperator(m);
}
