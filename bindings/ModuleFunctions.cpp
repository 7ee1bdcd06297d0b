/*
 * Registers the module-level functions: execute path, logging, running a configuration file, scan
 * geometries and the two operator loaders. Most forward straight to native code, while runConfig
 * carries an interrupt from its polling callback through a native exception back to a Python one.
 * The loaders are registered in two steps, and declareOperatorLoading has to come first, because
 * its placeholders would otherwise overwrite the finished functions.
 */
#include "bindings/Bindings.h"

#include <memory>

#include <pybind11/stl.h>

#include "Core/Foundation/ExecutePath.h"
#include "algorithms/Zarnex.h"
#include "utils/logger/LoggerHolder.h"
#include "utils/tools/OperatorText.h"
#include "utils/tools/PESGeometry.h"

namespace {

// The run computes without the interpreter's lock. Before each loss evaluation
// it takes the lock for a moment so that Python handles its signals; the
// exception a handler raises (KeyboardInterrupt for Ctrl-C) ends the run and
// reaches the caller.
void runConfig(const std::string& path)
{
    // Holds the Python exception between the callback that catches it and the handler that
    // rethrows it; empty means no signal handler has raised.
    std::unique_ptr<py::error_already_set> raised;
    auto interrupted = [&raised]() {
        // Once an exception is stored, further polls keep answering true without taking the lock
        // or running handlers again.
        if (raised)
            return true;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() == 0)
            return false;
        // Constructing the object takes the pending error out of the interpreter, so none stays
        // set while native code unwinds. It needs the lock taken above.
        raised = std::make_unique<py::error_already_set>();
        return true;
    };
    try {
        // Scoped to the try block on purpose: unwinding takes the lock back before a catch block
        // runs, and both handlers work with Python objects.
        py::gil_scoped_release release;
        Vessan::directly_run_config(path, interrupted);
    } catch (const Vessan::RunInterrupted&) {
        // Without a stored exception the interruption did not come from this callback, so it is
        // passed on unchanged.
        if (!raised)
            throw;
        py::error_already_set error = *raised;
        raised.reset();
        throw error;
    } catch (const Vessan::StatusNotRecorded& error) {
        // OSError picks its subclass from the errno (FileNotFoundError, PermissionError, ...).
        py::object raisedError = py::reinterpret_borrow<py::object>(PyExc_OSError)(error.code(), error.what(),
                                                                                    error.folder());
        // The type is read from the instance, as calling OSError may return a subclass: errno 2
        // gives FileNotFoundError. error_already_set then picks up the error set here.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raisedError.ptr())), raisedError.ptr());
        throw py::error_already_set();
    }
}

} // namespace

void bindModuleFunctions(py::module_& m)
{
    m.def("set_current_execute_path", &Vessan::set_current_execute_path, py::arg("path"),
          "Sets the folder searched first for basis sets (basis/<name>.g94) and grids\n"
          "(lebedev_data/). path: the folder with its trailing \"/\", used as given.\n"
          "A file not found there is taken from the installed pyzarnex_data folder,\n"
          "so a user who never calls this gets the installed data. Returns None.");
    m.def("set_log_levels", &set_log_levels, py::arg("logfile_name"), py::arg("console_level"),
          py::arg("logfile_level"),
          "Sets where and how much the module logs: logfile_name, the log file (\"\" for\n"
          "none), console_level, logfile_level; levels 0 trace, 1 debug, 2 info, 3 warning,\n"
          "4 error, 5 critical, 6 off. Returns None.");
    // Binds the wrapper, which releases the lock itself. A gil_scoped_release call guard here
    // would leave its catch blocks without the lock.
    m.def("directly_run_config", &runConfig, py::arg("path"),
          "Runs the task of a configuration file (path, str): energy, PES, MD, ...\n"
          "Records and the report go to its datadir (which must exist); a failed run\n"
          "writes its message to datadir/error.log (status -1) instead of raising.\n"
          "Returns None. Raises KeyboardInterrupt on Ctrl-C. dft_only = T and\n"
          "hamiltonian_only = T end the whole process after their step.");
    m.def("get_PES_geoms", &Vessan::get_PES_geoms, py::arg("molecule"), py::arg("indices"), py::arg("values"),
          "Geometries of a scan. molecule: atoms separated by \",\", each \"symbol x y z\"\n"
          "in angstrom; indices: the 1-based atom indices of the coordinate scanned, 2\n"
          "(bond length), 3 (angle) or 4 (dihedral); values: its values (angstrom or\n"
          "degrees). Returns one geometry per value, joined by \";\". Raises RuntimeError\n"
          "on bad indices or values.");
}

// The loaders' places among the module's attributes; they are defined once the
// operator classes they return exist.
void declareOperatorLoading(py::module_& m)
{
    // None is the one non-function value that a later def accepts under the same name. Replacing
    // it keeps the key's position in the module dictionary.
    m.attr("load_fermion_from_string") = py::none();
    m.attr("load_pauli_from_string") = py::none();
}

void bindOperatorLoading(py::module_& m)
{
    m.def(
        "load_fermion_from_string",
        [](std::string text) { return Vessan::loadOperatorFromString<Vessan::FermionOperator>(text); },
        py::arg("text"),
        "A FermionOperator from text: one term per line, \"term : coefficient\" (e.g.\n"
        "\"1+ 0 : 0.5\"), or a lone coefficient for the constant term. Raises ValueError\n"
        "for a coefficient that is not a number.");
    m.def(
        "load_pauli_from_string",
        [](std::string text) { return Vessan::loadOperatorFromString<Vessan::PauliOperator>(text); },
        py::arg("text"),
        "A PauliOperator from text: one term per line, \"term : coefficient\" (e.g.\n"
        "\"Z0 Z1 : 0.17\"), or a lone coefficient for the constant term. Raises ValueError\n"
        "for a coefficient that is not a number.");
}
