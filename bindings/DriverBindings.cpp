// Python class Zarnex: the chemistry driver taken step by step.
#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include "algorithms/Zarnex.h"
#include "bindings/GradientList.h"
#include "bindings/MachineQubits.h"

namespace {

using Vessan::AbstractAnsatz;
using Vessan::MappingType;
using Vessan::PauliGroupMap;
using Vessan::PauliHamiltonian;
using Vessan::PauliOperator;
using Vessan::QMachineType;
using Vessan::QVec;
using Vessan::Zarnex;

using Config = std::map<std::string, std::string>;

} // namespace

void bindDriver(py::module_& m)
{
    py::class_<Zarnex>(m, "Zarnex", py::module_local())
        .def(py::init<>())
        .def("getQVec", [](Zarnex& z, int count) { return OwnedQubits{z.getQVec(count), z.machine}; })
        .def("setQuantumMachineType", &Zarnex::setQuantumMachineType)
        .def("initMachine", &Zarnex::initMachine)
        .def("setOptimizerType", &Zarnex::setOptimizerType)
        .def("setOptimizerOption", &Zarnex::setOptimizerOption)
        .def("setOptimizerIterNum", &Zarnex::setOptimizerIterNum)
        .def("setOptimizerFuncCallNum", &Zarnex::setOptimizerFuncCallNum)
        .def("setOptimizerXatol", &Zarnex::setOptimizerXatol)
        .def("setOptimizerFatol", &Zarnex::setOptimizerFatol)
        .def("prepare_vqe",
             py::overload_cast<QMachineType, MappingType, int, int, int, const Config&>(&Zarnex::prepare_vqe),
             "Zarnex::prepareVQE")
        .def("prepare_vqe", py::overload_cast<QMachineType, MappingType, int, int, int>(&Zarnex::prepare_vqe),
             "Zarnex::prepareVQE")
        .def("setPauliGroup", &Zarnex::setPauliGroup)
        .def(
            "getLossFuncValue",
            [](Zarnex& z, std::size_t index, std::vector<double> para, GradientList grad, std::size_t iter,
               std::size_t fcall, PauliOperator* hamiltonian, PauliGroupMap groups, QVec* qubits,
               AbstractAnsatz* ansatz) {
                auto loss = z.getLossFuncValue(static_cast<int>(index), para, grad.values, iter, fcall,
                                               required(hamiltonian, "the Hamiltonian"), groups,
                                               required(qubits, "the qubit vector"), ansatz);
                grad.writeBack();
                return loss;
            },
            "Zarnex::getLossFuncValue")
        .def(
            "getLossFuncValue",
            [](Zarnex& z, std::size_t index, std::vector<double> para, GradientList grad, std::size_t iter,
               std::size_t fcall, PauliOperator* hamiltonian, QVec* qubits, AbstractAnsatz* ansatz) {
                auto loss = z.getLossFuncValue(static_cast<int>(index), para, grad.values, iter, fcall,
                                               required(hamiltonian, "the Hamiltonian"),
                                               required(qubits, "the qubit vector"), ansatz);
                grad.writeBack();
                return loss;
            },
            "Zarnex::getLossFuncValue")
        .def(
            "getExpectationValue",
            [](Zarnex& z, std::size_t a, std::size_t b, std::size_t c, QVec* qubits, PauliHamiltonian hamiltonian,
               std::vector<double> para, AbstractAnsatz* ansatz, bool total) {
                return z.getExpectationValue(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                                             required(qubits, "the qubit vector"), hamiltonian, para, ansatz, total);
            },
            "Zarnex::getExpectationValue")
        .def(
            "getExpectationValue",
            [](Zarnex& z, std::size_t a, std::size_t b, std::size_t c, QVec* qubits, PauliGroupMap groups,
               std::vector<double> para, AbstractAnsatz* ansatz) {
                return z.getExpectationValue(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                                             required(qubits, "the qubit vector"), groups, para, ansatz);
            },
            "Zarnex::getExpectationValue")
        .def("getOptimizedData",
             [](Zarnex& z, std::size_t index, std::vector<double> para, PauliOperator* hamiltonian, QVec* qubits,
                AbstractAnsatz* ansatz) {
                 // Each optimisation from Python is a run of its own.
                 z.startRunClock();
                 return z.getOptimizedData(static_cast<int>(index), para, required(hamiltonian, "the Hamiltonian"),
                                           required(qubits, "the qubit vector"), ansatz);
             })
        .def("get_energy_history", &Zarnex::get_energy_history)
        .def("get_energy_by_wait",
             [](Zarnex& z, PauliOperator* hamiltonian, const std::string& task_id) {
                 return z.get_energy_by_wait(required(hamiltonian, "the Hamiltonian"), task_id);
             })
        .def("set_shots", [](Zarnex& z, int shots) { z.set_shots(shots); })
        .def("setRealChip", &Zarnex::setRealChip)
        .def("submit_chip_task",
             [](Zarnex& z, AbstractAnsatz* ansatz, PauliOperator* hamiltonian, std::vector<double> para) {
                 return z.submit_chip_task(ansatz, required(hamiltonian, "the Hamiltonian"), para);
             })
        .def("init_cloud_machine", &Zarnex::init_cloud_machine)
        .def("setOstrelMachineUrl", &Zarnex::setOstrelMachineUrl)
        .def("setOstrelMachineApiKey", &Zarnex::setOstrelMachineApiKey)
        .def_property(
            "qvec", [](Zarnex& z) { return DriverQubits{&z.qvec, z.machine}; },
            [](Zarnex& z, const QVec& qubits) { z.qvec = qubits; });
}
