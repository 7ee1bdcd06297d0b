// Optimizer kinds, the optimizer interface, its factory and its result record.
// Every optimizer the factory makes is reached through the interface.
#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include <map>
#include <string>
#include <vector>

#include "Components/Optimizer/AbstractOptimizer.h"
#include "Components/Optimizer/OptimizerFactory.h"
#include "bindings/GradientList.h"

namespace {

using Vessan::AbstractOptimizer;
using Vessan::OptimizerFactory;
using Vessan::OptimizerType;
using Vessan::QOptimizationResult;

} // namespace

// The enum is finished here, values included, while the three classes get their methods later in
// bindOptimizer. Calling this twice on one module fails, as pybind11 refuses to register a name
// that is already taken.
void declareOptimizer(py::module_& m)
{
    // py::arithmetic lets the values be compared and combined with ints. export_values copies them
    // into the module, so both OptimizerType.POWELL and plain POWELL work after a star import.
    py::enum_<OptimizerType>(m, "OptimizerType",
                             "Optimizer kinds: NELDER_MEAD, POWELL, GRADIENT (gradient descent).",
                             py::arithmetic(), py::module_local())
        .value("NELDER_MEAD", OptimizerType::NELDER_MEAD)
        .value("POWELL", OptimizerType::POWELL)
        .value("GRADIENT", OptimizerType::GRADIENT)
        .export_values();
    // No constructor is bound for this type, in this function or in bindOptimizer, so calling
    // AbstractOptimizer() from Python raises TypeError; instances come from makeOptimizer.
    py::class_<AbstractOptimizer>(m, "AbstractOptimizer",
                                  "A minimiser made by OptimizerFactory: registerFunc, limits, exec, getResult.",
                                  py::module_local());
    py::class_<OptimizerFactory>(m, "OptimizerFactory",
                                 "Makes optimizers; call makeOptimizer on the class.",
                                 py::module_local());
    py::class_<QOptimizationResult>(m, "QOptimizationResult",
                                    "Outcome of a minimisation: fun_val, para, iters, fcalls, message, key.",
                                    py::module_local());
}

// The order of use from Python is makeOptimizer, then registerFunc and the limits, then exec, then
// getResult. The two makeOptimizer overloads take one argument each, an OptimizerType or a str,
// and overload_cast is needed to pick the C++ function meant. Called on an instance, the instance
// itself would fill that argument and no overload would match.
void bindOptimizer(py::module_& m)
{
    // The setters are bound as plain member pointers, so their values go straight to the C++
    // object. exec carries no call guard: it is entered with the interpreter lock held, which the
    // Python loss function needs when it is called back.
    declaredClass<AbstractOptimizer>(m, "AbstractOptimizer")
        .def("registerFunc",
             [](AbstractOptimizer& optimizer, PyLossFunc loss, std::vector<double> para) {
                 // The wrapper type PyLossFunc is unpacked here to the callable the optimizer
                 // expects. The ordinary conversion of stl.h would give Python a new list for a
                 // C++ vector, and gradient values written into it would be lost; g has to be a
                 // view that passes writes through. para is a copy of the caller's list, so that
                 // list keeps its initial values.
                 optimizer.registerFunc(loss.func, para);
             },
             py::arg("loss"), py::arg("para"),
             "registerFunc(loss, para): the function to minimise and the initial parameters\n"
             "(list of float). loss(p, g, iter, fcall) gets the parameters p, a gradient list g\n"
             "to fill in place when the optimizer asks for one (empty otherwise) and the\n"
             "iteration and call counts; it returns (key, value), value a float.")
        .def("setXatol", &AbstractOptimizer::setXatol, py::arg("x"),
             "setXatol(x): parameter tolerance of convergence (float).")
        .def("exec", &AbstractOptimizer::exec,
             "Runs the minimisation; the outcome is in getResult(). Raises RuntimeError when\n"
             "no function is registered or the loss function raises.")
        .def("getResult", &AbstractOptimizer::getResult,
             "The outcome of exec (QOptimizationResult: fun_val, para, iters, fcalls, message, key).")
        .def("setAdaptive", &AbstractOptimizer::setAdaptive, py::arg("on"),
             "setAdaptive(on): Nelder-Mead adapts its coefficients to the dimension (bool).")
        .def("setDisp", &AbstractOptimizer::setDisp, py::arg("on"), "setDisp(on): print progress (bool).")
        .def("setFatol", &AbstractOptimizer::setFatol, py::arg("f"),
             "setFatol(f): function-value tolerance of convergence (float).")
        .def("setMaxFCalls", &AbstractOptimizer::setMaxFCalls, py::arg("n"),
             "setMaxFCalls(n): most function calls (int).")
        .def("setMaxIter", &AbstractOptimizer::setMaxIter, py::arg("n"), "setMaxIter(n): most iterations (int).")
        .def("setRestoreFromCacheFile", &AbstractOptimizer::setRestoreFromCacheFile, py::arg("on"),
             "setRestoreFromCacheFile(on): continue from the cache file's state (bool).")
        .def("setCacheFile", &AbstractOptimizer::setCacheFile, py::arg("path"),
             "setCacheFile(path): file (str) the optimizer's state is cached in.")
        .def("setOptionalPara", &AbstractOptimizer::setOptionalPara, py::arg("options"),
             "setOptionalPara(options): optimizer-specific settings (dict of str to str).");

    // The factory's operations are static: bound as methods, they are called on the
    // class, the kind (or name) standing in the place of self.
    declaredClass<OptimizerFactory>(m, "OptimizerFactory")
        .def(py::init<>(), "A factory (its method is called on the class).")
        .def("makeOptimizer", py::overload_cast<const OptimizerType&>(&OptimizerFactory::makeOptimizer),
             "makeOptimizer(kind): a new optimizer (AbstractOptimizer) of the OptimizerType kind.\n"
             "Raises RuntimeError for an unknown kind.")
        .def("makeOptimizer", py::overload_cast<const std::string&>(&OptimizerFactory::makeOptimizer),
             "makeOptimizer(name): a new optimizer by name (str): \"Nelder-Mead\", \"Powell\",\n"
             "\"COBYLA\", \"L-BFGS-B\", \"SLSQP\" or \"Gradient-Descent\". Raises RuntimeError\n"
             "for another name.");

    // The positional order is message, iters, fcalls, key, fun_val, para, which differs from the
    // order of the properties below, so keyword arguments are the clearer choice. Negative counts
    // do not convert to std::size_t and raise TypeError. Reading para builds a new Python list
    // each time: r.para.append(1.0) changes only that list, while r.para = r.para + [1.0] stores
    // the longer one in the record.
    declaredClass<QOptimizationResult>(m, "QOptimizationResult")
        .def(py::init<std::string, std::size_t, std::size_t, std::string, double, std::vector<double>>(),
             py::arg("message"), py::arg("iters"), py::arg("fcalls"), py::arg("key"), py::arg("fun_val"),
             py::arg("para"),
             "QOptimizationResult(message, iters, fcalls, key, fun_val, para).")
        .def_readwrite("message", &QOptimizationResult::message, "How the run ended (str).")
        .def_readwrite("fcalls", &QOptimizationResult::fcalls, "Function calls used (int).")
        .def_readwrite("fun_val", &QOptimizationResult::fun_val, "Lowest function value (float; Eh for an energy).")
        .def_readwrite("iters", &QOptimizationResult::iters, "Iterations used (int).")
        .def_readwrite("key", &QOptimizationResult::key, "Key the loss function returned with the best value (str).")
        .def_readwrite("para", &QOptimizationResult::para, "Parameters of the lowest value (list of float).");
}
