// Fermion-to-qubit mappings and the unitary coupled-cluster generator.
#include "bindings/Bindings.h"

#include <pybind11/stl.h>

#include <cstddef>
#include <vector>

#include "Components/Operator/VarOperators.h"
#include "mappings/Mappings.h"

namespace {

using Vessan::FermionOperator;
using Vessan::MappingType;
using Vessan::PauliOperator;
using Vessan::VarPauliOperator;

// Shared by both transCC2UCC overloads. The factor i makes the result Hermitian, since op -
// op^dagger is anti-Hermitian: for op = 0.5i X0 the formula gives i (0.5i + 0.5i) X0 = -1.0 X0.
const char* const kUCCDoc =
    "transCC2UCC(op): i (op - op^dagger), the Hermitian generator of the unitary coupled\n"
    "cluster of a coupled-cluster operator (PauliOperator or VarPauliOperator, same kind returned).";

} // namespace

// Has to run before bindMapping: pybind11 writes a signature when def is called, and an
// unregistered MappingType would appear there under its C++ name.
void declareMapping(py::module_& m)
{
    // export_values also puts the four members into the module itself, so both MappingType.Parity
    // and plain Parity work.
    py::enum_<MappingType>(m, "MappingType",
                           "Fermion-to-qubit mappings: Jordan_Wigner, Bravyi_Kitaev, Parity, SegmentParity.",
                           py::arithmetic())
        .value("Jordan_Wigner", Vessan::Jordan_Wigner)
        .value("Bravyi_Kitaev", Vessan::Bravyi_Kitaev)
        .value("Parity", Vessan::Parity)
        .value("SegmentParity", Vessan::SegmentParity)
        .export_values();
}

void bindMapping(py::module_& m)
{
    // overload_cast picks one C++ overload by its parameter list; the bare function name would be
    // ambiguous.
    m.def("JordanWignerTransform", py::overload_cast<const FermionOperator&>(&Vessan::JordanWignerTransform),
          py::arg("op"),
          "JordanWignerTransform(op): the PauliOperator of a FermionOperator under the\n"
          "Jordan-Wigner mapping (spin orbital p on qubit p).");
    // The list is converted into a fresh vector for the call, and a negative size fails that
    // conversion with a TypeError.
    m.def("SegmentParityTransform",
          py::overload_cast<const FermionOperator&, std::vector<std::size_t>>(&Vessan::SegmentParityTransform),
          py::arg("op"), py::arg("segments"),
          "SegmentParityTransform(op, segments): the PauliOperator of a FermionOperator under\n"
          "the segment-parity mapping; segments (list of int) are the segment sizes.");
    m.def("ParityTransform", py::overload_cast<const FermionOperator&>(&Vessan::ParityTransform), py::arg("op"),
          "ParityTransform(op): the PauliOperator of a FermionOperator under the parity mapping.");
    m.def("BravyiKitaevTransform", py::overload_cast<const FermionOperator&>(&Vessan::BravyiKitaevTransform),
          py::arg("op"),
          "BravyiKitaevTransform(op): the PauliOperator of a FermionOperator under the\n"
          "Bravyi-Kitaev mapping.");
    // py::enum_ adds no implicit conversion from int, so the mapping is passed as a MappingType
    // member.
    m.def("fermion2pauli", py::overload_cast<const FermionOperator&, MappingType>(&Vessan::fermion2pauli),
          py::arg("op"), py::arg("mapping"),
          "fermion2pauli(op, mapping): the PauliOperator of a FermionOperator under the\n"
          "MappingType mapping.");
    // Two defs under one name form an overload chain. pybind11 first tries the entries without
    // implicit conversions, so an operator reaches the overload of its own type.
    m.def("transCC2UCC", py::overload_cast<const PauliOperator&>(&Vessan::transCC2UCC), py::arg("op"), kUCCDoc);
    m.def("transCC2UCC", py::overload_cast<const VarPauliOperator&>(&Vessan::transCC2UCC), py::arg("op"), kUCCDoc);
}
