#include "bindings/Bindings.h"

#include <memory>

#include <pybind11/stl.h>

#include "algorithms/Zarnex.h"
#include "utils/LoggerHolder.h"
#include "utils/tools/ExecutePath.h"
#include "utils/tools/OperatorText.h"
#include "utils/tools/PESGeometry.h"

namespace {

// The run computes without the interpreter's lock. Before each loss evaluation
// it takes the lock for a moment so that Python handles its signals; the
// exception a handler raises (KeyboardInterrupt for Ctrl-C) ends the run and
// reaches the caller.
void runConfig(const std::string& path)
{
    std::unique_ptr<py::error_already_set> raised;
    auto interrupted = [&raised]() {
        if (raised)
            return true;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() == 0)
            return false;
        raised = std::make_unique<py::error_already_set>();
        return true;
    };
    try {
        py::gil_scoped_release release;
        Vessan::directly_run_config(path, interrupted);
    } catch (const Vessan::RunInterrupted&) {
        if (!raised)
            throw;
        py::error_already_set error = *raised;
        raised.reset();
        throw error;
    } catch (const Vessan::StatusNotRecorded& error) {
        // OSError picks its subclass from the errno (FileNotFoundError, PermissionError, ...).
        py::object raisedError = py::reinterpret_borrow<py::object>(PyExc_OSError)(error.code(), error.what(),
                                                                                    error.folder());
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raisedError.ptr())), raisedError.ptr());
        throw py::error_already_set();
    }
}

} // namespace

void bindModuleFunctions(py::module_& m)
{
    m.def("set_current_execute_path", &Vessan::set_current_execute_path);
    m.def("set_log_levels", &set_log_levels);
    m.def("directly_run_config", &runConfig);
    m.def("get_PES_geoms", &Vessan::get_PES_geoms);
}

void bindOperatorLoading(py::module_& m)
{
    m.def("load_fermion_from_string", [](std::string text) {
        return Vessan::loadOperatorFromString<Vessan::FermionOperator>(text);
    });
    m.def("load_pauli_from_string", [](std::string text) {
        return Vessan::loadOperatorFromString<Vessan::PauliOperator>(text);
    });
}
