// Python classes Mole and CCSD (in CCSDBindings.cpp): conversion and forwarding only.
#include "bindings/Bindings.h"

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "geometry/Mole.h"

// First of two steps: it registers the Python types without methods, and bindMole fills them in
// later. With the types known beforehand, signatures generated by later def calls can show Mole by
// its Python name, whichever binding file they come from. A method added here instead of in
// bindMole could get raw C++ names in its signature for classes not yet registered.
void declareMole(py::module_& m)
{
    // No holder type is named, so pybind11 uses std::unique_ptr: a Mole constructed from Python is
    // owned by its Python object and destroyed with it. module_local limits the registration to
    // this extension, so another pybind11 module can bind the same C++ type, but a Mole from here
    // is then not automatically interchangeable with that module's class.
    py::class_<Mole>(m, "Mole", "A molecule: atoms, basis set, Hartree-Fock and its Hamiltonian.", py::module_local());
    // CCSD is declared along with Mole, so a caller of declareMole gets both types, just as
    // bindMole ends by binding both.
    declareCCSD(m);
}

// Second step, to be called after declareMole, since it adds to the class registered there. The
// conversions depend on the two pybind11 headers included above: eigen.h turns matrices and
// vectors into NumPy arrays, stl.h turns lists into std::vector and back. Dropping either would
// still compile in most cases, but the affected calls would raise TypeError at run time. No
// binding here releases the interpreter lock, so other Python threads wait while a long HF runs,
// unless the native code lets go of it.
void bindMole(py::module_& m)
{
    // Names in py::arg pair with C++ parameters by position alone. Swapping "charge" and "spin",
    // both int, would compile, yet charge=0, spin=1 would then build charge 1 and multiplicity 0;
    // bohr and pure carry the same risk. A second overload of a bound method makes its plain
    // &Mole:: pointer ambiguous and calls for py::overload_cast. Under the automatic policy a
    // matrix returned by reference is copied, which for the n^2 x n^2 integrals at n = 100 means
    // 10^8 values per call. Their layout for n = 2 puts (10|01) at row 2, column 1.
    declaredClass<Mole>(m, "Mole")
        .def(py::init<const std::string&, const std::string&, int, int, bool, bool, std::string, std::string>(),
             py::arg("geometry"), py::arg("basis"), py::arg("charge"), py::arg("spin"), py::arg("bohr"),
             py::arg("pure"), py::arg("unused"), py::arg("coord_type"),
             "Mole(geometry, basis, charge, spin, bohr, pure, unused, coord_type): a molecule.\n"
             "Arguments, by position or by name:\n"
             "  geometry (str): atoms separated by \",\", each \"symbol x y z\" (e.g. \"H 0 0 0, H 0 0 0.74\").\n"
             "  basis (str): basis-set name, e.g. \"sto-3g\", \"6-31G\", \"cc-pVDZ\" (file basis/<name>.g94).\n"
             "  charge (int): total charge in units of e.\n"
             "  spin (int): spin multiplicity 2S+1 (1 for a closed-shell singlet).\n"
             "  bohr (bool): coordinates in bohr when True, in angstrom when False.\n"
             "  pure (bool): spherical (pure) d and f functions when True, Cartesian when False\n"
             "    (configuration files default to Cartesian, pure = F).\n"
             "  unused (str): not read; pass \"\".\n"
             "  coord_type (str): \"rectangular\", i.e. Cartesian x y z per atom (the only form read).\n"
             "Builds the basis set and the integral tables. Raises RuntimeError for a bad\n"
             "molecule string or a basis set not found (the message names where it looked).")
        .def("HF", &Mole::HF, py::arg("max_cycle"), py::arg("conv_tol"),
             "HF(max_cycle, conv_tol): restricted Hartree-Fock of a closed-shell singlet.\n"
             "max_cycle (int): most SCF iterations; conv_tol (float): energy change in Eh.\n"
             "Returns True on convergence. Raises RuntimeError when the SCF fails, for an odd\n"
             "electron count or a multiplicity other than 1, and \"ERROR: The system is too big\n"
             "to compute\" when the two-electron integrals do not fit in memory.")
        .def("getCharge", &Mole::getCharge,
             "Total charge (int, units of e).")
        .def("getSpinMultiplicity", &Mole::getSpinMultiplicity,
             "Spin multiplicity 2S+1 (int).")
        .def("getBasis", &Mole::getBasis,
             "Basis-set name as given (str).")
        .def("getEnuc", &Mole::getEnuc,
             "Nuclear repulsion energy in Eh (float).")
        .def("getElectronNum", &Mole::getElectronNum,
             "Electron count (int); after getHamiltonian with an active space, the active electrons.")
        .def("getOrbitalEnergies", &Mole::getOrbitalEnergies,
             "Molecular-orbital energies in Eh, ascending (NumPy vector; empty before HF).")
        .def("getEhf", &Mole::getEhf,
             "Hartree-Fock total energy in Eh (float; 0 before HF).")
        .def("getnmo", &Mole::getnmo,
             "Number of molecular orbitals (int); after getHamiltonian with an active space, the active ones.")
        .def("getnocc", &Mole::getnocc,
             "Number of doubly occupied orbitals (int).")
        .def("getnatom", &Mole::getnatom,
             "Number of atoms (int).")
        .def("getnvir", &Mole::getnvir,
             "Number of virtual orbitals (int).")
        .def("getA", &Mole::getA, py::return_value_policy::automatic,
             "Core Hamiltonian (kinetic + nuclear attraction) in the atomic-orbital basis, Eh (NumPy n x n; empty "
             "before HF).")
        .def("getDoubleIntegrals", &Mole::getDoubleIntegrals, py::return_value_policy::automatic,
             "Two-electron integrals (ij|kl) in Eh as an n^2 x n^2 NumPy matrix, (ij|kl) at row i n + j, column k n "
             "+ l.")
        .def("getOverlapMatrix", &Mole::getOverlapMatrix, py::return_value_policy::automatic,
             "Atomic-orbital overlap matrix (NumPy n x n; empty before HF).")
        .def("setgeom", &Mole::setgeom, py::arg("geometry"),
             "setgeom(geometry): new atoms (str, as in the constructor, in the unit the molecule was built with); "
             "sets up again. Raises RuntimeError for a bad molecule string.")
        .def("setCharge", &Mole::setCharge, py::arg("charge"),
             "setCharge(charge): total charge (int, units of e); the electron count follows.")
        .def("setGuess", &Mole::setGuess, py::arg("name"),
             "setGuess(name): initial SCF density, \"SAD\" (default), \"core\", \"read\" or \"zero\"; other names "
             "give SAD.")
        .def("setSpinMultiplicity", &Mole::setSpinMultiplicity, py::arg("spin"),
             "setSpinMultiplicity(spin): spin multiplicity 2S+1 (int).")
        .def("setBasis", &Mole::setBasis, py::arg("name"),
             "setBasis(name): basis-set name (str), read at the next set-up.")
        .def("getHamiltonian", &Mole::getHamiltonian,
             "Fermionic Hamiltonian of the active space (FermionOperator, Eh) over\n"
             "interleaved spin orbitals (alpha 2p, beta 2p + 1). Needs a preceding HF and an\n"
             "active space (setActiveSpace). Raises RuntimeError for an invalid active space.")
        .def("getMolecularOrbitals", &Mole::getMolecularOrbitals,
             "Molecular-orbital coefficients, one orbital per column (NumPy nao x nmo).")
        .def("setActiveSpace", &Mole::setActiveSpace, py::arg("active_space"),
             "setActiveSpace(active_space): the active space for getHamiltonian, a list\n"
             "[orbitals, electrons] of the active orbital count and the active electron\n"
             "count, 0 < electrons < 2 * orbitals; electrons <= 0 keeps every orbital beyond\n"
             "the frozen ones.")
        .def("setMixSCF", &Mole::setMixSCF, py::arg("mix"),
             "setMixSCF(mix): density mixing fraction of the SCF (float, 0 to 1; default 0.5).")
        .def("setDIIS", &Mole::setDIIS, py::arg("kind"), py::arg("n"), py::arg("threshold"),
             "setDIIS(kind, n, threshold): SCF acceleration, kind \"cdiis\" (default), n the stored vectors (int, "
             "default 8), threshold the density change below which DIIS starts (float, default 0.01).")
        .def("getSCFIters", &Mole::getSCFIters,
             "SCF iterations of the last converged HF (int).")
        .def("setNfrozen", &Mole::setNfrozen, py::arg("n"),
             "setNfrozen(n): number of lowest orbitals kept doubly occupied (frozen core, int).")
        .def("set_hamiltonian_thre", &Mole::set_hamiltonian_thre, py::arg("threshold"),
             "set_hamiltonian_thre(threshold): Hamiltonian terms smaller than this (Eh, default 1e-8) are dropped.")
        .def("setPrintOut", &Mole::setPrintOut, py::arg("on"),
             "setPrintOut(on): log the SCF iterations (bool).")
        .def("getAtomCharges", &Mole::getAtomCharges,
             "Nuclear charges of the atoms (list of int).")
        .def("getAtomCoords", &Mole::getAtomCoords,
             "Atom coordinates in bohr (NumPy natom x 3).")
        .def("get_int1e_rinv", &Mole::get_int1e_rinv, py::arg("centre"), py::arg("name"),
             "get_int1e_rinv(centre, name): one-electron integrals about a centre (3 floats, bohr),\n"
             "name \"int1e_rinv\" (1/|r - centre|, n x n) or \"int1e_iprinv\" (its nabla, 3n x n);\n"
             "spherical functions. Raises ValueError for fewer than three coordinates and\n"
             "RuntimeError for another name.")
        .def("getDensityMatrix", &Mole::getDensityMatrix,
             "Closed-shell density C_occ C_occ^T of the occupied orbitals (NumPy n x n; the\n"
             "total density is twice this).");
    // Comes after Mole's own methods and relies on the CCSD type that declareMole registered
    // through declareCCSD. Keep the two calls paired: without this one, Python would still see a
    // CCSD class, but without what bindCCSD adds to it.
    bindCCSD(m);
}
