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

// Copying a var copies the handle and not the node, so the coefficient keeps following the
// caller's variable. With v at 0.3 the coefficient is 0.3 + 0i; after v.set_value(0.5) its real
// part reads 0.5.
complex_var realCoefficient(const var& re)
{
    // The zero is created anew on each call, so two coefficients do not share an imaginary node.
    // It is made without the differentiable flag and is therefore a constant, not a parameter.
    return complex_var(re, var(0.0));
}

// Two constructors take a term and a coefficient. The complex_var form is registered first and
// tried first; the form for a plain var follows and supplies the imaginary part itself. A dict has
// no such second form, so its values must convert to complex_var.
void bindVarFermionOperator(py::module_& m)
{
    // The type must already exist in m, which declareVarOperators sees to.
    auto cls = declaredClass<VarFermionOperator>(m, "VarFermionOperator");
    cls.def(py::init<>(), "The zero operator (no terms).")
        .def(py::init<double>(), py::arg("x"), "The constant operator x (float): x times the identity.")
        .def(py::init<const complex_var&>(), py::arg("c"),
             "The constant operator c, a complex variational expression (complex_var), times the identity.")
        .def(py::init<const std::string&, const complex_var&>(), py::arg("term"), py::arg("c"),
             "(term, c): one term with coefficient c. Fermion terms \"1+ 0\" (orbital index, + for\n"
             "creation), Pauli terms \"Z0 X1\" (Pauli letter and qubit index).")
        .def(py::init([](const std::string& text, const var& v) {
            // Starts from an operator without terms and adds a single one, so the result holds
            // just the coefficient built from v. It is returned by value and pybind11 moves or
            // copies it into the new Python object.
            VarFermionOperator op;
            op.insertData(text, realCoefficient(v));
            return op;
        }),
             py::arg("term"), py::arg("v"),
             "(term, v): one term whose coefficient has the var v as its real part (later values of\n"
             "v reach the operator) and 0 as its imaginary part.")
        .def(py::init<const std::map<std::string, complex_var>&>(), py::arg("terms"),
             "A sum of terms from a dict {term: coefficient}.")
        .def("normal_ordered", &VarFermionOperator::normal_ordered,
             "The operator in normal order (creation operators left, higher indices first).")
        .def("data", &VarFermionOperator::data,
             "The terms as a list of ((term, key text), coefficient).");
    // The scalar type is complex_var here, where FermionOperator uses std::complex<double>, so
    // operands and coefficients stay expressions instead of being reduced to numbers.
    defOperatorArithmetic<VarFermionOperator, complex_var>(cls)
        .def("__str__", &VarFermionOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces.")
        .def("is_empty", &VarFermionOperator::is_empty,
             "True when the operator has no terms.")
        .def("set_error_threshold", &VarFermionOperator::set_error_threshold, py::arg("x"),
             "set_error_threshold(x): magnitude below which coefficients count as zero (float).")
        .def("error_threshold", &VarFermionOperator::error_threshold,
             "Magnitude below which coefficients count as zero (float).")
        .def("to_string", &VarFermionOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces (str).");
}

// Differs from the fermion class in how the constant is made, and offers dagger, to_hamiltonian
// and the qubit index methods in place of normal_ordered.
void bindVarPauliOperator(py::module_& m)
{
    auto cls = declaredClass<VarPauliOperator>(m, "VarPauliOperator");
    // The double form is a lambda that assembles the constant by hand, while the fermion class
    // binds a C++ constructor for it. Standing ahead of the complex_var form, it is the first to
    // be tried for a Python number.
    cls.def(py::init<>(), "The zero operator (no terms).")
        .def(py::init([](double x) {
            VarPauliOperator op;
            // Both nodes are new: x = 0.5 gives the coefficient 0.5 + 0i. Unlike the (term, v)
            // form, no var of the caller is tied to it, so it does not follow a later set_value on
            // some other variable.
            op.insertData("", complex_var(var(x), var(0.0)));
            return op;
        }),
             py::arg("x"), "The constant operator x (float): x times the identity.")
        .def(py::init<const complex_var&>(), py::arg("c"),
             "The constant operator c, a complex variational expression (complex_var), times the identity.")
        .def(py::init<const std::string&, const complex_var&>(), py::arg("term"), py::arg("c"),
             "(term, c): one term with coefficient c. Fermion terms \"1+ 0\" (orbital index, + for\n"
             "creation), Pauli terms \"Z0 X1\" (Pauli letter and qubit index).")
        .def(py::init([](const std::string& text, const var& v) {
            VarPauliOperator op;
            // The coefficient goes through realCoefficient so that v stays connected; passing v's
            // current number instead would freeze the term at that value.
            op.insertData(text, realCoefficient(v));
            return op;
        }),
             py::arg("term"), py::arg("v"),
             "(term, v): one term whose coefficient has the var v as its real part (later values of\n"
             "v reach the operator) and 0 as its imaginary part.")
        .def(py::init<const std::map<std::string, complex_var>&>(), py::arg("terms"),
             "A sum of terms from a dict {term: coefficient}.")
        .def("dagger", &VarPauliOperator::dagger,
             "The Hermitian conjugate.")
        .def("data", &VarPauliOperator::data,
             "The terms as a list of ((term, key text), coefficient).");
    // As with PauliOperator, the flag of to_hamiltonian is a copy local to the lambda: passing
    // True or False makes no difference to the caller's variable, and the returned list is the one
    // sign of success.
    defOperatorArithmetic<VarPauliOperator, complex_var>(cls)
        .def("__str__", &VarPauliOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces.")
        .def("to_hamiltonian",
             [](const VarPauliOperator& op, bool ok) {
                 // The flag only receives the outcome, which Python does not see.
                 return op.to_hamiltonian(&ok);
             },
             py::arg("flag"),
             "to_hamiltonian(flag): the real term list [(term dict, coefficient)]; flag (bool) is\n"
             "not read back. Empty when a coefficient is not real.")
        .def("get_max_index", &VarPauliOperator::get_max_index,
             "Largest qubit index named by a term (int).")
        .def("is_empty", &VarPauliOperator::is_empty,
             "True when the operator has no terms.")
        .def("is_all_pauli_z_or_i", &VarPauliOperator::is_all_pauli_z_or_i,
             "True when every term holds only Z and identity factors.")
        .def("set_error_threshold", &VarPauliOperator::set_error_threshold, py::arg("x"),
             "set_error_threshold(x): magnitude below which coefficients count as zero (float).")
        .def("error_threshold", &VarPauliOperator::error_threshold,
             "Magnitude below which coefficients count as zero (float).")
        .def("remap_qubit_index",
             [](const VarPauliOperator& op, std::map<std::size_t, std::size_t> mapping) {
                 // The lambda has no explicit return type, so the result leaves it by value and
                 // Python gets an operator object of its own, not a reference into op.
                 return op.remap_qubit_index(mapping);
             },
             py::arg("mapping"),
             "remap_qubit_index(mapping): the operator with qubit i renamed mapping[i] (dict of int to int).")
        .def("to_string", &VarPauliOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces (str).");
}

} // namespace

// Only type names and doc texts are registered, no signatures, so it does no harm that
// declareOperators calls this before declareVar.
void declareVarOperators(py::module_& m)
{
    // Both types are local to this extension module, like the plain operator types.
    py::class_<VarFermionOperator>(m, "VarFermionOperator",
                                   "A FermionOperator whose coefficients are variational expressions (var).",
                                   py::module_local());
    py::class_<VarPauliOperator>(m, "VarPauliOperator",
                                 "A PauliOperator whose coefficients are variational expressions (var).",
                                 py::module_local());
}

// Run this once var has been declared: the (term, v) constructors name var in their signatures,
// and the help text shows its Python name only if the type is registered by then.
void bindVarOperators(py::module_& m)
{
    bindVarFermionOperator(m);
    bindVarPauliOperator(m);
}
