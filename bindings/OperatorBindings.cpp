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

// pybind11 tries overloads in the order they are registered, first without and then with implicit
// conversions. A Python float takes the double constructor and a complex number the Complex one;
// an int such as 2 also ends up as 2.0 in the double form, because that one is registered ahead.
// Keep this order when adding constructors.
void bindFermionOperator(py::module_& m)
{
    // Methods are added to the class that declareOperators put into m under this same name, so the
    // two strings have to agree.
    auto cls = declaredClass<FermionOperator>(m, "FermionOperator");
    cls.def(py::init<>(), "The zero operator (no terms).")
        .def(py::init<double>(), py::arg("x"), "The constant operator x (float): x times the identity.")
        .def(py::init<const Complex&>(), py::arg("c"),
             "The constant operator c, a complex number, times the identity.")
        .def(py::init<const std::string&, const Complex&>(), py::arg("term"), py::arg("c"),
             "(term, c): one term with coefficient c. Fermion terms \"1+ 0\" (orbital index, + for\n"
             "creation), Pauli terms \"Z0 X1\" (Pauli letter and qubit index).")
        .def(py::init<const std::map<std::string, Complex>&>(), py::arg("terms"),
             "A sum of terms from a dict {term: coefficient}.")
        .def("normal_ordered", &FermionOperator::normal_ordered,
             "The operator in normal order (creation operators left, higher indices first).")
        .def("error_threshold", &FermionOperator::error_threshold,
             "Magnitude below which coefficients count as zero (float).")
        .def("data", &FermionOperator::data,
             "The terms as a list of ((term, key text), coefficient).");
    // The helper hands the class back, which lets the chain go on behind it. Complex is the scalar
    // type of the arithmetic, the same type the constructors take as coefficient. __str__ and
    // to_string share one C++ method, so print(op) and op.to_string() give the same text.
    defOperatorArithmetic<FermionOperator, Complex>(cls)
        .def("__str__", &FermionOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces.")
        .def("is_empty", &FermionOperator::is_empty,
             "True when the operator has no terms.")
        .def("set_error_threshold", &FermionOperator::set_error_threshold, py::arg("x"),
             "set_error_threshold(x): magnitude below which coefficients count as zero (float).")
        .def("to_string", &FermionOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces (str).");
}

// There is no double constructor here: a float such as 1.5 reaches the Complex one by conversion
// and becomes 1.5 + 0i.
void bindPauliOperator(py::module_& m)
{
    auto cls = declaredClass<PauliOperator>(m, "PauliOperator");
    // The dict form is copied into a std::map first, so terms arrive sorted by their text and not
    // in the dict's own order: "Z10" comes before "Z2".
    cls.def(py::init<>(), "The zero operator (no terms).")
        .def(py::init<const Complex&>(), py::arg("c"),
             "The constant operator c, a complex number, times the identity.")
        .def(py::init<const std::string&, const Complex&>(), py::arg("term"), py::arg("c"),
             "(term, c): one term with coefficient c. Fermion terms \"1+ 0\" (orbital index, + for\n"
             "creation), Pauli terms \"Z0 X1\" (Pauli letter and qubit index).")
        .def(py::init<const std::map<std::string, Complex>&>(), py::arg("terms"),
             "A sum of terms from a dict {term: coefficient}.")
        .def("dagger", &PauliOperator::dagger,
             "The Hermitian conjugate.")
        .def("data", &PauliOperator::data,
             "The terms as a list of ((term, key text), coefficient).")
        .def("error_threshold", &PauliOperator::error_threshold,
             "Magnitude below which coefficients count as zero (float).");
    // In to_hamiltonian the flag is the lambda's own copy, so its address is valid just for the
    // duration of the call. A Python caller recognises failure by the empty list.
    defOperatorArithmetic<PauliOperator, Complex>(cls)
        .def("__str__", &PauliOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces.")
        .def("to_hamiltonian",
             [](const PauliOperator& op, bool ok) {
                 // The flag only receives the outcome, which Python does not see.
                 return op.to_hamiltonian(&ok);
             },
             py::arg("flag"),
             "to_hamiltonian(flag): the real term list [(term dict, coefficient)]; flag (bool) is\n"
             "not read back. Empty when a coefficient is not real.")
        .def("get_max_index", &PauliOperator::get_max_index,
             "Largest qubit index named by a term (int).")
        .def("is_empty", &PauliOperator::is_empty,
             "True when the operator has no terms.")
        .def("is_all_pauli_z_or_i", &PauliOperator::is_all_pauli_z_or_i,
             "True when every term holds only Z and identity factors.")
        .def("set_error_threshold", &PauliOperator::set_error_threshold, py::arg("x"),
             "set_error_threshold(x): magnitude below which coefficients count as zero (float).")
        .def("remap_qubit_index",
             [](const PauliOperator& op, std::map<std::size_t, std::size_t> mapping) {
                 // The map is a copy built from the Python dict, so the caller's dict stays as it
                 // was. A negative index does not convert to std::size_t and raises TypeError
                 // before this line is reached.
                 return op.remap_qubit_index(mapping);
             },
             py::arg("mapping"),
             "remap_qubit_index(mapping): the operator with qubit i renamed mapping[i] (dict of int to int).")
        .def("to_string", &PauliOperator::to_string,
             "The terms, one \"key : coefficient\" per line inside braces (str).");
}

} // namespace

// Creates the Python types without methods. pybind11 writes a method's signature text when the
// method is defined, and a type not registered by then shows up under its C++ name; hence the
// split into a declare and a bind step.
void declareOperators(py::module_& m)
{
    // module_local keeps the registration inside this extension module, so another module that
    // binds the same C++ type does not clash with it on import. The temporary class_ object may
    // go, since m holds the type.
    py::class_<FermionOperator>(m, "FermionOperator",
                                "A sum of fermionic terms (ladder-operator strings), complex coefficients.",
                                py::module_local());
    py::class_<PauliOperator>(m, "PauliOperator",
                              "A sum of Pauli strings with complex coefficients (a qubit operator).",
                              py::module_local());
    // These two calls make the variational types known as well, so that one call to
    // declareOperators covers what bindOperators needs.
    declareVarOperators(m);
    declareVar(m);
}

// Has to run after declareOperators, because each of the four binders extends a type that was
// declared there.
void bindOperators(py::module_& m)
{
    bindFermionOperator(m);
    bindPauliOperator(m);
    bindVarOperators(m);
    bindVar(m);
}
