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

void bindAnsatz(py::module_& m)
{
    py::enum_<AnsatzType>(m, "AnsatzType", py::arithmetic())
        .value("UCC", AnsatzType::UCC)
        .value("HardwareEfficient", AnsatzType::HardwareEfficient)
        .value("SymmetryPreserved", AnsatzType::SymmetryPreserved)
        .value("UserDefine", AnsatzType::UserDefine)
        .export_values();

    py::class_<Vessan::QCircuit>(m, "QCircuit", py::module_local()).def(py::init<>());
    py::class_<Vessan::Variational::VariationalQuantumCircuit>(m, "VQC", py::module_local()).def(py::init<>());
    py::class_<QVec>(m, "QVec", py::module_local());

    py::class_<AbstractAnsatz>(m, "AbstractAnsatz", "quantum AbstractAnsatz class")
        .def("get_para_num", &AbstractAnsatz::getParaNum);

    // The factory's operations are static: bound as methods, they are called on the
    // class. A missing qubit vector is refused before the factory sees it; the
    // ansatz keeps the qubit vector (and so the machine of its handles) alive.
    py::class_<AnsatzFactory>(m, "AnsatzFactory", "quantum AnsatzFactory class")
        .def(py::init<>())
        .def(
            "makeAnsatz",
            [](const AnsatzType& kind, const QVec* qubits, std::size_t electrons, AnsatzOptions options) {
                return AnsatzFactory::makeAnsatz(kind, required(qubits, "the qubit vector"), electrons,
                                                 std::move(options));
            },
            "Please input AnsatzType ", py::keep_alive<0, 2>())
        .def(
            "makeAnsatz",
            [](const std::string& name, const QVec* qubits, std::size_t electrons, AnsatzOptions options) {
                return AnsatzFactory::makeAnsatz(name, required(qubits, "the qubit vector"), electrons,
                                                 std::move(options));
            },
            py::keep_alive<0, 2>());
}
