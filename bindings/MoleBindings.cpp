// Python classes Mole and CCSD (in CCSDBindings.cpp): conversion and forwarding only.
#include "bindings/Bindings.h"

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "geometry/Mole.h"

void bindMole(py::module_& m)
{
    py::class_<Mole>(m, "Mole", py::module_local())
        .def(py::init<const std::string&, const std::string&, int, int, bool, bool, std::string, std::string>())
        .def("HF", &Mole::HF)
        .def("getCharge", &Mole::getCharge)
        .def("getSpinMultiplicity", &Mole::getSpinMultiplicity)
        .def("getBasis", &Mole::getBasis)
        .def("getEnuc", &Mole::getEnuc)
        .def("getElectronNum", &Mole::getElectronNum)
        .def("getOrbitalEnergies", &Mole::getOrbitalEnergies)
        .def("getEhf", &Mole::getEhf)
        .def("getnmo", &Mole::getnmo)
        .def("getnocc", &Mole::getnocc)
        .def("getnatom", &Mole::getnatom)
        .def("getnvir", &Mole::getnvir)
        .def("getA", &Mole::getA, py::return_value_policy::automatic)
        .def("getDoubleIntegrals", &Mole::getDoubleIntegrals, py::return_value_policy::automatic)
        .def("getOverlapMatrix", &Mole::getOverlapMatrix, py::return_value_policy::automatic)
        .def("setgeom", &Mole::setgeom)
        .def("setCharge", &Mole::setCharge)
        .def("setGuess", &Mole::setGuess)
        .def("setSpinMultiplicity", &Mole::setSpinMultiplicity)
        .def("setBasis", &Mole::setBasis)
        .def("getHamiltonian", &Mole::getHamiltonian)
        .def("getMolecularOrbitals", &Mole::getMolecularOrbitals)
        .def("setActiveSpace", &Mole::setActiveSpace)
        .def("setMixSCF", &Mole::setMixSCF)
        .def("setDIIS", &Mole::setDIIS)
        .def("getSCFIters", &Mole::getSCFIters)
        .def("setNfrozen", &Mole::setNfrozen)
        .def("set_hamiltonian_thre", &Mole::set_hamiltonian_thre)
        .def("setPrintOut", &Mole::setPrintOut)
        .def("getAtomCharges", &Mole::getAtomCharges)
        .def("getAtomCoords", &Mole::getAtomCoords)
        .def("get_int1e_rinv", &Mole::get_int1e_rinv)
        .def("getDensityMatrix", &Mole::getDensityMatrix);
    bindCCSD(m);
}
