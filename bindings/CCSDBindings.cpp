// Python class CCSD (no Python base): conversion and forwarding only.
#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include "geometry/CCSD.h"

void bindCCSD(py::module_& m)
{
    py::class_<CCSD>(m, "CCSD", py::module_local())
        .def(py::init<const std::string&, const std::string&, int, int, bool, bool, std::string, std::string>())
        .def("run_scf", &CCSD::run_scf)
        .def("get_CCSD_energy", &CCSD::get_CCSD_energy)
        .def("get_init_para", &CCSD::get_init_para)
        .def("setActiveSpace", &Mole::setActiveSpace);
}
