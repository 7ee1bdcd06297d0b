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

const char* const kUCCDoc = "transform coupled-cluster to unitary-coupled-cluster";

} // namespace

void bindMapping(py::module_& m)
{
    py::enum_<MappingType>(m, "MappingType", py::arithmetic())
        .value("Jordan_Wigner", Vessan::Jordan_Wigner)
        .value("Bravyi_Kitaev", Vessan::Bravyi_Kitaev)
        .value("Parity", Vessan::Parity)
        .value("SegmentParity", Vessan::SegmentParity)
        .export_values();

    m.def("JordanWignerTransform", py::overload_cast<const FermionOperator&>(&Vessan::JordanWignerTransform),
          "JordanWignerTransform");
    m.def("SegmentParityTransform",
          py::overload_cast<const FermionOperator&, std::vector<std::size_t>>(&Vessan::SegmentParityTransform),
          "SegmentParityTransform");
    m.def("ParityTransform", py::overload_cast<const FermionOperator&>(&Vessan::ParityTransform), "ParityTransform");
    m.def("BravyiKitaevTransform", py::overload_cast<const FermionOperator&>(&Vessan::BravyiKitaevTransform),
          "BravyiKitaevTransform");
    m.def("fermion2pauli", py::overload_cast<const FermionOperator&, MappingType>(&Vessan::fermion2pauli),
          "fermion2pauli");
    m.def("transCC2UCC", py::overload_cast<const PauliOperator&>(&Vessan::transCC2UCC), kUCCDoc);
    m.def("transCC2UCC", py::overload_cast<const VarPauliOperator&>(&Vessan::transCC2UCC), kUCCDoc);
}
