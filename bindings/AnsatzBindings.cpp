// The ansatz kinds, circuits, qubit vectors, the ansatz interface and its factory.
#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include "Core/Variational/VariationalQuantumCircuit.h"
#include "ansatzs/AnsatzFactory.h"

namespace {

using Vessan::AbstractAnsatz;
using Vessan::AnsatzFactory;
using Vessan::AnsatzOptions;
using Vessan::AnsatzType;
using Vessan::QVec;

} // namespace

// Registers circuits and ansatz construction for Python in two passes. declareAnsatz puts the
// AnsatzType enum and five bare classes into the module; bindAnsatz later fetches four of those
// classes by name and gives them members. It has to run second, because declaredClass reads the
// class as a module attribute and the lookup raises AttributeError if it is not there. From
// Python, a QVec and an options dict go into makeAnsatz, and the AbstractAnsatz that comes back is
// what the driver's methods take.
void declareAnsatz(py::module_& m)
{
    // export_values also places the values on the module itself, so a value can be reached with or
    // without the AnsatzType prefix.
    py::enum_<AnsatzType>(m, "AnsatzType", "Ansatz kinds: UCC, HardwareEfficient, SymmetryPreserved, UserDefine.",
                          py::arithmetic())
        .value("UCC", AnsatzType::UCC)
        .value("HardwareEfficient", AnsatzType::HardwareEfficient)
        .value("SymmetryPreserved", AnsatzType::SymmetryPreserved)
        .value("UserDefine", AnsatzType::UserDefine)
        .export_values();

    py::class_<Vessan::QCircuit>(m, "QCircuit", "A quantum circuit (built by the ansatz classes).", py::module_local());
    py::class_<Vessan::Variational::VariationalQuantumCircuit>(m, "VQC", "A variational quantum circuit.",
                                                               py::module_local());
    py::class_<QVec>(m, "QVec", "Qubits of a machine (from Zarnex.getQVec or Zarnex.qvec).", py::module_local());
    // Unlike the three classes above, this one and AnsatzFactory are not module_local, so pybind11
    // registers them for every extension module that shares its type registry, where a second
    // registration of the same C++ type is an error.
    py::class_<AbstractAnsatz>(m, "AbstractAnsatz", "An ansatz circuit with parameters (made by AnsatzFactory).");
    py::class_<AnsatzFactory>(m, "AnsatzFactory", "Makes ansatz circuits; call makeAnsatz on the class.");
}

void bindAnsatz(py::module_& m)
{
    declaredClass<Vessan::QCircuit>(m, "QCircuit").def(py::init<>(), "An empty circuit.");
    declaredClass<Vessan::Variational::VariationalQuantumCircuit>(m, "VQC")
        .def(py::init<>(), "An empty variational circuit.");
    declaredClass<AbstractAnsatz>(m, "AbstractAnsatz")
        .def("get_para_num", &AbstractAnsatz::getParaNum, "Number of parameters of the ansatz (int).");

    // The factory's operations are static: bound as methods, they are called on the
    // class, the kind (or name) standing in the place of self. A missing qubit
    // vector is refused before the factory sees it; the ansatz keeps the qubit
    // vector (and so the machine of its handles) alive.
    declaredClass<AnsatzFactory>(m, "AnsatzFactory")
        .def(py::init<>(), "A factory (its method is called on the class).")
        .def(
            "makeAnsatz",
            [](const AnsatzType& kind, const QVec* qubits, std::size_t electrons, AnsatzOptions options) {
                // The kind is argument 1 and the qubit vector argument 2, which is the 2 in
                // keep_alive<0, 2>; 0 is the returned ansatz. Adding a parameter before qubits
                // would tie the wrong object's lifetime.
                return AnsatzFactory::makeAnsatz(kind, required(qubits, "the qubit vector"), electrons,
                                                 std::move(options));
            },
            py::arg("qubits"), py::arg("electrons"), py::arg("options"),
            "makeAnsatz(kind, qubits, electrons, options): an ansatz (AbstractAnsatz) of the\n"
            "AnsatzType kind on the QVec qubits, for electrons (int) electrons in the\n"
            "Hartree-Fock reference. options (dict of str to str): UCC \"excited_level\" (\"S\",\n"
            "\"D\", \"SD\") and \"slices\"; HardwareEfficient \"layer_number\"; UserDefine \"circuit\",\n"
            "\"fermion\" or \"pauli\" and \"parameter_matrix\". Raises RuntimeError for a None\n"
            "qubit vector or bad options.", py::keep_alive<0, 2>())
        .def(
            "makeAnsatz",
            [](const std::string& name, const QVec* qubits, std::size_t electrons, AnsatzOptions options) {
                // Reached when the first argument is a str: it does not convert to AnsatzType, so
                // pybind11 passes over the overload above and tries this one.
                return AnsatzFactory::makeAnsatz(name, required(qubits, "the qubit vector"), electrons,
                                                 std::move(options));
            },
            py::arg("qubits"), py::arg("electrons"), py::arg("options"),
            "makeAnsatz(name, qubits, electrons, options): the same, the kind by its lower-case\n"
            "name \"ucc\", \"hardwareefficient\", \"symmetrypreserved\" or \"userdefine\".",
            py::keep_alive<0, 2>());
}
