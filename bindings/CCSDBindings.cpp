// Python class CCSD (no Python base): conversion and forwarding only.
#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include "geometry/CCSD.h"

// Exposes the coupled-cluster solver to Python under the constructor arguments of Mole.
// declareCCSD creates the empty class and bindCCSD, which must come later, looks it up by name and
// attaches the members. They are bound as plain member pointers, so a call goes straight to the
// C++ object that the Python instance owns, and results such as the energy list are converted to
// new Python objects.
void declareCCSD(py::module_& m)
{
    py::class_<CCSD>(m, "CCSD", "Closed-shell coupled cluster with single and double excitations.",
                     py::module_local());
}

void bindCCSD(py::module_& m)
{
    // With no Python base, CCSD inherits none of Mole's Python methods, so whatever it needs from
    // there is bound again, as setActiveSpace is through &Mole::setActiveSpace. For the same
    // reason a bound function that expects a Mole does not accept a CCSD.
    declaredClass<CCSD>(m, "CCSD")
        .def(py::init<const std::string&, const std::string&, int, int, bool, bool, std::string, std::string>(),
             py::arg("geometry"), py::arg("basis"), py::arg("charge"), py::arg("spin"), py::arg("bohr"),
             py::arg("pure"), py::arg("unused"), py::arg("coord_type"),
             "CCSD(geometry, basis, charge, spin, bohr, pure, unused, coord_type): the same eight\n"
             "arguments as Mole: atoms \"symbol x y z\" separated by \",\"; basis-set\n"
             "name; charge (e); spin multiplicity 2S+1 (only 1 is supported); coordinates in\n"
             "bohr (True) or angstrom (False); spherical (True) or Cartesian (False) functions;\n"
             "an argument that is not read (\"\"); \"rectangular\" (x y z per atom).")
        .def("run_scf", &CCSD::run_scf, py::arg("conv_tol"), py::arg("max_cycle"),
             "run_scf(conv_tol, max_cycle): Hartree-Fock, then the CCSD iterations (1000 cycles,\n"
             "1e-8 Eh); both arguments are not read. Returns True when the iterations converged.\n"
             "Raises RuntimeError for an open shell or when Hartree-Fock fails.")
        .def("get_CCSD_energy", &CCSD::get_CCSD_energy,
             "[total energy, correlation energy] in Eh (Hartree-Fock energy + correlation).")
        .def("get_init_para", &CCSD::get_init_para, py::arg("level"), py::arg("restricted"),
             "get_init_para(level, restricted): UCC initial parameters of the active space from\n"
             "the T2 amplitudes; level \"S\", \"D\" or \"SD\" (str), restricted (bool) spin-adapted.\n"
             "Returns a list of float. Raises RuntimeError for an invalid active space.")
        .def("setActiveSpace", &Mole::setActiveSpace, py::arg("active_space"),
             "setActiveSpace(active_space): the active space get_init_para uses, [orbitals, electrons].");
}
