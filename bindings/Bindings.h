#pragma once
// Registration steps of the module body, called by bindModule in a fixed order.
#include <pybind11/pybind11.h>

namespace py = pybind11;

void bindModule(py::module_& m);
void bindModuleFunctions(py::module_& m);
void bindEnums(py::module_& m);
void bindAnsatz(py::module_& m);
void bindOperatorLoading(py::module_& m);
void bindMole(py::module_& m);
// Called by bindMole, right after Mole.
void bindCCSD(py::module_& m);
