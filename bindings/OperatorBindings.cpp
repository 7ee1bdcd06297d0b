// Python classes FermionOperator and PauliOperator (complex coefficients); the
// variational operators and var follow in their own files.
#include "bindings/Bindings.h"

#include <pybind11/complex.h>
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <complex>
#include <map>
#include <string>

#include "Components/Operator/FermionOperator.h"
#include "Components/Operator/PauliOperator.h"

namespace {

using Vessan::FermionOperator;
using Vessan::PauliOperator;
using Complex = std::complex<double>;

void bindFermionOperator(py::module_& m)
{
    py::class_<FermionOperator> cls(m, "FermionOperator", py::module_local());
    cls.def(py::init<>())
        .def(py::init<double>())
        .def(py::init<const Complex&>())
        .def(py::init<const std::string&, const Complex&>())
        .def(py::init<const std::map<std::string, Complex>&>())
        .def("normal_ordered", &FermionOperator::normal_ordered)
        .def("error_threshold", &FermionOperator::error_threshold)
        .def("data", &FermionOperator::data);
    defOperatorArithmetic<FermionOperator, Complex>(cls)
        .def("__str__", &FermionOperator::to_string)
        .def("is_empty", &FermionOperator::is_empty)
        .def("set_error_threshold", &FermionOperator::set_error_threshold)
        .def("to_string", &FermionOperator::to_string);
}

void bindPauliOperator(py::module_& m)
{
    py::class_<PauliOperator> cls(m, "PauliOperator", py::module_local());
    cls.def(py::init<>())
        .def(py::init<const Complex&>())
        .def(py::init<const std::string&, const Complex&>())
        .def(py::init<const std::map<std::string, Complex>&>())
        .def("dagger", &PauliOperator::dagger)
        .def("data", &PauliOperator::data)
        .def("error_threshold", &PauliOperator::error_threshold);
    defOperatorArithmetic<PauliOperator, Complex>(cls)
        .def("__str__", &PauliOperator::to_string)
        .def("to_hamiltonian",
             [](const PauliOperator& op, bool ok) {
                 // The flag only receives the outcome, which Python does not see.
                 return op.to_hamiltonian(&ok);
             })
        .def("get_max_index", &PauliOperator::get_max_index)
        .def("is_empty", &PauliOperator::is_empty)
        .def("is_all_pauli_z_or_i", &PauliOperator::is_all_pauli_z_or_i)
        .def("set_error_threshold", &PauliOperator::set_error_threshold)
        .def("remap_qubit_index",
             [](const PauliOperator& op, std::map<std::size_t, std::size_t> mapping) {
                 return op.remap_qubit_index(mapping);
             })
        .def("to_string", &PauliOperator::to_string);
}

} // namespace

void bindOperators(py::module_& m)
{
    bindFermionOperator(m);
    bindPauliOperator(m);
    bindVarOperators(m);
    bindVar(m);
}
