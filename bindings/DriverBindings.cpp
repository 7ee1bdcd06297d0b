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

// Exposes the chemistry driver to Python as one stateful object. Setters and prepare_vqe store the
// machine, qubits and optimizer settings in the Zarnex instance, and the energy, optimisation and
// cloud-chip calls then work from that state, so the order of calls matters. Many members are
// bound directly; lambdas stand in where a None argument must be refused, a Python list must be
// filled in place, an index must be narrowed to int, or qubits must travel together with their
// machine. declareDriver has to run before bindDriver, which finds the class by name.
void declareDriver(py::module_& m)
{
    // No holder type is named, so pybind11 uses std::unique_ptr: the Python object owns the
    // driver, which is destroyed along with it.
    py::class_<Zarnex>(m, "Zarnex", "The chemistry driver, taken step by step.", py::module_local());
}

void bindDriver(py::module_& m)
{
    // Three names are registered twice, and in each pair the two forms differ by one argument:
    // prepare_vqe takes 6 or 5, getLossFuncValue 9 or 8, getExpectationValue 8 or 7. No argument
    // has a default, so the count alone picks the overload; giving the last argument of a longer
    // form a default would make both forms fit the shorter call, and the one registered first
    // would win. getQVec and the qvec getter both hand out z.machine with the qubits, but the
    // getter points at the driver's own vector, while the qvec setter replaces that vector and
    // leaves the machine as it is.
    declaredClass<Zarnex>(m, "Zarnex")
        .def(py::init<>(),
             "Zarnex(): the chemistry driver, taken step by step (set the machine type, then\n"
             "prepare_vqe, an ansatz on its qvec, and an optimizer over getLossFuncValue).")
        .def("getQVec", [](Zarnex& z, int count) { return OwnedQubits{z.getQVec(count), z.machine}; }, py::arg("n"),
             "getQVec(n): n qubits (int) of the driver's machine (QVec). Raises RuntimeError without a machine (call "
             "initMachine or prepare_vqe first).")
        .def("setQuantumMachineType", &Zarnex::setQuantumMachineType, py::arg("type"),
             "setQuantumMachineType(type): the QMachineType the next initMachine makes (CPU, CPU_SINGLE_THREAD, "
             "NOISE, Ostrel).")
        .def("initMachine", &Zarnex::initMachine,
             "Makes the machine of the set type, releasing earlier qubits. Raises RuntimeError for a type without a "
             "machine.")
        .def("setOptimizerType", &Zarnex::setOptimizerType, py::arg("name"),
             "setOptimizerType(name): optimizer of getOptimizedData by name (str), e.g. \"Nelder-Mead\", \"Powell\", "
             "\"L-BFGS-B\", \"SLSQP\", \"GAQPSO\".")
        .def("setOptimizerOption", &Zarnex::setOptimizerOption, py::arg("options"),
             "setOptimizerOption(options): extra optimizer settings (dict of str to str).")
        .def("setOptimizerIterNum", &Zarnex::setOptimizerIterNum, py::arg("n"),
             "setOptimizerIterNum(n): most optimizer iterations (int).")
        .def("setOptimizerFuncCallNum", &Zarnex::setOptimizerFuncCallNum, py::arg("n"),
             "setOptimizerFuncCallNum(n): most energy evaluations (int).")
        .def("setOptimizerXatol", &Zarnex::setOptimizerXatol, py::arg("x"),
             "setOptimizerXatol(x): parameter tolerance (float, radians).")
        .def("setOptimizerFatol", &Zarnex::setOptimizerFatol, py::arg("f"),
             "setOptimizerFatol(f): energy tolerance (float, Eh).")
        .def("prepare_vqe",
             py::overload_cast<QMachineType, MappingType, int, int, int, const Config&>(&Zarnex::prepare_vqe),
             py::arg("type"), py::arg("mapping"), py::arg("electrons"), py::arg("terms"), py::arg("qubits"),
             py::arg("config"),
             "prepare_vqe(type, mapping, electrons, terms, qubits[, config]): the machine of the\n"
             "QMachineType type, qubits (int) qubits in self.qvec and the Hartree-Fock state of\n"
             "electrons (int) under the MappingType mapping; terms (int) is the Hamiltonian's\n"
             "term count, at most 4^qubits. config (dict of str to str) gives the noise keys\n"
             "(noise_model, probability, gate_types, shots) a NOISE machine needs. Writes\n"
             "optimized_result.dat in the working directory and sets the OpenMP thread count\n"
             "to 1. Raises RuntimeError for negative counts, more terms than 4^qubits, a GPU\n"
             "machine (not built) or a NOISE machine without config.")
        .def("prepare_vqe", py::overload_cast<QMachineType, MappingType, int, int, int>(&Zarnex::prepare_vqe),
             py::arg("type"), py::arg("mapping"), py::arg("electrons"), py::arg("terms"), py::arg("qubits"),
             "prepare_vqe(type, mapping, electrons, terms, qubits): the same without noise keys.")
        .def("setPauliGroup", &Zarnex::setPauliGroup, py::arg("mode"),
             "setPauliGroup(mode): \"none\" (every term measured alone) or \"naive\" (terms that fit one\n"
             "measurement basis measured together). Raises RuntimeError for another mode.")
        .def(
            "getLossFuncValue",
            [](Zarnex& z, std::size_t index, std::vector<double> para, GradientList grad, std::size_t iter,
               std::size_t fcall, PauliOperator* hamiltonian, PauliGroupMap groups, QVec* qubits,
               AbstractAnsatz* ansatz) {
                // para and groups are converted copies of the Python arguments, so nothing the
                // driver does to them reaches the caller; grad is the one argument with a way
                // back. An empty grad asks for the energy alone. With a step of 1e-4, an energy of
                // -1.0 at para and -0.99998 with one parameter shifted gives that entry 0.00002 /
                // 0.0001 = 0.2. The index arrives unsigned, so a negative number is refused during
                // conversion, and it has to fit an int because the cast narrows it. ansatz is
                // passed on as it comes, a null pointer for None.
                auto loss = z.getLossFuncValue(static_cast<int>(index), para, grad.values, iter, fcall,
                                               required(hamiltonian, "the Hamiltonian"), groups,
                                               required(qubits, "the qubit vector"), ansatz);
                // The driver fills grad.values, a C++ vector, and this step carries the numbers to
                // the caller's Python list. It has to stand between the call and the return, which
                // is why the result waits in a local variable. If the driver or required throws,
                // it is skipped. Without it an optimizer written in Python would get the energy
                // but go on reading its old gradient.
                grad.writeBack();
                return loss;
            },
            py::arg("index"), py::arg("para"), py::arg("grad"), py::arg("iter"), py::arg("fcall"),
            py::arg("hamiltonian"), py::arg("groups"), py::arg("qubits"), py::arg("ansatz"),
            "getLossFuncValue(index, para, grad, iter, fcall, hamiltonian[, groups], qubits, ansatz):\n"
            "the energy (Eh) of the ansatz state with parameters para (list of float, radians)\n"
            "under the PauliOperator hamiltonian, for an optimizer's loss function. index (int)\n"
            "numbers the records, iter and fcall (int) are the optimizer's counts; a non-empty\n"
            "grad (list of float) is filled in place with the forward-difference gradient\n"
            "(step 1e-4). groups (measurement groups) measures group by group; without it\n"
            "every term is measured alone. Returns (record key, energy). Raises RuntimeError\n"
            "for None arguments.")
        .def(
            "getLossFuncValue",
            [](Zarnex& z, std::size_t index, std::vector<double> para, GradientList grad, std::size_t iter,
               std::size_t fcall, PauliOperator* hamiltonian, QVec* qubits, AbstractAnsatz* ansatz) {
                // The eight-argument form: no groups are passed, so another C++ overload of the
                // driver is chosen and every term is measured alone. The rest of the handling
                // matches the nine-argument form, and a change to one lambda normally belongs in
                // the other as well.
                auto loss = z.getLossFuncValue(static_cast<int>(index), para, grad.values, iter, fcall,
                                               required(hamiltonian, "the Hamiltonian"),
                                               required(qubits, "the qubit vector"), ansatz);
                // As in the grouped form, the gradient reaches the caller's list only here, after
                // the driver has returned normally.
                grad.writeBack();
                return loss;
            },
            py::arg("index"), py::arg("para"), py::arg("grad"), py::arg("iter"), py::arg("fcall"),
            py::arg("hamiltonian"), py::arg("qubits"), py::arg("ansatz"),
            "getLossFuncValue(index, para, grad, iter, fcall, hamiltonian[, groups], qubits, ansatz):\n"
            "the energy (Eh) of the ansatz state with parameters para (list of float, radians)\n"
            "under the PauliOperator hamiltonian, for an optimizer's loss function. index (int)\n"
            "numbers the records, iter and fcall (int) are the optimizer's counts; a non-empty\n"
            "grad (list of float) is filled in place with the forward-difference gradient\n"
            "(step 1e-4). groups (measurement groups) measures group by group; without it\n"
            "every term is measured alone. Returns (record key, energy). Raises RuntimeError\n"
            "for None arguments.")
        .def(
            "getExpectationValue",
            [](Zarnex& z, std::size_t a, std::size_t b, std::size_t c, QVec* qubits, PauliHamiltonian hamiltonian,
               std::vector<double> para, AbstractAnsatz* ansatz, bool total) {
                // The Hamiltonian here is a plain term list taken by value, not a PauliOperator
                // pointer, so there is no None check for it; None fails the list conversion and
                // ends as a TypeError, while a None qubit vector gives the RuntimeError from
                // required. Each coefficient weights the expectation of its term: a single Z term
                // with coefficient 0.5, on a state where that qubit is 1, gives 0.5 * -1 = -0.5.
                // total has no default and must be given to reach this form.
                return z.getExpectationValue(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                                             required(qubits, "the qubit vector"), hamiltonian, para, ansatz, total);
            },
            py::arg("a"), py::arg("b"), py::arg("c"), py::arg("qubits"), py::arg("hamiltonian"), py::arg("para"),
            py::arg("ansatz"), py::arg("total"),
            "getExpectationValue(a, b, c, qubits, hamiltonian, para, ansatz[, total]): the energy\n"
            "(Eh) of the ansatz state with parameters para (radians) under a term list\n"
            "(hamiltonian, [(term dict, coefficient)]) or measurement groups; a, b and c (int)\n"
            "are not read. With total True the machine's own Hamiltonian expectation is used\n"
            "(shots on a NOISE machine). Raises RuntimeError for a None qubit vector.")
        .def(
            "getExpectationValue",
            [](Zarnex& z, std::size_t a, std::size_t b, std::size_t c, QVec* qubits, PauliGroupMap groups,
               std::vector<double> para, AbstractAnsatz* ansatz) {
                // The form for measurement groups. Its Python keyword is still hamiltonian,
                // although the C++ parameter is groups, so renaming the keyword would break
                // callers that pass it by name. There is no total flag here, and the driver is
                // called without one.
                return z.getExpectationValue(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                                             required(qubits, "the qubit vector"), groups, para, ansatz);
            },
            py::arg("a"), py::arg("b"), py::arg("c"), py::arg("qubits"), py::arg("hamiltonian"), py::arg("para"),
            py::arg("ansatz"),
            "getExpectationValue(a, b, c, qubits, hamiltonian, para, ansatz[, total]): the energy\n"
            "(Eh) of the ansatz state with parameters para (radians) under a term list\n"
            "(hamiltonian, [(term dict, coefficient)]) or measurement groups; a, b and c (int)\n"
            "are not read. With total True the machine's own Hamiltonian expectation is used\n"
            "(shots on a NOISE machine). Raises RuntimeError for a None qubit vector.")
        .def("getOptimizedData",
             [](Zarnex& z, std::size_t index, std::vector<double> para, PauliOperator* hamiltonian, QVec* qubits,
                AbstractAnsatz* ansatz) {
                 // Each optimisation from Python is a run of its own.
                 z.startRunClock();
                 // The optimizer's type, limits and tolerances are not arguments; they are read
                 // from the driver, so the setOptimizer calls must come first. para is a copy, so
                 // the caller's list keeps the initial parameters and the optimum is found only in
                 // the returned result. The clock above is restarted before the arguments are
                 // checked, so a call refused for None has already reset it.
                 return z.getOptimizedData(static_cast<int>(index), para, required(hamiltonian, "the Hamiltonian"),
                                           required(qubits, "the qubit vector"), ansatz);
             },
             py::arg("index"), py::arg("para"), py::arg("hamiltonian"), py::arg("qubits"), py::arg("ansatz"),
             "getOptimizedData(index, para, hamiltonian, qubits, ansatz): runs the set optimizer\n"
             "on the energy from the initial parameters para (list of float, radians); index (int)\n"
             "numbers the records. Returns a QOptimizationResult (fun_val in Eh). Raises\n"
             "RuntimeError for None arguments or a failed run.")
        .def("get_energy_history", &Zarnex::get_energy_history,
             "Energies (Eh) of the evaluations of the last getOptimizedData, in order (list of float).")
        .def("get_energy_by_wait",
             [](Zarnex& z, PauliOperator* hamiltonian, const std::string& task_id) {
                 // Taking the operator by pointer lets None through the conversion, so that
                 // required can name the argument in its message; a reference parameter would give
                 // pybind11's general TypeError instead. The operator should be the one given to
                 // submit_chip_task, because the task returns only outcome probabilities and the
                 // coefficients that turn them into an energy come from here.
                 return z.get_energy_by_wait(required(hamiltonian, "the Hamiltonian"), task_id);
             },
             py::arg("hamiltonian"), py::arg("task_id"),
             "get_energy_by_wait(hamiltonian, task_id): waits for a cloud-chip task (str) and returns\n"
             "the energy (Eh) from its outcome probabilities. Raises RuntimeError without a\n"
             "machine or when the service reports an error.")
        .def("set_shots", [](Zarnex& z, int shots) { z.set_shots(shots); }, py::arg("n"),
             "set_shots(n): shots per measurement (int, 1 to 65535). Raises RuntimeError out of range.")
        .def("setRealChip", &Zarnex::setRealChip, py::arg("chip_mode"), py::arg("chip_id"), py::arg("amend"),
             py::arg("mapping"), py::arg("circuit_opt"), py::arg("log"), py::arg("wait"),
             "setRealChip(chip_mode, chip_id, amend, mapping, circuit_opt, log, wait): cloud-chip\n"
             "settings; chip_mode \"wait\", \"submit\", \"query\" or \"none\"; chip_id (str); amend,\n"
             "mapping (must be True), circuit_opt and log (bool: HTTP traffic to stderr, key\n"
             "masked); wait (int, most result polls, 2 s apart, >= 0). Raises RuntimeError for bad values.")
        .def("submit_chip_task",
             [](Zarnex& z, AbstractAnsatz* ansatz, PauliOperator* hamiltonian, std::vector<double> para) {
                 // The returned id is what get_energy_by_wait takes as task_id. Constant terms
                 // need no measurement, so an operator of five terms, one of them constant, makes
                 // a batch of four programs. Only the operator is checked for None; the ansatz
                 // pointer goes to the driver unchecked.
                 return z.submit_chip_task(ansatz, required(hamiltonian, "the Hamiltonian"), para);
             },
             py::arg("ansatz"), py::arg("hamiltonian"), py::arg("para"),
             "submit_chip_task(ansatz, hamiltonian, para): sends one measurement program per\n"
             "non-constant Hamiltonian term as one batch task to the cloud chip; returns the task id (str).")
        .def("init_cloud_machine", &Zarnex::init_cloud_machine, py::arg("api_key"), py::arg("url"),
             "init_cloud_machine(api_key, url): re-connects the driver's cloud machine with the key and base address\n"
             "(https; plain http only to a loopback address); returns True. Raises RuntimeError without a machine.")
        .def("setOstrelMachineUrl", &Zarnex::setOstrelMachineUrl, py::arg("url"),
             "setOstrelMachineUrl(url): base address (str) of the cloud service for the next initMachine.")
        .def("setOstrelMachineApiKey", &Zarnex::setOstrelMachineApiKey, py::arg("key"),
             "setOstrelMachineApiKey(key): API key (str) of the cloud service; never written anywhere.")
        .def_property(
            "qvec", [](Zarnex& z) { return DriverQubits{&z.qvec, z.machine}; },
            [](Zarnex& z, const QVec& qubits) { z.qvec = qubits; },
                "The qubits prepare_vqe allocated (QVec); assignable.");
}
