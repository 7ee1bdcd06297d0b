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

void bindOptimizer(py::module_& m)
{
    py::enum_<OptimizerType>(m, "OptimizerType", "quantum OptimizerType", py::arithmetic(), py::module_local())
        .value("NELDER_MEAD", OptimizerType::NELDER_MEAD)
        .value("POWELL", OptimizerType::POWELL)
        .value("GRADIENT", OptimizerType::GRADIENT)
        .export_values();

    py::class_<AbstractOptimizer>(m, "AbstractOptimizer", "quantum AbstractOptimizer class", py::module_local())
        .def("registerFunc",
             [](AbstractOptimizer& optimizer, PyLossFunc loss, std::vector<double> para) {
                 optimizer.registerFunc(loss.func, para);
             })
        .def("setXatol", &AbstractOptimizer::setXatol)
        .def("exec", &AbstractOptimizer::exec)
        .def("getResult", &AbstractOptimizer::getResult)
        .def("setAdaptive", &AbstractOptimizer::setAdaptive)
        .def("setDisp", &AbstractOptimizer::setDisp)
        .def("setFatol", &AbstractOptimizer::setFatol)
        .def("setMaxFCalls", &AbstractOptimizer::setMaxFCalls)
        .def("setMaxIter", &AbstractOptimizer::setMaxIter)
        .def("setRestoreFromCacheFile", &AbstractOptimizer::setRestoreFromCacheFile)
        .def("setCacheFile", &AbstractOptimizer::setCacheFile)
        .def("setOptionalPara", &AbstractOptimizer::setOptionalPara);

    // The factory's operations are static: bound as methods, they are called on the class.
    py::class_<OptimizerFactory>(m, "OptimizerFactory", "quantum OptimizerFactory class", py::module_local())
        .def(py::init<>())
        .def("makeOptimizer", py::overload_cast<const OptimizerType&>(&OptimizerFactory::makeOptimizer),
             "Please input OptimizerType ")
        .def("makeOptimizer", py::overload_cast<const std::string&>(&OptimizerFactory::makeOptimizer),
             "Please input the Optimizer's name(string)");

    py::class_<QOptimizationResult>(m, "QOptimizationResult", "quantum QOptimizationResult class",
                                    py::module_local())
        .def(py::init<std::string, std::size_t, std::size_t, std::string, double, std::vector<double>>())
        .def_readwrite("message", &QOptimizationResult::message)
        .def_readwrite("fcalls", &QOptimizationResult::fcalls)
        .def_readwrite("fun_val", &QOptimizationResult::fun_val)
        .def_readwrite("iters", &QOptimizationResult::iters)
        .def_readwrite("key", &QOptimizationResult::key)
        .def_readwrite("para", &QOptimizationResult::para);
}
